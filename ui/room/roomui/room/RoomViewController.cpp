/*
 * Takes a room from the handed-over join bundle to a shown screen and out again, steering a
 * display and the room services without drawing anything. viewDidLoad attaches and runs the
 * bundle, onJoinRoom takes the answer and asks for the room state, and onQuerySpeakMode leads to
 * onShowRoomView, which builds the panels and starts media. Mode changes, transfers and the away
 * panel close the panels through onClosedRoomView and build them anew. m_state ties the paths
 * together; onClosedRoomView sets it to Closed, so a caller wanting another state sets it
 * afterwards.
 */
#include "roomui/room/RoomViewController.h"
#include "roomui/subrooms/SubRoomServices.h"

#include "core/Account.h"
#include "core/RVXBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

namespace roomui {

namespace {

constexpr std::string_view kMobileQuestion = "检测到当前连接的网络不是wifi网络,是否继续使用?";
constexpr std::int32_t kMobileAllowed = 2;
constexpr std::int32_t kMobileRefused = 1;
constexpr std::int32_t kNetworkModeAllowed = 3;
constexpr std::int32_t kReachableViaWiFi = 2;
constexpr std::int32_t kReachableViaMobile = 1;
constexpr std::uint32_t kTransferEntryType = 2;
constexpr std::uint32_t kAudioConfigVersion = 1001;
constexpr kit::Rect kRoomPanelFrame{0, 0, 320, 290};
// Centred across the 320-wide room panel: 53 + 214 = 267, which leaves 53 on the right as well.
constexpr kit::Rect kPendingViewFrame{53, 64, 214, 200};

// 13 is the one number in both this list and kSubRoomProperties. When a property is added to or
// moved between the lists, kSubRoomOnlyKeys has to follow, because onQueryRoomInfo tells the two
// replies apart by it.
const std::vector<std::uint8_t> kMainRoomProperties{106, 13, 114, 112};
// The speak mode (30) comes with the room state, so the sub-room query leaves it out.
const std::vector<std::uint8_t> kSubRoomProperties{10, 109, 60, 13, 36, 108, 37, 38, 43, 32, 33, 34, 143};

// The room modes the screen can show: 8, or below 4 (a negative mode counts as below 4).
bool isSupportedRoomMode(std::int32_t mode) {
    return mode == 8 || mode < 4;
}

// Decides both which child set buildPanels takes and whether startAudioAndVideo asks for video
// addresses, so the two stay in step.
bool isVideoRoomMode(std::int32_t mode) {
    return mode == 1 || mode == 4 || mode == 8;
}

}  // namespace

// The constructor is private, so make_shared cannot reach it. Nothing is registered here:
// shared_from_this works only once a shared_ptr owns the object, which is why attaching waits for
// viewDidLoad.
std::shared_ptr<RoomViewController> RoomViewController::create(Environment environment) {
    return std::shared_ptr<RoomViewController>(new RoomViewController(environment));
}

RoomViewController::RoomViewController(Environment environment) : m_env(environment) {}

// The services hold the screen weakly, so only its timers need to go with it.
RoomViewController::~RoomViewController() {
    m_env.loop.cancelTimers(this);
}

void RoomViewController::viewDidLoad() {
    if (auto* roomList = m_env.services.roomList(); roomList != nullptr) {
        if (auto* room = m_env.services.room()) {
            m_isfavored = roomList->isRoomKeeped(room->mainRoomId());
        }
    }
    // Attaching comes before the bundle runs, since a bundle with nothing to join detaches again
    // at once; the other way round the popped screen would stay registered as a listener.
    attach();
    m_needChangeMode = false;
    execOperationBundle();
    m_inputController = m_env.children.chat.makeInput();
    if (m_env.notifications != nullptr) {
        // A weak capture keeps the stored observer from holding the screen alive, and a notice
        // that comes after the screen is gone does nothing.
        std::weak_ptr<RoomViewController> weak = weak_from_this();
        m_reconnectFailObservation = m_env.notifications->observe(core::kExitRoomWithReconnectFail,
                                                                  [weak](const platform::Notification&) {
                                                                      if (auto self = weak.lock()) {
                                                                          self->onExitRoomWithReconnectFail();
                                                                      }
                                                                  });
    }
}

void RoomViewController::attach() {
    if (auto* roomList = m_env.services.roomList()) {
        roomList->addListener(shared_from_this());
    }
}

// Can run more than once for one screen: onGivenUp detaches before its alert, and the alert's
// answer detaches again. Each step therefore only clears or removes, and copes with a room or room
// list that is no longer there.
void RoomViewController::unattach() {
    m_reconnectFailObservation.reset();
    if (auto* room = m_env.services.room()) {
        room->setRoomChangeDelegate({});
    }
    if (auto* roomList = m_env.services.roomList()) {
        roomList->removeListener(this);
        roomList->setJoinDelegate({});
    }
}

// Compares the requested room with the one the user is in, then does one of three things: shows
// the room again without a join, leaves the other room and joins, or simply joins. For example, in
// main room 500 with sub-room 7, a kJoinSubRoom for 500 and 8 is not the same room, so the room is
// left and joined again.
void RoomViewController::execOperationBundle() {
    if (!m_bundle) {
        return;
    }
    const room::OperationBundle& bundle = *m_bundle;
    auto* account = m_env.services.account();
    auto* room = m_env.services.room();
    const bool inRoom =
        account != nullptr && account->sessionState() == AccountPort::kInRoom && room != nullptr;
    const auto value = static_cast<std::uint32_t>(bundle.value);
    // Each op names the room by one kind of number, and only that one is compared: a room whose
    // short number happens to equal another room's id is not that room.
    bool sameRoom = false;
    switch (bundle.op) {
        case room::OperationBundle::kJoinById:
            sameRoom = inRoom && room->mainRoomId() == value;
            break;
        case room::OperationBundle::kJoinByShortNumber:
            // A short number of 0 means the room has none, so a request for 0 must not match such
            // a room.
            sameRoom = inRoom && room->roomShortId() != 0 && room->roomShortId() == bundle.value;
            break;
        case room::OperationBundle::kJoinSubRoom:
            sameRoom = inRoom && room->mainRoomId() == value &&
                       room->subRoomId() == static_cast<std::uint32_t>(bundle.value_ex);
            break;
        default:
            // Nothing to join: an empty screen whose back item would leave the room the user is
            // still in, so the screen goes away and the room stays. The pop waits for the push
            // that is loading the screen to end.
            unattach();
            m_env.loop.post([weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->m_env.navigator.pop(true);
                }
            });
            return;
    }
    if (sameRoom) {
        onShowRoomView();
        return;
    }
    // Leaving must come before showloading: exitRoom sets the state to Closed, and showloading
    // then makes it Loading, the state in which onGivenUp still reports a failed set-up.
    if (inRoom) {
        exitRoom();
    }
    auto* roomList = m_env.services.roomList();
    if (roomList == nullptr) {
        return;
    }
    showloading();
    const std::weak_ptr<core::JoinDelegate> self = shared_from_this();
    switch (bundle.op) {
        case room::OperationBundle::kJoinById:
            roomList->joinMainRoom(value, self);
            break;
        case room::OperationBundle::kJoinByShortNumber:
            roomList->joinMainRoomUseShortId(std::to_string(value), self);
            break;
        default:
            roomList->joinDstRoom(value, static_cast<std::uint32_t>(bundle.value_ex), self);
            break;
    }
    // Only joins by id or short number are sent again; onJoinTimeOut relies on this when it treats
    // every op other than kJoinById as a short number.
    m_resendOnTimeout = bundle.op != room::OperationBundle::kJoinSubRoom;
    scheduleJoinTimeout();
}

