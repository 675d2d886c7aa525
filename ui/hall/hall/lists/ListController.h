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

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/RoomDirectory.h"
#include "hall/hall/TabSwitch.h"
#include "hall/lists/CurrentRoomState.h"
#include "hall/lists/ListDisplay.h"
#include "hall/lists/ListServices.h"
#include "platform/Liveness.h"
#include "room/RoomDelegates.h"
#include "room/RoomRecords.h"
#include "stats/RVDva.h"

namespace hall {

// Session state of the account while it is in a room.
inline constexpr int kSessionInRoom = 2;
inline constexpr std::uint32_t kKickOutAlertTag = 300;
// Least time between two list requests, in seconds.
inline constexpr std::int64_t kListRefreshSeconds = 600;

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

}  // namespace hall
