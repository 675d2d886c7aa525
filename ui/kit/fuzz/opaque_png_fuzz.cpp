// Downloaded head pictures reach the opaque reader unchecked.
#include <cstddef>
#include <cstdint>

#include "kit/OpaquePng.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kit::PngPixelData record;
    const int result = kit::readPngNoneAlphaFromBytes({data, size}, record);
    // Success promises four bytes a pixel, so 3 x 2 needs 24; a mismatch traps, while a reported
    // failure is accepted.
    if (result == 0 && record.pixels.size() != std::size_t{record.width} * record.height * 4) {
        __builtin_trap();
    }
    return 0;
}
