/*
 * Checks how chat lines are laid out, turned into markup and searched for ranges. Most cases are
 * rows of a table, looped over with the row's name as the trace, so that a failure tells which row
 * broke. Layout cases turn a list of short parts into a message, hand its address to the layout
 * and compare one piece, the number of pieces and the height. A fixed measurer makes the expected
 * places plain arithmetic.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "roomui/chat/ChatLineLayout.h"
#include "roomuitest/FixedTextMeasurer.h"

namespace roomui {
namespace {

// A message from a compact description: "@" is a face (index 14), "#" a picture, any other run of
// characters text; the parts are separated by "|".
room::TesselMessage messageOf(const std::vector<std::string>& parts) {
    // Parts are compared whole: "@" alone is a face, but "a@" would be a text of two characters.
    room::TesselMessage message;
    for (const auto& part : parts) {
        if (part == "@") {
            message.addElement(room::TesselSysFace{14, {}, std::nullopt});
        } else if (part == "#") {
            message.addElement(room::TesselImage{"picture", 10, 10, 100, 0, 0, {}, true});
        } else {
            message.addElement(room::TesselText{part, {}, {}, {}, {}});
        }
    }
    return message;
}

std::vector<std::string> repeated(const std::string& part, int times) {
    // times must not be negative: the cast would turn -1 into a count far too large for a vector.
    return std::vector<std::string>(static_cast<std::size_t>(times), part);
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    // The first list is taken by value, so the append changes a copy and the caller's list stays
    // as it was.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ChatLineLayout, PlacesPiecesAndBreaksPastTheWrapEdgeOrBeforeTheRowsEdge) {
    using P = CharElement;
    const std::string thirty(30, 'a');
    struct Row {
        const char* name;
        std::vector<std::string> parts;
        std::size_t probe;  // the piece checked
        CharElement piece;
        // Counts a line break as a piece too: "ab\rc" gives four.
        std::size_t pieces;
        // Each line adds 24 and the row 10 once: 34 for one line, 58 for two.
        double height;
    };
    // Places follow from 11 points for a character and 24 for a face. Two faces and 23 letters put
    // the next piece at 48 + 253 = 301. Eleven faces and two letters give 264 + 22 = 286, and a
    // face there ends at 310, which still fits, while a letter at 300 would end at 311 and moves
    // down.
    const Row rows[] = {
        {"the 28th character ends at 308", {thirty}, 27, {P::kCharacter, "a", {297, 0, 11, 15}}, 30, 58},
        {"the 29th starts the second line", {thirty}, 28, {P::kCharacter, "a", {0, 24, 11, 15}}, 30, 58},
        {"a face at 301 goes to the next line",
         joined({"@", "@"}, {std::string(23, 'a'), "@"}),
         25,
         {P::kFace, "smiley_0", {0, 24, 24, 24}},
         26,
         58},
        {"a face at 300 would end past the row's edge and goes to the next line",
         joined(repeated("@", 7), {std::string(12, 'a'), "@"}),
         19,
         {P::kFace, "smiley_0", {0, 24, 24, 24}},
         20,
         58},
        {"a face at 286 ends at the row's edge and stays",
         joined(repeated("@", 11), {"aa", "@"}),
         13,
         {P::kFace, "smiley_0", {286, 0, 24, 24}},
         14,
         34},
        {"a character at 300 would end past the row's edge and goes to the next line",
         joined(repeated("@", 7), {std::string(13, 'a')}),
         19,
         {P::kCharacter, "a", {0, 24, 11, 15}},
         20,
         58},
        {"a carriage return breaks the line", {"ab\rc"}, 3, {P::kCharacter, "c", {0, 24, 11, 15}}, 4, 58},
        {"the break itself is a piece without data", {"ab\rc"}, 2, {P::kLineBreak, std::nullopt, {}}, 4, 58},
        {"a line feed is a character", {"a\nb"}, 1, {P::kCharacter, "\n", {11, 0, 11, 15}}, 3, 34},
        {"a character outside the basic plane is one piece",
         {"a\xf0\x9f\x98\x80"
          "b"},
         1,
         {P::kCharacter, "\xf0\x9f\x98\x80", {11, 0, 11, 15}},
         3,
         34},
        {"a byte that starts no character stands in as a replacement",
         {"\xff"},
         0,
         {P::kCharacter, "\xef\xbf\xbd", {0, 0, 11, 15}},
         1,
         34},
        {"pictures take no place", {"#", "a"}, 0, {P::kCharacter, "a", {0, 0, 11, 15}}, 1, 34},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // New for each row, so that no width measured for an earlier row is reused.
        roomuitest::FixedTextMeasurer measurer;
        ChatLineLayout layout(measurer);
        const auto message = messageOf(row.parts);
        const auto info = layout.initTextInfo(&message);
        ASSERT_TRUE(info.has_value());
        // Stops the test on a wrong count, since row.probe indexes the list next and could lie
        // past its end.
        ASSERT_EQ(info->textDetail.size(), row.pieces);
        EXPECT_EQ(info->textDetail[row.probe], row.piece);
        EXPECT_DOUBLE_EQ(info->height, row.height);
        EXPECT_EQ(info->msgType, TextInfo::kNormalLine);
    }
}

TEST(ChatLineLayout, GivesNoneWithoutElementsAndNoPiecesForAPictureAlone) {
    roomuitest::FixedTextMeasurer measurer;
    ChatLineLayout layout(measurer);
    const room::TesselMessage empty;
    EXPECT_FALSE(layout.initTextInfo(nullptr).has_value());
    EXPECT_FALSE(layout.initTextInfo(&empty).has_value());
    // The picture is an element, so there is a result, but it yields no piece; the height is still
    // that of one line.
    const auto picture = messageOf({"#"});
    const auto info = layout.initTextInfo(&picture);
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->textDetail.empty());
    EXPECT_DOUBLE_EQ(info->height, 34);
}

TEST(ChatLineLayout, MeasuresEachCharacterOnce) {
    roomuitest::FixedTextMeasurer measurer;
    ChatLineLayout layout(measurer);
    const auto first = messageOf({"abab"});
    const auto second = messageOf({"ba\xe4\xbd\xa0"});
    ASSERT_TRUE(layout.initTextInfo(&first).has_value());
    ASSERT_TRUE(layout.initTextInfo(&second).has_value());
    // The layout remembers widths between calls: the first message asks for a and b, the second,
    // which has both again, only for its new third character.
    EXPECT_EQ(measurer.asked, (std::vector<std::string>{"a", "b", "\xe4\xbd\xa0"}));
}

TEST(TesselToHtml, EscapesTextAndShowsFacesAsPictures) {
    struct Row {
        const char* name;
        std::vector<std::string> parts;
        const char* markup;
    };
    const Row rows[] = {
        {"markup in a line is shown as typed", {"<b>"}, "<font size=12>&lt;b&gt;</font>"},
        {"a picture tag cannot be smuggled in",
         {"<img src='x'>"},
         "<font size=12>&lt;img src=&#39;x&#39;&gt;</font>"},
        {"faces are pictures, pictures are skipped",
         {"a&b", "@", "#"},
         "<font size=12>a&amp;b</font><img src='smiley_0'>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto message = messageOf(row.parts);
        // value_or turns a missing result into a text that matches no row, so the comparison fails
        // instead of reading an empty optional.
        EXPECT_EQ(tesselToHtml(&message).value_or("(none)"), row.markup);
    }
    const room::TesselMessage empty;
    EXPECT_FALSE(tesselToHtml(&empty).has_value());
    EXPECT_FALSE(tesselToHtml(nullptr).has_value());
}

TEST(RangesOfString, FindsEveryOccurrenceWithoutOverlap) {
    using Ranges = std::vector<TextRange>;
    struct Row {
        const char* name;
        const char* text;
        const char* needle;
        RangeSearch options;
        std::optional<TextRange> within;
        // No value and an empty list differ: no value means there was nothing to search, an empty
        // list means a search without a match.
        std::optional<Ranges> ranges;
    };
    // A range is a start and a length. {1, 99} reaches past the six characters of "[a][b]" and is
    // cut there; the match comes back as {3, 1}, counted from the start of the text and not of the
    // range.
    const Row rows[] = {
        {"brackets", "[a][b]", "[", {}, {}, Ranges{{0, 1}, {3, 1}}},
        {"empty text", "", "[", {}, {}, std::nullopt},
        {"empty needle", "[a]", "", {}, {}, std::nullopt},
        {"no match", "abc", "x", {}, {}, Ranges{}},
        {"a match resumes after itself", "aaaa", "aa", {}, {}, Ranges{{0, 2}, {2, 2}}},
        {"letters without case", "aBab", "AB", {true}, {}, Ranges{{0, 2}, {2, 2}}},
        {"inside a range cut at the end", "[a][b]", "[", {}, TextRange{1, 99}, Ranges{{3, 1}}},
        {"a range of no length", "[a]", "[", {}, TextRange{0, 0}, std::nullopt},
        {"a range past the end", "[a]", "[", {}, TextRange{3, 1}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rangesOfString(row.text, row.needle, row.options, row.within), row.ranges);
    }
}

}  // namespace
}  // namespace roomui
