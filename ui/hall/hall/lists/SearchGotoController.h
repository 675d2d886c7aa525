/*
 * Holds the state of the recommendation tab: the cards, the timestamp of the list they came from,
 * and whether a refresh is under way. The view calls the lifecycle methods, the session's room
 * list answers through the listener methods, and both meet in the cards, whose changes end in a
 * reload of the table.
 */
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
#include "hall/lists/CardList.h"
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

// The type and sub-type serve both as the cache key and as the server query, so the cached list
// and the fetched one stay the same category.
inline constexpr std::uint32_t kRecommendType = 1;
inline constexpr std::uint32_t kRecommendSubType = 0;
// Counted from the screen's appearance to its first refresh.
inline constexpr platform::Millis kRecommendRefreshDelay{200};
// The longest a pull shows its spinner when no newer list arrives.
inline constexpr platform::Millis kPullSpinnerLimit{5000};

// Tab 0: the server's home recommendation (category 1, sub-type 0) and the "more" row.
class SearchGotoController final : public ListController,
                                   public CardList,
                                   public core::RoomListListener,
                                   public std::enable_shared_from_this<SearchGotoController> {
public:
    [[nodiscard]] static std::shared_ptr<SearchGotoController> make(ListServices services);
    ~SearchGotoController() override;

    // Call it once, after setView: it adds the cached rooms and gives the view the last refresh
    // time.
    void viewDidLoad();
    void viewWillAppear();
    void viewDidAppear();
    void viewWillDisappear();
    void viewDidDisappear();

    void loadLocalRecommendHomeRooms();
    void refreshCategory();
    void doRefresh();
    void refreshOnlines();
    void joinRoom(std::uint64_t roomId);
    void didSelectRow(std::size_t row);
    void onClickMore();
    [[nodiscard]] bool searchBarShouldBeginEditing();
    // Pull-to-refresh.
    void reloadTableViewDataSource();
    // Reached from a newer list, the time limit or leaving the screen, whichever comes first.
    void doneLoadingTableViewData();
    [[nodiscard]] bool reloading() const { return m_reloading; }
    // A list request went out and no reply of its type came since.
    [[nodiscard]] bool awaitingList() const { return m_awaitingList; }

    void onGetCategory(std::uint32_t timestamp, std::uint32_t type, std::uint32_t subType,
                       const std::optional<std::vector<core::TransferData>>& rooms) override;
    void onBatchQueryOnlines(const std::vector<core::TransferData>& counts) override;
    void onImageLoaded(const kit::PictureHandle& image, const std::any& tag) { cardLogoLoaded(image, tag); }

    void onKickOut(std::uint8_t reason, const std::string& message) override {
        ListController::onKickOut(reason, message);
    }

    [[nodiscard]] std::uint64_t roomsTimesec() const { return m_roomsTimesec; }
    // The header's last-update time; 0 when none is known.
    [[nodiscard]] std::uint64_t lastRefreshTime() const { return m_lastRefresh.value_or(0); }
    // Section 0: the cards; section 1: the "more" row.
    [[nodiscard]] double rowHeight(std::size_t section, std::size_t row) const;

private:
    explicit SearchGotoController(ListServices services);
    void cardsChanged() override { reload(); }
    void listen();

    // The timestamp of the list held, 0 before there is one. It goes out with each list query, and
    // a reply replaces the rooms only if its own is greater.
    std::uint64_t m_roomsTimesec = 0;
    // Empty until a cached file or a newer reply supplies a time; while it is empty,
    // refreshCategory asks for the full list.
    std::optional<std::int64_t> m_lastRefresh;
    // True from a pull until doneLoadingTableViewData.
    bool m_reloading = false;
    bool m_awaitingList = false;
};

}  // namespace hall
