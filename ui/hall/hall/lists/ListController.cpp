#include "hall/lists/ListController.h"
#include "hall/lists/CategoryController.h"
#include "hall/lists/CategoryInventoryController.h"
#include "hall/lists/QuickGotoController.h"
#include "hall/lists/SearchGotoController.h"
#include "hall/lists/UserRoomController.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "hall/HallRoutes.h"

namespace hall {

namespace {

constexpr const char* kTimerRefresh = "refresh";
constexpr const char* kTimerSpinner = "spinner";
constexpr const char* kEnterEvent = "进房方式";

// The 32-bit room id a 64-bit field or key carries.
std::uint32_t roomId32(std::uint64_t id) {
    return static_cast<std::uint32_t>(id);
}

std::string signedText(std::uint32_t value) {
    return std::to_string(static_cast<std::int32_t>(value));
}

// Characters of UTF-8 text (continuation bytes are not counted).
std::size_t utf8Characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

}  // namespace

kit::PictureHandle CachedListLogos::loadRoomHead(std::uint32_t roomId, std::int32_t size, std::uint32_t stamp,
                                                 std::weak_ptr<kit::AsyncImageCallback> callback,
                                                 std::any tag) {
    kit::ImageUtil::loadRoomHeadImage(m_setup, roomId, size, stamp, std::move(callback), std::move(tag));
    return nullptr;
}

kit::PictureHandle CachedListLogos::loadRecommendLogo(std::uint32_t roomId, std::uint32_t stamp,
                                                      std::weak_ptr<kit::AsyncImageCallback> callback,
                                                      std::any tag) {
    kit::ImageUtil::loadRecommendLogo(m_setup, roomId, stamp, std::move(callback), std::move(tag));
    return nullptr;
}

bool isFresh(std::int64_t now, std::int64_t since, std::int64_t limit) {
    return since <= now && now - since < limit;
}

// ListController

ListController::~ListController() {
    if (m_holdsKickOut) {
        m_services.session.releaseKickOut(this);
    }
    m_services.loop.cancelTimers(this);
}

void ListController::stateWillAppear() {
    if (m_currentRoom) {
        m_buttonShown = m_services.session.sessionState() == kSessionInRoom;
        m_currentRoom->viewWillAppear();
        return;
    }
    if (m_services.session.sessionState() == kSessionInRoom) {
        m_buttonShown = true;
        if (m_view != nullptr) {
            m_view->showStateButton(true);
        }
        return;
    }
    m_buttonShown = false;
    if (m_view != nullptr) {
        m_view->showStateButton(false);
    }
    hideActive();
}

void ListController::toggle() {
    if (m_currentRoom) {
        m_currentRoom->toggle();
        return;
    }
    if (m_activeShown) {
        hideActive();
        return;
    }
    m_activeShown = true;
    m_services.navigator.present<ActiveRoute>();
}

void ListController::hideActive() {
    if (m_currentRoom) {
        m_currentRoom->hideActive();
    }
    if (!m_activeShown) {
        return;
    }
    m_activeShown = false;
    m_services.navigator.dismiss<ActiveRoute>();
}

void ListController::stopVoiceStatus() {
    if (m_currentRoom) {
        m_currentRoom->stopVoiceStatus();
    }
    if (m_view != nullptr) {
        m_view->stopVoiceStatus();
    }
}

void ListController::holdKickOut() {
    if (m_services.session.sessionState() == kSessionInRoom) {
        m_holdsKickOut = m_services.session.holdKickOut(this) || m_holdsKickOut;
    }
}

void ListController::onKickOut(std::uint8_t /*reason*/, const std::string& message) {
    // The alert may outlive the screen: its button then does nothing.
    m_services.alerts.showAlert("RVX提示", message, "确定",
                                m_liveness.wrap([this] { alertView(kKickOutAlertTag); }));
}

void ListController::alertView(std::uint32_t tag) {
    if (tag != kKickOutAlertTag) {
        return;
    }
    if (core::IRoomList* list = roomList()) {
        list->exitMainRoom();
    }
    stateWillAppear();
}

void ListController::pushRoom(room::OperationBundle bundle, const char* enterType, int counter) {
    m_services.navigator.push(RoomRoute{std::move(bundle)});
    track(kEnterEvent,
          stats::IDva::Properties{{"enter_type", enterType}, {"uid", signedText(m_services.session.uin())}});
    m_services.counters.reportEvent(counter);
}

void ListController::track(const std::string& event, std::optional<stats::IDva::Properties> props) {
    m_services.dva.trackCustomKeyValueEvent(event, props);
}

void ListController::reload() {
    if (m_view != nullptr) {
        m_view->reloadData();
    }
}

// Cards

void sortCards(std::vector<RoomCard>& cards) {
    std::stable_sort(cards.begin(), cards.end(),
                     [](const RoomCard& a, const RoomCard& b) { return a.info.order < b.info.order; });
}

std::vector<RoomCard> cardsFromReply(const std::vector<core::TransferData>& rooms,
                                     const std::vector<RoomCard>& old) {
    std::vector<RoomCard> cards;
    cards.reserve(rooms.size());
    for (const auto& room : rooms) {
        RoomCard card;
        auto& info = card.info;
        info.ID = room.uintValueForKey("RoomId");
        info.shortID = room.uintValueForKey("ShortId");
        info.order = room.uintValueForKey("Order");
        const auto* brief = room.valueForKeyAs<std::string>("Brief");
        info.setBrief(brief != nullptr ? std::optional<std::string>(*brief) : std::nullopt);
        if (const auto* name = room.valueForKeyAs<std::string>("Name")) {
            info.name = *name;
        }
        info.logoTimestamp = room.uintValueForKey("LogoTimestamp");
        info.type = room.intValueForKey("RoomMode");
        info.logoTimestampType = room.intValueForKey("LogoTimestampType");
        info.onlineCount = room.uintValueForKey("UserCount");
        const auto same = std::find_if(old.begin(), old.end(), [&](const RoomCard& before) {
            return roomId32(before.info.ID) == roomId32(info.ID) &&
                   before.info.logoTimestampType == info.logoTimestampType &&
                   before.info.logoTimestamp == info.logoTimestamp;
        });
        if (same != old.end()) {
            card.logo = same->logo;
        }
        cards.push_back(std::move(card));
    }
    sortCards(cards);
    return cards;
}

std::string cardNumberText(const core::RecommendRoomInfo& info) {
    return std::to_string(roomId32(info.shortID != 0 ? info.shortID : info.ID));
}

double cardRowHeight(const core::RecommendRoomInfo& info) {
    return info.lines() > 1 ? 140.0 : 115.0;
}

RoomCard* CardList::findByID(std::uint64_t id) {
    const auto found = std::find_if(m_cards.begin(), m_cards.end(), [&](const RoomCard& card) {
        return roomId32(card.info.ID) == roomId32(id);
    });
    return found == m_cards.end() ? nullptr : &*found;
}

kit::PictureHandle CardList::cellLogo(std::size_t row, std::weak_ptr<kit::AsyncImageCallback> interest) {
    if (row >= m_cards.size()) {
        return nullptr;
    }
    RoomCard& card = m_cards[row];
    if (card.logo) {
        return card.logo;
    }
    const auto& info = card.info;
    const auto stamp = static_cast<std::uint32_t>(info.logoTimestamp);
    card.logo =
        info.logoTimestampType == 1
            ? m_logos.loadRoomHead(roomId32(info.ID), kListHeadSize, stamp, std::move(interest), info.ID)
            : m_logos.loadRecommendLogo(roomId32(info.ID), stamp, std::move(interest), info.ID);
    return card.logo;
}

void CardList::cardLogoLoaded(const kit::PictureHandle& image, const std::any& tag) {
    const auto* id = std::any_cast<std::uint64_t>(&tag);
    if (id == nullptr) {
        return;
    }
    if (RoomCard* card = findByID(*id)) {
        card->logo = image;
        cardsChanged();
    }
}

bool CardList::applyCounts(const std::vector<core::TransferData>& counts) {
    bool changed = false;
    for (const auto& count : counts) {
        RoomCard* card = findByID(count.uintValueForKey("RoomId"));
        const std::uint64_t users = count.uintValueForKey("UserCount");
        if (card != nullptr && card->info.onlineCount != users) {
            card->info.onlineCount = users;
            changed = true;
        }
    }
    return changed;
}

std::vector<std::uint32_t> CardList::ids() const {
    std::vector<std::uint32_t> ids;
    ids.reserve(m_cards.size());
    for (const auto& card : m_cards) {
        ids.push_back(roomId32(card.info.ID));
    }
    return ids;
}

namespace {

std::vector<core::RecommendRoomInfo> infosOf(const std::vector<RoomCard>& cards) {
    std::vector<core::RecommendRoomInfo> infos;
    infos.reserve(cards.size());
    for (const auto& card : cards) {
        infos.push_back(card.info);
    }
    return infos;
}

std::vector<RoomCard> cardsOf(const std::vector<core::RecommendRoomInfo>& infos) {
    std::vector<RoomCard> cards;
    cards.reserve(infos.size());
    for (const auto& info : infos) {
        cards.push_back(RoomCard{info, nullptr});
    }
    return cards;
}

}  // namespace

// SearchGotoController

SearchGotoController::SearchGotoController(ListServices services)
    : ListController(services), CardList(services.logos) {}

std::shared_ptr<SearchGotoController> SearchGotoController::make(ListServices services) {
    return std::shared_ptr<SearchGotoController>(new SearchGotoController(services));
}

SearchGotoController::~SearchGotoController() {
    if (core::IRoomList* list = roomList()) {
        list->getDelegateProxy().removeDelegate(this);
    }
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
    m_roomsTimesec = cached->timestamp;
    if (cached->rooms.empty()) {
        return;
    }
    auto cards = cardsOf(cached->rooms);
    m_cards.insert(m_cards.end(), cards.begin(), cards.end());
    if (fileTime != 0) {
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
    m_services.loop.cancelTimers(this, kTimerRefresh);
    m_services.loop.startTimer(
        kRecommendRefreshDelay, [this] { refreshCategory(); }, platform::TimerTag{this, kTimerRefresh});
}

void SearchGotoController::viewWillDisappear() {
    if (core::IRoomList* list = roomList()) {
        list->getDelegateProxy().removeDelegate(this);
    }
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
    if (core::IRoomList* list = roomList()) {
        list->getDelegateProxy().addDelegate(shared_from_this());
    }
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
    listen();
    if (core::IRoomList* list = roomList(); list != nullptr && list->getProfile() != nullptr) {
        m_awaitingList = list->getProfile()->queryCategory(static_cast<std::uint32_t>(m_roomsTimesec),
                                                           kRecommendType, kRecommendSubType) ||
                         m_awaitingList;
    }
    if (m_reloading) {
        m_services.loop.cancelTimers(this, kTimerSpinner);
        m_services.loop.startTimer(
            kPullSpinnerLimit, [this] { doneLoadingTableViewData(); },
            platform::TimerTag{this, kTimerSpinner});
    }
}

void SearchGotoController::refreshOnlines() {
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
    if (m_roomsTimesec >= timestamp) {
        refreshOnlines();
        return;
    }
    m_lastRefresh = nowSeconds();
    if (m_view != nullptr) {
        m_view->refreshLastUpdate(static_cast<std::uint64_t>(*m_lastRefresh));
    }
    m_roomsTimesec = timestamp;
    if (m_reloading) {
        m_services.loop.cancelTimers(this, kTimerSpinner);
        doneLoadingTableViewData();
    }
    // An empty list keeps the rooms on screen and in the cache.
    if (!rooms || rooms->empty()) {
        return;
    }
    m_cards = cardsFromReply(*rooms, m_cards);
    (void)m_services.cache.saveCategory(kRecommendType, kRecommendSubType, timestamp, infosOf(m_cards));
    reload();
    refreshOnlines();
}

void SearchGotoController::onBatchQueryOnlines(const std::vector<core::TransferData>& counts) {
    if (applyCounts(counts)) {
        reload();
    }
}

void SearchGotoController::reloadTableViewDataSource() {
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
    return false;
}

double SearchGotoController::rowHeight(std::size_t section, std::size_t row) const {
    if (section != 0) {
        return 68.0;
    }
    return row < m_cards.size() ? cardRowHeight(m_cards[row].info) : 115.0;
}

// CategoryInventoryController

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

// CategoryController

CategoryController::CategoryController(ListServices services)
    : CardList(services.logos), m_services(services) {}

std::shared_ptr<CategoryController> CategoryController::make(ListServices services) {
    return std::shared_ptr<CategoryController>(new CategoryController(services));
}

CategoryController::~CategoryController() {
    if (core::IRoomList* list = m_services.session.roomList()) {
        list->getDelegateProxy().removeDelegate(this);
    }
    m_services.loop.cancelTimers(this);
}

std::string CategoryController::title() const {
    return m_category && m_category->name ? *m_category->name : kNoCategoryTitle;
}

void CategoryController::viewDidLoad() {
    loadCategory();
}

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
    m_lastRefresh = fileTime;
    auto cards = cardsOf(cached->rooms);
    m_cards.insert(m_cards.end(), cards.begin(), cards.end());
}

void CategoryController::viewWillAppear() {
    if (m_view != nullptr) {
        m_view->setTitle(title());
    }
    refreshCategory();
}

void CategoryController::viewWillDisappear() {
    if (core::IRoomList* list = m_services.session.roomList()) {
        list->getDelegateProxy().removeDelegate(this);
    }
    // Replies that come while the screen is away are lost.
    m_awaitingList = false;
    m_services.loop.cancelTimers(this);
}

void CategoryController::listen() {
    if (core::IRoomList* list = m_services.session.roomList()) {
        list->getDelegateProxy().addDelegate(shared_from_this());
    }
}

void CategoryController::refreshCategory() {
    if (m_lastRefresh != 0 && isFresh(m_services.clock.unixSeconds(),
                                      static_cast<std::int64_t>(m_lastRefresh), kListRefreshSeconds)) {
        refreshOnlines();
        return;
    }
    if (!m_category) {
        return;
    }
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
    if (!m_category || type != static_cast<std::uint32_t>(m_category->type)) {
        return;
    }
    m_awaitingList = false;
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

void CategoryController::cardsChanged() {
    if (m_view != nullptr) {
        m_view->reloadData();
    }
}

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
    bundle.value = static_cast<std::int32_t>(roomId32(roomId));
    m_services.navigator.push(RoomRoute{std::move(bundle)});
    m_services.dva.trackCustomKeyValueEvent(
        kEnterEvent,
        stats::IDva::Properties{{"enter_type", "更多类别"}, {"uid", signedText(m_services.session.uin())}});
    m_services.counters.reportEvent(kJoinCounterCategory);
}

// UserRoomController

std::string recentNumberText(const core::RoomInfo& room) {
    if (room.shortId && !room.shortId->empty()) {
        const auto number = parseRoomNumber(*room.shortId);
        if (number && *number != 0) {
            return *room.shortId;
        }
    }
    return signedText(room.roomId);
}

UserRoomController::UserRoomController(ListServices services)
    : ListController(services),
      m_countTimer(services.loop, kRecentCountPeriod, [this] { refreshOnlineNum(); }) {}

std::shared_ptr<UserRoomController> UserRoomController::make(ListServices services) {
    return std::shared_ptr<UserRoomController>(new UserRoomController(services));
}

UserRoomController::~UserRoomController() {
    if (m_roomListInf != nullptr) {
        m_roomListInf->getDelegateProxy().removeDelegate(this);
    }
}

void UserRoomController::fillRows() {
    std::vector<RecentRow> rows;
    for (auto& room : m_roomListInf != nullptr ? m_roomListInf->getAllRecentAndFavorRooms()
                                               : std::vector<core::RoomInfo>{}) {
        // A head loaded earlier stays with its room while the logo stamp is the same.
        kit::PictureHandle logo;
        for (const auto& before : m_rows) {
            if (before.info.roomId == room.roomId && before.info.roomLogo == room.roomLogo) {
                logo = before.logo;
            }
        }
        if (const auto heard = m_counts.find(room.roomId); heard != m_counts.end()) {
            room.roomNum = heard->second;
        }
        rows.push_back(RecentRow{std::move(room), std::move(logo)});
    }
    m_rows = std::move(rows);
}

void UserRoomController::viewWillAppear() {
    stateWillAppear();
    m_services.dva.trackCustomKeyValueEventBegin("最近访问", std::nullopt);
    holdKickOut();
    if (m_view != nullptr) {
        m_view->setTitle("最近访问");
    }
    m_roomListInf = m_services.session.roomList();
    if (m_roomListInf != nullptr) {
        m_roomListInf->getDelegateProxy().addDelegate(shared_from_this());
    }
    fillRows();
    m_state = m_rows.empty() ? RecentState::Loading : RecentState::List;
    reload();
    refreshOnlineNum();
    m_countTimer.start();
    if (m_roomListInf != nullptr) {
        (void)m_roomListInf->getMineRoom();
    }
}

void UserRoomController::viewWillDisappear() {
    m_services.dva.trackCustomKeyValueEventEnd("最近访问", std::nullopt);
    if (m_roomListInf != nullptr) {
        m_roomListInf->getDelegateProxy().removeDelegate(this);
    }
    m_roomListInf = nullptr;
    m_countTimer.stop();
    m_services.loop.cancelTimers(this);
}

void UserRoomController::refreshOnlineNum() {
    if (m_rows.empty() || m_roomListInf == nullptr || m_roomListInf->getProfile() == nullptr) {
        return;
    }
    std::vector<std::uint32_t> ids;
    ids.reserve(m_rows.size());
    for (const auto& row : m_rows) {
        ids.push_back(row.info.roomId);
    }
    (void)m_roomListInf->getProfile()->batchQueryRoomOnlineCount(ids);
}

void UserRoomController::onGetUserRooms() {
    fillRows();
    m_state = m_rows.empty() ? RecentState::Empty : RecentState::List;
    reload();
}

void UserRoomController::onBatchQueryOnlines(const std::vector<core::TransferData>& counts) {
    if (counts.empty()) {
        return;
    }
    for (const auto& count : counts) {
        const std::uint32_t id = count.uintValueForKey("RoomId");
        m_counts[id] = count.uintValueForKey("UserCount");
        for (auto& row : m_rows) {
            if (row.info.roomId == id) {
                row.info.roomNum = count.uintValueForKey("UserCount");
            }
        }
    }
    reload();
}

void UserRoomController::deleteRow(std::size_t row) {
    if (row >= m_rows.size()) {
        return;
    }
    const std::uint32_t roomId = m_rows[row].info.roomId;
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(row));
    if (core::IRoomList* list = roomList()) {
        (void)list->deleteMineRoom(roomId);
    }
    // The list deleted down to nothing says so, as an answer without rooms does.
    if (m_rows.empty()) {
        m_state = RecentState::Empty;
    }
    reload();
}

