/*
 * Estimates the room text takes without consulting a font: wide characters count one em, others
 * half an em, and a line is 1.2 em high. For wrapped text, characters are gathered into words and
 * fed to a greedy line filler that counts lines. A process-wide measurer can be installed in place
 * of this estimate, which serves whenever none is set.
 */
#include "platform/TextMeasurer.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

namespace platform {

namespace {

constexpr double kLineHeightEm = 1.2;

// One code point from the front of the text; a byte that starts no valid sequence counts as one
// character of its own.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xe  ? 3
                         : (lead >> 3) == 0x1e ? 4
                                               : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return lead;
    }
    // The mask keeps the lead byte's payload bits. E4 BD A0 starts as 4, becomes 0x13D, then
    // 0x4F60.
    char32_t value = length == 1 ? lead : lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(text[at + i]);
        if ((next & 0xc0) != 0x80) {
            // Moves past the lead byte only, so the byte that broke the sequence is read again as
            // a possible start.
            ++at;
            return lead;
        }
        value = (value << 6) | (next & 0x3f);
    }
    at += length;
    return value;
}

// Covers East Asian blocks such as Hangul, CJK ideographs and fullwidth forms. Characters outside
// these ranges, emoji at U+1F600 included, count as half an em.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf) || (c >= 0xac00 && c <= 0xd7a3) ||
           (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60) ||
           (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x20000 && c <= 0x3fffd);
}

class Layout {
public:
    Layout(double em, double width) : m_em(em), m_width(width) {}

    void newLine() {
        ++m_lines;
        m_x = 0;
    }
    // A piece that may start a line of its own but is never split.
    void place(double advance) {
        // On an empty line a piece is placed even if too wide, since a new line would give it no
        // more room.
        if (m_x > 0 && m_x + advance > m_width) {
            newLine();
        }
        m_x += advance;
    }
    void space() {
        if (m_x + m_em / 2 > m_width) {
            newLine();  // the space ends the line and takes no room on the next
        } else {
            m_x += m_em / 2;
        }
    }
    void word(double wordWidth, std::size_t characters) {
        if (wordWidth <= m_width || characters <= 1) {
            place(wordWidth);
            return;
        }
        // Too wide for any line: broken between characters.
        for (std::size_t i = 0; i < characters; ++i) {
            // Half an em each, because wide characters never enter a word. At em 10 and width 12,
            // five characters fill three lines from an empty start: two, two and one.
            place(m_em / 2);
        }
    }
    [[nodiscard]] int lines() const { return m_lines; }

private:
    double m_em;
    double m_width;
    int m_lines = 1;
    double m_x = 0;
};

std::mutex installedMutex;
std::shared_ptr<const TextMeasurer> installed;  // guarded by installedMutex

}  // namespace

// At size 10 and width 30, "hello world" puts 25 and a space of 5 on the first line; the next 25
// does not fit, so two lines give a height of 24.
double PlainTextMeasurer::wrappedHeight(std::string_view text, double fontSize, double width) const {
    if (text.empty()) {
        return 0;
    }
    Layout layout(fontSize, width);
    double wordWidth = 0;
    std::size_t wordCharacters = 0;
    const auto endWord = [&] {
        if (wordCharacters > 0) {
            layout.word(wordWidth, wordCharacters);
        }
        wordWidth = 0;
        wordCharacters = 0;
    };
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = nextCodePoint(text, at);
        if (c == U'\n') {
            // The pending word belongs to the line being ended, so it is placed before the break.
            endWord();
            layout.newLine();
        } else if (c == U' ' || c == U'\t') {
            endWord();
            layout.space();
        } else if (isWide(c)) {
            endWord();
            // Placed singly, so a line may break on either side of a wide character without a
            // space.
            layout.place(fontSize);
        } else {
            wordWidth += fontSize / 2;
            ++wordCharacters;
        }
    }
    // The last word has no separator after it to place it.
    endWord();
    return layout.lines() * kLineHeightEm * fontSize;
}

double PlainTextMeasurer::lineHeight(std::string_view, double fontSize) const {
    return kLineHeightEm * fontSize;
}

// Measures the text as a single unwrapped line and then caps both sides. Three narrow characters
// at size 10 give 15 by 12 before the caps.
TextMeasurer::Extent TextMeasurer::boundedSize(std::string_view text, double fontSize, double maxWidth,
                                               double maxHeight) const {
    double width = 0;
    for (std::size_t at = 0; at < text.size();) {
        width += isWide(nextCodePoint(text, at)) ? fontSize : fontSize / 2;
    }
    return {std::min(width, maxWidth), std::min(kLineHeightEm * fontSize, maxHeight)};
}

const TextMeasurer& installedTextMeasurer() {
    static const PlainTextMeasurer plain;
    std::lock_guard lock(installedMutex);
    // The lock covers the choice only, not later use: the reference to an installed measurer holds
    // as long as something still owns that measurer.
    return installed ? *installed : plain;
}

void installTextMeasurer(std::shared_ptr<const TextMeasurer> measurer) {
    std::lock_guard lock(installedMutex);
    // Null brings the plain measurer back. A replaced measurer with no other owner is destroyed
    // under the lock, so its destructor must not call back into these two functions.
    installed = std::move(measurer);
}

}  // namespace platform
