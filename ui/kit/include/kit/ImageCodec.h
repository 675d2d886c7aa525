#pragma once
// Pictures as the screens hold them: an opaque, shared, immutable handle that only the views know
// how to draw. The logic below the widgets decodes bytes through an injected codec, so it never
// includes Qt; the application's codec is Qt's image reader, the logic tests use a PNG-only one.

#include <cstdint>
#include <memory>
#include <span>

namespace kit {

class Picture {
public:
    virtual ~Picture() = default;
    [[nodiscard]] virtual int width() const = 0;
    [[nodiscard]] virtual int height() const = 0;
};

using PictureHandle = std::shared_ptr<const Picture>;

class ImageCodec {
public:
    virtual ~ImageCodec() = default;
    // The picture the bytes encode, or none when they are not a picture this codec reads.
    // Thread-safe: may be called from any thread.
    [[nodiscard]] virtual PictureHandle decode(std::span<const std::uint8_t> bytes) const = 0;
};

}  // namespace kit
