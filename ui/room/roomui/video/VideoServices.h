#pragma once
// What the video room's screens call beyond the room screen's services: the room's video and gift
// commands, the anchor service, the video pipeline in the service locator, the decoder's start
// notification, the follows the personal centre lists and the status bar. Each getter answers none while its
// service does not exist; listeners are handed over weakly. Main loop only.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/AnchorService.h"
#include "core/UserInfo.h"
#include "hall/personal/AnchorFollows.h"
#include "platform/NotificationCenter.h"
#include "room/Gifts.h"
#include "room/RoomDelegates.h"
#include "roomui/video/CountConfirmController.h"
#include "video/VideoViewDelegate.h"

namespace roomui {

// The room session's video and gift side, for the joined sub-room.
class VideoRoomPort : public ChargeGiftPort {
public:
    virtual void queryVideoStateNew() = 0;
    virtual void queryGamePresentList() = 0;
    virtual void queryFreeGift() = 0;
    virtual void presentFreeGift(std::uint32_t anchorUin, std::uint32_t count) = 0;
    [[nodiscard]] virtual std::vector<room::GiftInfo> giftArray() const = 0;
    virtual void setVideoDelegate(std::weak_ptr<room::VideoDelegate> delegate) = 0;
    // Paid-gift results.
    virtual void setPresentDelegate(std::weak_ptr<room::PresentGiftDelegate> delegate) = 0;
    // Free-flower time and results.
    virtual void setFreeGiftDelegate(std::weak_ptr<room::PresentGiftDelegate> delegate) = 0;
    // Balance and the gift board's callbacks.
    virtual void setSessionDelegate(std::weak_ptr<room::RoomSessionDelegate> delegate) = 0;
    // The text colour (0xAARRGGBB) of the lines the user says from now on.
    virtual void setChatColor(std::uint32_t color) = 0;
};

class AnchorPort {
public:
    virtual ~AnchorPort() = default;
    virtual void subcribeAnchor(std::uint32_t uin) = 0;
    virtual void unSubcribeAnchor(std::uint32_t uin) = 0;
    virtual void queryAnchorSubscriber(std::uint32_t uin, std::uint32_t subRoomId) = 0;
    virtual void queryAnchorProfile(std::uint32_t uin, const std::vector<std::uint32_t>& profileIds) = 0;
    virtual void addSubcribeAnchor(const core::UserInfo& anchor) = 0;
    virtual void removeSubcribeAnchor(const core::UserInfo& anchor) = 0;
    virtual void addDelegate(std::weak_ptr<core::AnchorDelegate> delegate) = 0;
    virtual void removeDelegate(const core::AnchorDelegate* delegate) = 0;
};

// The video pipeline of the room.
class VideoPipelinePort {
public:
    virtual ~VideoPipelinePort() = default;
    virtual void start(std::uint32_t uin) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
};

// The status bar at the top of the window, as the full-screen video drives it.
class StatusBarPort {
public:
    virtual ~StatusBarPort() = default;
    virtual void setHidden(bool hidden) = 0;
    // 1 portrait, 3 and 4 landscape.
    virtual void setOrientation(std::int64_t orientation) = 0;
    // 1: light.
    virtual void setStyle(std::int32_t style) = 0;
};

struct VideoSize {
    double width = 0;
    double height = 0;
};

class VideoServices {
public:
    virtual ~VideoServices() = default;
    [[nodiscard]] virtual VideoRoomPort* videoRoom() = 0;
    [[nodiscard]] virtual AnchorPort* anchors() = 0;
    // The locator's video manager, none when it holds none.
    [[nodiscard]] virtual VideoPipelinePort* videoManager() = 0;
    // Makes a manager drawing into the player and puts it into the locator.
    virtual VideoPipelinePort& makeVideoManager(video::VideoViewDelegate& player) = 0;
    // Clears the manager's view and takes it out of the locator.
    virtual void dropVideoManager() = 0;
    [[nodiscard]] virtual platform::NotificationCenter& notifications() = 0;
    // The picture size of the decoder a start notification carries.
    [[nodiscard]] virtual std::optional<VideoSize> decoderVideoSize(const std::any& payload) const = 0;
    // Where the panel tells that the user now follows the anchor shown, or no longer does.
    [[nodiscard]] virtual hall::AnchorFollows& follows() = 0;
    [[nodiscard]] virtual StatusBarPort& statusBar() = 0;
};

}  // namespace roomui
