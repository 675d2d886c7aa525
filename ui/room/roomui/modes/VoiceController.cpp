/*
 * Runs a hold-to-talk panel and two level displays with random heights. A press opens the
 * microphone and starts a timer that feeds its level to the cell grid; letting go, unlocking or
 * closing ends both, but a locked microphone stays open after release and after the panel is gone.
 * setStatus() turns each step into button images, frame and title, and relies on the numeric order
 * of the statuses. The displays derive their columns from the frame and redraw heights when the
 * energy changes.
 */
#include "roomui/modes/VoiceController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace roomui {

namespace {

// The level in percent; the engine's reading is clamped, so a reading out of range cannot turn the
// random span negative.
std::int32_t levelPercent(std::int32_t energy) {
    const std::int64_t clamped = std::clamp<std::int64_t>(energy, 0, kFullLevel);
    return static_cast<std::int32_t>(clamped * 100 / kFullLevel);
}

// Cells that fit along one side and the margin that centres them.
std::pair<std::int32_t, std::int32_t> fit(double frameLength, double cellLength) {
    std::int32_t divisor = static_cast<std::int32_t>(cellLength);
    if (divisor == 0) {
        divisor = 5;
    }
    // A cell's length includes a one-point gap that the last cell does not need, hence the extra
    // point: 189 points hold 38 cells of 5, since 190 / 5 = 38.
    const std::int32_t length = static_cast<std::int32_t>(frameLength) + 1;
    return {length / divisor, (length % divisor) / 2};
}

}  // namespace

VoiceStatusPanel::VoiceStatusPanel(platform::Loop& loop, platform::Random& random, kit::Rect frame,
                                   kit::Size imageSize)
    : m_loop(loop),
      m_random(random),
      m_frame(frame),
      m_imageSize(imageSize),
      m_cellSize{imageSize.width + 1, imageSize.height + 1} {
    genAttribute(true);
}

void VoiceStatusPanel::setFrame(kit::Rect frame) {
    if (frame == m_frame) {
        return;
    }
    m_frame = frame;
    genAttribute(false);
    changed();
}

// The radius is that of an arc m_cols wide and m_rows high, plus 2: 38 columns and 8 rows give
// 1444 / 64 + 4 + 2 = 28. Heights are stored in cells, so a new cell count calls for new ones; at
// creation they stay zero.
void VoiceStatusPanel::genAttribute(bool atCreation) {
    const auto oldCols = m_cols;
    const auto oldRows = m_rows;
    std::tie(m_cols, m_leftMargin) = fit(m_frame.width, m_cellSize.width);
    std::tie(m_rows, m_topMargin) = fit(m_frame.height, m_cellSize.height);
    // A frame lower than one cell has no rows to divide by.
    m_radius = m_rows > 0 ? m_cols * m_cols / (m_rows * 8) + m_rows / 2 + 2 : 2;
    if (!atCreation && (m_cols != oldCols || m_rows != oldRows)) {
        genMatrix();
    }
}

// A wide frame can have more columns than m_matrix holds. A negative count is raised to 0 first,
// as the cast would make it huge.
std::size_t VoiceStatusPanel::storedColumns() const {
    return std::min<std::size_t>(static_cast<std::size_t>(std::max(m_cols, 0)), kLevelColumnsMax);
}

void VoiceStatusPanel::genMatrix() {
    if (m_cols < 1) {
        return;
    }
    const std::int32_t level = levelPercent(m_energy);
    // The range spans at least 10, so the modulo below cannot divide by zero. Level 30 gives 20 to
    // 79 percent, which in 8 rows is 1 to 6 cells.
    const std::int32_t low = std::max(level - 10, 0);
    const std::int32_t high = level < 50 ? level + 50 : 100;
    const auto span = static_cast<std::uint32_t>(high - low);
    for (std::size_t i = 0; i < storedColumns(); ++i) {
        const auto percent = static_cast<std::int32_t>(m_random.next32() % span) + low;
        m_matrix[i] = percent * m_rows / 100;
    }
}

