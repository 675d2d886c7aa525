/*
 * Runs the talk panel as a state machine: presses, slides, releases and outside taps change
 * m_status, and setStatus() turns each change into the button's image, frame and title. Whether
 * the microphone is open is kept apart, in m_activated, so opening and closing can be asked for
 * repeatedly without repeating the engine calls. The lock itself is stored in the room's state
 * info and so outlasts a panel. viewDidLoad() resets the button and comes before viewWillAppear(),
 * which either resumes a lock or starts the wait for readiness. Observers learn of changes through
 * changed().
 */
#include "roomui/talk/VoiceController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace roomui {

VoiceController::VoiceController(Environment environment)
    : m_env(environment), m_voiceStatus(environment.loop, environment.random, kLevelFrame, kLevelCell) {}

// The prepare timer and the posted closing step both capture a bare this, so both are called off
// before the members go.
VoiceController::~VoiceController() {
    m_life.end();
    m_env.loop.cancelTimers(this);
}

void VoiceController::viewDidLoad() {
    m_dragged = false;
    m_button = VoiceButtonState{};
    // Set directly: the images and texts of state 0 come from the layout.
    m_status = kNotReady;
    m_button.enabled = false;
    changed();
}

void VoiceController::viewWillAppear() {
    if (m_status < kReady) {
        m_title = "加载中...";
    }
    m_timerLabelVisible = m_hasTimerTip;
    if (m_hasTimerTip) {
        m_timerLabelText = std::to_string(m_leftSeconds) + "s";
    }
    if (auto delegate = m_delegate.lock()) {
        delegate->onViewAppear();
    }
    // Closing a locked panel leaves the microphone open and the room's flag set. The next panel
    // therefore takes up the locked state here, setting m_activated without another startSpeak().
    if (speakerLocked()) {
        setStatus(kLocked);
        m_activated = true;
        m_voiceStatus.start([this] { return micLevel(); });
    } else {
        // Until this timer fires the status stays kNotReady and the button is disabled. The timer
        // carries a name so that dismiss() can cancel it.
        m_env.loop.startTimer(kPrepareAfter, [this] { prepareEngineSpeak(); },
                              {this, std::string(kPrepareTimer)});
    }
    changed();
}

// The button becomes ready even without a voice service; the level then reads 0.
void VoiceController::prepareEngineSpeak() {
    if (auto* voice = m_env.speak.voice()) {
        voice->enableSpeakMode(true);
    }
    setStatus(kReady);
}

void VoiceController::viewDidDisappear() {
    if (auto delegate = m_delegate.lock()) {
        delegate->onViewDisappear();
    }
}

void VoiceController::restoreImages() {
    m_button.highlightedImage = "voice_button_voicing";
    m_button.normalImage = "voice_button_normal";
}

// With no highlighted image the view falls back to the normal one, so the button looks the same
// whether held or locked without a finger on it.
void VoiceController::talkingImages() {
    m_button.highlightedImage.reset();
    m_button.normalImage = "voice_button_voicing";
}

// The tests on the old status rely on the numeric order of Status: up to kReady the idle images
// are in place, from kTalking on they may have been swapped. Talking to locked (2 to 3) thus keeps
// the images and changes only frame and title.
void VoiceController::setStatus(std::int32_t status) {
    if (status == m_status) {
        return;
    }
    const std::int32_t old = m_status;
    m_status = status;
    switch (status) {
        case kNotReady:
        case kReady:
            m_button.enabled = status == kReady;
            if (old >= kTalking) {
                restoreImages();
            }
            m_button.frame = kButtonFrame;
            if (status == kReady) {
                m_title = "按住说话";
            }
            break;
        case kTalking:
        case kLocked:
            m_button.enabled = true;
            if (old <= kReady) {
                talkingImages();
            }
            // Replaces whatever offset the slide had left; locked stands 15 points higher, at y 63
            // instead of 78.
            m_button.frame = status == kLocked ? kLockedButtonFrame : kButtonFrame;
            m_title = status == kLocked ? "向下解锁" : "松开停止, 向上锁住";
            break;
        case kClosing:
            if (old >= kTalking) {
                restoreImages();
            }
            m_button.frame = kButtonFrame;
            m_title = "正在关闭麦克风...";
            break;
        case kClosed:
            m_title = "麦克风已关闭";
            break;
        default:
            return;
    }
    changed();
}

void VoiceController::onDown() {
    // Each press slides from where it starts: a short slide of an earlier press must not count
    // towards locking the microphone open.
    m_dragTotal = 0;
    start();
}

void VoiceController::start() {
    // When the microphone is already open, the call from lock() ends here, before the status could
    // fall back from locked to talking.
    if (m_activated) {
        return;
    }
    m_activated = true;
    setStatus(kTalking);
    m_voiceStatus.start([this] { return micLevel(); });
    if (auto* voice = m_env.speak.voice()) {
        voice->startSpeak();
    }
}

void VoiceController::stop() {
    // After unlock() has closed the microphone, the release that ends the same hold returns here
    // and changes nothing.
    if (!closeMicrophone()) {
        return;
    }
    setSpeakerLocked(false);
    setStatus(kReady);
}

