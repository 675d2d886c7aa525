#pragma once
// The hall's room lists: the recommended rooms (tab 0), the category inventory and one category's
// rooms behind it, the recent and pinned rooms (tab 1), and join by number. Each controller asks
// the room list for data, keeps what it shows, and opens the room screen with a join request; the
// widgets and the headless client's text view only show what these decide.
//
// Main loop only. A controller registers with the room list from its first request to
// will-disappear, so replies that come while it is away are lost. Every delayed call is a timer
// of the main loop tagged with the controller, cancelled when it disappears or is destroyed.
// Controllers are made with make(): the room list and the pictures hold them weakly.

#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Caches.h"
#include "core/RoomDirectory.h"
#include "core/SessionObjects.h"
#include "hall/hall/TabSwitch.h"
#include "hall/login/LoginService.h"
#include "kit/AsyncImageLoader.h"
#include "kit/ImageCaches.h"
#include "kit/Screens.h"
#include "platform/Clock.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/RepeatingTimer.h"
#include "room/RoomDelegates.h"
#include "room/RoomRecords.h"
#include "stats/RVDva.h"

namespace hall {

// The hall's first two tabs.
struct SearchGotoRoute {
    static constexpr std::string_view kName = "SearchGotoView";
};

struct UserRoomRoute {
    static constexpr std::string_view kName = "UserRoomView";
};

// The current-room panel of a list screen that has no panel of its own.
struct ActiveRoute {
    static constexpr std::string_view kName = "ActiveController";
};

struct CategoryInventoryRoute {
    static constexpr std::string_view kName = "CategoryInventoryView";
};

struct QuickGotoRoute {
    static constexpr std::string_view kName = "QuickGotoView";
};

// Session state of the account while it is in a room.
inline constexpr int kSessionInRoom = 2;
inline constexpr std::uint32_t kKickOutAlertTag = 300;
inline constexpr std::uint32_t kRecommendType = 1;
inline constexpr std::uint32_t kRecommendSubType = 0;
// Least time between two list requests, in seconds.
inline constexpr std::int64_t kListRefreshSeconds = 600;
inline constexpr platform::Millis kRecommendRefreshDelay{200};
inline constexpr platform::Millis kPullSpinnerLimit{5000};
inline constexpr platform::Millis kRecentCountPeriod{300000};
inline constexpr std::int32_t kListHeadSize = 90;
inline constexpr std::size_t kQuickInputLimit = 10;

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
    // None before login and after logout.
    [[nodiscard]] virtual core::IRoomList* roomList() = 0;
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

// What a list's view does for its controller; every call optional.
class ListDisplay {
public:
    virtual ~ListDisplay() = default;
    virtual void reloadData() {}
    virtual void setTitle(const std::string& /*title*/) {}
    // The 50x30 state-bar button ("nv_bar_button_normal" / "_pressed").
    virtual void showStateButton(bool /*shown*/) {}
    virtual void stopVoiceStatus() {}
    // The pull-to-refresh header: its last-update time (seconds since 1970, 0 for none) and the
    // end of its spinner.
    virtual void refreshLastUpdate(std::uint64_t /*seconds*/) {}
    virtual void doneLoading() {}
};

// The list tabs' current-room button (with its speaking mark) and floating panel, which the room
// screens supply. Main loop only.
class CurrentRoomState {
public:
    virtual ~CurrentRoomState() = default;
    // Installs the button while the session is in a room; otherwise removes the button and the panel.
    virtual void viewWillAppear() = 0;
    virtual void toggle() = 0;
    virtual void hideActive() = 0;
    virtual void stopVoiceStatus() = 0;
};

// Seconds since a moment; a moment after now (a clock set back, a copied file) counts as long ago.
[[nodiscard]] bool isFresh(std::int64_t now, std::int64_t since, std::int64_t limit);

// The base of the list tabs: the state-bar button while the account is in a room, the floating
// current-room panel, and the kick-out alert.
class ListController : public room::RoomSessionExDelegate, public TabSwitch {
public:
    explicit ListController(ListServices services) : m_services(services) {}
    ~ListController() override;
    ListController(const ListController&) = delete;
    ListController& operator=(const ListController&) = delete;

