/*
 * Forwards logo requests to the image caches with the stored setup. The result is always null, so
 * a caller shows its default picture and waits for the callback, where the tag tells it which
 * request was answered.
 */
#include "hall/lists/ListServices.h"

namespace hall {

kit::PictureHandle CachedListLogos::loadRoomHead(std::uint32_t roomId, std::int32_t size, std::uint32_t stamp,
                                                 std::weak_ptr<kit::AsyncImageCallback> callback,
                                                 std::any tag) {
    kit::ImageUtil::loadRoomHeadImage(m_setup, roomId, size, stamp, std::move(callback), std::move(tag));
    return nullptr;
}

kit::PictureHandle CachedListLogos::loadRecommendLogo(std::uint32_t roomId, std::uint32_t stamp,
                                                      std::weak_ptr<kit::AsyncImageCallback> callback,
                                                      std::any tag) {
    kit::ImageUtil::loadRecommendLogo(m_setup, roomId, stamp, std::move(callback), std::move(tag));
    return nullptr;
}

}  // namespace hall