void UserRoomController::didSelectRow(std::size_t row) {
    if (row >= m_rows.size()) {
        return;
    }
    const auto& room = m_rows[row].info;
    const bool pinned = room.favor;
    room::OperationBundle bundle;
    bundle.op = room::OperationBundle::kJoinById;
    bundle.value = static_cast<std::int32_t>(room.roomId);
    m_services.navigator.push(RoomRoute{std::move(bundle)});
    track(kEnterEvent,
          stats::IDva::Properties{{"enter_type", "最近访问"}, {"uid", signedText(m_services.session.uin())}});
    track("最近访问点击习惯", stats::IDva::Properties{{"index", std::to_string(row)}});
    track("最近列表是否点击置顶", stats::IDva::Properties{{"is_up", pinned ? "置顶" : "非置顶"}});
    m_services.counters.reportEvent(kJoinCounterRecent);
}

kit::PictureHandle UserRoomController::cellLogo(std::size_t row,
                                                std::weak_ptr<kit::AsyncImageCallback> interest) {
    if (row >= m_rows.size()) {
        return nullptr;
    }
    RecentRow& entry = m_rows[row];
    if (!entry.logo && entry.info.roomLogo != 0) {
        entry.logo = m_services.logos.loadRoomHead(entry.info.roomId, kListHeadSize, entry.info.roomLogo,
                                                   std::move(interest), entry.info.roomId);
    }
    return entry.logo;
}

