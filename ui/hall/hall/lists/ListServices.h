#pragma once
// The ports a list screen uses: the signed-in session, the join-event counters and the room logos,
// with the loop, clock, navigation, dialogs, statistics and cache they share. Main loop only.

#include <any>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/Caches.h"
#include "core/RoomDirectory.h"
#include "hall/login/LoginService.h"
#include "kit/AsyncImageLoader.h"
#include "kit/ImageCaches.h"
#include "kit/Screens.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "room/RoomDelegates.h"
#include "stats/RVDva.h"

namespace hall {

// Join-event counters of the entry paths.
inline constexpr int kJoinCounterRecent = 0;
inline constexpr int kJoinCounterCategory = 1;
inline constexpr int kJoinCounterQuick = 4;
inline constexpr int kJoinCounterRecommend = 5;

// What the lists read of the signed-in session.
class ListSession {
public:
    virtual ~ListSession() = default;
    [[nodiscard]] virtual int sessionState() const = 0;
    [[nodiscard]] virtual std::uint32_t uin() const = 0;
    // Whether the proxy channel exists and is connected.
    [[nodiscard]] virtual bool proxyConnected() const = 0;
    // None before login and after logout; another after a failed session check.
    [[nodiscard]] virtual core::IRoomList* roomList() = 0;
    // Keeps the listener on the session's room list, the one of the moment and whichever a later
    // login makes, until unlisten; listening again keeps its one place.
    virtual void listen(const std::shared_ptr<core::RoomListListener>& listener) = 0;
    virtual void unlisten(const core::RoomListListener* listener) = 0;
    // The current room's single kick-out slot: set answers false without a room; release empties
    // the slot only while it still holds that delegate.
    virtual bool holdKickOut(room::RoomSessionExDelegate* delegate) = 0;
    virtual void releaseKickOut(room::RoomSessionExDelegate* delegate) = 0;
};

class JoinCounters {
public:
    virtual ~JoinCounters() = default;
    virtual void reportEvent(int index) = 0;
};

// The size the lists load room heads at.
inline constexpr std::int32_t kListHeadSize = 90;

// Room heads and recommendation logos: a picture at hand at once, or none and the picture later
// through the callback. The file caches answer none: they read their files off the main loop.
class ListLogos {
public:
    virtual ~ListLogos() = default;
    virtual kit::PictureHandle loadRoomHead(std::uint32_t roomId, std::int32_t size, std::uint32_t stamp,
                                            std::weak_ptr<kit::AsyncImageCallback> callback,
                                            std::any tag) = 0;
    virtual kit::PictureHandle loadRecommendLogo(std::uint32_t roomId, std::uint32_t stamp,
                                                 std::weak_ptr<kit::AsyncImageCallback> callback,
                                                 std::any tag) = 0;
};

// The file caches in front of the download queue.
class CachedListLogos final : public ListLogos {
public:
    explicit CachedListLogos(kit::ImageCacheSetup setup) : m_setup(std::move(setup)) {}
    kit::PictureHandle loadRoomHead(std::uint32_t roomId, std::int32_t size, std::uint32_t stamp,
                                    std::weak_ptr<kit::AsyncImageCallback> callback, std::any tag) override;
    kit::PictureHandle loadRecommendLogo(std::uint32_t roomId, std::uint32_t stamp,
                                         std::weak_ptr<kit::AsyncImageCallback> callback,
                                         std::any tag) override;

private:
    kit::ImageCacheSetup m_setup;
};

struct ListServices {
    platform::Loop& loop;
    const platform::WallClock& clock;
    ListSession& session;
    kit::Navigator& navigator;
    kit::Dialogs& dialogs;
    Alerts& alerts;
    stats::IDva& dva;
    JoinCounters& counters;
    ListLogos& logos;
    const core::CacheUtil& cache;
};

}  // namespace hall
