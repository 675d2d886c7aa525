/*
 * Shows one category's rooms from the cache first and then keeps them current through the session.
 * On load, loadCategory fills the cards and both time marks; on each appearance, refreshCategory
 * asks either for the whole list or, while the last one is fresh, just for user counts. A newer
 * list reply replaces the cards, is saved and is followed by a count query. Listening starts with
 * a query and ends when the screen disappears or the controller is destroyed.
 */
#include "hall/lists/CategoryController.h"

#include <algorithm>

#include "hall/HallRoutes.h"
#include "hall/lists/ListControllerParts.h"
#include "stats/RVDva.h"

namespace hall {

using namespace listcontrol;

// The base is built before m_services, so it takes its logos from the parameter, not from the
// member.
CategoryController::CategoryController(ListServices services)
    : CardList(services.logos), m_services(services) {}

std::shared_ptr<CategoryController> CategoryController::make(ListServices services) {
    return std::shared_ptr<CategoryController>(new CategoryController(services));
}

// The raw pointer is used because shared_from_this no longer works during destruction.
CategoryController::~CategoryController() {
    m_services.session.unlisten(this);
    m_services.loop.cancelTimers(this);
}

// The fallback covers both no category and a category without a name; a name that is present but
// empty is shown as it is.
std::string CategoryController::title() const {
    return m_category && m_category->name ? *m_category->name : kNoCategoryTitle;
}

void CategoryController::viewDidLoad() {
    loadCategory();
}

// Needs the category to be set beforehand, and without one or without a cached list it changes
// nothing. m_lastRefresh then stays as it was, and its initial 0 makes refreshCategory query the
// list.
void CategoryController::loadCategory() {
    if (!m_category) {
        return;
    }
    std::uint32_t fileTime = 0;
    const auto cached =
        m_services.cache.loadCategory(static_cast<std::int32_t>(m_category->type),
                                      static_cast<std::int32_t>(m_category->sub_type), &fileTime);
    if (!cached) {
        return;
    }
    m_timestamp = cached->timestamp;
    // The cache's file time serves as the last refresh, so a recently saved list leads to a count
    // query instead of a full one.
    m_lastRefresh = fileTime;
    auto cards = cardsOf(cached->rooms);
    // The rooms are appended, so this relies on m_cards being empty when the screen loads.
    m_cards.insert(m_cards.end(), cards.begin(), cards.end());
}

void CategoryController::viewWillAppear() {
    if (m_view != nullptr) {
        m_view->setTitle(title());
    }
    refreshCategory();
}

void CategoryController::viewWillDisappear() {
    m_services.session.unlisten(this);
    // Replies that come while the screen is away are lost.
    m_awaitingList = false;
    m_services.loop.cancelTimers(this);
}

void CategoryController::listen() {
    m_services.session.listen(shared_from_this());
}

void CategoryController::refreshCategory() {
    // A m_lastRefresh of 0 means that no list has been held yet and bypasses the freshness check.
    // A fresh but empty list sends nothing, as refreshOnlines returns early without cards.
    if (m_lastRefresh != 0 && isFresh(m_services.clock.unixSeconds(),
                                      static_cast<std::int64_t>(m_lastRefresh), kListRefreshSeconds)) {
        refreshOnlines();
        return;
    }
    if (!m_category) {
        return;
    }
    // Listening comes before the query so that the reply finds this controller registered.
    listen();
    if (core::IRoomList* list = m_services.session.roomList();
        list != nullptr && list->getProfile() != nullptr) {
        m_awaitingList =
            list->getProfile()->queryCategory(m_timestamp, static_cast<std::uint32_t>(m_category->type),
                                              static_cast<std::uint32_t>(m_category->sub_type));
    }
}

void CategoryController::refreshOnlines() {
    if (m_cards.empty()) {
        return;
    }
    listen();
    if (core::IRoomList* list = m_services.session.roomList();
        list != nullptr && list->getProfile() != nullptr) {
        (void)list->getProfile()->batchQueryRoomOnlineCount(ids());
    }
}

void CategoryController::onGetCategory(std::uint32_t timestamp, std::uint32_t type, std::uint32_t /*subType*/,
                                       const std::optional<std::vector<core::TransferData>>& rooms) {
    // The type is compared because a reply may belong to another category.
    if (!m_category || type != static_cast<std::uint32_t>(m_category->type)) {
        return;
    }
    m_awaitingList = false;
    // The stamp acts as a version: with 100 held, a reply of 100 leaves the cards and
    // m_lastRefresh alone, while 101 replaces them. Both cases go on to query the counts.
    if (timestamp > m_timestamp) {
        m_lastRefresh = static_cast<std::uint64_t>(m_services.clock.unixSeconds());
        m_timestamp = timestamp;
        // Unlike the recommended list, an empty newer reply empties the list and its cache.
        m_cards = cardsFromReply(rooms.value_or(std::vector<core::TransferData>{}), m_cards);
        (void)m_services.cache.saveCategory(static_cast<std::int32_t>(m_category->type),
                                            static_cast<std::int32_t>(m_category->sub_type), timestamp,
                                            infosOf(m_cards));
        cardsChanged();
    }
    refreshOnlines();
}

void CategoryController::onBatchQueryOnlines(const std::vector<core::TransferData>& counts) {
    if (applyCounts(counts)) {
        cardsChanged();
    }
}

// The view may already be gone, since its destructor sets m_view to null.
void CategoryController::cardsChanged() {
    if (m_view != nullptr) {
        m_view->reloadData();
    }
}

// The bounds check protects the m_cards access below, as the list can shrink when a reply replaces
// it.
void CategoryController::didSelectRow(std::size_t row) {
    if (row >= m_cards.size()) {
        return;
    }
    m_services.dva.trackCustomKeyValueEvent("具体类别点击习惯",
                                            stats::IDva::Properties{{"index", std::to_string(row)}});
    joinRoom(m_cards[row].info.ID);
}

void CategoryController::joinRoom(std::uint64_t roomId) {
    room::OperationBundle bundle;
    bundle.op = room::OperationBundle::kJoinById;
    // The bundle holds a signed value, so ids above 2147483647 turn negative while keeping their
    // bits: 3000000000 travels as -1294967296.
    bundle.value = static_cast<std::int32_t>(roomId32(roomId));
    m_services.navigator.push(RoomRoute{std::move(bundle)});
    m_services.dva.trackCustomKeyValueEvent(
        kEnterEvent, stats::IDva::Properties{{"enter_type", "更多类别"},
                                             {"uid", stats::eventUid(m_services.session.uin())}});
    m_services.counters.reportEvent(kJoinCounterCategory);
}

}  // namespace hall
