/*
 * Runs the mic-order room's bar as a small state machine driven by the mic-order panel's calls and
 * two one-second countdowns. Place reports set the seconds and start either the waiting or the
 * speaking timer; the ticks then move the status on, and setStatus brings the voice button into
 * line. Opening one timer closes the other, so at most one runs. Hearts are counted separately and
 * refilled whenever the holder of the mic changes.
 */
#include "roomui/actionbar/MicOrderActionController.h"

#include <string>

namespace roomui {

namespace {

// The comparisons are strictly greater, so type 5 itself gets no exemption and type 6 does.
constexpr std::uint32_t kAdministratorType = 5;

}  // namespace

std::shared_ptr<MicOrderActionController> MicOrderActionController::create(Environment environment) {
    return std::make_shared<MicOrderActionController>(environment);
}

MicOrderActionController::~MicOrderActionController() {
    closeTimer();
}

void MicOrderActionController::viewDidLoad() {
    // These are reset before the base call because that call reaches initViews, whose setStatus
    // asks checkVoicable, which reads m_isSelfOnMic.
    m_heart = kHearts;
    m_isSelfOnMic = false;
    m_isInCharge = false;
    VoiceActionBar::viewDidLoad();
    // This has to follow the base call: initViews rebuilds the heart button with its default
    // enabled state. The button stays off until a current holder is reported.
    m_heartButton.enabled = false;
    changed();
}

void MicOrderActionController::initViews() {
    VoiceActionBar::initViews();
    m_heartButton = {"room_heart"};
    setStatus(0);
}

void MicOrderActionController::viewWillAppear(bool animated) {
    VoiceActionBar::viewWillAppear(animated);
    auto* room = m_env.services.room();
    auto* speakRoom = m_env.speak.speakRoom();
    if (room == nullptr || speakRoom == nullptr || !room->stateInfo().voice_speaker_locked) {
        return;
    }
    // Runs only while the speaker is locked. Audio state 0 leads to status 4 with the voice button
    // on; another state leads to status 1.
    setStatus(speakRoom->checkAudioState() != 0 ? 1 : 4);
}

void MicOrderActionController::track(const char* event) {
    if (auto* dva = m_env.services.dva()) {
        dva->trackCustomKeyValueEvent(event, std::nullopt);
    }
}

void MicOrderActionController::onClick(Button button) {
    switch (button) {
        case Button::Say:
            track("公屏发送文字");
            break;
        case Button::Voice:
            track("麦序模式点击语音");
            break;
        case Button::Heart:
            track("麦序模式点击红心");
            sendHeart();
            // A heart is finished here and skips the base handler. Say and voice go on to it, so a
            // voice click is tracked even when talking is then refused.
            return;
    }
    VoiceActionBar::onClick(button);
}

bool MicOrderActionController::checkVoicable() {
    auto* room = m_env.speak.speakRoom();
    if (room == nullptr) {
        return false;
    }
    if (room->mineUserType() > kAdministratorType) {
        return true;
    }
    return m_isSelfOnMic;
}

// The order of the tests decides who is exempt. A personal ban stops everyone, types above 5 pass
// the remaining tests, administrator control comes before the ban for all, and the tourist ban
// touches type 0 alone. For example, with the ban for all set, type 6 may talk and type 3 may not;
// with just the tourist ban set, type 3 may talk.
bool MicOrderActionController::checkVoiceForbidden() {
    auto* room = m_env.services.room();
    auto* speakRoom = m_env.speak.speakRoom();
    if (room == nullptr || speakRoom == nullptr) {
        return true;
    }
    const auto& state = room->stateInfo();
    const std::uint32_t type = speakRoom->mineUserType();
    std::optional<std::string> message;
    if (state.user_voice_ban) {
        message = kBannedPersonally;
    } else if (type > kAdministratorType) {
        return false;
    } else if (m_isInCharge) {
        message = "房间管理员控麦，暂时不能说话";
    } else if (state.vocie_ban) {
        message = kBannedForAll;
    } else if (type != 0) {
        return false;
    } else if (state.tourist_voice_ban) {
        message = kBannedForTourists;
    } else {
        return false;
    }
    showForbidden(*message);
    return true;
}

void MicOrderActionController::setStatus(std::int32_t status) {
    // Repeating the current status does nothing, not even a button refresh, so callers that need
    // the button changed regardless set it themselves.
    if (status == m_status) {
        return;
    }
    switch (status) {
        case 0:
        case 1:
            // Moving from 0 to 1 leaves the voice button as it is; coming from another status,
            // including the initial -1, it is worked out again.
            if (m_status != 0) {
                m_voice.enabled = checkVoicable();
            }
            break;
        case 2:
        case 3:
            m_voice.enabled = checkVoicable();
            break;
        case 4:
            // The toast depends on m_isSelfOnMic, so onTimeChanged sets that flag before asking
            // for status 4.
            if (m_isSelfOnMic) {
                m_env.dialogs.showToast("轮到您说话了", 1);
            }
            m_voice.enabled = true;
            break;
        default:
            break;
    }
    m_status = status;
    changed();
}

void MicOrderActionController::sendHeart() {
    auto alert = [this](const char* message) {
        m_env.dialogs.showDialog(message, "送心失败", std::string(kGotIt));
    };
    auto* room = m_env.speak.speakRoom();
    // The checks run before the count is touched, so a refused heart costs nothing. An empty mic
    // is reported ahead of an empty supply.
    if (m_currentUin == 0) {
        alert("当前麦序无人");
        return;
    }
    if (m_heart == 0) {
        alert("暂时没有红心了");
        return;
    }
    if (room == nullptr) {
        return;
    }
    if (room->isSelf(m_currentUin)) {
        alert("不能给自己送红心");
        return;
    }
    // The heart is spent on sending, without waiting for the reply: three go 3, 2, 1, 0, and the
    // button is disabled at 0.
    --m_heart;
    room->offerHeartbeat(m_currentUin, 1);
    if (m_heart == 0) {
        m_heartButton.enabled = false;
    }
    changed();
}

void MicOrderActionController::onHeartbeat(const core::TransferData& result) {
    if (!result.hasValueForKey("rescode") || result.intValueForKey("rescode") != 0) {
        return;
    }
    // The button turns grey on a successful reply once the supply is used up; earlier successes
    // change nothing on screen.
    if (m_heart == 0) {
        m_heartButton.grey = true;
        changed();
    }
}

void MicOrderActionController::onCurrentMicChanged(std::uint32_t uin) {
    m_currentUin = uin;
    m_heart = kHearts;
    m_heartButton.enabled = true;
    // A new holder gets a heart in colour again.
    m_heartButton.grey = false;
    changed();
}

void MicOrderActionController::onMemberInfoChanged(const core::TransferData& /*info*/) {
    m_voice.enabled = checkVoicable();
    changed();
}

void MicOrderActionController::hidePanelTimerLabel() {
    if (auto panel = voiceController()) {
        panel->hideTimerLabel();
    }
}

void MicOrderActionController::onTimeChanged(std::int32_t position, std::int32_t turnTime,
                                             std::int32_t leftTime) {
    if (position == 0) {
        // Holding the mic counts as the user's turn just when no wait remains; position 0 with a
        // wait left changes nothing.
        if (turnTime == 0) {
            m_leftSeconds = leftTime;
            m_isSelfOnMic = true;
            openTimerForVoice();
            setStatus(4);
        }
        return;
    }
    if (position < 0) {
        return;
    }
    m_isSelfOnMic = false;
    m_waitingSeconds = turnTime;
    // A user who may still talk when off the mic, by type above 5, keeps the panel and loses its
    // countdown label; others have panel and microphone closed.
    if (checkVoicable()) {
        hidePanelTimerLabel();
    } else {
        closeVoiceController();
        setStatus(2);
    }
    // The countdown to the turn runs just for the next in line.
    if (position == 1) {
        openTimerForWaiting();
    } else if (m_status != 2) {
        closeTimer();
    }
}

void MicOrderActionController::onTickVoice() {
    // A turn of 3 seconds reports 2, 1 and 0 to the delegate and ends on the 0.
    --m_leftSeconds;
    if (auto delegate = m_timerDelegate.lock()) {
        delegate->onTick(m_leftSeconds);
    }
    // A turn reported with no seconds left ends at the first tick instead of counting below zero.
    if (m_leftSeconds > 0) {
        m_isSelfOnMic = true;
        return;
    }
    closeTimer();
    if (checkVoicable()) {
        hidePanelTimerLabel();
    } else {
        closeVoiceController();
    }
    m_isSelfOnMic = false;
}

void MicOrderActionController::onTickTiming() {
    const std::int32_t old = m_waitingSeconds;
    m_waitingSeconds = old - 1;
    // The test uses the value before the decrement: 62 gives status 2, 61 down to 2 give status 3,
    // and 1 stops the timer and gives status 4.
    if (old >= 2 && old <= 61) {
        setStatus(3);
    } else if (old == 1) {
        closeTimer();
        setStatus(4);
    } else {
        setStatus(2);
    }
}

void MicOrderActionController::onVoiceEnd(bool othersRemain) {
    m_isSelfOnMic = false;
    closeTimer();
    if (checkVoicable()) {
        hidePanelTimerLabel();
        return;
    }
    // Switched off directly because setStatus returns early if the status is already the one asked
    // for.
    m_voice.enabled = false;
    changed();
    closeVoiceController();
    setStatus(othersRemain ? 0 : 1);
}

void MicOrderActionController::onMicOrderChanged(bool changed) {
    setStatus(changed ? 1 : 0);
}

void MicOrderActionController::onMicInCharge(bool free) {
    if (!free) {
        m_isInCharge = true;
        m_env.dialogs.showToast("管理员已控麦", 1);
        // Status and remaining seconds are kept while the timer is stopped, so the release below
        // resumes the countdown where it stood.
        if (m_status == 3 || m_status == 4) {
            closeTimer();
            closeVoiceController();
        }
        return;
    }
    if (m_isInCharge) {
        m_isInCharge = false;
        m_env.dialogs.showToast("管理员已放麦", 1);
    }
    if (m_status == 4) {
        openTimerForVoice();
    } else if (m_status == 3) {
        openTimerForWaiting();
    }
}

void MicOrderActionController::openTimerForVoice() {
    closeTimer();
    m_voiceTimer = std::make_unique<platform::RepeatingTimer>(m_env.loop, kSecond, [this] { onTickVoice(); });
    m_voiceTimer->start();
}

void MicOrderActionController::openTimerForWaiting() {
    closeTimer();
    m_waitingTimer =
        std::make_unique<platform::RepeatingTimer>(m_env.loop, kSecond, [this] { onTickTiming(); });
    m_waitingTimer->start();
}

void MicOrderActionController::closeTimer() {
    m_voiceTimer.reset();
    m_waitingTimer.reset();
}

}  // namespace roomui
