/*
 * Shows the recommended rooms from the cache first, then brings them up to date from the server.
 * Shortly after the screen appears a timer runs refreshCategory, which asks for the whole list or,
 * if the last refresh is recent enough, just the online counts. Replies come back through
 * onGetCategory and onBatchQueryOnlines, which change the cards and reload the table. The
 * controller listens from its first request until the screen goes away, when its timers are
 * cancelled too.
 */
#include "hall/lists/SearchGotoController.h"

#include <algorithm>

#include "hall/HallRoutes.h"
#include "hall/lists/ListControllerParts.h"
#include "hall/lists/ListRoutes.h"

namespace hall {

using namespace listcontrol;

SearchGotoController::SearchGotoController(ListServices services)
    : ListController(services), CardList(services.logos) {}

std::shared_ptr<SearchGotoController> SearchGotoController::make(ListServices services) {
    // It must be owned by a shared_ptr, as listen hands out shared_from_this.
    return std::shared_ptr<SearchGotoController>(new SearchGotoController(services));
}

SearchGotoController::~SearchGotoController() {
    // Takes the plain pointer, since shared_from_this no longer works in a destructor.
    m_services.session.unlisten(this);
}

void SearchGotoController::viewDidLoad() {
    if (m_view != nullptr) {
        m_view->refreshLastUpdate(lastRefreshTime());
    }
    loadLocalRecommendHomeRooms();
}

void SearchGotoController::loadLocalRecommendHomeRooms() {
    std::uint32_t fileTime = 0;
    const auto cached = m_services.cache.loadCategory(kRecommendType, kRecommendSubType, &fileTime);
    if (!cached) {
        return;
    }
    // Kept even when the cached list is empty, so the next query still sends the timestamp of what
    // is held.
    m_roomsTimesec = cached->timestamp;
    if (cached->rooms.empty()) {
        return;
    }
    auto cards = cardsOf(cached->rooms);
    // Appends to the cards, so a second call would show the cached rooms twice.
    m_cards.insert(m_cards.end(), cards.begin(), cards.end());
    if (fileTime != 0) {
        // The file's time counts as a refresh: a recently saved cache lets refreshCategory ask for
        // counts alone. With a time of 0 nothing is set and the full list is asked for.
        m_lastRefresh = fileTime;
        if (m_view != nullptr) {
            m_view->refreshLastUpdate(fileTime);
        }
    }
}

void SearchGotoController::viewWillAppear() {
    stateWillAppear();
    holdKickOut();
    if (m_view != nullptr) {
        m_view->setTitle("精彩推荐");
    }
}

void SearchGotoController::viewDidAppear() {
    m_services.dva.trackCustomKeyValueEventBegin("推荐列表", std::nullopt);
    // Cancelled first, so appearing again leaves one timer pending. A user who leaves within the
    // delay sends no request, as viewWillDisappear cancels it.
    m_services.loop.cancelTimers(this, kTimerRefresh);
    m_services.loop.startTimer(
        kRecommendRefreshDelay, [this] { refreshCategory(); }, platform::TimerTag{this, kTimerRefresh});
}

void SearchGotoController::viewWillDisappear() {
    m_services.session.unlisten(this);
    // No reply is listened for any more, so none is awaited.
    m_awaitingList = false;
    m_services.loop.cancelTimers(this);
    // The spinner's end was one of the cancelled timers.
    if (m_reloading) {
        doneLoadingTableViewData();
    }
}

void SearchGotoController::viewDidDisappear() {
    m_services.dva.trackCustomKeyValueEventEnd("推荐列表", std::nullopt);
}

void SearchGotoController::listen() {
    m_services.session.listen(shared_from_this());
}

void SearchGotoController::refreshCategory() {
    if (!m_services.session.proxyConnected()) {
        return;
    }
    if (m_lastRefresh && isFresh(nowSeconds(), *m_lastRefresh, kListRefreshSeconds)) {
        refreshOnlines();
    } else {
        doRefresh();
    }
}

void SearchGotoController::doRefresh() {
    // Listens before asking, so that the reply finds a listener.
    listen();
    if (core::IRoomList* list = roomList(); list != nullptr && list->getProfile() != nullptr) {
        // The query must stay on the left of the ||: the other way round, a request still awaited
        // would keep a new one from being sent. If sending fails, the earlier wait stands.
        m_awaitingList = list->getProfile()->queryCategory(static_cast<std::uint32_t>(m_roomsTimesec),
                                                           kRecommendType, kRecommendSubType) ||
                         m_awaitingList;
    }
    // Started even when no list could be asked, so a pull's spinner ends after kPullSpinnerLimit
    // at the latest.
    if (m_reloading) {
        m_services.loop.cancelTimers(this, kTimerSpinner);
        m_services.loop.startTimer(
            kPullSpinnerLimit, [this] { doneLoadingTableViewData(); },
            platform::TimerTag{this, kTimerSpinner});
    }
}

void SearchGotoController::refreshOnlines() {
    // Without cards there are no ids to ask about.
    if (m_cards.empty()) {
        return;
    }
    listen();
    if (core::IRoomList* list = roomList(); list != nullptr && list->getProfile() != nullptr) {
        (void)list->getProfile()->batchQueryRoomOnlineCount(ids());
    }
}

void SearchGotoController::onGetCategory(std::uint32_t timestamp, std::uint32_t type,
                                         std::uint32_t /*subType*/,
                                         const std::optional<std::vector<core::TransferData>>& rooms) {
    if (type != kRecommendType) {
        return;
    }
    m_awaitingList = false;
    // With 1000 held, a reply stamped 1000 or 900 brings no newer rooms and just the counts are
    // asked for; 1001 goes on.
    if (m_roomsTimesec >= timestamp) {
        refreshOnlines();
        return;
    }
    m_lastRefresh = nowSeconds();
    if (m_view != nullptr) {
        m_view->refreshLastUpdate(static_cast<std::uint64_t>(*m_lastRefresh));
    }
    m_roomsTimesec = timestamp;
    // Done before the check for an empty list, so a newer but empty reply ends the spinner as
    // well.
    if (m_reloading) {
        m_services.loop.cancelTimers(this, kTimerSpinner);
        doneLoadingTableViewData();
    }
    // An empty list keeps the rooms on screen and in the cache.
    if (!rooms || rooms->empty()) {
        return;
    }
    // The old cards are still whole while the new ones are built from them; the assignment comes
    // after.
    m_cards = cardsFromReply(*rooms, m_cards);
    (void)m_services.cache.saveCategory(kRecommendType, kRecommendSubType, timestamp, infosOf(m_cards));
    // Shows the rooms at once; the counts follow in a later reply, with a reload of their own if
    // applyCounts reports a change.
    reload();
    refreshOnlines();
}

void SearchGotoController::onBatchQueryOnlines(const std::vector<core::TransferData>& counts) {
    if (applyCounts(counts)) {
        reload();
    }
}

void SearchGotoController::reloadTableViewDataSource() {
    // Set before doRefresh, which starts the spinner's time limit only when it is set. A pull
    // skips the connection and freshness checks of refreshCategory.
    m_reloading = true;
    doRefresh();
}

void SearchGotoController::doneLoadingTableViewData() {
    m_reloading = false;
    if (m_view != nullptr) {
        m_view->doneLoading();
    }
}

void SearchGotoController::joinRoom(std::uint64_t roomId) {
    room::OperationBundle bundle;
    bundle.op = room::OperationBundle::kJoinById;
    bundle.value = static_cast<std::int32_t>(roomId32(roomId));
    pushRoom(std::move(bundle), "推荐列表", kJoinCounterRecommend);
}

void SearchGotoController::didSelectRow(std::size_t row) {
    if (row >= m_cards.size()) {
        return;
    }
    joinRoom(m_cards[row].info.ID);
    track("首页点击习惯", stats::IDva::Properties{{"index", std::to_string(row)}});
}

void SearchGotoController::onClickMore() {
    track("首页点击习惯", stats::IDva::Properties{{"index", "更多"}});
    m_services.navigator.push<CategoryInventoryRoute>();
}

bool SearchGotoController::searchBarShouldBeginEditing() {
    track("首页点击房间搜索");
    m_services.navigator.push<QuickGotoRoute>();
    // Refuses the edit, since typing happens on the screen just pushed.
    return false;
}

double SearchGotoController::rowHeight(std::size_t section, std::size_t row) const {
    if (section != 0) {
        return 68.0;
    }
    // A row past the end, as when the table is behind the cards, gets a fixed height instead of
    // reading outside the vector.
    return row < m_cards.size() ? cardRowHeight(m_cards[row].info) : 115.0;
}

}  // namespace hall
