#pragma once

#include <memory>

namespace core {

// A loaded picture. The core only carries it; the screens make and draw their own kind.
class Image {
public:
    virtual ~Image() = default;
};
using ImageHandle = std::shared_ptr<const Image>;

}  // namespace core
