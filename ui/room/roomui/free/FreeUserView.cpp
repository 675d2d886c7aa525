/*
 * Keeps the state of one tile. Each voice notice records its time and lights the mark, and a
 * single timer checks whether a full second has passed since the last one. Going dark is a posted
 * step that a newer notice makes void.
 */
#include "roomui/free/FreeUserView.h"

#include <utility>

namespace roomui {

namespace {

// Names longer than this are cut to the width of as many wide characters.
constexpr std::size_t kNameCharactersShown = 7;
constexpr std::size_t kShortNameCharacters = 3;
constexpr std::string_view kSevenWide = "大大大大大大大";

}  // namespace

FreeUserView::FreeUserView(platform::Loop& loop, TextSizer sizer) : m_loop(loop), m_sizer(std::move(sizer)) {
    resetView();
}

FreeUserView::~FreeUserView() {
    // Posted steps and the timer hold a bare this, so both must be called off before the members
    // go.
    m_life.end();
    m_loop.cancelTimers(this);
}

void FreeUserView::resetView() {
    uin = 0;
    lastSpeak = 0;
    // The label keeps its text, hidden.
    m_state.nameHidden = true;
    m_state.micShown = false;
    m_state.head.reset();
    m_state.background = "free_user_bkg";
}

bool FreeUserView::startSpeak() {
    ++m_speech;
    m_lastNotice = m_loop.clock().preciseNow();
    const bool wasDark = !m_state.micShown;
    m_state.micShown = true;
    m_state.background = "free_user_bkg_cur";
    if (!m_stopArmed) {
        armStop(kMarkFor);
    }
    return wasDark;
}

void FreeUserView::armStop(std::chrono::nanoseconds in) {
    m_stopArmed = true;
    // Whole milliseconds, rounded up: a timer that fired early would only look again.
    const platform::Millis after{(in.count() + 999'999) / 1'000'000};
    m_loop.startTimer(after, [this] { onStopDue(); }, {this, std::string(kStopTimer)});
}

void FreeUserView::onStopDue() {
    m_stopArmed = false;
    // With notices at 0 and 600 ms, the timer fires at 1000, finds 600 left and is set again; at
    // 1600 nothing is left and the mark goes out.
    const auto left = m_lastNotice + kMarkFor - m_loop.clock().preciseNow();
    if (left.count() > 0) {
        armStop(left);
        return;
    }
    stopSpeak();
}

void FreeUserView::stopSpeak() {
    m_life.post(m_loop, [this, speech = m_speech] {
        // A notice since the post has raised m_speech, so the mark stays lit.
        if (speech != m_speech || !m_state.micShown) {
            return;
        }
        m_state.micShown = false;
        m_state.background = "free_user_bkg";
        m_changes.notify();
    });
}

void FreeUserView::setUserName(const std::string& text) {
    m_state.nameText = text;
    m_state.nameHidden = false;
    kit::Size size = m_sizer(text, kNameFontSize);
    const auto characters = characterCount(text);
    if (characters <= kShortNameCharacters) {
        m_state.plateFrame = kShortPlate;
    } else {
        if (characters > kNameCharactersShown) {
            size = m_sizer(kSevenWide, kNameFontSize);
        }
        // Centres the plate with 4 on each side of the text: a width of 50 gives x (92 - 50 - 8) /
        // 2 = 17 and width 58, and the label then starts at 21.
        m_state.plateFrame = {(kSize.width - size.width - 8) / 2, 84, size.width + 8, 15};
    }
    const auto& plate = m_state.plateFrame;
    m_state.labelFrame = {plate.x + (plate.width - size.width) / 2, 86, size.width, size.height};
}

}  // namespace roomui