bool VoiceController::closeMicrophone() {
    if (!m_activated) {
        return false;
    }
    m_activated = false;
    m_voiceStatus.stop();
    if (auto* voice = m_env.speak.voice()) {
        voice->stopSpeak();
    }
    return true;
}

void VoiceController::onUp() {
    if (m_status != kLocked) {
        stop();
    }
    // A slide too short to lock or unlock may leave the status unchanged, and then setStatus()
    // does not reset the frame. A locked button slid down 3 points stands at y 66 and goes back to
    // 63 here.
    if (m_dragged) {
        m_button.frame = m_status == kLocked ? kLockedButtonFrame : kButtonFrame;
        m_dragged = false;
        changed();
    }
}

// Adds up the moves of one hold. From talking, two moves of -2 give -4 and carry the button from y
// 78 to 74; a third gives -6, which reaches the 5 points and locks.
void VoiceController::wasDragged(double delta) {
    const double total = m_dragTotal + delta;
    const bool locked = m_status == kLocked;
    if (std::abs(total) < kLockDistance) {
        // A move that would bring the total to the wrong side is dropped, not stored: sliding down
        // 3 while talking leaves the total at 0, so locking still takes 5 points up.
        if ((total < 0 && !locked) || (total > 0 && locked)) {
            m_button.frame.y += delta;
            m_dragTotal = total;
            m_dragged = true;
            changed();
        }
        return;
    }
    if (total < 0 && !locked) {
        // Counting restarts from the new state, so the same hold can slide back 5 points to
        // unlock.
        m_dragTotal = 0;
        lock();
        m_dragged = false;
    } else if (total > 0 && locked) {
        m_dragTotal = 0;
        unlock();
        m_dragged = false;
    }
}

void VoiceController::lock() {
    vibrate(true);
    setStatus(kLocked);
    start();
    if (auto* voice = m_env.speak.voice()) {
        voice->enableVAD(true);
    }
    setSpeakerLocked(true);
}

void VoiceController::unlock() {
    setStatus(kReady);
    if (auto* voice = m_env.speak.voice()) {
        voice->enableVAD(false);
    }
    stop();
    vibrate(false);
    setSpeakerLocked(false);
}

void VoiceController::vibrate(bool /*locked*/) {
    // The desktop has no vibration; the lock shows through the button's frame and the title.
}

void VoiceController::touchOutside() {
    prepareForDismiss();
}

// A locked panel closes at once and keeps the microphone and speak mode on. Ready and talking pass
// through kClosing, and since that status is ignored here, a second tap does not post the closing
// step again.
void VoiceController::prepareForDismiss() {
    switch (m_status) {
        case kLocked:
            dismiss();
            return;
        case kReady:
        case kTalking:
            setStatus(kClosing);
            // On a later turn, so that the closing text shows first.
            m_life.post(m_env.loop, [this] { dismissing(); });
            return;
        default:
            return;
    }
}

// Calls closeMicrophone() and not stop(), which would put the status back to ready and show the
// hold text between the two closing texts.
void VoiceController::dismissing() {
    // Closed while the button is held: the microphone must not stay open behind a closed panel.
    closeMicrophone();
    if (auto* voice = m_env.speak.voice()) {
        voice->enableSpeakMode(false);
    }
    setStatus(kClosed);
    dismiss();
}

void VoiceController::dismiss(std::function<void()> completion) {
    if (m_dismissed) {
        return;
    }
    m_voiceStatus.stop();
    // A closed panel must not switch the speak mode on afterwards.
    m_env.loop.cancelTimers(this, kPrepareTimer);
    m_dismissed = true;
    // A completion passed in wins over the stored block, which then stays unused; otherwise the
    // stored one is moved out.
    auto block = completion ? std::move(completion) : std::exchange(m_completionBlock, {});
    // QtVoicePanelHost deletes the view later, and the view shares ownership of this controller,
    // so the lines below still run on a live object.
    m_env.host.dismissVoicePanel(*this);
    viewDidDisappear();
    if (block) {
        // Posted, so the presenter's code does not run inside the input handler that closed the
        // panel.
        m_env.loop.post(std::move(block));
    }
    changed();
}

void VoiceController::onTick(std::int32_t seconds) {
    m_timerLabelText = std::to_string(seconds) + "s";
    changed();
}

void VoiceController::hideTimerLabel() {
    // Cleared too, or the next viewWillAppear() would bring the label back.
    m_hasTimerTip = false;
    m_timerLabelVisible = false;
    changed();
}

std::int32_t VoiceController::micLevel() {
    auto* voice = m_env.speak.voice();
    return voice != nullptr ? voice->getMicLevel() : 0;
}

bool VoiceController::speakerLocked() {
    auto* room = m_env.services.room();
    return room != nullptr && room->stateInfo().voice_speaker_locked;
}

void VoiceController::setSpeakerLocked(bool locked) {
    if (auto* room = m_env.services.room()) {
        room->stateInfo().voice_speaker_locked = locked;
    }
}

void VoiceController::changed() {
    m_changes.notify();
}

}  // namespace roomui
