/*
 * Holds the password field's text and turns the user's answer into a delegate call and a
 * dismissal. Edits reach the text through shouldChangeCharacters, which applies or refuses each
 * one whole. Return goes the way of the confirm button, which converts the text to UTF-8 before
 * handing it over.
 */
#include "roomui/password/AskPasswordController.h"

namespace roomui {

namespace {

// Each continuation byte carries six bits, the lead byte the rest: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            // The low half is used up; read again, it would count as a lone surrogate.
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

bool AskPasswordController::shouldChangeCharacters(std::size_t location, std::size_t length,
                                                   std::u16string_view replacement) {
    // Location is checked first so that the subtraction cannot wrap, and location + length is
    // never formed, so it cannot overflow.
    if (location > m_text.size() || length > m_text.size() - location) {
        return false;
    }
    // In a full field of 16 units, replacing 3 by 3 passes, while replacing 3 by 4 gives 17 and is
    // refused.
    if (m_text.size() - length + replacement.size() > kMaxPasswordUnits) {
        return false;
    }
    m_text.replace(location, length, replacement);
    return true;
}

bool AskPasswordController::textFieldShouldReturn() {
    resign();
    onConfirm();
    return true;
}

void AskPasswordController::onConfirm() {
    // A confirm after the dismissal must not hand over the password a second time.
    if (dismissed()) {
        return;
    }
    // The password goes out before the dismissal, so the delegate has it by the time the dialog
    // closes.
    if (auto delegate = m_passwordDelegate.lock()) {
        delegate->onAcceptPassword(utf8FromUtf16(m_text));
    }
    dismissModalAnimated(true, kButtonConfirm);
}

void AskPasswordController::onCancel() {
    dismissModalAnimated(true, kButtonCancel);
}

void AskPasswordController::onTouchOutside(std::int32_t tapCount) {
    if (tapCount != 1 || dismissed()) {
        return;
    }
    resign();
    // The caller starts its join on a button report, so this close must report nothing: the
    // dialog forgets its delegate before it dismisses itself.
    setDelegate({});
    dismissModalAnimated(true, kButtonCancel);
}

void AskPasswordController::resign() {
    // Calling an empty std::function throws, so a dialog without a resigner skips this.
    if (m_resign) {
        m_resign();
    }
}

}  // namespace roomui
