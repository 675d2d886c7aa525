// Cache files lie on a disk that other programs or a crash may have damaged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/CacheFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto records = core::decodeQuickHistory(std::span(data, size));
    if (records && !records->empty()) {
        // What was read writes again and reads back the same.
        const auto again = core::decodeQuickHistory(core::encodeQuickHistory(*records));
        if (!again || *again != *records) {
            std::abort();
        }
    }
    return 0;
}
