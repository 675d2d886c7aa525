#include "kit/widgets/QtImageCodec.h"

#include <limits>

namespace kit {

PictureHandle QtImageCodec::decode(std::span<const std::uint8_t> bytes) const {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return nullptr;
    }
    // No format hint: the reader tells the format from the bytes.
    QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
    if (image.isNull()) {
        return nullptr;
    }
    return std::make_shared<QtPicture>(std::move(image));
}

}  // namespace kit