// Cancels the named timer before starting it, so at most one time-out waits for this screen. The
// timer is keyed by this object, which lets the destructor cancel it; the weak capture covers a
// callback that still runs late.
void RoomViewController::scheduleJoinTimeout() {
    m_env.loop.cancelTimers(this, kJoinTimeoutTimer);
    std::weak_ptr<RoomViewController> weak = weak_from_this();
    m_env.loop.startTimer(kJoinTimeout,
                          [weak] {
                              if (auto self = weak.lock()) {
                                  self->onJoinTimeOut();
                              }
                          },
                          {this, std::string(kJoinTimeoutTimer)});
}

void RoomViewController::showloading() {
    m_state = State::Loading;
    m_env.display.setTitle("正在进房");
    m_env.display.showLoading();
}

void RoomViewController::hidenloading() {
    m_env.display.hideLoading();
}

void RoomViewController::restoreBarItems() {
    m_env.display.setBarItems(true, true);
}

// A time-out does not end the join. It offers the cancel button, sends the request once more where
// allowed and reports the time-out, but starts no new timer. The join delegate stays set, so an
// answer that comes later still goes through onJoinRoom and can show the room.
void RoomViewController::onJoinTimeOut() {
    m_state = State::TimedOut;
    m_env.display.showCancel();
    auto* roomList = m_env.services.roomList();
    if (roomList == nullptr) {
        return;
    }
    if (m_resendOnTimeout && m_bundle) {
        const auto value = static_cast<std::uint32_t>(m_bundle->value);
        const std::weak_ptr<core::JoinDelegate> self = shared_from_this();
        if (m_bundle->op == room::OperationBundle::kJoinById) {
            roomList->joinMainRoom(value, self);
        } else {
            roomList->joinMainRoomUseShortId(std::to_string(value), self);
        }
    }
    roomList->enterRoomResult(-1, "进房超时", 0);
}

