/*
 * Turns a message's text runs and faces into positioned pieces by moving a pen along the row, and
 * adds the UTF-8 string helpers the chat needs. Text is taken one code point at a time, and each
 * distinct one is measured once, its size kept in the layout. tesselToHtml walks the same elements
 * but leaves the placing to the label that shows the markup.
 */
#include "roomui/chat/ChatLineLayout.h"

#include <algorithm>
#include <cctype>

#include "room/SystemFaces.h"

namespace roomui {

namespace {

constexpr char32_t kReplacement = 0xfffd;
constexpr std::string_view kReplacementText = "\xef\xbf\xbd";
// The bound a single character is measured in.
constexpr double kMeasureWidth = 320;
constexpr double kMeasureHeight = 40;

// The length of the UTF-8 sequence at the front of the text, or 0 when it is not a valid one.
std::size_t sequenceLength(std::string_view text) {
    // The high bits of the lead byte give the length: 0xE4 >> 4 is 0xE, so three bytes, while a
    // stray 0x80 matches no case and gives 0. The text must not be empty.
    const auto lead = static_cast<std::uint8_t>(text.front());
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xe  ? 3
                               : (lead >> 3) == 0x1e ? 4
                                                     : 0;
    if (length == 0 || length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<std::uint8_t>(text[i]) & 0xc0) != 0x80) {
            return 0;
        }
    }
    return length;
}

char32_t decode(std::string_view sequence) {
    const auto lead = static_cast<std::uint8_t>(sequence.front());
    if (sequence.size() == 1) {
        return lead;
    }
    // The shift leaves just the value bits of the lead byte. For E4 B8 AD the mask is 0x7f >> 3 =
    // 0x0f, so the value goes 4, 0x138, 0x4E2D.
    char32_t value = lead & (0x7f >> sequence.size());
    for (std::size_t i = 1; i < sequence.size(); ++i) {
        value = (value << 6) | (static_cast<std::uint8_t>(sequence[i]) & 0x3f);
    }
    return value;
}

std::string escapeMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            // tesselToHtml puts picture names in single quotes, so an apostrophe has to be escaped
            // as well.
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Does no bounds check: the caller makes sure that at + needle.size() stays within the text.
bool sameAt(std::string_view text, std::size_t at, std::string_view needle, bool caseInsensitive) {
    for (std::size_t i = 0; i < needle.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[at + i]);
        const auto b = static_cast<unsigned char>(needle[i]);
        // Folding is kept to bytes below 0x80, so that tolower never changes part of a multi-byte
        // character.
        if (a != b && !(caseInsensitive && a < 0x80 && b < 0x80 && std::tolower(a) == std::tolower(b))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<TextInfo> ChatLineLayout::initTextInfo(const room::TesselMessage* message) {
    if (message == nullptr || message->elements().empty()) {
        return std::nullopt;
    }
    TextInfo info;
    double x = 0;
    double y = 0;
    const auto wrapIfPast = [&](double width) {
        // A face of 24 with the pen at 286 ends at exactly 310 and stays; at 290 it would end at
        // 314 and wraps. With x at 0 nothing wraps, so an overwide piece does not leave an empty
        // row before it.
        if (x > kWrapX || (x > 0 && x + width > kRightEdge)) {
            x = 0;
            y += kLineStep;
        }
    };
    for (const auto& element : message->elements()) {
        if (const auto* text = element.text()) {
            std::string_view rest = text->text;
            while (!rest.empty()) {
                const std::size_t length = sequenceLength(rest);
                const std::string_view character = length == 0 ? kReplacementText : rest.substr(0, length);
                const char32_t codePoint = length == 0 ? kReplacement : decode(character);
                // A byte that starts no sequence is consumed alone and shown as the replacement
                // character, so the loop always moves forward.
                rest.remove_prefix(length == 0 ? 1 : length);
                if (codePoint == U'\r') {
                    info.textDetail.push_back({CharElement::kLineBreak, std::nullopt, {}});
                    x = 0;
                    y += kLineStep;
                    continue;
                }
                const auto& extent = extentOf(codePoint, character);
                wrapIfPast(extent.width);
                info.textDetail.push_back(
                    {CharElement::kCharacter, std::string(character), {x, y, extent.width, extent.height}});
                x += extent.width;
            }
        } else if (const auto* face = element.face()) {
            wrapIfPast(kFaceSize);
            info.textDetail.push_back({CharElement::kFace,
                                       room::SystemFaces::imageNameWithIndex(face->index),
                                       {x, y, kFaceSize, kFaceSize}});
            x += kFaceSize;
        }
    }
    // y is the top of the last row, so one row needs 0 + 24 + 10 = 34 and two rows need 58.
    info.height = y + kLineStep + kBottomMargin;
    return info;
}

const platform::TextMeasurer::Extent& ChatLineLayout::extentOf(char32_t codePoint,
                                                               std::string_view character) {
    auto found = m_extents.find(codePoint);
    if (found == m_extents.end()) {
        found = m_extents
                    .emplace(codePoint,
                             m_measurer.boundedSize(character, kFontSize, kMeasureWidth, kMeasureHeight))
                    .first;
    }
    // References into an unordered_map stay valid when later insertions rehash it.
    return found->second;
}

ChatLineLayout& ChatLineLayout::shared() {
    // Bound to the measurer installed at the first call, which must therefore come after the
    // installation.
    static ChatLineLayout layout(platform::installedTextMeasurer());
    return layout;
}

std::optional<std::string> tesselToHtml(const room::TesselMessage* message) {
    if (message == nullptr || message->elements().empty()) {
        return std::nullopt;
    }
    std::string markup;
    for (const auto& element : message->elements()) {
        if (const auto* text = element.text()) {
            markup += "<font size=12>" + escapeMarkup(text->text) + "</font>";
        } else if (const auto* face = element.face()) {
            markup += "<img src='" +
                      escapeMarkup(room::SystemFaces::imageNameWithIndex(face->index).value_or("")) + "'>";
        }
    }
    return markup;
}

std::optional<std::vector<TextRange>> rangesOfString(std::string_view text, std::string_view needle,
                                                     RangeSearch options, std::optional<TextRange> within) {
    if (text.empty() || needle.empty()) {
        return std::nullopt;
    }
    std::size_t begin = 0;
    std::size_t end = text.size();
    if (within) {
        if (within->length == 0 || within->location >= text.size()) {
            return std::nullopt;
        }
        begin = within->location;
        // Cutting the length before adding keeps the sum from overflowing: location 2 with the
        // largest length in a text of 5 gives end 5.
        end = begin + std::min(within->length, text.size() - begin);
    }
    std::vector<TextRange> ranges;
    for (std::size_t at = begin; at + needle.size() <= end;) {
        if (sameAt(text, at, needle, options.caseInsensitive)) {
            ranges.push_back({at, needle.size()});
            // Skipping the whole match keeps results apart: "aa" in "aaaa" is found at 0 and 2,
            // not at 1. No match gives an empty list, not none.
            at += needle.size();
        } else {
            ++at;
        }
    }
    return ranges;
}

std::string_view withoutLastCodePoint(std::string_view text) {
    if (text.empty()) {
        return text;
    }
    // Back over at most three continuation bytes to the lead of the last sequence.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xc0) == 0x80) {
        --start;
    }
    const std::string_view last = text.substr(start);
    // For "a" followed by a lone 0x80 the loop backs up to the "a", whose sequence length 1 is not
    // the 2 bytes held, so just the last byte goes.
    return sequenceLength(last) == last.size() ? text.substr(0, start) : text.substr(0, text.size() - 1);
}

}  // namespace roomui
