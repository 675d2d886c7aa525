/*
 * Runs the video panel: it follows who is on air, starts and stops the video pipeline, fills the
 * anchor bar, turns the picture to full screen and keeps the gift board. A room answer or
 * broadcast sets the anchor and calls startvideo, and the pipeline's pictures come back through
 * PlayerRelay to m_player. In modes 1 and 8 the anchor bar follows the video's anchor; in mode 4
 * it follows a separately reported presenter, so many methods branch on the mode. Delegates are
 * registered on loading and appearing, and the last of them are released in onClosedView.
 */
#include "roomui/video/VideoModeController.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "video/VideoManager.h"

namespace roomui {

namespace {

// Timers are started under this panel and a name, so one can be cancelled or started over without
// touching the rest.
constexpr std::string_view kVideoStateTimer = "onQueryVideoStateTimeout";
constexpr std::string_view kTurnTimer = "turn";
constexpr std::string_view kLockTimer = "removeLockButton";
constexpr std::string_view kStatusBarTimer = "timerHideStatuBar";
constexpr std::string_view kSubscribeTimer = "subscription";
constexpr std::uint32_t kSignatureProfile = 2;
// The two fixed cells have negative indexes and the gifts count from 1, so the sign of an index
// tells the kinds apart.
constexpr std::int32_t kFreeFlowerCell = -2;
constexpr std::int32_t kCharmCell = -1;
constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

}  // namespace

// Angles are in radians: -1.57 is portrait, 0 landscape left, 1.57 upside down. Landscape right is
// what remains, since its range lies across the jump from pi to -pi: both 3.0 and -3.0 belong to
// it.
std::int64_t orientationOfAngle(float angle) {
    if (angle >= -2.25F && angle <= -0.25F) {
        return kPortrait;
    }
    if (angle > -0.25F && angle <= 0.75F) {
        return kLandscapeLeft;
    }
    if (angle > 0.75F && angle <= 2.25F) {
        return kUpsideDown;
    }
    return kLandscapeRight;
}

// With z beyond half the scale the device lies too flat for x and y to tell its side, so there is
// no answer. Upright, (0, -1, 0) gives -pi/2 and so portrait; (-1, 0, 0) gives 0 and so landscape
// left.
std::optional<std::int64_t> orientationOfSample(float x, float y, float z) {
    if (z < -0.5F || z > 0.5F) {
        return std::nullopt;
    }
    return orientationOfAngle(std::atan2(y, -x));
}

// Scales the picture to the largest size that fits 320 by 240 and centres it. For 640 by 360 the
// scale is min(0.5, 0.67) = 0.5, which gives {0, 30, 320, 180}. Both sizes must be above zero;
// onVideoBegin checks that.
kit::Rect fitPicture(float width, float height) {
    const float s = std::min(320.0F / width, 240.0F / height);
    return {(320.0F - width * s) / 2, (240.0F - height * s) / 2, width * s, height * s};
}

// One object for the whole process, made at the first call, so the value in it outlives a single
// panel.
LockOrientationMemory& LockOrientationMemory::process() {
    static LockOrientationMemory memory;
    return memory;
}

// The base class is initialised before the members, so it reads environment before that is moved
// from. The player then has to take its loop from m_env.
VideoModeController::VideoModeController(Environment environment)
    : RoomModeController(environment.loop, environment.services),
      m_env(std::move(environment)),
      m_player(m_env.loop) {}

// The timer callbacks capture this and must not run once the panel is gone.
VideoModeController::~VideoModeController() {
    m_env.loop.cancelTimers(this);
}

void VideoModeController::PlayerRelay::onShowNoneAnchor() {
    m_panel.m_player.onShowNoneAnchor();
    m_panel.changed();
}

void VideoModeController::PlayerRelay::onShowLoading() {
    m_panel.m_player.onShowLoading();
    m_panel.changed();
}

// The state is read before the picture is passed on, to tell a mere next frame from a change. A
// frame that leaves the state alone notifies m_pictures and spares the rest of the panel; the
// first frame after loading goes through changed().
void VideoModeController::PlayerRelay::onShowVideoFrame(std::shared_ptr<const video::VideoImage> picture) {
    const auto state = m_panel.m_player.state();
    m_panel.m_player.onShowVideoFrame(std::move(picture));
    if (m_panel.m_player.state() == state) {
        m_panel.m_pictures.notify();
    } else {
        m_panel.changed();
    }
}

void VideoModeController::PlayerRelay::onShowVideoLap() {
    m_panel.m_player.onShowVideoLap();
    m_panel.changed();
}

// The base class hands out a pointer of its own type, so it is cast back here. The panel must
// already be owned by a shared_ptr.
std::shared_ptr<VideoModeController> VideoModeController::self() {
    return std::static_pointer_cast<VideoModeController>(shared_from_this());
}

std::int32_t VideoModeController::roomMode() const {
    auto* room = m_env.services.room();
    return room != nullptr ? room->mode() : 0;
}

// Modes 1 and 8 show the video's own anchor. Mode 4 is handled apart throughout, and no room
// counts as mode 0, which is neither.
bool VideoModeController::isVideoRoom() const {
    const std::int32_t mode = roomMode();
    return mode == 1 || mode == 8;
}

std::uint32_t VideoModeController::subRoomId() const {
    auto* room = m_env.services.room();
    return room != nullptr ? room->subRoomId() : 0;
}

std::uint32_t VideoModeController::shownAnchor() const {
    return roomMode() == 4 ? m_presentUin : m_anchorUin;
}

std::string VideoModeController::modeText() const {
    return std::string(roomMode() == 4 ? kGameModeText : kVideoModeText);
}

void VideoModeController::viewDidLoad() {
    const auto told = changes().notifyOnReturn();
    RoomModeController::viewDidLoad();
    m_hasAnchor = false;
    m_subscribeAnchor = false;
    m_board.showTwo = false;
    m_isMoving = false;
    m_deviceOrientation = kPortrait;
    m_screenLocked = false;
    resetAnchorInfoBar();
    if (auto* room = m_env.services.room()) {
        // A room without a short number (0) is shown by its main room id.
        const std::int32_t shortId = room->roomShortId();
        showRoomId(std::to_string(shortId != 0 ? shortId : static_cast<std::int32_t>(room->mainRoomId())));
    }
    // Registered on loading and released in onClosedView, so it stays in place while the panel is
    // merely hidden.
    if (auto* room = m_env.video.videoRoom()) {
        room->setPresentDelegate(std::weak_ptr<room::PresentGiftDelegate>(self()));
    }
    m_player.onShowLoading();
    // Loading is shown until onQueryVideoState cancels this timer; with no answer in time the
    // panel shows that there is no anchor.
    m_env.loop.startTimer(kVideoStateTimeout, [this] { onQueryVideoStateTimeout(); },
                          {this, std::string(kVideoStateTimer)});
    m_board.hidden = true;
    // Notes without a readable video size are ignored. The observation lasts as long as
    // m_videoBegin, which onClosedView resets.
    m_videoBegin = m_env.video.notifications().observe(
        video::kRVVideoCodecStatueBeginNotification, [this](const platform::Notification& note) {
            if (auto size = m_env.video.decoderVideoSize(note.payload)) {
                onVideoBegin(*size);
            }
        });
}

void VideoModeController::viewWillAppear(bool animated) {
    const auto told = changes().notifyOnReturn();
    RoomModeController::viewWillAppear(animated);
    auto me = self();
    if (auto* anchors = m_env.video.anchors()) {
        anchors->addDelegate(std::weak_ptr<core::AnchorDelegate>(me));
    }
    if (auto* room = m_env.video.videoRoom()) {
        room->setVideoDelegate(std::weak_ptr<room::VideoDelegate>(me));
        room->setSessionDelegate(std::weak_ptr<room::RoomSessionDelegate>(me));
    }
    if (auto* roomList = m_env.services.roomList()) {
        roomList->addListener(me);
    }
    // The number the room has now, not 0 until the online counts answer.
    if (auto* room = m_env.services.room()) {
        onPullMyRoomNum(room->mainRoomInfo().roomNum);
    }
}

// Full screen is left first, so the next screen gets a visible, upright status bar. The video and
// session delegates stay with the room until onClosedView, so broadcasts still reach a hidden
// panel.
void VideoModeController::viewWillDisappear() {
    const auto told = changes().notifyOnReturn();
    leaveFullScreen();
    if (auto* roomList = m_env.services.roomList()) {
        roomList->removeListener(this);
    }
    if (auto* anchors = m_env.video.anchors()) {
        anchors->removeDelegate(this);
    }
    RoomModeController::viewWillDisappear();
}

void VideoModeController::onClosedView() {
    viewWillDisappear();
    if (auto* room = m_env.video.videoRoom()) {
        room->setVideoDelegate({});
        room->setPresentDelegate({});
        room->setSessionDelegate({});
    }
    m_env.loop.cancelTimers(this, RoomInfoBarShowing::kTimerName);
    // A request left unanswered here is no news for whatever screen comes next.
    m_env.loop.cancelTimers(this, kSubscribeTimer);
    m_actions.reset();
    // The pipeline is stopped before it is dropped, the same order as in stopvideo.
    if (auto* manager = m_env.video.videoManager()) {
        manager->stop();
        m_env.video.dropVideoManager();
    }
    m_videoBegin.reset();
}

void VideoModeController::setAnchorStatus(bool hasAnchor, std::uint32_t uin) {
    if (auto actions = m_actions.lock()) {
        actions->setAnchorStatus(hasAnchor, uin);
    }
}

// --- Video state

void VideoModeController::onPullVideoUrl(const core::PullVideoUrlResult& result) {
    const auto told = changes().notifyOnReturn();
    if (result.cResult != 0) {
        m_env.dialogs.showDialog("连接视频服务器失败，请重新进房", "错误", "确定");
        return;
    }
    if (auto* room = m_env.video.videoRoom()) {
        // In mode 4 the bar names a presenter, who is not part of the video state, so the room is
        // asked for both.
        if (roomMode() == 4) {
            room->queryGamePresentList();
        }
        room->queryVideoStateNew();
    }
}

// Changes the player's picture and nothing else: an answer that comes late still goes through
// onQueryVideoState and can start the video.
void VideoModeController::onQueryVideoStateTimeout() {
    const auto told = changes().notifyOnReturn();
    m_player.onShowNoneAnchor();
}

void VideoModeController::resetAnchorInfoBar() {
    m_anchorBar.frame = {0, 240, 320, 50};
    m_anchorBar.name = std::string(kNoAnchorText);
    m_anchorBar.signature.clear();
    m_anchorBar.subscribeHidden = true;
}

// m_anchorUin is set first because the other startvideo reads it, as do the subscribe button and
// listedAnchor.
void VideoModeController::startvideo(std::uint32_t uin) {
    m_anchorUin = uin;
    startvideo();
}

void VideoModeController::startvideo() {
    auto* room = m_env.services.room();
    // With no room, or with a session still pending, there is nothing to play from, so the call
    // ends in stopvideo even when an anchor is on air.
    const bool away = room == nullptr || room->sessionInfo().isPending || room->sessionInfo().isPendingVideo;
    if (!m_hasAnchor || away) {
        stopvideo();
        return;
    }
    VideoPipelinePort* manager = m_env.video.videoManager();
    // A pipeline that exists is stopped and used again for the new anchor; otherwise one is made
    // that reports to m_playerRelay.
    if (manager != nullptr) {
        manager->stop();
    } else {
        manager = &m_env.video.makeVideoManager(m_playerRelay);
    }
    manager->start(m_anchorUin);
    manager->play();
}

void VideoModeController::stopvideo() {
    if (auto* manager = m_env.video.videoManager()) {
        manager->stop();
        m_env.video.dropVideoManager();
    }
    // Comes last, so whatever the pipeline reports while stopping, the panel ends up showing no
    // anchor.
    m_player.onShowNoneAnchor();
}

// Shows the name at once and asks for the rest. The subscription arrives in
// onQueryAnchorSubscribers and the signature in onQueryAnchorProfile, so until then the bar keeps
// what it had. The action bar learns here whom gifts go to.
void VideoModeController::showAnchor(const room::AnchorInfo& anchor, const std::string& name) {
    const auto uin = static_cast<std::uint32_t>(anchor.uin);
    m_anchorBar.subscribeHidden = false;
    m_anchorBar.name = name;
    if (auto* anchors = m_env.video.anchors()) {
        anchors->queryAnchorSubscriber(uin, subRoomId());
        anchors->queryAnchorProfile(uin, {kSignatureProfile});
    }
    setAnchorStatus(true, uin);
}

void VideoModeController::onQueryVideoState(std::int32_t result, const room::AnchorInfo* anchorInfo) {
    const auto told = changes().notifyOnReturn();
    // An answer of either kind ends the wait, or the time-out would later replace a running video
    // with the no-anchor picture.
    m_env.loop.cancelTimers(this, kVideoStateTimer);
    m_anchorInfo = anchorInfo != nullptr ? std::optional<room::AnchorInfo>(*anchorInfo) : std::nullopt;
    if (result != 0 || anchorInfo == nullptr) {
        m_hasAnchor = false;
        m_player.onShowNoneAnchor();
        // In mode 4 the bar belongs to the presenter, so the video's state leaves it alone.
        if (isVideoRoom()) {
            resetAnchorInfoBar();
            setAnchorStatus(false, 0);
        }
        return;
    }
    m_hasAnchor = true;
    startvideo(static_cast<std::uint32_t>(anchorInfo->uin));
    if (isVideoRoom()) {
        showAnchor(*anchorInfo, anchorInfo->username);
    }
}

void VideoModeController::onVideoStateBroadcast(std::int32_t live, std::int32_t /*liveType*/,
                                                const room::AnchorInfo* anchorInfo) {
    const auto told = changes().notifyOnReturn();
    if (live == 0 || anchorInfo == nullptr) {
        // Order matters here. The lock is taken off first, since OnOrientationChanged does not
        // turn a locked screen. The turn back to portrait comes before stopvideo, because
        // OnOrientationChanged does nothing once the player has left its video state.
        if (m_screenLocked) {
            toggleForLockScreen();
        }
        OnOrientationChanged(kPortrait);
        m_hasAnchor = false;
        if (isVideoRoom()) {
            resetAnchorInfoBar();
            setAnchorStatus(false, 0);
        }
        stopvideo();
        clearGiftBoard();
        return;
    }
    m_hasAnchor = true;
    startvideo(static_cast<std::uint32_t>(anchorInfo->uin));
    if (isVideoRoom()) {
        // A nameless anchor is shown by number, taken from the low 32 bits to match the uin used
        // elsewhere: 4294967301 becomes 5.
        showAnchor(*anchorInfo, anchorInfo->username.empty() ? std::to_string(anchorInfo->uin & 0xFFFFFFFFU)
                                                             : anchorInfo->username);
    }
}

// The presenter is kept in m_presentUin and m_presentName besides the bar, because clickSubscribe
// and listedAnchor read them from there in mode 4.
void VideoModeController::onQueryGameVideoState(std::int32_t /*result*/, std::uint32_t presentUin,
                                                const std::string& presentName) {
    const auto told = changes().notifyOnReturn();
    m_anchorBar.name = presentName;
    m_presentName = presentName;
    m_presentUin = presentUin;
    m_anchorBar.subscribeHidden = false;
    if (auto* anchors = m_env.video.anchors()) {
        anchors->queryAnchorSubscriber(presentUin, subRoomId());
    }
    setAnchorStatus(true, presentUin);
}

// The newly added presenter takes the place of the one shown before, and becomes the receiver of
// gifts on the action bar.
void VideoModeController::onGameVideoBroadcastAddPresent(const room::AnchorInfo& /*source*/,
                                                         const room::AnchorInfo& user) {
    const auto told = changes().notifyOnReturn();
    m_presentUin = static_cast<std::uint32_t>(user.uin);
    m_presentName = user.username;
    m_anchorBar.subscribeHidden = false;
    m_anchorBar.name = user.username;
    if (auto* anchors = m_env.video.anchors()) {
        anchors->queryAnchorSubscriber(m_presentUin, subRoomId());
    }
    setAnchorStatus(true, m_presentUin);
}

void VideoModeController::onGameVideoBroadcastDelPresent(const room::AnchorInfo& /*source*/,
                                                         const room::AnchorInfo& /*user*/) {
    const auto told = changes().notifyOnReturn();
    resetAnchorInfoBar();
    setAnchorStatus(false, 0);
}

// --- Subscription

void VideoModeController::clickSubscribe() {
    const auto told = changes().notifyOnReturn();
    auto* anchors = m_env.video.anchors();
    if (anchors == nullptr) {
        return;
    }
    // The mode decides which flag and which uin count: m_subscribeAnchor with m_anchorUin in modes
    // 1 and 8, m_hasSubscribePresent with m_presentUin in mode 4. The button is not changed here;
    // it follows the answer in OnSubscribeAnchors or OnUnSubscribeAnchors.
    const std::int32_t mode = roomMode();
    if (mode == 1 || mode == 8) {
        if (!m_subscribeAnchor) {
            anchors->subcribeAnchor(m_anchorUin);
            awaitSubscription();
            return;
        }
        // Unsubscribes the anchor shown when the user chose, not whoever the room last reported.
        std::weak_ptr<VideoModeController> weak = self();
        m_env.dialogs.showActionSheet(
            "", {"取消订阅"},
            [weak](std::int32_t index) {
                // The sheet may be answered after the panel is gone, hence the weak pointer. Index
                // 0 is the single entry, unsubscribing; other values leave things as they are.
                auto panel = weak.lock();
                if (!panel || index != 0) {
                    return;
                }
                if (auto* service = panel->m_env.video.anchors()) {
                    service->unSubcribeAnchor(panel->m_anchorUin);
                    panel->awaitSubscription();
                }
            },
            "返回");
    } else if (mode == 4) {
        // Unlike modes 1 and 8, mode 4 unsubscribes without asking first.
        if (m_hasSubscribePresent) {
            anchors->unSubcribeAnchor(m_presentUin);
        } else {
            anchors->subcribeAnchor(m_presentUin);
        }
        awaitSubscription();
    }
}

void VideoModeController::awaitSubscription() {
    // The anchor service has no time-out of its own: without this, a request the server never
    // answers leaves the button as it was and the user without a word.
    m_env.loop.cancelTimers(this, kSubscribeTimer);
    // The earlier wait was cancelled above, so a second press starts the time over and does not
    // bring two messages.
    m_env.loop.startTimer(kSubscribeTimeout,
                          [this] { m_env.dialogs.showToast(std::string(kNetworkErrorText), 2); },
                          {this, std::string(kSubscribeTimer)});
}

// Keeps the flag that clickSubscribe will read for this mode, and picks the normal and pressed
// pictures together so that they cannot disagree.
void VideoModeController::setSubscribed(bool subscribed) {
    if (isVideoRoom()) {
        m_subscribeAnchor = subscribed;
    } else {
        m_hasSubscribePresent = subscribed;
    }
    m_anchorBar.subscribeImage = subscribed ? "video_subscribed" : "video_subscribe_normal_ex";
    m_anchorBar.subscribePressedImage =
        subscribed ? "video_subscribed_pressed" : "video_subscribe_pressed_ex";
}

void VideoModeController::onQueryAnchorSubscribers(int result, std::uint32_t /*anchorUin*/, int /*count*/,
                                                   int sub) {
    const auto told = changes().notifyOnReturn();
    // A failed query says nothing about the subscription, so the button keeps its last state.
    if (result != 0) {
        return;
    }
    setSubscribed(sub != 0);
}

// m_anchorInfo is filled by onQueryVideoState and not by broadcasts, so it may describe an earlier
// anchor. If the query named 5 and a broadcast then brought 7, the uins differ and the name comes
// from the bar instead.
core::UserInfo VideoModeController::listedAnchor() const {
    core::UserInfo anchor;
    anchor.uin = shownAnchor();
    if (roomMode() == 4) {
        anchor.nickname = m_presentName;
    } else if (m_anchorInfo && static_cast<std::uint32_t>(m_anchorInfo->uin) == m_anchorUin) {
        anchor.nickname = m_anchorInfo->username;
    } else {
        anchor.nickname = m_anchorBar.name;
    }
    return anchor;
}

// Runs after the server confirmed the change. It updates the service's own list, then the button,
// and last tells the followers, who thus find the panel already in its new state.
void VideoModeController::onSubscriptionChanged(bool subscribed) {
    if (auto* dva = m_env.services.dva()) {
        dva->trackCustomKeyValueEvent(subscribed ? "视频房间订阅主播" : "视频房间取消订阅", std::nullopt);
    }
    core::UserInfo anchor = listedAnchor();
    if (auto* anchors = m_env.video.anchors()) {
        if (subscribed) {
            anchor.status = 1;
            anchors->addSubcribeAnchor(anchor);
        } else {
            anchors->removeSubcribeAnchor(anchor);
        }
    }
    setSubscribed(subscribed);
    m_env.video.follows().tell({anchor, subscribed});
}

// The answer ends the wait whatever it says, but the button and the list change on result 0 alone.
void VideoModeController::OnSubscribeAnchors(int result, int /*count*/) {
    const auto told = changes().notifyOnReturn();
    m_env.loop.cancelTimers(this, kSubscribeTimer);
    if (result == 0) {
        onSubscriptionChanged(true);
    }
}

void VideoModeController::OnUnSubscribeAnchors(int result, int /*count*/) {
    const auto told = changes().notifyOnReturn();
    m_env.loop.cancelTimers(this, kSubscribeTimer);
    if (result == 0) {
        onSubscriptionChanged(false);
    }
}

void VideoModeController::onQueryAnchorProfile(const std::string& text) {
    const auto told = changes().notifyOnReturn();
    m_anchorBar.signature = text;
}

// --- Gifts and balance

void VideoModeController::onQueryLumoBanlance(std::uint32_t balance) {
    // The balance is kept by the action bar, which hands it to the gift picker; without a bar it
    // is dropped.
    const auto told = changes().notifyOnReturn();
    if (auto actions = m_actions.lock()) {
        actions->setBalance(static_cast<std::int32_t>(balance));
    }
}

void VideoModeController::onPresentDelegate(std::int32_t result, std::uint32_t balance) {
    const auto told = changes().notifyOnReturn();
    // On success the balance comes with the answer and takes the same way as a queried one. On
    // failure it is not used.
    if (result == 0) {
        onQueryLumoBanlance(balance);
        return;
    }
    // Codes without a case below keep this general network text.
    std::string message(kNetworkErrorText);
    switch (result) {
        case -40089:
            message = "当前艺人不是签约艺人";
            break;
        case -40085:
            message = "当前艺人不是该房间艺人，不能赠送礼物";
            break;
        case -40084:
            message = "您的Lumo豆余额不足，请先到电脑上的RV充值";
            break;
        case -40086:
            message = "你一次赠送的礼物过多，请重新输入";
            break;
        default:
            break;
    }
    m_env.dialogs.showDialog(message, "赠送礼物失败", "确定");
}

// --- Full screen

void VideoModeController::accelerometer(float x, float y, float z) {
    const auto told = changes().notifyOnReturn();
    if (auto orientation = orientationOfSample(x, y, z)) {
        OnOrientationChanged(*orientation);
    }
}

void VideoModeController::onVideoBegin(VideoSize size) {
    const auto told = changes().notifyOnReturn();
    const auto width = static_cast<float>(size.width);
    const auto height = static_cast<float>(size.height);
    // fitPicture divides by both sizes, so a zero must not get there.
    if (width <= 0 || height <= 0) {
        return;
    }
    m_origFrame = fitPicture(width, height);
    // The layer is made once. A later size goes into m_origFrame and reaches pictureFrame when the
    // picture returns from full screen, so a size change does not disturb a turned picture.
    if (!m_player.video_frame()) {
        auto layer = std::make_shared<video::PictureLayer>();
        layer->frame = {m_origFrame.x, m_origFrame.y, m_origFrame.width, m_origFrame.height};
        m_player.setVideo_frame(layer);
        m_full.pictureFrame = m_origFrame;
    }
    if (!m_full.backdrop) {
        m_full.pictureOnWindow = false;
    }
}

void VideoModeController::showLockBtn(std::int64_t orientation) {
    // The remembered orientation keeps the button from coming back at each sample while the device
    // is held the same way.
    if (orientation == m_env.lockOrientation.value) {
        return;
    }
    m_lock.rotation = orientation == kLandscapeLeft    ? std::numbers::pi / 2
                      : orientation == kLandscapeRight ? -std::numbers::pi / 2
                                                       : 0.0;
    m_lock.onWindow = true;
    m_env.loop.cancelTimers(this, kLockTimer);
    m_env.loop.startTimer(kLockButtonShown,
                          [this] {
                              removeLockButton();
                              changed();
                          },
                          {this, std::string(kLockTimer)});
    m_env.lockOrientation.value = static_cast<std::int32_t>(orientation);
}

void VideoModeController::toggleForLockScreen() {
    const auto told = changes().notifyOnReturn();
    // The pictures are chosen by the old value, before the flag flips: unlocking from a locked
    // screen sets unlock_normal. Flipping first would swap them.
    m_lock.image = m_screenLocked ? "unlock_normal" : "lock_normal";
    m_lock.highlightedImage = "unlock_press";
    m_screenLocked = !m_screenLocked;
}

void VideoModeController::OnOrientationChanged(std::int64_t o) {
    const auto told = changes().notifyOnReturn();
    if (o == kUpsideDown) {
        return;
    }
    // There is nothing to turn without a running picture. The shown layer also means that
    // pictureFrame has sizes above zero, by which the scale below divides.
    if (!m_player.video_frame() || m_player.state() != video::VideoPlayerView::kStateVideo) {
        return;
    }
    // Comes before the lock is tested, so that a locked screen still offers the button that
    // unlocks it.
    showLockBtn(o);
    if (o == m_deviceOrientation || m_screenLocked) {
        return;
    }
    const auto screenWidth = static_cast<float>(m_env.screen.width);
    const auto screenHeight = static_cast<float>(m_env.screen.height);
    // The picture will lie on its side, so its width is measured against the screen's height. On a
    // 320 by 480 screen a 320 by 240 picture gets min(1.5, 1.33) = 1.33 and covers about 427 by
    // 320.
    const float scale = std::min(screenHeight / static_cast<float>(m_full.pictureFrame.width),
                                 screenWidth / static_cast<float>(m_full.pictureFrame.height));
    // One turn at a time: a new one is ignored until finishTurn clears the flag, and a later
    // sample can ask again.
    if (m_isMoving) {
        return;
    }
    m_isMoving = true;
    const bool landscape = o == kLandscapeLeft || o == kLandscapeRight;
    if (landscape && m_deviceOrientation == kPortrait) {
        kit::Rect r = m_full.pictureFrame;
        // The frame is moved into the window's coordinates once. A picture already on the window
        // has that offset, and adding it again would shift it.
        if (!m_full.pictureOnWindow) {
            r.x += m_env.playerInWindow.x;
            r.y += m_env.playerInWindow.y;
        }
        m_full.pictureOnWindow = true;
        m_full.pictureFrame = r;
        // Moves the picture's centre to the middle of the screen's height: at y 64 with height 240
        // on a 480-point screen, 240 - 64 - 120 = 56 down.
        const float ty = screenHeight / 2 - static_cast<float>(r.y) - static_cast<float>(r.height) / 2;
        m_full.animatingTo = PictureTransform{0, ty, o == kLandscapeLeft ? kHalfPi : -kHalfPi, scale};
        m_turn = Turn::ToFullScreen;
        m_env.loop.startTimer(kTurn, [this] { finishTurn(true); }, {this, std::string(kTurnTimer)});
        if (auto screen = m_screen.lock()) {
            screen->hideKeyBoard();
        }
        m_deviceOrientation = o;
    } else if (landscape) {
        // From one landscape side to the other the picture first goes back upright. turnBack sets
        // the orientation to portrait, so the next sample after the turn leads into full screen on
        // the new side.
        turnBack(false);
    } else if (o == kPortrait) {
        turnBack(true);
    } else {
        m_isMoving = false;
        m_deviceOrientation = o;
    }
}

// The backdrop goes at the start of the way back, while on the way in it comes at the end.
// pictureFrame waits for finishTurn, because the animation still starts from the place on the
// window.
void VideoModeController::turnBack(bool portraitBar) {
    m_full.backdrop = false;
    m_env.video.statusBar().setHidden(false);
    if (portraitBar) {
        m_env.video.statusBar().setOrientation(kPortrait);
    }
    m_full.animatingTo = PictureTransform{};
    m_turn = portraitBar ? Turn::BackPortrait : Turn::Back;
    m_env.loop.startTimer(kTurn, [this] { finishTurn(true); }, {this, std::string(kTurnTimer)});
    m_deviceOrientation = kPortrait;
}

void VideoModeController::finishTurn(bool finished) {
    const auto told = changes().notifyOnReturn();
    if (m_full.animatingTo) {
        // The animation's end becomes the standing transform before the target is cleared, or the
        // picture would jump back to where it started.
        m_full.transform = *m_full.animatingTo;
        m_full.animatingTo.reset();
    }
    // The turn is taken out as it is read, so a second call finds nothing to finish.
    const Turn turn = std::exchange(m_turn, Turn::None);
    if (turn == Turn::ToFullScreen) {
        // An interrupted turn leaves the picture where it stopped, without the backdrop.
        if (finished) {
            m_env.video.statusBar().setHidden(true);
            m_full.backdrop = true;
        }
    } else if (turn == Turn::Back || turn == Turn::BackPortrait) {
        m_full.pictureOnWindow = false;
        m_full.pictureFrame = m_origFrame;
        if (turn == Turn::BackPortrait) {
            m_env.video.statusBar().setOrientation(kPortrait);
        }
    }
    m_isMoving = false;
}

// Brings the status bar back for a while in full screen. A tap during a turn is ignored, since the
// turn sets the bar itself; another tap starts the time over.
void VideoModeController::singleTapRecognized() {
    const auto told = changes().notifyOnReturn();
    if (m_isMoving) {
        return;
    }
    auto& bar = m_env.video.statusBar();
    bar.setOrientation(m_deviceOrientation);
    bar.setStyle(1);
    bar.setHidden(false);
    m_env.loop.cancelTimers(this, kStatusBarTimer);
    m_env.loop.startTimer(kStatusBarShown, [this] { timerHideStatusBar(); },
                          {this, std::string(kStatusBarTimer)});
}

void VideoModeController::timerHideStatusBar() {
    const auto told = changes().notifyOnReturn();
    // The picture may have turned back since the tap, and an upright panel keeps its status bar.
    if (!m_isMoving && m_deviceOrientation != kPortrait) {
        m_env.video.statusBar().setHidden(true);
    }
}

// Ends full screen at once, without animation. The turn's timer is cancelled so that finishTurn
// does not hide the status bar afterwards.
void VideoModeController::leaveFullScreen() {
    m_env.loop.cancelTimers(this, kTurnTimer);
    m_turn = Turn::None;
    m_full.backdrop = false;
    m_lock.onWindow = false;
    auto& bar = m_env.video.statusBar();
    bar.setHidden(false);
    bar.setOrientation(kPortrait);
    m_full.transform = {};
    m_full.animatingTo.reset();
    m_full.pictureOnWindow = false;
    m_full.pictureFrame = m_origFrame;
    // The cancelled timer would have cleared this flag; left set, it would make
    // OnOrientationChanged refuse later turns.
    m_isMoving = false;
}

// --- Gift board

void VideoModeController::initGiftBoardView() {
    // Adds the two fixed cells, 84 points wide each, so the gifts begin at 168. It appends without
    // clearing, so a second call would give a second pair.
    m_board.leftArrowHidden = true;
    m_board.rightArrowHidden = true;
    m_board.contentWidth = m_board.scroll.width;
    GiftBoardCell flower({0, 0, 84, 51}, 7, m_env.sizer);
    flower.index = kFreeFlowerCell;
    flower.setGiftInfo("gift_free_flower");
    GiftBoardCell charm({84, 0, 84, 51}, 7, m_env.sizer);
    charm.index = kCharmCell;
    charm.setGiftInfo("gift_charge_charm");
    m_cells.push_back(std::move(flower));
    m_cells.push_back(std::move(charm));
}

// The pointer leads into m_cells and holds until cells are added or removed. It is null when no
// cell has that index.
GiftBoardCell* VideoModeController::cellWithIndex(std::int32_t index) {
    auto found =
        std::find_if(m_cells.begin(), m_cells.end(), [index](const auto& c) { return c.index == index; });
    return found != m_cells.end() ? &*found : nullptr;
}

void VideoModeController::onUpdateGiftList(std::int32_t result, const std::vector<room::GiftInfo>& gifts) {
    const auto told = changes().notifyOnReturn();
    if (result != 0) {
        return;
    }
    // Drops the gifts of the former list; the fixed cells have negative indexes and stay.
    std::erase_if(m_cells, [](const GiftBoardCell& c) { return c.index > 0; });
    for (std::size_t i = 0; i < gifts.size(); ++i) {
        // Gifts stand 56 points apart after the fixed cells: the third one (i = 2) gets x = 280
        // and index 3. They stay hidden until onBroadcastGift brings their first gift.
        GiftBoardCell cell({168 + 56.0 * static_cast<double>(i), 0, 56, 51}, m_env.sizer);
        cell.index = static_cast<std::int32_t>(i + 1);
        cell.giftId = static_cast<std::int32_t>(gifts[i].dwGiftId);
        cell.hidden = true;
        cell.setGiftInfo(gifts[i].bigIcon);
        m_cells.push_back(std::move(cell));
    }
    m_board.rightArrowHidden = true;
}

// Moves a cell forward past those with no more gifts than it has, so an equal count puts the
// latest in front. With 5, 3 and 1, a third cell that rises to 4 passes the 3 and stops behind the
// 5. Frames and indexes change hands while the cells keep their slots in m_cells, so the caller's
// loop over them is not disturbed.
void VideoModeController::changeGiftBoardCellPosition(GiftBoardCell& cell) {
    if (cell.index == 1) {
        cell.changeGiftNum();
    }
    while (cell.index > 1) {
        GiftBoardCell* ahead = cellWithIndex(cell.index - 1);
        if (ahead == nullptr || ahead->giftNum > cell.giftNum) {
            break;
        }
        std::swap(ahead->frame, cell.frame);
        ahead->index = cell.index;
        cell.index -= 1;
    }
    cell.changeGiftNum();
}

void VideoModeController::onBroadcastGift(std::uint32_t giftId, std::uint32_t count, std::uint32_t charm) {
    const auto told = changes().notifyOnReturn();
    for (auto& cell : m_cells) {
        // The index test keeps the fixed cells out, whatever their giftId is. Gifts are added up,
        // whereas the charm below is a total and replaces the old number.
        if (cell.giftId == static_cast<std::int32_t>(giftId) && cell.index > 0) {
            cell.hidden = false;
            cell.addGiftNum(static_cast<std::int32_t>(count));
            changeGiftBoardCellPosition(cell);
        }
        if (cell.index == kCharmCell) {
            cell.setGiftNum(static_cast<std::int32_t>(charm));
            cell.changeGiftNum();
        }
    }
    pageBoard();
}

// Sizes the board by its visible cells, fixed and gift ones together: up to 4 take one page, 5 to
// 9 two, more take three.
void VideoModeController::pageBoard() {
    const auto visible =
        std::count_if(m_cells.begin(), m_cells.end(), [](const auto& c) { return !c.hidden; });
    if (visible <= 4) {
        m_board.contentWidth = m_board.scroll.width;
        m_board.leftArrowHidden = true;
        m_board.rightArrowHidden = true;
    } else if (visible <= 9) {
        m_board.rightArrowHidden = false;
        // The first time a second page is needed the board moves there by itself. showTwo
        // remembers this, so later gifts do not pull the user away from the page being read.
        if (!m_board.showTwo) {
            m_board.showTwo = true;
            m_board.offsetX = kBoardPage;
            scrollViewDidScroll();
            m_board.rightArrowHidden = true;
        }
        m_board.rightArrowHidden = m_board.page != 0;
        m_board.contentWidth = 2 * m_board.scroll.width;
    } else {
        m_board.contentWidth = 3 * m_board.scroll.width;
        if (m_board.page > 1) {
            m_board.rightArrowHidden = true;
        }
    }
}

void VideoModeController::onBroadcastFreeGift(std::uint32_t /*first*/, std::uint32_t popularity) {
    const auto told = changes().notifyOnReturn();
    // Popularity arrives as a total, so it is set and not added.
    if (auto* cell = cellWithIndex(kFreeFlowerCell)) {
        cell->setGiftNum(static_cast<std::int32_t>(popularity));
        cell->changeGiftNum();
    }
}

void VideoModeController::onQueryAnchorPopularity(std::int32_t /*result*/, std::uint32_t /*anchorUin*/,
                                                  std::uint32_t popularity) {
    const auto told = changes().notifyOnReturn();
    onBroadcastFreeGift(0, popularity);
}

void VideoModeController::onQueryAnchorCharm(std::int32_t /*result*/, std::uint32_t /*anchorUin*/,
                                             std::uint32_t charm) {
    const auto told = changes().notifyOnReturn();
    if (auto* cell = cellWithIndex(kCharmCell)) {
        cell->setGiftNum(static_cast<std::int32_t>(charm));
        cell->changeGiftNum();
    }
}

void VideoModeController::clearGiftBoard() {
    const auto told = changes().notifyOnReturn();
    for (auto& cell : m_cells) {
        cell.giftNum = 0;
        cell.changeGiftNum();
        // Gift cells disappear until they receive something again; the two fixed ones stay in view
        // at zero.
        if (cell.index != kCharmCell && cell.index != kFreeFlowerCell) {
            cell.hidden = true;
        }
    }
}

void VideoModeController::clickGiftCell(std::size_t cell) {
    const auto told = changes().notifyOnReturn();
    auto* room = m_env.video.videoRoom();
    auto actions = m_actions.lock();
    // The argument is a slot in m_cells, not a cell's index, which changes as cells overtake one
    // another.
    if (cell >= m_cells.size() || room == nullptr || !actions) {
        return;
    }
    // The gift is looked up by id in the room's present list, so a cell whose gift is no longer
    // offered does nothing.
    for (const auto& gift : room->giftArray()) {
        if (static_cast<std::int32_t>(gift.dwGiftId) == m_cells[cell].giftId) {
            actions->showConfirmView(gift);
            return;
        }
    }
}

void VideoModeController::clickFreeFlower() {
    const auto told = changes().notifyOnReturn();
    // Takes the same way as the bar's flower button, with the same checks for an anchor and a
    // count.
    if (auto actions = m_actions.lock()) {
        actions->sendFreeFlower();
    }
}

void VideoModeController::clickChargeCharm() {
    const auto told = changes().notifyOnReturn();
    if (auto actions = m_actions.lock()) {
        actions->showGiftListBoard();
    }
}

void VideoModeController::clickLeft() {
    const auto told = changes().notifyOnReturn();
    // The offset is not limited here; scrollViewDidScroll hides the arrow at the end that was
    // reached.
    m_board.offsetX -= kBoardPage;
    scrollViewDidScroll();
}

void VideoModeController::clickRight() {
    const auto told = changes().notifyOnReturn();
    m_board.offsetX += kBoardPage;
    scrollViewDidScroll();
}

void VideoModeController::scrollViewDidScroll() {
    const auto told = changes().notifyOnReturn();
    const double width = m_board.scroll.width;
    // Rounds to the nearest page, changing at the half. With a width of 320, offset 100 gives
    // floor(-0.19) + 1 = 0 and offset 160 gives floor(0) + 1 = 1.
    m_board.page = static_cast<std::int32_t>(std::floor((m_board.offsetX - width / 2) / width)) + 1;
    m_board.leftArrowHidden = static_cast<float>(m_board.offsetX) < 0.1F;
    // The right arrow goes once the view's right edge is within a point of the content's end. With
    // a width of 320 and content of 640, offset 320 gives 640 against 639, so it is hidden.
    m_board.rightArrowHidden =
        static_cast<float>(m_board.offsetX + width) > static_cast<float>(m_board.contentWidth - 1);
}

}  // namespace roomui