// Takes the answer to first joins, resent joins and transfers alike. Success moves only to Joined;
// the panels wait for onQuerySpeakMode, because the choice of panel set needs the mic mode. On an
// error the state is left as it was and the alert's answer closes the screen.
void RoomViewController::onJoinRoom(int code, const std::optional<std::string>& errInfo) {
    m_env.loop.cancelTimers(this, kJoinTimeoutTimer);
    auto* roomList = m_env.services.roomList();
    auto* room = m_env.services.room();
    if (roomList != nullptr && room != nullptr) {
        m_isfavored = roomList->isRoomKeeped(room->mainRoomId());
        m_env.display.favorChanged(m_isfavored);
    }
    if (code != 0) {
        // An empty error text counts as none: code 7 with an empty text shows "进房失败(code = 7)".
        const std::string message =
            errInfo && !errInfo->empty() ? *errInfo : "进房失败(code = " + std::to_string(code) + ")";
        m_env.display.joinFailed(code, message);
        m_env.display.showAlert("进房失败", message, "确定", kJoinFailedAlertTag);
        return;
    }
    if (room == nullptr) {
        // The join answered but the session is gone: the loading view stays with a way out.
        m_env.display.joinFailed(code, "进房失败(code = " + std::to_string(code) + ")");
        restoreBarItems();
        return;
    }
    m_env.display.roomJoined(room->mainRoomId(), room->subRoomId(), room->mode());
    // The room is already joined at this point, so this alert has its own tag, whose answer leaves
    // the room before popping; the join-failed tag only detaches and pops.
    if (!isSupportedRoomMode(room->mode())) {
        m_env.display.showAlert("进房失败", "手机RV暂时不支持此房间模式", "确定", kModeRefusedAlertTag);
        return;
    }
    m_state = State::Joined;
    if (m_bundle && m_bundle->callback) {
        // Posted rather than called, so the hall's callback runs from the loop after this method
        // has finished its queries and bar items.
        m_env.loop.post(m_bundle->callback);
    }
    // Must be set before the queries: querySubRoomInfo sends this id, and onQueryRoomInfo matches
    // the sub-room's reply against it.
    m_curSubRoomId = room->subRoomId();
    room->queryRoomState(m_curSubRoomId, weak_from_this());
    queryAudioConfig();
    queryMainRoomInfo();
    querySubRoomInfo();
    restoreBarItems();
}

