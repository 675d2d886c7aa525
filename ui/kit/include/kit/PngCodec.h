#pragma once
// A codec that reads PNG only, over the platform's PNG reader: for the logic below the widgets
// where Qt is not at hand (tests, tools). Its pictures keep their pixels.

#include "kit/ImageCodec.h"
#include "platform/Image.h"

namespace kit {

class PngPicture final : public Picture {
public:
    explicit PngPicture(platform::Image image) : m_image(std::move(image)) {}
    [[nodiscard]] int width() const override { return static_cast<int>(m_image.width); }
    [[nodiscard]] int height() const override { return static_cast<int>(m_image.height); }
    [[nodiscard]] const platform::Image& image() const { return m_image; }

private:
    platform::Image m_image;
};

class PngImageCodec final : public ImageCodec {
public:
    [[nodiscard]] PictureHandle decode(std::span<const std::uint8_t> bytes) const override;
};

}  // namespace kit