void UserRoomController::onImageLoaded(const kit::PictureHandle& image, const std::any& tag) {
    const auto* id = std::any_cast<std::uint32_t>(&tag);
    if (id == nullptr) {
        return;
    }
    for (auto& row : m_rows) {
        if (row.info.roomId == *id) {
            row.logo = image;
        }
    }
    reload();
}

// QuickGotoController

std::optional<std::uint32_t> parseRoomNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    if (value == 0 || negative) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::shared_ptr<QuickGotoController> QuickGotoController::make(ListServices services,
                                                               core::QuickHistory& history,
                                                               QuickGotoDisplay& view) {
    return std::shared_ptr<QuickGotoController>(new QuickGotoController(services, history, view));
}

QuickGotoController::~QuickGotoController() {
    m_services.loop.cancelTimers(this);
}

void QuickGotoController::loadQuickHistory() {
    m_records = m_history.records();
    m_history.setDelegate(weak_from_this());
}

void QuickGotoController::onChanged(core::QuickHistory& history) {
    m_records = history.records();
    m_view.reloadData();
}

bool QuickGotoController::shouldChangeCharacters(std::size_t currentLength, std::size_t rangeLength,
                                                 std::string_view replacement) {
    if (replacement == "\n") {
        m_view.resignFocus();
        joinRoomWithTextId();
        return false;
    }
    const std::size_t kept = currentLength - std::min(rangeLength, currentLength);
    return kept + utf8Characters(replacement) <= kQuickInputLimit;
}