    void setView(ListDisplay* view) { m_view = view; }
    // The room screens' button and panel, which then stand in for the presented "ActiveController".
    void setCurrentRoom(std::shared_ptr<CurrentRoomState> currentRoom) {
        m_currentRoom = std::move(currentRoom);
    }

    // Shows the button in a room, else removes it and the panel.
    void stateWillAppear();
    // The button: shows the current-room panel, or hides it.
    void toggle();
    void hideActive() override;
    void stopVoiceStatus() override;

    // The kick-out alert, and its button.
    void onKickOut(std::uint8_t reason, const std::string& message) override;
    void alertView(std::uint32_t tag);

    [[nodiscard]] bool stateButtonShown() const { return m_buttonShown; }
    [[nodiscard]] bool activeShown() const { return m_activeShown; }

protected:
    // Takes the room's kick-out slot while the account is in a room.
    void holdKickOut();
    // Pushes the room screen with the request, and counts the entry path.
    void pushRoom(room::OperationBundle bundle, const char* enterType, int counter);
    void track(const std::string& event, std::optional<stats::IDva::Properties> props = std::nullopt);
    [[nodiscard]] core::IRoomList* roomList() { return m_services.session.roomList(); }
    [[nodiscard]] std::int64_t nowSeconds() const { return m_services.clock.unixSeconds(); }
    void reload();

    ListServices m_services;
    ListDisplay* m_view = nullptr;

private:
    std::shared_ptr<CurrentRoomState> m_currentRoom;
    bool m_buttonShown = false;
    bool m_activeShown = false;
    bool m_holdsKickOut = false;
    platform::Liveness m_liveness;
};

// One room card of the recommended and category lists, with the logo the screens hold.
struct RoomCard {
    core::RecommendRoomInfo info;
    kit::PictureHandle logo;
};

// Orders cards by `order` alone; equal orders keep reply order.
void sortCards(std::vector<RoomCard>& cards);
// The cards of a category reply; a card takes over the logo of an old one with the same id, logo
// type and time stamp.
[[nodiscard]] std::vector<RoomCard> cardsFromReply(const std::vector<core::TransferData>& rooms,
                                                   const std::vector<RoomCard>& old);
// Short number, or the room id when there is none.
[[nodiscard]] std::string cardNumberText(const core::RecommendRoomInfo& info);
[[nodiscard]] double cardRowHeight(const core::RecommendRoomInfo& info);

// What the two card lists share: the cards, their counts and their logos.
class CardList {
public:
    virtual ~CardList() = default;
    [[nodiscard]] const std::vector<RoomCard>& cards() const { return m_cards; }
    // The first card with the id (compared as 32-bit ids).
    [[nodiscard]] RoomCard* findByID(std::uint64_t id);
    // A cell's logo: the loaded one, or the cache's, else a download whose result reaches the
    // cell's interest (held by the cell and dropped when it is reused) and then onImageLoaded.
    kit::PictureHandle cellLogo(std::size_t row, std::weak_ptr<kit::AsyncImageCallback> interest);
    // A logo arrived for the card of the id (the tag).
    void cardLogoLoaded(const kit::PictureHandle& image, const std::any& tag);

protected:
    explicit CardList(ListLogos& logos) : m_logos(logos) { m_cards.reserve(100); }
    // Answers whether a count changed.
    bool applyCounts(const std::vector<core::TransferData>& counts);
    [[nodiscard]] std::vector<std::uint32_t> ids() const;
    virtual void cardsChanged() = 0;

    std::vector<RoomCard> m_cards;

private:
    ListLogos& m_logos;
};

// The icon of a category type.
[[nodiscard]] std::string_view categoryIcon(std::int64_t type);
inline constexpr const char* kNoCategoryTitle = "测试类别";

enum class RecentState { Loading, List, Empty };

// The number a recent row shows: its short number when that reads as a number other than 0, else
// the room id.
[[nodiscard]] std::string recentNumberText(const core::RoomInfo& room);

// Reads a typed room number: white space, a sign and digits up to the first other character.
// None for no number, 0, a negative one or one past 32 bits (which would join another room).
[[nodiscard]] std::optional<std::uint32_t> parseRoomNumber(std::string_view text);
inline constexpr const char* kNumberPrompt = "请输入数字";

}  // namespace hall
