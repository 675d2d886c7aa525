#pragma once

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
#include "hall/lists/ListController.h"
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

inline constexpr platform::Millis kRecentCountPeriod{300000};

enum class RecentState { Loading, List, Empty };

// The number a recent row shows: its short number when that reads as a number other than 0, else
// the room id.
[[nodiscard]] std::string recentNumberText(const core::RoomInfo& room);

// One row of the recent list.
struct RecentRow {
    core::RoomInfo info;
    kit::PictureHandle logo;
};

// Tab 1: the pinned rooms, then the recent ones.
class UserRoomController final : public ListController,
                                 public core::RoomListListener,
                                 public std::enable_shared_from_this<UserRoomController> {
public:
    [[nodiscard]] static std::shared_ptr<UserRoomController> make(ListServices services);
    ~UserRoomController() override;

    void viewWillAppear();
    void viewWillDisappear();
    void refreshOnlineNum();
    // The delete of the row's context menu.
    void deleteRow(std::size_t row);
    void didSelectRow(std::size_t row);
    // A cell's head, as CardList::cellLogo.
    kit::PictureHandle cellLogo(std::size_t row, std::weak_ptr<kit::AsyncImageCallback> interest);
    void onImageLoaded(const kit::PictureHandle& image, const std::any& tag);

    void onGetUserRooms() override;
    void onBatchQueryOnlines(const std::vector<core::TransferData>& counts) override;
    void onKickOut(std::uint8_t reason, const std::string& message) override {
        ListController::onKickOut(reason, message);
    }

    [[nodiscard]] const std::vector<RecentRow>& rows() const { return m_rows; }
    [[nodiscard]] RecentState state() const { return m_state; }
    [[nodiscard]] bool counting() const { return m_countTimer.isStarted(); }

private:
    explicit UserRoomController(ListServices services);
    // Registers with the session's room list, the one there is now: the list is the session's and
    // goes with it (a logout, a failed session check), so the screen keeps no hold of its own.
    void listen();
    void fillRows();

    std::vector<RecentRow> m_rows;
    // The last count heard for each room: the lists that refill the rows keep none of them.
    std::map<std::uint32_t, std::uint32_t> m_counts;
    RecentState m_state = RecentState::Loading;
    // One chain however often the screen appears: restarted at will-appear, stopped at
    // will-disappear.
    platform::RepeatingTimer m_countTimer;
};

}  // namespace hall
