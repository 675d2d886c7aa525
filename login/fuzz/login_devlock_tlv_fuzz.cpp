// Device-lock reply records: every tag through the device-lock factory and the record's decoder.
#include <cstddef>
#include <cstdint>
#include <span>

#include "login/devlock/DevLockTlv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    login::ReadCursor list(std::span(data, size));
    std::uint16_t tag = 0;
    while (login::buf_read_u16(list, tag) == 0) {
        auto record = login::DevLockTlv_Factory::initTlvWithTag(tag);
        const std::size_t before = list.remaining();
        if (record->decode(list) != 0) {
            break;
        }
        // A successful read always ends at the end of the value.
        if (before - list.remaining() != 2u + record->wTlvL()) {
            __builtin_trap();
        }
    }
    return 0;
}
