// Property lists come from files that other programs (or a damaged disk) may have written.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = platform::parsePlist(std::span(data, size));
    if (parsed.ok()) {
        // What was read must serialise again.
        (void)platform::toXmlPlist(parsed.value());
    }
    return 0;
}
