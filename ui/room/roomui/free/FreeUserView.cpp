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
    m_loop.cancelTimers(this);
    ++m_speech;
    const bool wasDark = !m_state.micShown;
    m_state.micShown = true;
    m_state.background = "free_user_bkg_cur";
    m_loop.startTimer(kMarkFor, [this] { stopSpeak(); }, {this, std::string(kStopTimer)});
    return wasDark;
}

void FreeUserView::stopSpeak() {
    m_life.post(m_loop, [this, speech = m_speech] {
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
        m_state.plateFrame = {(kSize.width - size.width - 8) / 2, 84, size.width + 8, 15};
    }
    const auto& plate = m_state.plateFrame;
    m_state.labelFrame = {plate.x + (plate.width - size.width) / 2, 86, size.width, size.height};
}

}  // namespace roomui
