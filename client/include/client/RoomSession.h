#pragma once
// The owner of the session in one room: the room, its voice session and its live video. It alone
// puts these objects on the locator and takes them off (the core asks it when a join succeeds, when
// the room needs its voice and when the room or its media close), keeps them typed for the screens,
// and tells what happens to them as events on the main loop, so nobody polls or casts.
//
// Main loop only. The one thing that leaves the main loop is the voice sync it hands the live
// video: a thread-safe object that follows the room's current voice session.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/SessionObjects.h"
#include "core/Utilities.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "room/Gifts.h"
#include "room/RoomSessionFactory.h"
#include "room/VoiceManager.h"
#include "video/VideoManager.h"
#include "video/VideoViewDelegate.h"

namespace core {
class InterfaceManager;
}
namespace room {
class Room;
}

namespace client {

// What a room session tells its listeners. Each event is posted to the main loop after the change
// it reports, so the state a listener reads may already have moved on.
class RoomSessionListener {
public:
    virtual ~RoomSessionListener() = default;
    // The voice channel was joined (the room's voice host and port are set).
    virtual void onVoiceJoined() {}
    // The voice channel was lost or closed.
    virtual void onVoiceLeft() {}
    // A round of voice join tries ended without the channel (unanswered ones are followed by
    // another round).
    virtual void onVoiceJoinFailed(room::JoinGiveUp /*how*/) {}
    virtual void onVideoStarted(std::uint32_t /*anchorUin*/) {}
    virtual void onVideoStopped() {}
    // The room was left: its objects are gone.
    virtual void onSessionEnded() {}
};

// Follows the room's current voice session for the live video's display loop: calls go to the
// session plugged in, and are answered as "no audio" while none is. Any thread.
class VoiceSyncRelay final : public core::IVoiceSync {
public:
    void plug(std::shared_ptr<core::IVoiceSync> target);
    std::uint32_t syncInvoke(std::uint32_t uin, std::uint32_t videoTimestamp) override;
    void notifyAudioPlay(std::uint32_t uin, std::uint32_t videoTimestamp) override;
    void setClearAudioData(std::uint32_t uin, std::int32_t milliseconds) override;

private:
    [[nodiscard]] std::shared_ptr<core::IVoiceSync> target() const;

    mutable std::mutex m_mutex;
    std::shared_ptr<core::IVoiceSync> m_target;  // guarded by m_mutex
};

class RoomSession final : public core::RoomSessionOwner {
public:
    struct Services {
        platform::Loop& mainLoop;
        platform::NotificationCenter& notifications;
        const platform::Reachability& reachability;
        // Where the live video's stream is fetched.
        video::StreamSource& streams;
        // How voice sessions run (loops, engines, log).
        room::VoiceSessionSettings voice;
    };

    explicit RoomSession(Services services);

    // The gifts' cache and icon source every room made from here on keeps its gifts in, and the
    // addresses of the icons; both outlive the session. None: rooms keep no gifts.
    void setGiftServices(room::GiftCacheUtil* cache, room::GiftIconSource* icons, core::UrlConfig urls) {
        m_giftCache = cache;
        m_giftIcons = icons;
        m_giftUrls = std::move(urls);
    }
    ~RoomSession() override;
    RoomSession(const RoomSession&) = delete;
    RoomSession& operator=(const RoomSession&) = delete;

    // The locator the session's objects go on; set once, before the first join.
    void setInterfaceManager(core::InterfaceManager* manager) { m_manager = manager; }

    // core::RoomSessionOwner
    core::IRoom* openRoom(std::uint32_t mainRoomId, std::uint32_t subRoomId) override;
    void closeRoom() override;
    core::IVoiceManager* openVoice(std::uint32_t subRoomId, std::uint32_t uin) override;
    void closeVoice() override;
    void closeVideo() override;

    // The session's objects; none outside a room, without voice or without video.
    [[nodiscard]] room::Room* room() { return m_room; }
    [[nodiscard]] room::VoiceManager* voice() { return m_voice; }
    [[nodiscard]] video::VideoManager* video() { return m_video; }
    [[nodiscard]] bool voiceJoined() const { return m_voiceJoined; }

    // Starts the anchor's live video for the view, making the player when there is none (a playing
    // one is stopped and started again). The video keeps step with sync when given (a wrapper of
    // voiceSync()), else with voiceSync(). None when there is no room.
    video::VideoManager* startVideo(std::uint32_t anchorUin, video::VideoViewDelegate* view,
                                    std::shared_ptr<video::VoiceSync> sync = nullptr);
    // Stops the live video and lets the player go; false when none played.
    bool stopVideo();

    // Told every voice session's speakers; kept for the sessions made later.
    void setVoiceDelegate(std::shared_ptr<room::VoiceDelegate> delegate);
    // The room's voice for the live video, whichever voice session is current. Any thread.
    [[nodiscard]] std::shared_ptr<core::IVoiceSync> voiceSync() const { return m_sync; }

    void addListener(const std::shared_ptr<RoomSessionListener>& listener);
    void removeListener(const RoomSessionListener* listener);

private:
    void announce(std::function<void(RoomSessionListener&)> event);
    void onVoiceJoinedChanged(bool joined);

    Services m_services;
    core::InterfaceManager* m_manager = nullptr;
    room::GiftCacheUtil* m_giftCache = nullptr;
    room::GiftIconSource* m_giftIcons = nullptr;
    core::UrlConfig m_giftUrls;
    // Owned by the locator; cleared here before they go.
    room::Room* m_room = nullptr;
    room::VoiceManager* m_voice = nullptr;
    video::VideoManager* m_video = nullptr;
    bool m_voiceJoined = false;
    std::shared_ptr<VoiceSyncRelay> m_sync = std::make_shared<VoiceSyncRelay>();
    std::shared_ptr<room::VoiceDelegate> m_voiceDelegate;
    std::vector<std::weak_ptr<RoomSessionListener>> m_listeners;
    // Announcements posted to the main loop run only while the session lives.
    platform::Liveness m_liveness;
};

}  // namespace client
