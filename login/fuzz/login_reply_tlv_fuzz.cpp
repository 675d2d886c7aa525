// Reply record lists: every tag through the factory and the record's own decoder.
#include <cstddef>
#include <cstdint>
#include <span>

#include "../tests/support/FixedPlatform.h"
#include "login/PloginTlvFactory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    login::testing::FixedPlatformInfo platform;
    const login::testing::FixedWording wording;
    const login::PloginTlvFactory factory(platform, wording);

    login::ReadCursor list(std::span(data, size));
    std::uint16_t tag = 0;
    while (login::buf_read_u16(list, tag) == 0) {
        auto record = factory.initTlvWithTag(tag);
        const std::size_t before = list.remaining();
        const int result = record->decode(list);
        if (result != 0) {
            (void)record->decodeFailureText(list.remaining());
            break;
        }
        // A successful read always ends at the end of the value.
        if (before - list.remaining() != 2u + record->wTlvL()) {
            __builtin_trap();
        }
        (void)record->copy();
    }
    return 0;
}