void RoomViewController::onGivenUp(const core::GiveUp& why) {
    // A room shown waits for the network to come back; one whose set-up the links keep breaking on
    // has nothing to wait for.
    const bool settingUp = m_state == State::Loading || m_state == State::TimedOut ||
                           m_state == State::Joined || m_state == State::Transferring;
    // A shown room is given up only after repeated breaks: Shown with repeatedBreaks 3 leaves the
    // room, Shown with 0 returns here and stays. Empty, Away and Closed are ignored whatever the
    // count.
    if (!settingUp && !(m_state == State::Shown && why.repeatedBreaks != 0)) {
        return;
    }
    m_env.loop.cancelTimers(this, kJoinTimeoutTimer);
    // A room joined (or being left by a transfer) is left: without its screen it would stay joined.
    auto* account = m_env.services.account();
    const bool inRoom = account != nullptr && account->sessionState() == AccountPort::kInRoom;
    if ((m_state == State::Joined || m_state == State::Shown || inRoom) && m_env.services.room() != nullptr) {
        exitRoom();
    }
    // Before the alert: the reconnect failure's notice that may follow finds nobody to close twice.
    unattach();
    // Set explicitly because exitRoom, which also ends in Closed, is skipped when no room was
    // joined. A second onGivenUp then returns early and shows no second alert.
    m_state = State::Closed;
    m_env.display.setUpFailed(why.reason());
    m_env.display.showAlert("进房失败",
                            why.repeatedBreaks != 0
                                ? "与服务器的连接反复中断，已退出房间"
                                : "进房失败(code = " + std::to_string(why.breakDown) + ")",
                            "确定", kJoinFailedAlertTag);
}

void RoomViewController::queryAudioConfig() {
    auto* room = m_env.services.room();
    auto* roomList = m_env.services.roomList();
    if (room != nullptr && roomList != nullptr && !room->hasAudioConfig()) {
        roomList->queryRoomAudioConfig(kAudioConfigVersion, room->subRoomId(), 0);
    }
}

void RoomViewController::queryMainRoomInfo() {
    auto* room = m_env.services.room();
    auto* roomList = m_env.services.roomList();
    if (room != nullptr && roomList != nullptr) {
        roomList->queryRoomInfo(room->mainRoomId(), kMainRoomProperties);
    }
}

void RoomViewController::querySubRoomInfo() {
    if (auto* roomList = m_env.services.roomList()) {
        roomList->queryRoomInfo(m_curSubRoomId, kSubRoomProperties);
    }
}

void RoomViewController::alertViewClicked(std::uint32_t tag, std::int32_t /*button*/) {
    if (tag == kJoinFailedAlertTag) {
        unattach();
        m_env.navigator.pop(true);
    } else if (tag == kModeRefusedAlertTag) {
        leaveAndPop();
    }
}

// The way out for a room that is joined: panels closed, room left, services detached, and the pop
// last.
void RoomViewController::leaveAndPop() {
    exitRoom();
    unattach();
    m_env.navigator.pop(true);
}

void RoomViewController::clickLeftButton() {
    leaveAndPop();
}

// Cancelling a join only detaches and pops; unlike the left item, it does not go through exitRoom.
void RoomViewController::click_cancel_loading() {
    unattach();
    m_env.navigator.pop(true);
}

// The same leaving as leaveAndPop but without a pop of its own, since the call comes from a pop
// already under way.
void RoomViewController::OnPrePopFromNav(kit::DragBackController& /*navigation*/) {
    exitRoom();
    unattach();
}

// The keyboard is hidden even when the drag is then refused. Dragging is refused while a join is
// in progress and while the away panel shows, which leaves those two to their own buttons.
bool RoomViewController::ControllerCanBeDrag(kit::DragBackController& /*navigation*/) {
    hideKeyBoard();
    return !m_env.display.isLoadingShown() && !m_pendingView;
}

// The input view is placed once, over the whole screen, and afterwards only hidden and shown.
// onClosedRoomView does not close it, so it outlives a rebuild of the panels.
void RoomViewController::showKeyBoard() {
    const auto& input = m_inputController.controller;
    if (!input) {
        return;
    }
    if (m_env.display.hasInputView()) {
        m_env.display.setInputViewHidden(false);
        input->initViews();
    } else {
        m_env.display.place(RoomContainer::Screen, m_inputController.view.get(), std::nullopt);
        input->showKeyboard();
    }
}

void RoomViewController::hideKeyBoard() {
    if (m_inputController.controller && m_env.display.isInputViewVisible()) {
        m_inputController.controller->hideKeyBoard();
    }
}

void RoomViewController::onQuerySpeakMode(std::int32_t micMode) {
    if (auto* room = m_env.services.room()) {
        m_env.display.roomShown(room->mode(), micMode);
    }
    onShowRoomView();
}

