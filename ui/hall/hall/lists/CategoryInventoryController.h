/*
 * Declares the controller that holds the category rows and opens the chosen one. The view drives
 * it through viewDidLoad, viewWillAppear and viewWillDisappear, while the session delivers new
 * inventories to onGetCategoryInventory. Both sides work on m_categories, so the view should read
 * categories() anew after each reload.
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

// The icon of a category type.
[[nodiscard]] std::string_view categoryIcon(std::int64_t type);

// The category inventory behind the "more" row.
class CategoryInventoryController final : public core::RoomListListener,
                                          public std::enable_shared_from_this<CategoryInventoryController> {
public:
    // Shared ownership is required because refreshing registers the controller through
    // shared_from_this.
    [[nodiscard]] static std::shared_ptr<CategoryInventoryController> make(ListServices services);
    ~CategoryInventoryController() override;

    // Held without ownership; the view's destructor passes null so that late replies do not reach
    // it.
    void setView(ListDisplay* view) { m_view = view; }
    void viewDidLoad();
    void viewWillAppear();
    void viewWillDisappear();
    void loadLocalCategoryInventory();
    void refreshCategoryInventory();
    void didSelectRow(std::size_t row);
    void back() { m_services.navigator.pop(true); }

    void onGetCategoryInventory(const core::CategoryInventory& inventory) override;

    // Already filtered, and in row order.
    [[nodiscard]] const std::vector<core::RoomCategory>& categories() const { return m_categories; }
    [[nodiscard]] std::uint64_t timestamp() const { return m_timestamp; }
    [[nodiscard]] bool awaitingList() const { return m_awaitingList; }

private:
    explicit CategoryInventoryController(ListServices services) : m_services(services) {}
    // Replaces the rows and the version together, so the two stay in step.
    void fill(const core::CategoryInventory& inventory);

    ListServices m_services;
    ListDisplay* m_view = nullptr;
    std::vector<core::RoomCategory> m_categories;
    // The version of the held inventory, not the time of its arrival; replies must be greater to
    // take effect.
    std::uint64_t m_timestamp = 0;
    std::uint32_t m_lastRefreshTime = 0;
    // Cleared by any inventory reply, even one that is too old to use, and when the screen
    // disappears.
    bool m_awaitingList = false;
};

}  // namespace hall
