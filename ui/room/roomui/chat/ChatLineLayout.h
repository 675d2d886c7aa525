#pragma once
// The layout of a chat line: each character and face of a rich message placed once, when the line
// arrives, so that drawing the line is a loop over fixed rectangles. Plain C++; main loop only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/Geometry.h"
#include "platform/TextMeasurer.h"
#include "room/Tessel.h"

namespace roomui {

// One positioned piece of a line; the frame is relative to the line's text origin.
struct CharElement {
    static constexpr int kCharacter = 1;
    static constexpr int kLineBreak = 2;
    static constexpr int kFace = 3;
    int type = kCharacter;
    // The character (UTF-8, one code point) or the face's picture name; none for a line break.
    std::optional<std::string> data;
    kit::Rect frame;
    friend bool operator==(const CharElement&, const CharElement&) = default;
};

struct TextInfo {
    static constexpr int kNormalLine = 0;
    static constexpr int kSystemLine = 1;
    std::vector<CharElement> textDetail;
    double height = 0;  // the row height the line needs
    int msgType = kNormalLine;
};

// Lays out lines in the chat font through a text measurer, measuring each distinct character
// once: the advances are kept for the life of the layout, since every line of the list shares
// the one font.
class ChatLineLayout {
public:
    static constexpr double kFontSize = 12;
    static constexpr double kFaceSize = 24;
    static constexpr double kLineStep = 24;
    // A line breaks once the pen has passed this x...
    static constexpr double kWrapX = 300;
    // ...or where the next piece would end past this one: the text is drawn 10 points into a
    // 320-point row, so a piece ending further right is cut at the row's edge.
    static constexpr double kRightEdge = 310;
    static constexpr double kBottomMargin = 10;

    explicit ChatLineLayout(const platform::TextMeasurer& measurer) : m_measurer(measurer) {}

    // None for a missing message or one without elements. Text is taken by code point, so a
    // character outside the basic plane stays one piece.
    [[nodiscard]] std::optional<TextInfo> initTextInfo(const room::TesselMessage* message);

    // The layout the screens share, over the installed measurer.
    [[nodiscard]] static ChatLineLayout& shared();

private:
    const platform::TextMeasurer::Extent& extentOf(char32_t codePoint, std::string_view character);

    const platform::TextMeasurer& m_measurer;
    std::unordered_map<char32_t, platform::TextMeasurer::Extent> m_extents;
};

// The markup a rich-text label shows for a message: text runs (escaped, so that a line holding
// markup shows it as typed) in the chat font, faces as their pictures. None for a missing message
// or one without elements.
[[nodiscard]] std::optional<std::string> tesselToHtml(const room::TesselMessage* message);

// Byte ranges of the non-overlapping occurrences of the needle in the text, from the start, each
// search resuming after the previous match. None when the text or the needle is empty. With a
// range, only the part of the text inside it (cut at the text's end) is searched, and a range of
// no length or starting at or past the end gives none.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};
struct RangeSearch {
    bool caseInsensitive = false;  // ASCII letters only
};
[[nodiscard]] std::optional<std::vector<TextRange>> rangesOfString(std::string_view text,
                                                                   std::string_view needle,
                                                                   RangeSearch options = {},
                                                                   std::optional<TextRange> within = {});

// The UTF-8 text with its last code point removed; a trailing byte that starts no valid sequence
// goes alone.
[[nodiscard]] std::string_view withoutLastCodePoint(std::string_view text);

}  // namespace roomui