// Shows the room from its current modes and is used for the first showing, a rejoin of the same
// room, a mode change and the return from away. It expects the old panels to be closed already,
// because buildPanels overwrites the children without calling onClosedView on them.
void RoomViewController::onShowRoomView() {
    m_env.display.setIdleTimerDisabled(true);
    hidenloading();
    auto* room = m_env.services.room();
    if (room == nullptr) {
        return;
    }
    // A pending room gets the away panel instead of panels, guide and media. showPause runs
    // onClosedRoomView, which also takes back the idle-timer setting made above.
    if (room->isPending()) {
        showPause();
        return;
    }
    m_env.display.displayRoomGuide();
    const std::weak_ptr<RoomViewController> self = weak_from_this();
    room->setRoomChangeDelegate(self);
    room->setRoomSessionExDelegate(self);
    m_env.display.setTitle(room->mainRoomName());
    buildPanels(*room);
    // Set before onShowRoomNameAndId below, which sets the title only in the Shown state.
    m_state = State::Shown;
    for (RoomScreenChild* child : std::initializer_list<RoomScreenChild*>{
             m_mode.panel.controller.get(), m_mode.bar.controller.get(), m_textScreen.controller.get()}) {
        if (child != nullptr) {
            child->viewWillAppear(false);
        }
    }
    checkConnection();
    onShowRoomNameAndId();
}

void RoomViewController::buildPanels(RoomPort& room) {
    const std::int32_t mode = room.mode();
    const bool video = isVideoRoomMode(mode);
    // Mic order applies to mode 0 only. Mode 0 with mic mode 2 takes the micOrder set, mode 0 with
    // mic mode 1 the free set, and mode 8 the video set whatever its mic mode.
    const bool micOrder = mode == 0 && room.micMode() == 2;
    RoomModeSet& set = video      ? m_env.children.video
                       : micOrder ? m_env.children.micOrder
                                  : m_env.children.free;
    // The set wires the panel and the bar to each other and to this screen.
    m_mode = set.make(weak_from_this());
    m_mode.panel.controller->onShowView();
    m_env.display.place(RoomContainer::Room, m_mode.panel.view.get(), kRoomPanelFrame);
    m_env.display.place(RoomContainer::Action, m_mode.bar.view.get(), std::nullopt);
    if (video) {
        if (m_inputController.controller) {
            m_inputController.controller->setSysfaceForVideo(true);
        }
    } else if (!micOrder) {
        // Only the free panel is given the voice events here; onClosedRoomView clears the delegate
        // before closing the panel, so voice events do not go to a closed one.
        if (auto* voice = m_env.services.voiceManager()) {
            voice->setDelegate(m_mode.panel.controller->voiceDelegate());
        }
    }
    m_env.display.modePanelBuilt(video);
    m_textScreen = m_env.children.chat.makeList();
    m_env.display.place(RoomContainer::TextScreen, m_textScreen.view.get(), std::nullopt);
}

// Takes the panels down without leaving the room, which is what a mode change, a transfer and the
// away panel need; exitRoom adds the leaving. Screens pushed above are closed too, as they belong
// to the panels that go.
void RoomViewController::onClosedRoomView() {
    if (auto* voice = m_env.services.voiceManager()) {
        voice->setDelegate({});
    }
    m_env.display.setIdleTimerDisabled(false);
    closeChild(m_mode.panel, RoomContainer::Room);
    closeChild(m_mode.bar, RoomContainer::Action);
    closeChild(m_textScreen, RoomContainer::TextScreen);
    m_env.display.popToSelf();
    m_state = State::Closed;
}

// The controller closes while its view is still placed, then the view is removed, and the
// references are dropped last. An emptied child returns at once, so closing twice has no effect.
template <class Child>
void RoomViewController::closeChild(ShownChild<Child>& child, RoomContainer container) {
    if (!child.controller) {
        return;
    }
    child.controller->onClosedView();
    m_env.display.remove(container);
    child = {};
}

void RoomViewController::exitRoom() {
    onClosedRoomView();
    if (auto* roomList = m_env.services.roomList()) {
        roomList->exitMainRoom();
    }
}