void VoiceStatusPanel::genMatrixInCircle() {
    const std::int32_t c = m_cols / 2;
    const std::int32_t v = levelPercent(m_energy) * m_rows / 100;
    const auto columns = static_cast<std::int32_t>(storedColumns());
    if (c >= columns) {
        return;
    }
    m_matrix[static_cast<std::size_t>(c)] = v;
    for (std::int32_t i = 0; c + i < columns; ++i) {
        // Follows the circle's edge down from the centre, rounded to whole cells: with radius 28,
        // v = 4 and i = 10, the root of 684 rounds to 26 and the column gets 4 + 26 - 28 = 2.
        const double inside = std::max(0, m_radius * m_radius - i * i);
        const auto value = v + static_cast<std::int32_t>(std::sqrt(inside) + 0.5) - m_radius;
        m_matrix[static_cast<std::size_t>(c + i)] = value;
        if (c >= i) {
            m_matrix[static_cast<std::size_t>(c - i)] = value;
        }
    }
    changed();
}

void VoiceStatusPanel::setEnergy(std::int32_t energy) {
    // Without this check the random heights would jump at each poll of a steady level.
    if (energy == m_energy) {
        return;
    }
    m_energy = energy;
    genMatrix();
    changed();
}

void VoiceStatusPanel::start(std::function<std::int32_t()> level) {
    // start() and simulate() share m_timer, so whichever came first keeps feeding the panel until
    // stop().
    if (m_timer) {
        return;
    }
    m_timer = std::make_unique<platform::RepeatingTimer>(
        m_loop, kRefreshEvery, [this, level = std::move(level)] { setEnergy(level()); });
    m_timer->start();
}

void VoiceStatusPanel::simulate() {
    if (m_timer) {
        return;
    }
    m_timer = std::make_unique<platform::RepeatingTimer>(m_loop, kRefreshEvery, [this] {
        setEnergy(static_cast<std::int32_t>(m_random.next32() % kFullLevel));
    });
    m_timer->start();
}

void VoiceStatusPanel::stop() {
    m_timer.reset();
    clearEnergy();
}

void VoiceStatusPanel::clearEnergy() {
    m_energy = 0;
    // Zeroed directly, because genMatrix() draws up to 49 percent even at energy 0.
    m_matrix.fill(0);
    changed();
}

void VoiceStatusPanel::changed() {
    m_changes.notify();
}

// The bar sizes and the height limit must be set before genAttribute(), which divides by bar plus
// padding and leaves the limit alone at creation.
VoiceStatusLabel::VoiceStatusLabel(platform::Loop& loop, platform::Random& random, kit::Rect frame, Made made)
    : m_loop(loop), m_random(random), m_frame(frame) {
    if (made == Made::InLayout) {
        m_padding = 2;
        m_pillarWidth = 6;
    }
    m_topMargin = 2;
    m_pillarHeightMax = frame.height - 2 * m_topMargin;
    genAttribute(true);
}

void VoiceStatusLabel::setFrame(kit::Rect frame) {
    if (frame == m_frame) {
        return;
    }
    m_frame = frame;
    genAttribute(false);
    changed();
}

void VoiceStatusLabel::genAttribute(bool atCreation) {
    const auto oldCols = m_cols;
    const auto oldMax = m_pillarHeightMax;
    const auto step = static_cast<std::int32_t>(m_pillarWidth + m_padding);
    // The last bar needs no padding after it, so one is added: 24 points with 4-point bars and
    // padding 1 give 25 / 5 = 5 bars.
    const auto width = static_cast<std::int32_t>(static_cast<std::int32_t>(m_frame.width) + m_padding);
    m_cols = step != 0 ? width / step : 0;
    m_leftMargin = step != 0 ? (width % step) / 2 : width / 2;
    if (atCreation) {
        return;
    }
    m_topMargin = 2;
    m_pillarHeightMax = m_frame.height - 4;
    if (m_cols != oldCols || m_pillarHeightMax != oldMax) {
        genMatrix();
    }
}

void VoiceStatusLabel::genMatrix() {
    if (m_cols < 1) {
        return;
    }
    const std::int32_t level = levelPercent(m_energy);
    const std::int32_t low = std::max(level - 10, 0);
    // Quiet levels reach higher than in the grid: level 20 draws from 10 to 79 percent, which of
    // 16 points is 1 to 12.
    const std::int32_t high = level < 40 ? level + 60 : 100;
    const auto span = static_cast<std::uint32_t>(high - low);
    const auto bars = std::min<std::size_t>(static_cast<std::size_t>(m_cols), kLevelColumnsMax);
    for (std::size_t i = 0; i < bars; ++i) {
        const auto percent = static_cast<std::int32_t>(m_random.next32() % span) + low;
        const auto height = static_cast<std::int32_t>(percent * m_pillarHeightMax / 100);
        // Keeps a bar visible where rounding gives 0, as for 5 percent of 16 points, or where a
        // frame under 4 points makes the limit negative.
        m_matrix[i] = height <= 0 ? 1 : height;
    }
}

