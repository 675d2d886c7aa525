#pragma once
// The screens' image codec over Qt's image reader: any format Qt reads, told by its content.

#include <QImage>

#include "kit/ImageCodec.h"

namespace kit {

class QtPicture final : public Picture {
public:
    explicit QtPicture(QImage image) : m_image(std::move(image)) {}
    [[nodiscard]] int width() const override { return m_image.width(); }
    [[nodiscard]] int height() const override { return m_image.height(); }
    [[nodiscard]] const QImage& image() const { return m_image; }

private:
    QImage m_image;
};

// The Qt picture behind a decoded picture; none for a picture another codec made, or none.
[[nodiscard]] inline const QtPicture* asQtPicture(const Picture* picture) {
    return dynamic_cast<const QtPicture*>(picture);
}

class QtImageCodec final : public ImageCodec {
public:
    [[nodiscard]] PictureHandle decode(std::span<const std::uint8_t> bytes) const override;
};

}  // namespace kit
