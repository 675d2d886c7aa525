#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/Image.h"

namespace video {

// One decoded picture with the header fields of the frame it came from.
struct VideoImage {
    platform::Image image;  // PixelLayout::bgrx
    std::int32_t type = 1;  // the frame type; 2 for a key frame
    std::uint32_t timestamp = 0;
    std::uint32_t seq = 0;
};

// The largest picture the decoder makes: a stream announcing a larger one is refused before the
// codec allocates its pictures, since every picture costs width x height in the codec and again in
// its pixels, whatever the stream's bit rate. What a picture costs is its area, so the bound is one: a
// portrait picture of 720x1280 is as welcome as a landscape one. Each side is held to 4096 too, the
// widest that H.264's levels carry, so that a picture one pixel high cannot stretch without end.
struct PictureBound {
    std::uint64_t pixels = 1920 * 1080;
    std::uint32_t side = 4096;
    [[nodiscard]] bool admits(std::uint32_t w, std::uint32_t h) const {
        return w <= side && h <= side && std::uint64_t{w} * h <= pixels;
    }
};

// Where a completed picture is converted to: a picture of the given (coded) size in
// PixelLayout::bgrx, or none to decode without converting.
using PictureTarget = std::function<std::shared_ptr<VideoImage>(std::uint32_t width, std::uint32_t height)>;

// An H.264 decoder over libavcodec, turning access units (parameter sets in band) into pictures
// in PixelLayout::bgrx. Move-only; valid once made. Single-threaded decoding, so pictures come out in the
// order their frames went in. Frames of a picture beyond the bound give no picture: they are
// counted, and the first of each size is logged.
class AvcVideoDecoder {
public:
    [[nodiscard]] static std::optional<AvcVideoDecoder> create(PictureBound bound = {});
    ~AvcVideoDecoder();
    AvcVideoDecoder(AvcVideoDecoder&&) noexcept;
    AvcVideoDecoder& operator=(AvcVideoDecoder&&) noexcept;

    // Decodes one frame; answers the pictures it completed (none while the codec is still
    // gathering, or for data it rejects). Pictures take the frame's coded size. Without `convert`
    // the frame is decoded (later frames refer to it) and no picture is made.
    [[nodiscard]] std::vector<VideoImage> decode(std::span<const std::uint8_t> frame, std::uint32_t seq,
                                                 std::uint32_t timestamp, bool convert = true);
    // The same, converting each completed picture into the one the target answers; a picture the
    // target answers none for is decoded only and not returned.
    [[nodiscard]] std::vector<std::shared_ptr<VideoImage>> decodeInto(std::span<const std::uint8_t> frame,
                                                                      std::uint32_t seq,
                                                                      std::uint32_t timestamp,
                                                                      const PictureTarget& target);
    // Pictures refused for their size, since creation.
    [[nodiscard]] std::uint64_t oversized() const;

private:
    struct Handles;
    explicit AvcVideoDecoder(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> m_handles;
};

}  // namespace video