void RoomViewController::viewWillAppear() {
    // The flag is cleared before the rebuild so that one request rebuilds once. The sub-room id is
    // read again because it may differ from the one stored at the join.
    if (m_needChangeMode) {
        m_needChangeMode = false;
        if (auto* room = m_env.services.room()) {
            m_curSubRoomId = room->subRoomId();
        }
        onClosedRoomView();
        onShowRoomView();
    } else if (m_state == State::Shown && m_mode.panel.controller) {
        // A screen pushed above (the member list) may have held the panel's room slots.
        m_mode.panel.controller->viewWillAppear(false);
    }
    onShowRoomNameAndId();
}

void RoomViewController::onShowRoomNameAndId() {
    auto* room = m_env.services.room();
    if (room == nullptr) {
        return;
    }
    // Outside Shown the title belongs to the join progress or the away panel and must not be
    // overwritten.
    if (m_state == State::Shown) {
        m_env.display.setTitle(room->mainRoomName());
    }
    const auto& panel = m_mode.panel.controller;
    if (!panel) {
        return;
    }
    const std::string shortId = room->mainRoomInfo().shortId.value_or("");
    // A short id that reads as zero counts as none: "0" or an empty text shows the main room id,
    // "1234" shows 1234.
    const bool hasShortId = !shortId.empty() && std::atoi(shortId.c_str()) != 0;
    panel->showRoomId(hasShortId ? shortId : std::to_string(room->mainRoomId()));
}

// Media starts at once when both network modes allow it, when reachability is unknown, on Wi-Fi,
// or on mobile data already agreed to. Otherwise mobile data asks first and onClick continues. Any
// other status starts nothing.
void RoomViewController::checkConnection() {
    auto& config = m_env.services.config();
    if (config.videoNetworkMode() == kNetworkModeAllowed &&
        config.audioNetworkMode() == kNetworkModeAllowed) {
        startAudioAndVideo();
        return;
    }
    auto* reachability = m_env.services.channelReachability();
    if (reachability == nullptr) {
        startAudioAndVideo();
        return;
    }
    const std::int32_t status = reachability->currentReachabilityStatus();
    if (status == kReachableViaWiFi) {
        startAudioAndVideo();
    } else if (status == kReachableViaMobile) {
        // Only a stored consent skips the question; a stored refusal leads to the question again
        // at the next check.
        if (m_env.services.wwanAnswer().value() == kMobileAllowed) {
            startAudioAndVideo();
            return;
        }
        kit::ConfirmDialogRequest request;
        request.message = std::string(kMobileQuestion);
        request.iconName = std::string(kit::kDefaultDialogIcon);
        request.cancelTitle = "取消";
        request.confirmTitle = "继续";
        m_env.dialogs.showModel(std::move(request), weak_from_this());
    }
}

void RoomViewController::onClick(kit::DialogController& /*dialog*/, std::int32_t button) {
    if (button == 0) {
        m_env.services.wwanAnswer().set(kMobileAllowed);
        startAudioAndVideo();
    } else {
        m_env.services.wwanAnswer().set(kMobileRefused);
    }
}

void RoomViewController::startAudioAndVideo() {
    auto* room = m_env.services.room();
    if (room == nullptr) {
        return;
    }
    auto* account = m_env.services.account();
    // The mute flag holds back voice only; the video addresses below are still asked for. Without
    // an account the user counts as not muted.
    if (account == nullptr || !account->voiceMuteFlag()) {
        room->joinVoiceServer();
    }
    if (isVideoRoomMode(room->mode())) {
        if (auto* roomList = m_env.services.roomList()) {
            roomList->pullVideoUrlNew(room->mainRoomId(), room->subRoomId());
        }
    }
}

// The panel set depends on the mic mode, so the children are closed and rebuilt rather than
// updated. Voice is told last, when the new panel has already taken its place as the voice
// delegate. A codec change needs no other panel and only informs voice.
void RoomViewController::onSpeakModeChange(std::int32_t micMode) {
    if (auto* dva = m_env.services.dva()) {
        dva->notifyRoomTypeBegin(micMode);
    }
    m_env.display.speakModeChanged(micMode);
    onClosedRoomView();
    onShowRoomView();
    onShowRoomNameAndId();
    if (auto* voice = m_env.services.voiceManager()) {
        voice->onChangeModeOrCodec();
    }
}

