// Access units from a live stream through the H.264 decoder and the conversion to RGB, under a
// picture bound. Input: the bound's side and a second length, each a byte b for (b % 128 + 1) x 16
// pixels (a bound beyond 2048 only makes each input slower), the bound's area being the side times
// the second length; then frames of a big-endian 16-bit length
// and that many bytes. Every fourth frame is decoded without a picture, as frames that are late for
// the display are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "video/AvcVideoDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const auto step = [](std::uint8_t value) { return (value % 128U + 1U) * 16U; };
    const video::PictureBound bound{std::uint64_t{step(data[0])} * step(data[1]), step(data[0])};
    auto decoder = video::AvcVideoDecoder::create(bound);
    if (!decoder) {
        std::abort();
    }
    const video::PictureTarget target = [&](std::uint32_t width, std::uint32_t height) {
        // Nothing larger than the bound is ever asked for.
        if (!bound.admits(width, height)) {
            std::abort();
        }
        auto picture = std::make_shared<video::VideoImage>();
        picture->image = platform::Image::bgrx(width, height);
        return picture;
    };
    std::span<const std::uint8_t> rest(data + 2, size - 2);
    std::uint32_t seq = 0;
    while (rest.size() >= 2) {
        const std::size_t length =
            std::min<std::size_t>((std::size_t{rest[0]} << 8) | rest[1], rest.size() - 2);
        const auto frame = rest.subspan(2, length);
        rest = rest.subspan(2 + length);
        if (seq % 4 == 3) {
            if (!decoder->decode(frame, seq, seq * 66, false).empty()) {
                std::abort();
            }
        } else {
            (void)decoder->decodeInto(frame, seq, seq * 66, target);
        }
        ++seq;
    }
    return 0;
}
