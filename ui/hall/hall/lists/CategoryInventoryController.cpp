/*
 * Keeps the list of room categories, loaded from the cache and refreshed from the session when it
 * is no longer fresh. Both sources pass through fill, which filters the categories and records the
 * version. A newer reply is also saved and makes the view reload. Choosing a row opens that
 * category's screen with a copy of its record.
 */
#include "hall/lists/CategoryInventoryController.h"

#include "hall/lists/CategoryController.h"
#include "hall/lists/ListController.h"
#include "hall/lists/SearchGotoController.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "hall/HallRoutes.h"

namespace hall {

std::shared_ptr<CategoryInventoryController> CategoryInventoryController::make(ListServices services) {
    return std::shared_ptr<CategoryInventoryController>(new CategoryInventoryController(services));
}

// Removes the registration and timers by raw pointer, since shared_from_this cannot be used in a
// destructor.
CategoryInventoryController::~CategoryInventoryController() {
    m_services.session.unlisten(this);
    m_services.loop.cancelTimers(this);
}

void CategoryInventoryController::viewDidLoad() {
    loadLocalCategoryInventory();
}

// Types 0 and 1 get no row: an inventory of types 0, 2, 1, 5 leaves 2 and 5 as rows 0 and 1. Row
// numbers therefore index m_categories, not the inventory. Missing categories count as an empty
// list.
void CategoryInventoryController::fill(const core::CategoryInventory& inventory) {
    m_categories.clear();
    for (const auto& category : inventory.categories.value_or(std::vector<core::RoomCategory>{})) {
        if (category.type != 0 && category.type != 1) {
            m_categories.push_back(category);
        }
    }
    m_timestamp = inventory.timestamp;
}

void CategoryInventoryController::loadLocalCategoryInventory() {
    // The call also fills in m_lastRefreshTime, which refreshCategoryInventory later checks for
    // freshness.
    const auto cached = m_services.cache.loadCategoryInventory(&m_lastRefreshTime);
    if (cached) {
        fill(*cached);
    }
}

void CategoryInventoryController::viewWillAppear() {
    if (m_view != nullptr) {
        m_view->setTitle("更多类别");
    }
    refreshCategoryInventory();
}

void CategoryInventoryController::viewWillDisappear() {
    m_services.session.unlisten(this);
    // Replies that come while the screen is away are lost.
    m_awaitingList = false;
    m_services.loop.cancelTimers(this);
}

void CategoryInventoryController::refreshCategoryInventory() {
    if (isFresh(m_services.clock.unixSeconds(), m_lastRefreshTime, kListRefreshSeconds)) {
        return;
    }
    // Without a room list or profile nothing is registered or marked as pending; the next
    // appearance tries again.
    core::IRoomList* list = m_services.session.roomList();
    if (list == nullptr || list->getProfile() == nullptr) {
        return;
    }
    m_services.session.listen(shared_from_this());
    // The held version goes along, narrowed to the 32 bits that the query is given.
    m_awaitingList = list->getProfile()->queryCategoryInventory(static_cast<std::uint32_t>(m_timestamp));
}

void CategoryInventoryController::onGetCategoryInventory(const core::CategoryInventory& inventory) {
    m_awaitingList = false;
    // With version 50 held, a reply of 50 or less ends the wait but changes nothing; 51 replaces
    // the rows.
    if (m_timestamp >= inventory.timestamp) {
        return;
    }
    // Only the rows are filtered. The inventory is saved whole, so fill has to drop types 0 and 1
    // again when it is loaded.
    fill(inventory);
    (void)m_services.cache.saveCategoryInventory(inventory);
    if (m_view != nullptr) {
        m_view->reloadData();
    }
}

// A row past the end is ignored, so neither a screen nor a statistics event results from it.
void CategoryInventoryController::didSelectRow(std::size_t row) {
    if (row >= m_categories.size()) {
        return;
    }
    m_services.navigator.push(
        CategoryRoute{CategorySelection{m_categories[row], static_cast<std::uint32_t>(m_timestamp)}});
    m_services.dva.trackCustomKeyValueEvent("更多类型点击习惯",
                                            stats::IDva::Properties{{"index", std::to_string(row)}});
}

// The results view string literals and stay valid for the whole run. Some types share an icon,
// such as 2 and 3, and unlisted ones such as 10 get the default.
std::string_view categoryIcon(std::int64_t type) {
    switch (type) {
        case 2:
        case 3:
            return "category_icon_video";
        case 4:
            return "category_icon_vex";
        case 5:
            return "category_icon_zarn";
        case 6:
            return "category_icon_tuvo";
        case 7:
        case 8:
            return "category_icon_game";
        case 9:
            return "category_icon_voice";
        default:
            return "category_icon_default";
    }
}

}  // namespace hall
