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
    platform::Image image;  // 24-bit RGB
    std::int32_t type = 1;  // the frame type; 2 for a key frame
    std::uint32_t timestamp = 0;
    std::uint32_t seq = 0;
};

// Where a completed picture is converted to: an RGB picture of the given (coded) size, or none to
// decode without converting.
using PictureTarget = std::function<std::shared_ptr<VideoImage>(std::uint32_t width, std::uint32_t height)>;

// An H.264 decoder over libavcodec, turning access units (parameter sets in band) into RGB
// pictures. Move-only; valid once made. Single-threaded decoding, so pictures come out in the
// order their frames went in.
class AvcVideoDecoder {
public:
    [[nodiscard]] static std::optional<AvcVideoDecoder> create();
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

private:
    struct Handles;
    explicit AvcVideoDecoder(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> m_handles;
};

}  // namespace video
