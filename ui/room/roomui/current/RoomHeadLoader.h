#pragma once
// The room-head cache as the room's panels reach it. Main loop only.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>

#include "kit/AsyncImageLoader.h"

namespace roomui {

// The cached head at once, or none and a download to the callback.
using RoomHeadLoader =
    std::function<kit::PictureHandle(std::uint32_t roomId, std::int32_t size, std::uint32_t stamp,
                                     std::weak_ptr<kit::AsyncImageCallback> callback, std::any tag)>;

}  // namespace roomui