void VoiceStatusLabel::setEnergy(std::int32_t energy) {
    if (energy == m_energy) {
        return;
    }
    m_energy = energy;
    genMatrix();
    changed();
}

void VoiceStatusLabel::simulate() {
    if (m_timer) {
        return;
    }
    m_timer = std::make_unique<platform::RepeatingTimer>(m_loop, kSimulateEvery, [this] {
        setEnergy(static_cast<std::int32_t>(m_random.next32() % kFullLevel));
    });
    m_timer->start();
}

void VoiceStatusLabel::stop() {
    m_timer.reset();
    clearEnergy();
}

void VoiceStatusLabel::clearEnergy() {
    m_energy = 0;
    m_matrix.fill(0);
    changed();
}

void VoiceStatusLabel::changed() {
    m_changes.notify();
}

VoiceController::VoiceController(Environment environment)
    : m_env(environment), m_voiceStatus(environment.loop, environment.random, kLevelFrame, kLevelCell) {}

VoiceController::~VoiceController() {
    m_life.end();
    // The prepare timer captures a bare `this`, so it must not outlive the panel.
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
    if (speakerLocked()) {
        setStatus(kLocked);
        // A panel dismissed while locked leaves the microphone open, so this one takes up the flag
        // and the level display without calling startSpeak().
        m_activated = true;
        m_voiceStatus.start([this] { return micLevel(); });
    } else {
        m_env.loop.startTimer(kPrepareAfter, [this] { prepareEngineSpeak(); },
                              {this, std::string(kPrepareTimer)});
    }
    changed();
}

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

void VoiceController::talkingImages() {
    m_button.highlightedImage.reset();
    m_button.normalImage = "voice_button_voicing";
}

// `old` tells whether the talking images are in place: they go in on leaving kReady or below, stay
// from talking to locked, and come out on the way back. A repeated status notifies nobody.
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
    // With the microphone already closed the status stays as it is, so a release after the panel
    // has closed cannot set it back to kReady.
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
    // A slide too short to count has still moved the button: locked and pulled down 3 points, it
    // sits at 66 and returns to 63.
    if (m_dragged) {
        m_button.frame = m_status == kLocked ? kLockedButtonFrame : kButtonFrame;
        m_dragged = false;
        changed();
    }
}

// Adds up the slide and switches at 5 points. Unlocked, two moves of -2 take the button from 78 to
// 74; a further -1 makes the total -5 and locks. Short slides in the direction that has no effect
// are not stored. The total restarts at a switch, so the same press can slide back.
void VoiceController::wasDragged(double delta) {
    const double total = m_dragTotal + delta;
    const bool locked = m_status == kLocked;
    if (std::abs(total) < kLockDistance) {
        if ((total < 0 && !locked) || (total > 0 && locked)) {
            m_button.frame.y += delta;
            m_dragTotal = total;
            m_dragged = true;
            changed();
        }
        return;
    }
    if (total < 0 && !locked) {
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
    // Returns at once while the microphone is open, which keeps the status at kLocked.
    start();
    if (auto* voice = m_env.speak.voice()) {
        voice->enableVAD(true);
    }
    // Kept in the room's state, so that a later panel finds the lock in viewWillAppear().
    setSpeakerLocked(true);
}

void VoiceController::unlock() {
    setStatus(kReady);
    if (auto* voice = m_env.speak.voice()) {
        voice->enableVAD(false);
    }
    // The status is already kReady, so this closes the microphone and clears the room's flag. It
    // returns early if the microphone is closed, which is why the flag is cleared again below.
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

// Locked, the panel goes at once and leaves microphone and speak mode on. Before it is ready, or
// once closing has begun, the call is ignored, so dismissing() is not posted twice.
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
    // A completion passed in takes precedence and leaves the stored block in place; otherwise the
    // stored one is moved out, so it cannot run again.
    auto block = completion ? std::move(completion) : std::exchange(m_completionBlock, {});
    m_env.host.dismissVoicePanel(*this);
    viewDidDisappear();
    if (block) {
        m_env.loop.post(std::move(block));
    }
    changed();
}

void VoiceController::onTick(std::int32_t seconds) {
    m_timerLabelText = std::to_string(seconds) + "s";
    changed();
}

void VoiceController::hideTimerLabel() {
    // Cleared too, or the next viewWillAppear() would show the label again.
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
