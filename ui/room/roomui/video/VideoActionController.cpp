/*
 * Holds the action bar's state and changes it on clicks, room answers and ring laps; the view
 * reads it through state() and hears of changes through changes(). The free-flower path starts at
 * viewWillAppear, which asks the room for the earned time. onQueryFreeGift turns that time into a
 * count and a ring position, onComplete adds a flower per finished lap, sendFreeFlower offers the
 * whole count, and onPresentFreeGift empties it once the room accepts. The shrinking pictures and
 * the picker live beside this path and do not touch the count.
 */
#include "roomui/video/VideoActionController.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace roomui {

// The constructor is private, so std::make_shared cannot reach it. Ownership by shared_ptr is
// needed because viewWillAppear and onClick take a weak reference to the bar from itself.
std::shared_ptr<VideoActionController> VideoActionController::create(Environment environment) {
    return std::shared_ptr<VideoActionController>(new VideoActionController(std::move(environment)));
}

// m_env is declared before m_ring, so the ring takes its loop from an environment already moved
// into place. The ring's callbacks hold a plain pointer to the bar, which works because the ring
// is a member and ends with it.
VideoActionController::VideoActionController(Environment environment)
    : m_env(std::move(environment)),
      m_ring(
          m_env.loop, static_cast<float>(kFlowerSeconds), [this] { onComplete(); },
          [this] { m_changes.notify(); }) {}

// The timers of animate() capture this, so they must be gone before the state they write to is.
VideoActionController::~VideoActionController() {
    m_env.loop.cancelTimers(this);
}

void VideoActionController::viewDidLoad() {
    const auto told = m_changes.notifyOnReturn();
    if (auto* room = m_env.video.videoRoom()) {
        room->setChatColor(kVideoRoomChatColor);
    }
    m_hasAnchor = false;
    m_anchorUin = 0;
    // The tolerance is so small that a height of 568 alone passes: 480 or 700 both give the lower
    // start at -149.
    const bool tall =
        std::fabs(m_env.screenHeight - kTallScreenHeight) < std::numeric_limits<double>::epsilon();
    // Centred on x = 160 (116 + 44). The negative y puts the picture above the bar's own top edge.
    const kit::Rect start{116, tall ? -237.0 : -149.0, 88, 88};
    for (auto* picture : {&m_state.flower, &m_state.gift}) {
        picture->hidden = true;
        picture->frame = start;
    }
}

// The delegate is set before the query so that the answer finds this bar. The room gets a weak
// pointer and does not keep the bar alive.
void VideoActionController::viewWillAppear(bool /*animated*/) {
    const auto told = m_changes.notifyOnReturn();
    refreshView();
    if (auto* room = m_env.video.videoRoom()) {
        room->setFreeGiftDelegate(std::weak_ptr<room::PresentGiftDelegate>(shared_from_this()));
        room->queryFreeGift();
    }
}

void VideoActionController::viewWillDisappear() {
    const auto told = m_changes.notifyOnReturn();
    if (auto* room = m_env.video.videoRoom()) {
        room->setFreeGiftDelegate({});
    }
}

// The delegate goes first: an answer arriving after the ring stopped would start it again through
// onQueryFreeGift.
void VideoActionController::onClosedView() {
    viewWillDisappear();
    m_sheet.reset();
    m_ring.stop();
}

bool VideoActionController::isGameMode() {
    auto* room = m_env.services.room();
    return room != nullptr && room->mode() == 4;
}

// Sets the idle pictures. In other than game rooms, flowerImageFor replaces the button's picture
// when the room's answer starts the ring.
void VideoActionController::refreshView() {
    m_state.flowerImage = isGameMode() ? "room_gift_admire" : "room_gift_flower";
    m_state.flower.image = isGameMode() ? "video_admire_160" : "video_flower_160";
}

void VideoActionController::setBadge() {
    m_state.badgeText = std::to_string(m_currentNum);
}

void VideoActionController::flowerImageFor(bool ringRunning) {
    // Likes keep their one picture whatever the count.
    if (!isGameMode()) {
        m_state.flowerImage = ringRunning ? "room_gift_flower_t" : "room_gift_flower";
    }
}

void VideoActionController::track(const std::string& event) {
    if (auto* dva = m_env.services.dva()) {
        dva->trackCustomKeyValueEvent(event, std::nullopt);
    }
}

void VideoActionController::onClick(Button button) {
    const auto told = m_changes.notifyOnReturn();
    switch (button) {
        case Button::Flower:
            track("视频房间赠送鲜花");
            sendFreeFlower();
            break;
        case Button::Say:
            track("公屏发送文字");
            if (auto screen = m_screen.lock()) {
                screen->showKeyBoard();
            }
            break;
        case Button::Gift: {
            track("视频房间点击礼物");
            if (!m_hasAnchor) {
                m_env.dialogs.showDialog("该房间无艺人，不能赠送哦！", "RVX", "确定");
                break;
            }
            auto* room = m_env.video.videoRoom();
            const auto gifts = room != nullptr ? room->giftArray() : std::vector<room::GiftInfo>{};
            // The bar owns the sheet and the sheet holds this callback, so a shared pointer here
            // would make a cycle and keep both alive.
            std::weak_ptr<VideoActionController> weak = weak_from_this();
            m_sheet = std::make_shared<GiftPickerSheet>(m_env.loop, gifts, m_balance, m_env.sizer,
                                                        [weak](std::int32_t index) {
                                                            if (auto bar = weak.lock()) {
                                                                bar->didTapOnItemAtIndex(index);
                                                            }
                                                        });
            break;
        }
    }
}