void RoomViewController::onCodecAbilityChange(std::int32_t codecAbility) {
    m_env.display.codecAbilityChanged(codecAbility);
    if (auto* voice = m_env.services.voiceManager()) {
        voice->onChangeModeOrCodec();
    }
}

// Leaves like the left item but returns to the root, and shows the server's message after the pop,
// as this screen is gone by then.
void RoomViewController::onKickOut(std::uint8_t reason, const std::string& message) {
    m_env.display.roomLeft("kicked " + std::to_string(reason));
    exitRoom();
    unattach();
    m_env.display.popToRoot(true);
    m_env.dialogs.showDialog(message, "RVX提示", "确定");
}

void RoomViewController::transferTo(std::uint32_t subRoomId, const Bytes& signature) {
    auto* room = m_env.services.room();
    auto* roomList = m_env.services.roomList();
    if (room == nullptr || roomList == nullptr) {
        return;
    }
    const std::uint32_t mainRoomId = room->mainRoomId();
    onClosedRoomView();
    // The server moved the user: the screen stays the room's, without its panels until the join's
    // answer and the room state rebuild them. No progress, no time-out and no time-out's record:
    // the user asked for no join.
    m_state = State::Transferring;
    roomList->joinSubRoom(subRoomId, mainRoomId, kTransferEntryType, signature, weak_from_this());
}

void RoomViewController::onTransferByDeleteRoom(std::uint32_t targetRoomId, const Bytes& signature) {
    auto* room = m_env.services.room();
    if (room == nullptr) {
        return;
    }
    // A target equal to the main room stands for its default room: in main room 500 with default
    // 12, target 500 goes to 12 and target 34 goes to 34.
    transferTo(targetRoomId == room->mainRoomId() ? room->mainRoomInfo().defaultRoomId : targetRoomId,
               signature);
}

void RoomViewController::onTransferByMoveRoom(std::uint32_t targetRoomId, const Bytes& signature) {
    transferTo(targetRoomId, signature);
}

void RoomViewController::onTransferByMoveSingle(std::uint32_t targetRoomId, const Bytes& signature) {
    transferTo(targetRoomId, signature);
}

}  // namespace roomui