void QuickGotoController::joinRoomWithTextId() {
    const std::string text = m_view.text();
    if (text.empty()) {
        return;
    }
    const auto number = parseRoomNumber(text);
    if (!number) {
        kit::ConfirmDialogRequest request;
        request.message = kNumberPrompt;
        request.cancelTitle = "确定";
        m_services.dialogs.showModel(std::move(request), {});
        return;
    }
    joinRoom(*number);
}

void QuickGotoController::joinRoom(std::uint32_t number) {
    m_waitingJoinRoomId = number;
    room::OperationBundle bundle;
    bundle.op = room::OperationBundle::kJoinByShortNumber;
    bundle.value = static_cast<std::int32_t>(number);
    // The screen may be gone (the stack torn down) when the join succeeds: then nothing is kept.
    bundle.callback = [weak = weak_from_this()] {
        if (const auto screen = weak.lock()) {
            screen->m_history.addRecord(screen->m_waitingJoinRoomId);
        }
    };
    m_services.dva.trackCustomKeyValueEvent(
        kEnterEvent,
        stats::IDva::Properties{{"enter_type", "输入房号"}, {"uid", signedText(m_services.session.uin())}});
    m_services.counters.reportEvent(kJoinCounterQuick);
    m_services.navigator.push(RoomRoute{std::move(bundle)});
}

void QuickGotoController::onClick() {
    m_services.dva.trackCustomKeyValueEvent("搜索房间进房",
                                            stats::IDva::Properties{{"enter_type", "输入数字进房"}});
    joinRoomWithTextId();
}

void QuickGotoController::didSelectRow(std::size_t row) {
    if (row >= m_records.size()) {
        return;
    }
    joinRoom(static_cast<std::uint32_t>(m_records[row].ID));
    m_services.dva.trackCustomKeyValueEvent("搜索房间进房",
                                            stats::IDva::Properties{{"enter_type", "最近列表进房"}});
}

bool QuickGotoController::controllerCanBeDrag() {
    m_view.resignFocus();
    return true;
}

}  // namespace hall
