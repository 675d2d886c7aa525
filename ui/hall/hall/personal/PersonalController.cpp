/*
 * Runs the personal centre: it sends queries to the services, takes their answers in the methods
 * named on... and writes the outcome to the view. viewDidLoad must come first, because it fills
 * the alphabet for automatic names and starts the lists. Until the account is settled, each
 * appearing shows a progress overlay, which an answer or a time-out takes away. Two sections, own
 * rooms and subscribed anchors, share one scroll area, and m_myRoomSelected and m_gridShown record
 * which of them is open. Own rooms arrive in pages and are handed to m_myRooms for display.
 */
#include "hall/personal/PersonalController.h"

#include <algorithm>

#include "hall/HallRoutes.h"
#include "hall/lists/ListServices.h"
#include "hall/profile/HeadUploadController.h"
#include "hall/startup/StartupController.h"
#include "room/RoomRecords.h"

namespace hall {

namespace {

constexpr const char* kAlphabet = "abcdefghijklmnopqrstuvwxyz";
constexpr const char* kTimeOutTimer = "account-timeout";
constexpr const char* kPullTimer = "pull-refresh";
constexpr double kRowHeight = 72;
constexpr double kTableExtra = 10;
constexpr double kHeaderHeight = 229;
constexpr double kSectionWidth = 300;
constexpr double kScrollWidth = 320;
constexpr std::uint32_t kAnchorPage = 1000;
constexpr std::int32_t kPersonalTab = 2;

}  // namespace

std::int32_t levelOfScore(std::int32_t score) {
    if (score <= 0) {
        return 0;
    }
    // A floating root can land just below a perfect square; the integer root cannot.
    std::int64_t low = 0;
    std::int64_t high = 46341;  // above the root of the largest score
    // The root stays at or above low and below high, so the loop ends with low as its whole part.
    // Score 99 gives 9 and score 100 gives 10.
    while (low + 1 < high) {
        const std::int64_t mid = (low + high) / 2;
        if (mid * mid <= score) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return static_cast<std::int32_t>(low);
}

PersonalController::PersonalController(Services services, PersonalDisplay& view, std::string announceUrl)
    : m_services(services),
      m_view(view),
      m_announceUrl(std::move(announceUrl)),
      m_myRooms(services.navigator, services.stats, services.data.ownUser(), services.roomHeads),
      // One cycle of online counts, however often the own rooms are loaded. The timer is a member
      // and stops when destroyed, so its tick never outlives the screen.
      m_onlineCounts(services.loop, kOnlineCountPeriod, [this] { queryOnlineCounts(); }),
      m_follows(services.follows.subscribe([this](const AnchorFollow& follow) {
          if (follow.followed) {
              onAddSubscribe(follow.anchor);
          } else {
              onDelSubscribe();
          }
      })) {}

PersonalController::~PersonalController() {
    // Wrapped callbacks are switched off before the timers are cancelled. The account and pull
    // timers are registered with this object as owner, so one call removes both.
    m_liveness.end();
    m_services.loop.cancelTimers(this);
}

void PersonalController::viewDidLoad() {
    m_alphaTable = kAlphabet;
    queryUserRoom(0);
    m_services.data.querySubscribedAnchorsBegin(0, kAnchorPage);
    queryTickets();
    clickAttention();
    m_hasAccount = false;
    m_view.setAttentionBadge(m_services.data.isHaveNew());
}

void PersonalController::viewWillAppear() {
    PersonalServices& data = m_services.data;
    const core::UserInfo& self = data.ownUser();
    // A time-out leaves m_hasAccount false, so the next appearing begins a new attempt. An earlier
    // timer is cancelled first, or it could end the new attempt too soon.
    if (!m_hasAccount) {
        m_services.stats.beginAccount(self.uin);
        m_view.showProgress(kLoadingText);
        m_progressShown = true;
        m_services.loop.cancelTimers(this, kTimeOutTimer);
        m_services.loop.startTimer(kAccountTimeOut, m_liveness.wrap([this] { progressTimeOut(); }),
                                   {this, kTimeOutTimer});
    }
    queryAccount();
    queryTickets();
    m_view.setNavigation("个人中心", "nav_setting");
    showSignature(self);
    m_view.setUserName(self.nickname.value_or(""));
    m_view.setScore(std::to_string(self.score));
    m_view.setLevel(std::to_string(levelOfScore(self.score)));
    if (m_gridShown) {
        data.setIsHaveNew(false);
    }
    if (data.sessionState() == kSessionStateInRoom) {
        (void)data.attachKickOut();
    }
    data.queryMyAnchorsOnlineStatus();
    if (data.isNeedPush()) {
        data.queryPushMsg(data.pushMsgid());
    }
    // A stored request to open the anchors section is honoured once: the key is cleared so that
    // later appearances keep the section the user chose.
    if (m_services.defaults.boolean(kPushNeedSwitchKey)) {
        clickAttention();
        writeDefault(kPushNeedSwitchKey, false);
    }
}

void PersonalController::viewDidAppear() {
    m_services.stats.timedEvent("个人中心", true);
}

void PersonalController::viewDidDisappear() {
    m_services.stats.timedEvent("个人中心", false);
}

void PersonalController::queryAccount() {
    m_services.data.queryAccount(m_services.data.ownUser().uin);
}

void PersonalController::queryTickets() {
    m_services.data.changeTicket();
    m_services.data.queryTicket();
}

void PersonalController::showSignature(const core::UserInfo& info) {
    const bool empty = !info.signature || info.signature->empty();
    m_view.setSignature(empty ? kEmptySignature : *info.signature);
}

void PersonalController::event(const std::string& name) {
    m_services.stats.event(name, {});
}

void PersonalController::writeDefault(const char* key, platform::PlistValue value) {
    // A failed write is logged by the defaults; the screen goes on with what it has.
    (void)m_services.defaults.set(key, std::move(value));
}

// --- Account query and automatic creation

void PersonalController::onQueryAccount(std::int32_t result, const core::UserInfo& info) {
    if (result == kAccountOk) {
        showSignature(info);
        // The record's name replaces the login's nickname shown on appearing.
        if (info.nickname) {
            m_view.setUserName(*info.nickname);
        }
        // An attempt is opened only while the account is unsettled, so the answer to a later
        // refresh must not close one. The check has to run before accountSettled, which sets the
        // flag.
        if (!m_hasAccount) {
            m_services.stats.closeAccount(kAccountOk, "查询个人信息成功");
        }
        accountSettled();
        return;
    }
    // A missing record leads to automatic creation. Other results change nothing here, and an
    // overlay on show stays until the time-out.
    if (result == kAccountMissing) {
        if (!m_hasAccount) {
            m_services.stats.closeAccount(kAccountMissing, "个人信息不存在");
        }
        tryCreation();
    }
}

// Offers one automatic name and leaves the answer to onCreateAccount, which calls back here when
// the name is taken. Only viewDidLoad refills the alphabet, so one load of the screen allows 26
// names at most.
void PersonalController::tryCreation() {
    core::UserInfo& self = m_services.data.ownUser();
    if (m_alphaTable.empty()) {
        // Every automatic name was refused: no further name to offer, so the attempt fails the
        // way an existing account does, and is recorded as a failure.
        m_services.stats.beginCreation({});
        m_services.stats.closeAccount(kAccountExists, "自动昵称已用完");
        accountSettled();
        m_services.dialogs.showDialog("创建账户异常，请重新启动app", "创建失败", kOkButton);
        return;
    }
    // The letter is removed before the answer comes, so a retry moves on to the next one. For uin
    // 12345 the first name is a12345 and the second b12345.
    m_tempName = m_alphaTable.substr(0, 1) + std::to_string(self.uin);
    m_alphaTable.erase(0, 1);
    m_services.stats.beginCreation(m_tempName);
    m_services.data.createAccount(self.sex, m_tempName, 0);
}

void PersonalController::onCreateAccount(std::int32_t result) {
    switch (result) {
        case kAccountNameTaken:
            m_services.stats.closeAccount(result, "昵称已被使用");
            tryCreation();
            return;
        case kAccountOk:
            m_services.stats.closeAccount(result, "创建个人信息成功");
            accountSettled();
            m_view.setUserName(m_tempName);
            // The accepted name also goes into the own record, from which viewWillAppear sets the
            // name on later visits.
            m_services.data.ownUser().nickname = m_tempName;
            event("注册用户");
            return;
        case kAccountExists:
            m_services.stats.closeAccount(result, "帐号已存在");
            accountSettled();
            m_services.dialogs.showDialog("创建账户异常，请重新启动app", "创建失败", kOkButton);
            return;
        default:
            // The overlay stays until the time-out.
            m_services.stats.closeAccount(result, "创建RV账户发生未知异常");
            return;
    }
}

// Ends the attempt after success and after a final failure alike, so later appearances show no
// overlay. m_progressShown limits hideProgress to one call for each overlay shown.
void PersonalController::accountSettled() {
    m_hasAccount = true;
    m_services.loop.cancelTimers(this, kTimeOutTimer);
    if (m_progressShown) {
        m_progressShown = false;
        m_view.hideProgress();
    }
}

// Ends the overlay and the recorded attempt but does not withdraw the query, so a late answer can
// still settle the account.
void PersonalController::progressTimeOut() {
    if (m_hasAccount) {
        return;
    }
    m_services.stats.closeAccount(kAccountTimedOut, "查询个人信息超时");
    if (m_progressShown) {
        m_progressShown = false;
        m_view.hideProgress();
    }
}

// --- Sections

void PersonalController::clickMyRoom() {
    event("点击我的房间");
    m_myRoomSelected = true;
    m_view.selectSection(true);
    m_gridShown = false;
    m_view.showGrid(false);
    // onGetUserBelongRoom runs this method again after each page while the section is selected,
    // which is how the empty label gives way to the table once rooms arrive.
    if (!m_services.data.userBelongRooms().empty()) {
        m_view.showEmpty(std::nullopt);
        m_view.showRoomTable(true);
        reloadMyRoomTableView();
    } else {
        m_view.showRoomTable(false);
        m_view.showEmpty(std::string(kNoOwnRooms));
    }
    resizeScrollViewForMyRoom();
}

// Besides a tap, this is how viewDidLoad picks the first section and how viewWillAppear follows a
// stored request. The grid is reloaded before the resize, because the resize reads the grid's
// height.
void PersonalController::clickAttention() {
    PersonalServices& data = m_services.data;
    data.queryMyAnchorsOnlineStatus();
    event("点击订阅艺人");
    data.queryPushMsg(0);
    m_myRoomSelected = false;
    m_view.selectSection(false);
    m_view.showRoomTable(false);
    data.setIsHaveNew(false);
    m_view.showEmpty(std::nullopt);
    m_gridShown = true;
    m_view.showGrid(true);
    m_view.reloadGrid();
    resizeScrollViewForSubscribeList();
}

void PersonalController::resizeScrollViewForMyRoom() {
    // An empty list counts as one row, so the frame keeps some height. Three rooms give a table
    // height of 3 * 72 + 10 = 226 and a content height of 216 + 229 = 445.
    const double rows =
        static_cast<double>(std::max<std::size_t>(1, m_services.data.userBelongRooms().size()));
    const kit::Point origin = m_view.tableOrigin();
    m_view.setTableFrame({origin.x, origin.y, kSectionWidth, rows * kRowHeight + kTableExtra});
    m_view.setScrollContent({kScrollWidth, rows * kRowHeight + kHeaderHeight});
}

void PersonalController::resizeScrollViewForSubscribeList() {
    const double height = m_view.gridHeight();
    const kit::Point origin = m_view.gridOrigin();
    m_view.setGridFrame({origin.x, origin.y, kSectionWidth, height});
    // The grid gets its full height and the outer area does the scrolling: a grid of 150 gives a
    // content height of 379.
    m_view.setScrollContent({kScrollWidth, height + kHeaderHeight});
}

// --- Segues

void PersonalController::clickModifySig() {
    event("点击修改签名");
    m_services.navigator.push<ModifySigRoute>();
}

void PersonalController::clickUserName() {
    event("点击修改昵称");
    m_services.navigator.push<ModifyUserNameRoute>();
}

void PersonalController::gotoSetting() {
    m_services.navigator.push<SettingRoute>();
}

void PersonalController::clickAnnounce() {
    m_services.navigator.push(WebRoute{{kAnnounceTitle, m_announceUrl}});
}

void PersonalController::clickUserhead(HeadUploadController& upload) {
    event(kHeadClickEvent);
    upload.clickUserhead();
}

// --- Own rooms

void PersonalController::queryUserRoom(std::uint32_t start) {
    PersonalServices& data = m_services.data;
    if (start == 0) {
        // A load from the first page replaces the list; pages appended to the old one would
        // show every room twice.
        data.clearBelongRooms();
    }
    data.queryUserRoomInfo(start, data.ownUser().uin, kOwnRoomProperties);
}

void PersonalController::onGetUserBelongRoom(std::uint32_t next) {
    // A nonzero next is the start of the following page: an answer of 20 asks again from 20, and 0
    // ends the load. Online counts wait for the last page, so one batch covers all the loaded
    // rooms.
    if (next != 0) {
        queryUserRoom(next);
    } else {
        doneLoadingTableViewData();
        refreshOnlineNum();
    }
    if (m_myRoomSelected) {
        clickMyRoom();
    }
}

void PersonalController::refreshOnlineNum() {
    if (m_services.data.userBelongRooms().empty()) {
        return;
    }
    queryOnlineCounts();
    // The timer may already run from an earlier load; leaving it alone keeps its five-minute
    // rhythm.
    if (!m_onlineCounts.isStarted()) {
        m_onlineCounts.start();
    }
}

void PersonalController::queryOnlineCounts() {
    const auto& rooms = m_services.data.userBelongRooms();
    // The timer goes on while a reload has emptied the list, so a tick can find no rooms to ask
    // about.
    if (rooms.empty()) {
        return;
    }
    std::vector<std::uint32_t> ids;
    ids.reserve(rooms.size());
    for (const core::RoomInfo& room : rooms) {
        ids.push_back(room.roomId);
    }
    m_services.data.batchQueryRoomOnlineCount(ids);
}

void PersonalController::onBatchQueryOnlines() {
    reloadMyRoomTableView();
}

// The table reads the list held by m_myRooms, so changes in the services' list appear only after
// it is handed over again.
void PersonalController::reloadMyRoomTableView() {
    m_myRooms.setRooms(m_services.data.userBelongRooms());
    m_view.reloadRooms();
}

// A pull asks for the account, tickets and rooms again. The last page of rooms ends it, or else
// the timer after five seconds; an earlier pull's timer is cancelled so that it cannot end this
// one early.
void PersonalController::reloadTableViewDataSource() {
    m_reloading = true;
    m_services.loop.cancelTimers(this, kPullTimer);
    m_services.loop.startTimer(kPullRefreshEnd, m_liveness.wrap([this] { doneLoadingTableViewData(); }),
                               {this, kPullTimer});
    queryAccount();
    queryTickets();
    m_services.data.clearBelongRooms();
    queryUserRoom(0);
}

void PersonalController::doneLoadingTableViewData() {
    m_reloading = false;
    m_view.pullLoadingFinished();
    reloadMyRoomTableView();
}

// --- Anchors

void PersonalController::onQueryMyAnchors(const std::vector<core::UserInfo>& anchors) {
    if (anchors.empty()) {
        return;
    }
    std::vector<std::uint32_t> uins;
    uins.reserve(anchors.size());
    for (const core::UserInfo& anchor : anchors) {
        uins.push_back(anchor.uin);
    }
    m_services.data.batchQueryOtherUserInfo(uins);
    m_view.showEmpty(std::nullopt);
    m_services.data.queryMyAnchorsOnlineStatus();
    onGridChanged();
}

void PersonalController::onBatchOtherInfoResult(const std::vector<core::UserInfo>& infos) {
    // The details are written straight into the services' list. An answer for an anchor that is no
    // longer in it is skipped. Only four fields are taken over, so everything else in the stored
    // record stays as it was.
    auto& anchors = m_services.data.anchorsList();
    for (const core::UserInfo& info : infos) {
        const auto match = std::find_if(anchors.begin(), anchors.end(),
                                        [&](const core::UserInfo& a) { return a.uin == info.uin; });
        if (match == anchors.end()) {
            continue;
        }
        match->nickname = info.nickname;
        match->sex = info.sex;
        match->headtimestamp = info.headtimestamp;
        match->headlogo = info.headlogo;
    }
    onGridChanged();
}

void PersonalController::onQueryAnchorOnlineStatus() {
    onGridChanged();
}

// The grid is not redrawn here: that happens in onBatchOtherInfoResult, once the new anchor's
// details have arrived. An ended follow needs no details and redraws at once.
void PersonalController::onAddSubscribe(const core::UserInfo& anchor) {
    m_services.data.batchQueryOtherUserInfo({anchor.uin});
}

void PersonalController::onDelSubscribe() {
    onGridChanged();
}

void PersonalController::onGridChanged() {
    m_view.reloadGrid();
    // The grid's height follows its anchors; the scroll content must follow the grid.
    if (m_gridShown) {
        resizeScrollViewForSubscribeList();
    }
}

// --- Tickets, push, kick-out

void PersonalController::onQueryTicket(std::int32_t result, std::uint32_t uin, std::int32_t num) {
    if (result == 0 && uin == m_services.data.ownUser().uin) {
        m_view.setCoupon(std::to_string(num));
    }
}

void PersonalController::onPushMessage(bool haveNew) {
    bool badge = haveNew;
    // With new messages, the badge is off when this tab shows the grid, and on when it shows the
    // own rooms or another tab is open. Without new messages it is off everywhere.
    if (m_view.hallSelectedTab() == kPersonalTab) {
        // The user is looking at the anchors already.
        badge = haveNew && !m_gridShown;
    }
    m_view.setTabBadge(badge);
    m_view.setAttentionBadge(badge);
    PersonalServices& data = m_services.data;
    if (haveNew) {
        data.queryMyAnchorsOnlineStatus();
    }
    if (data.isNeedPush()) {
        data.queryPushMsg(data.pushMsgid());
    }
}

// Kept in the defaults so that beginToNotifyPush can pass the last message id to its query.
void PersonalController::onQueryPushStatus(std::int32_t, std::int64_t anchorUin, std::int64_t msgid) {
    writeDefault(kPushHaveRetrieveKey, true);
    writeDefault(kPushLastUidKey, anchorUin);
    writeDefault(kPushLastMsgIdKey, msgid);
}

void PersonalController::beginToNotifyPush() {
    const platform::UserDefaults& defaults = m_services.defaults;
    if (defaults.boolean(kPushHaveRetrieveKey) &&
        defaults.integer(kPushLastUidKey) == static_cast<std::int64_t>(m_services.data.ownUser().uin)) {
        return;
    }
    m_services.data.queryPushMsg(defaults.integer(kPushLastMsgIdKey));
}

void PersonalController::onKickOut(std::int32_t, const std::string& message) {
    // The main room is left only when the user presses the button, and the wrapper drops the press
    // if this screen has gone by then. The result code plays no part; the message is shown as
    // given.
    m_services.alerts.showAlert("RVX提示", message, kOkButton,
                                m_liveness.wrap([this] { m_services.data.exitMainRoom(); }));
}

}  // namespace hall