namespace roomui {

namespace {

const core::TLV* property(const core::TransferData& info, std::string_view key) {
    return roomProperty(info, key);
}

// The keys of the sub-room query's properties that the main room query does not ask for.
constexpr std::string_view kSubRoomOnlyKeys[] = {"Flag",
                                                 "CodecAbility",
                                                 "Interval",
                                                 "SpeakMode",
                                                 "TextBan",
                                                 "VoiceBan",
                                                 "TextLenLimit",
                                                 "TextFrequency",
                                                 "SpeakDelayTime",
                                                 "Tourist_cBan",
                                                 "Tourist_cTextBan",
                                                 "Tourist_cVoiceBan",
                                                 "Tourist_cTicketBan"};

bool hasSubRoomOnlyProperty(const core::TransferData& info) {
    for (const auto key : kSubRoomOnlyKeys) {
        if (info.valueForKeyAs<core::TLV>(key) != nullptr) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Sorts a reply by its room id and ignores id 0 and rooms that are neither the main nor the
// current one. When main and sub-room are both 500, a reply with "SpeakMode" goes to the sub-room
// and one with only a name goes to the main room.
void RoomViewController::onQueryRoomInfo(const core::TransferData& info) {
    auto* room = m_env.services.room();
    if (room == nullptr) {
        return;
    }
    const std::uint32_t roomId = info.uintValueForKey("RoomId");
    if (roomId == 0) {
        return;
    }
    const bool main = roomId == room->mainRoomId();
    const bool sub = roomId == m_curSubRoomId;
    // A room joined without a sub-room is its own sub-room and both queries name it: the sub-room's
    // reply is the one that carries a property only the sub-room query asks for.
    if (main && (!sub || !hasSubRoomOnlyProperty(info))) {
        applyMainRoomProperties(*room, info);
    } else if (sub) {
        applySubRoomProperties(*room, info);
    }
}

void RoomViewController::applyMainRoomProperties(RoomPort& room, const core::TransferData& info) {
    // Works on a copy and stores it below, so a name, default room or logo missing from the reply
    // keeps its old value. The short id is the exception: a missing or empty one clears both of
    // its forms.
    core::RoomInfo main = room.mainRoomInfo();
    if (const auto* name = property(info, "Name")) {
        main.name = name->stringValue();
        if (m_state == State::Shown) {
            m_env.display.setTitle(main.name.value_or(""));
        }
    }
    const auto* shortIdTlv = property(info, "ShortId");
    std::optional<std::string> shortId = shortIdTlv != nullptr ? shortIdTlv->stringValue() : std::nullopt;
    if (shortId && !shortId->empty()) {
        main.shortId = shortId;
        // The text and the number are kept together: "1234" gives 1234, and text without leading
        // digits gives 0, which the rest of the code reads as no short number.
        main.roomShortId = static_cast<std::uint32_t>(std::strtoul(shortId->c_str(), nullptr, 10));
    } else {
        main.shortId.reset();
        main.roomShortId = 0;
    }
    if (const auto& panel = m_mode.panel.controller) {
        panel->showRoomId(main.shortId ? *main.shortId : std::to_string(main.roomId));
    }
    m_env.services.quickHistory().setRecordWithShortId(main.roomShortId, main.roomId, main.name.value_or(""));
    if (const auto* defaultId = property(info, "DefaultId")) {
        main.defaultRoomId = defaultId->unsignedIntValue();
    }
    if (const auto* logo = property(info, "Logo")) {
        main.roomLogo = logo->unsignedIntValue();
    }
    room.setMainRoomInfo(main);
    if (auto* roomList = m_env.services.roomList()) {
        roomList->updateRoomInfo(main.roomId, main.shortId, main.name, main.roomLogo);
    }
    onShowRoomNameAndId();
}

void RoomViewController::applySubRoomProperties(RoomPort& room, const core::TransferData& info) {
    // The qualifier is needed: inside the class the plain name finds this member and hides the
    // free function that does the work.
    roomui::applySubRoomProperties(room, info, static_cast<std::uint32_t>(m_env.wallClock.unixSeconds()),
                                   m_env.services.database());
    if (auto* dva = m_env.services.dva()) {
        // Read after the properties were applied, so it passes on a mic mode this reply may have
        // changed.
        dva->notifyRoomTypeBegin(room.micMode());
    }
}

void RoomViewController::showPause() {
    onClosedRoomView();
    m_pendingView = true;
    // Set after onClosedRoomView, which leaves Closed. Away keeps onGivenUp from closing the
    // screen and the title from returning to the room name.
    m_state = State::Away;
    m_env.display.showPendingView(kPendingViewFrame, weak_from_this());
    m_env.display.setTitle("省流量模式");
    m_env.display.setContainersHidden(true);
    m_env.display.setBarItems(false, true);
}

// Undoes showPause and shows the room again. The pending flags are cleared before onShowRoomView,
// which goes back to the away panel while the room is pending. The hidden containers and the right
// bar item come back through hideLoading in onShowRoomView.
void RoomViewController::onClickCancel(hall::RoomPendingController& /*panel*/) {
    m_env.display.hidePendingView();
    m_pendingView = false;
    if (auto* roomList = m_env.services.roomList()) {
        roomList->pendingProxy(false);
    }
    auto* room = m_env.services.room();
    if (room == nullptr) {
        return;
    }
    room::RoomSessionInfo& session = room->sessionInfo();
    session.isPending = false;
    session.isPendingWord = false;
    session.isPendingAudio = false;
    session.isPendingVideo = false;
    room->setUserState(room->subRoomId(), 0);
    room->joinVoiceServer();
    onShowRoomView();
}

// Closes the panels and pops without animation, but does not call exitMainRoom as the user's own
// ways out do. Detaching first drops the observation that led here.
void RoomViewController::onExitRoomWithReconnectFail() {
    m_env.display.roomLeft(std::string(core::kExitRoomWithReconnectFail));
    unattach();
    onClosedRoomView();
    m_env.navigator.pop(false);
}

}  // namespace roomui
