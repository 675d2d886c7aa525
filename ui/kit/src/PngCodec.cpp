/*
 * Decodes PNG bytes into a shared picture by way of the platform's reader, and returns null when
 * that fails.
 */
#include "kit/PngCodec.h"

#include <memory>
#include <utility>

#include "platform/Png.h"

namespace kit {

PictureHandle PngImageCodec::decode(std::span<const std::uint8_t> bytes) const {
    auto image = platform::readPng(bytes);
    if (!image.ok()) {
        return nullptr;
    }
    return std::make_shared<PngPicture>(std::move(image.value()));
}

}  // namespace kit
