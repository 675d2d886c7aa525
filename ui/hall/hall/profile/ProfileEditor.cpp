/*
 * Decodes UTF-8 to measure, cut and check the profile texts, and runs the part of an edit that
 * both editors share. load registers the editor with the account service and shows the stored
 * text. A result of 0 writes m_text into the own record and closes; other results show a dialog
 * and leave the editor open. m_registered keeps closing and destruction from both removing the
 * listener.
 */
#include "hall/profile/ProfileEditor.h"
#include "hall/profile/CustomActionSheet.h"

#include "hall/HallRoutes.h"

#include <utility>

namespace hall {

namespace {

constexpr char32_t kIdeographFirst = 0x4E00;
constexpr char32_t kIdeographLast = 0x9FA5;
constexpr std::size_t kNicknameMinCharacters = 3;
constexpr std::size_t kNicknameMaxCharacters = 32;
constexpr std::size_t kNicknameMaxWeight = 32;

struct Character {
    char32_t code;
    std::size_t bytes;
};

// The next character of valid UTF-8 at the offset; none for a broken sequence.
std::optional<Character> nextCharacter(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
        return Character{lead, 1};
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // Tested before the loop, which would read past the end when the last character is cut short.
    if (at + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E4 BD A0 gives 0x4, then 0x13D, then 0x4F60.
        code = (code << 6) | (next & 0x3F);
    }
    return Character{code, length};
}

// The characters of the text; none when it is no valid UTF-8.
std::optional<std::vector<char32_t>> characters(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t at = 0; at < text.size();) {
        const auto next = nextCharacter(text, at);
        if (!next) {
            return std::nullopt;
        }
        out.push_back(next->code);
        at += next->bytes;
    }
    return out;
}

std::size_t unitsOf(char32_t code) {
    // Code points above U+FFFF, such as the emoji U+1F600, take a surrogate pair in UTF-16.
    return code > 0xFFFF ? 2 : 1;
}

bool isIdeograph(char32_t code) {
    return code >= kIdeographFirst && code <= kIdeographLast;
}

bool nicknameCharacter(char32_t code) {
    return isIdeograph(code) || (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
           (code >= '0' && code <= '9') || code == '_';
}

}  // namespace

std::size_t utf16Length(std::string_view utf8) {
    const auto chars = characters(utf8);
    if (!chars) {
        return utf8.size();
    }
    std::size_t units = 0;
    for (const char32_t code : *chars) {
        units += unitsOf(code);
    }
    return units;
}

std::string cutToUtf16Units(std::string_view utf8, std::size_t limit) {
    std::size_t units = 0;
    std::size_t at = 0;
    while (at < utf8.size()) {
        const auto next = nextCharacter(utf8, at);
        // A broken sequence counts one unit per byte, as utf16Length counts it.
        const std::size_t bytes = next ? next->bytes : 1;
        const std::size_t width = next ? unitsOf(next->code) : 1;
        // At 49 units with a limit of 50, a two-unit character would make 51, so the loop stops
        // there and tries no narrower one after it.
        if (units + width > limit) {
            break;
        }
        units += width;
        at += bytes;
    }
    return std::string(utf8.substr(0, at));
}

bool isValidNickname(std::string_view utf8) {
    const auto chars = characters(utf8);
    if (!chars || chars->size() < kNicknameMinCharacters || chars->size() > kNicknameMaxCharacters) {
        return false;
    }
    std::size_t weight = 0;
    for (const char32_t code : *chars) {
        if (!nicknameCharacter(code)) {
            return false;
        }
        // 16 ideographs weigh 32 and pass; 17 weigh 34 and fail, although their number is within
        // the character limit.
        weight += isIdeograph(code) ? 2 : 1;
    }
    return weight <= kNicknameMaxWeight;
}

// --- Editors

ProfileEditor::~ProfileEditor() {
    // A screen torn down with its stack is no listener any more.
    if (m_registered) {
        m_account.removeDelegate(*this);
    }
}

void ProfileEditor::load(const std::string& current) {
    m_account.addDelegate(*this);
    m_registered = true;
    m_view.setBarImages(kNavCancelImage, kNavDoneImage);
    m_text = current;
    m_view.showText(m_text);
}

void ProfileEditor::onClosedView() {
    if (m_registered) {
        m_account.removeDelegate(*this);
        // Cleared so that the destructor does not remove the listener a second time.
        m_registered = false;
    }
    m_navigator.pop(true);
}

void ProfileEditor::OnModifyAccountResult(int result) {
    if (result == 0) {
        // The own record takes the text only now, so a refused change leaves it as it was.
        accept(m_account.ownUser(), m_text);
        onClosedView();
        return;
    }
    m_dialogs.showDialog(core::Account::getDescriptionForIMCode(result).value_or(""), kModifyFailedTitle,
                         kOkButton);
}

}  // namespace hall