// Reads the gift list again instead of keeping the one the picker was opened with, hence the range
// check: the list may have become shorter since. The event is counted for an index outside the
// list too.
void VideoActionController::didTapOnItemAtIndex(std::int32_t index) {
    const auto told = m_changes.notifyOnReturn();
    auto* room = m_env.video.videoRoom();
    const auto gifts = room != nullptr ? room->giftArray() : std::vector<room::GiftInfo>{};
    if (index >= 0 && static_cast<std::size_t>(index) < gifts.size()) {
        showConfirmView(gifts[static_cast<std::size_t>(index)]);
    }
    track("视频房间赠送");
}

void VideoActionController::sendFreeFlower() {
    const auto told = m_changes.notifyOnReturn();
    const bool game = isGameMode();
    const std::string title = game ? "送赞失败" : "送花失败";
    if (!m_hasAnchor) {
        m_env.dialogs.showDialog(game ? "当前没有艺人，无法送赞" : "当前没有艺人，无法赠送鲜花", title,
                                 "确定");
        return;
    }
    if (m_currentNum <= 0) {
        // The ring counts up, so the wait is the rest of its lap. At 12.3 seconds the ceiling is
        // 13 and the user is told 587.
        const auto left = static_cast<std::int32_t>(kFlowerSeconds - std::ceil(m_ring.curTime()));
        m_env.dialogs.showDialog(
            "您还有" + std::to_string(left) + "秒可以获得第一" + (game ? "赞" : "朵免费鲜花"), title, "确定");
        return;
    }
    // Offers the whole count, which is positive here, so the cast keeps its value. m_currentNum
    // stays as it is until onPresentFreeGift reports success.
    if (auto* room = m_env.video.videoRoom()) {
        room->presentFreeGift(m_anchorUin, static_cast<std::uint32_t>(m_currentNum));
    }
}

// Splits the earned time into whole flowers and a started lap: 1500 seconds give 2 flowers and a
// ring that starts at 300. From 5400 seconds on the ring is not started. The badge shows the
// room's count uncapped, so 6000 seconds show 10.
void VideoActionController::onQueryFreeGift(std::uint32_t seconds) {
    const auto told = m_changes.notifyOnReturn();
    m_currentNum = static_cast<std::int32_t>(seconds / kFlowerSeconds);
    const bool counting = m_currentNum < kMaxFlowers;
    if (counting) {
        m_ring.start(static_cast<float>(seconds % kFlowerSeconds));
    }
    flowerImageFor(counting);
    setBadge();
}

// A lap of the ring is done. Going from 7 to 8 starts the next lap at 0; going from 8 to 9 starts
// none and brings back the idle picture.
void VideoActionController::onComplete() {
    const auto told = m_changes.notifyOnReturn();
    if (m_currentNum < kMaxFlowers) {
        ++m_currentNum;
        setBadge();
    }
    const bool counting = m_currentNum < kMaxFlowers;
    if (counting) {
        m_ring.start(0);
    }
    flowerImageFor(counting);
}

void VideoActionController::onPresentFreeGift(std::int32_t result, std::int32_t /*unused*/) {
    const auto told = m_changes.notifyOnReturn();
    // A refused gift leaves the flowers with the user.
    if (result != 0) {
        return;
    }
    // The ring stands still whenever the user holds 9 or more, also when the server counted more.
    if (m_currentNum >= kMaxFlowers) {
        // Below 9 the ring is still running and must keep its time: giving 3 flowers at second 400
        // leaves 200 seconds to the next one. The test has to come before the count is zeroed, or
        // a full bar would not start counting again.
        m_ring.start(0);
    }
    m_currentNum = 0;
    setBadge();
    startFlowerAnimating();
}

void VideoActionController::setAnchorStatus(bool hasAnchor, std::uint32_t uin) {
    const auto told = m_changes.notifyOnReturn();
    m_hasAnchor = hasAnchor;
    m_anchorUin = uin;
}

// Shrinks an 88-point square into a 1-point one at its centre: from {116, -149} the target is
// {160, -105}. If the picture is already shrinking, its full place is worked out from the target,
// so a restart begins at the same spot.
void VideoActionController::animate(ShrinkingPicture& picture, std::string_view timer) {
    picture.hidden = false;
    const kit::Rect from =
        picture.target ? kit::Rect{picture.target->x - 44, picture.target->y - 44, 88, 88} : picture.frame;
    picture.frame = from;
    picture.target = kit::Rect{from.x + 44, from.y + 44, 1, 1};
    // Without this, the timer of an earlier run would hide the restarted picture before its own
    // time is up.
    m_env.loop.cancelTimers(this, timer);
    m_env.loop.startTimer(kAnimation,
                          [this, &picture] {
                              picture.hidden = true;
                              if (picture.target) {
                                  picture.frame = {picture.target->x - 44, picture.target->y - 44, 88, 88};
                              }
                              picture.target.reset();
                              // No notifyOnReturn guard covers the timer's callback, so it tells
                              // the view itself.
                              m_changes.notify();
                          },
                          {this, std::string(timer)});
}

// The flower and the gift use different timer names, so restarting one does not cut the other
// short.
void VideoActionController::startFlowerAnimating() {
    const auto told = m_changes.notifyOnReturn();
    animate(m_state.flower, "anim");
}

void VideoActionController::startGiftAnimatingWithGiftInfo(const room::GiftInfo& gift) {
    const auto told = m_changes.notifyOnReturn();
    m_state.gift.picture = gift.bigImage;
    animate(m_state.gift, "animgift");
}

}  // namespace roomui
