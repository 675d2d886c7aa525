/*
 * Keeps the mode, the text and a cursor counted in UTF-8 bytes, and places the bar and face panel
 * through the display it is given. What the user types arrives by textChanged, while edits made
 * here go out through setText. Focus calls may come straight back as keyboardWillShow,
 * textDidBeginEditing or keyboardWillHide, so changeMode records the mode before it calls the
 * view. A finished line goes to the chat port.
 */
#include <algorithm>
#include <cmath>

#include "room/SystemFaces.h"
#include "roomui/chat/ChatInputController.h"
#include "roomui/chat/InsertText.h"

namespace roomui {

namespace {

constexpr const char* kFaceNormal = "chat_mode_face_normal";
constexpr const char* kFacePressed = "chat_mode_face_pressed";
constexpr const char* kKeyboardNormal = "chat_mode_keyboard_normal";
constexpr const char* kKeyboardPressed = "chat_mode_keyboard_pressed";

// The cursor moved back onto the start of the code point it points into.
std::size_t onCodePoint(std::string_view text, std::size_t cursor) {
    cursor = std::min(cursor, text.size());
    // Bytes of the form 10xxxxxx continue a character. In a three-byte character at 0, a cursor of
    // 2 steps back to 0; one at the end of the text stays.
    while (cursor > 0 && cursor < text.size() && (static_cast<std::uint8_t>(text[cursor]) & 0xc0) == 0x80) {
        --cursor;
    }
    return cursor;
}

}  // namespace

void ChatInputController::initViews() {
    const kit::Size size = m_view.viewSize();
    const double height = barHeight();
    m_view.setBarFrame({0, size.height - height, kBarWidth, height});
    m_view.setModeButton(kFaceNormal, kFacePressed);
    m_view.setFacePanelShown(false);
    m_sysfacesLoaded = false;
    m_view.setTextFocused(true);
}

void ChatInputController::changeMode(int mode) {
    if (mode == m_mode) {
        return;
    }
    // Set before the focus calls: textDidBeginEditing then finds the mode unchanged and stops, and
    // keyboardWillHide sees the face mode and leaves the bar on screen.
    m_mode = mode;
    if (mode == kKeyboardMode) {
        m_view.setTextFocused(true);
        m_view.setModeButton(kFaceNormal, kFacePressed);
        m_view.setFacePanelShown(false);
        return;
    }
    initSysfaces();
    m_view.setTextFocused(false);
    m_view.setModeButton(kKeyboardNormal, kKeyboardPressed);
    const kit::Size size = m_view.viewSize();
    kit::Rect panel = m_view.facePanelFrame();
    panel.x = 0;
    // In a view 480 high, a panel of 216 starts at 264 and a bar of 44 sits on it at 220.
    panel.y = size.height - panel.height;
    m_view.setFacePanelFrame(panel);
    m_view.setFacePanelShown(true);
    const double height = barHeight();
    const kit::Rect bar{0, panel.y - height, kBarWidth, height};
    if (!(m_view.barFrame() == bar)) {
        m_view.animate("anim", bar, std::nullopt, kAnimationSeconds);
    }
}

void ChatInputController::initSysfaces() {
    if (m_sysfacesLoaded) {
        return;
    }
    // Later calls keep these pages, so choose the face set before the first switch to faces; a
    // later choice reaches the pages after initViews clears the flag.
    m_sysfacesLoaded = true;
    const std::size_t count = m_sysfaceForVideo ? kVideoFaces : kClassicFaces;
    const std::size_t perPage = SysfaceExController::kFacesPerPage;
    m_pages.clear();
    std::vector<SysfaceExController*> shown;
    for (std::size_t from = 0; from < count; from += perPage) {
        auto page = std::make_unique<SysfaceExController>(*this, m_sysfaceForVideo);
        (void)page->setSysFaces(from, std::min(perPage, count - from));
        shown.push_back(page.get());
        m_pages.push_back(std::move(page));
    }
    m_view.showFacePages(shown);
}

void ChatInputController::hideKeyBoard() {
    if (m_mode == kFaceMode) {
        const kit::Size size = m_view.viewSize();
        const double height = barHeight();
        kit::Rect panel = m_view.facePanelFrame();
        // The bar goes just below the view's bottom edge and the panel under it. The end of the
        // kHide animation then hides the view.
        panel = {0, size.height + height, kBarWidth, panel.height};
        m_view.animate(kHide, {0, size.height, kBarWidth, height}, panel, kAnimationSeconds);
        return;
    }
    m_view.setTextFocused(false);
}

void ChatInputController::setText(std::string text, std::size_t cursor) {
    m_text = std::move(text);
    m_cursor = onCodePoint(m_text, cursor);
    m_view.showText(m_text, m_cursor);
}

void ChatInputController::input(std::string_view text) {
    const std::size_t at = onCodePoint(m_text, m_cursor);
    setText(m_text.substr(0, at) + std::string(text) + m_text.substr(at), at + text.size());
}

void ChatInputController::escape() {
    const std::size_t at = onCodePoint(m_text, m_cursor);
    if (m_text.empty() || at == 0) {
        return;
    }
    const std::string_view before = std::string_view(m_text).substr(0, at);
    const std::string after = m_text.substr(at);
    // The text before the cursor is parsed as the room would, so a face written as several
    // characters goes in one step.
    auto message = room::TesselMessage::messageWithText(before, m_sysfaceForVideo, 0);
    if (!message || message->elements().empty()) {
        return;
    }
    std::string kept;
    if (message->elements().back().face() != nullptr) {
        message->removeElementAt(message->elements().size() - 1);
        kept = message->description();
    } else {
        // Whole code points, so that no half of a character reaches the room.
        kept = std::string(withoutLastCodePoint(before));
    }
    // The description is written anew from the elements, so the cursor comes from its length and
    // not from the old position.
    const std::size_t cursor = kept.size();
    setText(kept + after, cursor);
}

bool ChatInputController::send() {
    if (m_text.empty()) {
        return false;
    }
    const std::string text = m_text;
    // Emptied before the room answers, so a refused line is gone from the field as well.
    setText({}, 0);
    const bool taken = m_chat.say(text) != 0;
    m_view.setViewHidden(true);
    return taken;
}

void ChatInputController::keyboardWillShow(double keyboardHeight) {
    m_view.setViewHidden(false);
    if (m_padClass) {
        return;
    }
    const kit::Rect bar = m_view.barFrame();
    const double y = std::trunc(m_view.viewSize().height - barHeight() - keyboardHeight);
    m_view.animate("show", {0, y, bar.width, bar.height}, std::nullopt, kAnimationSeconds);
}

void ChatInputController::keyboardWillHide() {
    // Focus left the text because the faces took over; the bar has to stay above them.
    if (m_mode == kFaceMode) {
        return;
    }
    m_view.animate(kHide, {0, m_view.viewSize().height, kBarWidth, barHeight()}, std::nullopt,
                   kAnimationSeconds);
}

void ChatInputController::animationDidStop(std::string_view name) {
    if (name == kHide) {
        m_view.setViewHidden(true);
    }
}

void ChatInputController::textChanged(std::string text, std::size_t cursor) {
    m_text = std::move(text);
    m_cursor = onCodePoint(m_text, cursor);
}

bool ChatInputController::shouldChangeText(std::string_view replacement) {
    if (replacement != "\n") {
        return true;
    }
    m_view.setTextFocused(false);
    (void)send();
    return false;
}

void ChatInputController::willChangeTextHeight(double height) {
    // Needs the field's old height, so call it before the resize. Growing from 34 to 52 gives d =
    // -18: the bar rises by 18 and gains 18, and its bottom edge stays put.
    const double d = m_view.textFieldHeight() - height;
    const kit::Rect bar = m_view.barFrame();
    m_view.setBarFrame({bar.x, bar.y + d, bar.width, bar.height - d});
}

void ChatInputController::touchesEnded(int tapCount, bool onClearArea) {
    if (tapCount == 1 && onClearArea) {
        hideKeyBoard();
    }
}

int ChatInputController::pageForOffset(double offsetX, double pageWidth) {
    if (pageWidth <= 0) {
        return 0;
    }
    // Up to 10 points past a page still count as that page: at width 320, offset 9 gives 0, while
    // 10 and 320 give 1.
    return static_cast<int>(std::trunc((offsetX + pageWidth - 10) / pageWidth));
}

bool insertText(platform::Pasteboards& pasteboards, std::string_view text,
                const std::function<void()>& paste) {
    const auto saved = pasteboards.read(kGeneralPasteboard, kPlainTextType);
    if (!saved.ok()) {
        return false;  // an unreadable pasteboard is left as it is
    }
    if (!pasteboards
             .setData(kGeneralPasteboard, kPlainTextType, std::vector<std::uint8_t>(text.begin(), text.end()))
             .ok()) {
        return false;
    }
    // The paste has to read the pasteboard before it returns, since the old content is put back
    // right after.
    paste();
    const auto& before = saved.value();
    (void)pasteboards.update(kGeneralPasteboard, kPlainTextType,
                             [&](const auto&) -> std::optional<std::vector<std::uint8_t>> {
                                 // If there was no plain text before, an empty one is left.
                                 return before.value_or(std::vector<std::uint8_t>{});
                             });
    return true;
}

}  // namespace roomui
