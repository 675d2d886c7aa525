// Rich chat messages and the face table. Expected bytes are written out by hand from the format;
// none comes from the encoder under test.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "room/SystemFaces.h"
#include "room/Tessel.h"
#include "testsupport/Hex.h"

namespace room::tesseltest {
namespace {

using testsupport::fromHex;
using testsupport::normalisedHex;
using testsupport::toHex;

std::string hexOf(const Bytes& bytes) {
    return toHex(bytes);
}

// One line per element, so that a failing row shows what was decoded.
std::string summary(const TesselMessage& message) {
    std::string out;
    for (const auto& element : message.elements()) {
        if (!out.empty()) {
            out += " ";
        }
        // Optional fields are printed when they are filled, so plain text stays "text(hello)"
        // while a stray guid or tip shows up in the comparison.
        if (const auto* text = element.text()) {
            out += "text(" + text->text;
            if (!text->guidLinkType.empty()) {
                out += " guid=" + hexOf(text->guidLinkType);
            }
            if (!text->linkParam.empty()) {
                out += " param=" + hexOf(text->linkParam);
            }
            if (!text->linkCoreName.empty()) {
                out += " core=" + text->linkCoreName;
            }
            if (!text->tip.empty()) {
                out += " tip=" + text->tip;
            }
            out += ")";
        } else if (const auto* face = element.face()) {
            out += "face(" + std::to_string(face->index);
            if (!face->face.empty()) {
                out += " bytes=" + hexOf(face->face);
            }
            out += ")";
        } else {
            // What is neither text nor face is taken to be an image, so a further kind of element
            // would need its own branch before this dereference. An image prints its values even
            // when they are empty or 0.
            const auto& image = *element.image();
            out += "image(" + image.name + " h" + std::to_string(image.height) + " w" +
                   std::to_string(image.width) + " s" + std::to_string(image.size) + " d" +
                   std::to_string(image.donwloadType) + " t" + std::to_string(image.imageType) +
                   " sig=" + hexOf(image.signature) + (image.onlyImage ? " only" : "") + ")";
        }
    }
    return out;
}

// The name must match whole: 嘘... is found and 嘘 is not, and the brackets of typed text are not
// part of it. A face missing from the classic column gives -1 there instead of its extended index,
// as 哀伤 does.
TEST(SystemFaces, LooksUpNamesAndIndexesInBothColumns) {
    struct Row {
        const char* name;
        bool extend;
        std::int32_t index;
    };
    const Row byName[] = {
        {"微笑", false, 14},   {"微笑", true, 149},  {"惊讶", false, 0},  {"爱你", false, 122},
        {"爱你", true, 167},   {"哀伤", false, -1},  {"哀伤", true, 187}, {"金钱", true, 223},
        {"男", false, 65},     {"嘘...", false, 33}, {"嘘", false, -1},   {"", true, -1},
        {"[微笑]", false, -1}, {"NO", false, 123},
    };
    for (const auto& row : byName) {
        SCOPED_TRACE(std::string(row.name) + (row.extend ? " extended" : " classic"));
        EXPECT_EQ(SystemFaces::indexWithFaceName(row.name, row.extend), row.index);
    }
    struct IndexRow {
        std::int32_t index;
        const char* name;  // null: none
    };
    // The way back needs no flag, since 14 and 149 both lead to 微笑. 135 and 148 lie in a gap of
    // the numbering, and 224 is past its end.
    const IndexRow byIndex[] = {
        {14, "微笑"}, {0, "惊讶"},     {149, "微笑"}, {167, "爱你"},  {122, "爱你"},  {187, "哀伤"},
        {65, "男"},   {134, "右太极"}, {-1, nullptr}, {135, nullptr}, {148, nullptr}, {224, nullptr},
    };
    for (const auto& row : byIndex) {
        SCOPED_TRACE(row.index);
        const auto name = SystemFaces::faceNameWithIndex(row.index);
        if (row.name == nullptr) {
            EXPECT_FALSE(name.has_value());
        } else {
            EXPECT_EQ(name.value_or("(none)"), row.name);
        }
    }
}

// "hello" with the default style, time 0x01020304, mid 0, behind its 2-byte length.
std::string helloHex(const std::string& tag) {
    // The leading 00 58 is 88 with its high byte first, while numbers inside the message have the
    // low byte first: the time is 04 03 02 01. The reserved block is 28 00, 40 bytes: a 3-byte
    // record header and 37 bytes (25 00), of which 9 lead up to the tag, 22 are the tag and 6
    // follow. The text element is 0D 00, 13 bytes: a 3-byte attribute header and five 2-byte
    // characters.
    return "00 58 4D 53 47 00 00 00 00 00 04 03 02 01 00 00 00 00"
           " 00 00 00 FF 09 00 01 00 04 00 8B 5B 53 4F"
           " 28 00"
           " 00 25 00 54 44 01 01 01 00 04 16 00 " +
           tag + " 02 00 00 00 01 00 01 0D 00 01 0A 00 68 00 65 00 6C 00 6C 00 6F 00";
}

TEST(TesselMessage, TypedTextEncodesToTheKnownBytes) {
    auto message = TesselMessage::messageWithText("hello", false, 0x01020304);
    ASSERT_TRUE(message.has_value());
    // 16 of header, 14 of style, 2 + 40 of reserved block and 16 of text element make 88.
    // encodeWithLength(2) puts two bytes in front, hence 90 below.
    EXPECT_EQ(message->length(), 88u);
    auto bytes = message->encodeWithLength(2);
    ASSERT_TRUE(bytes.has_value());
    // Must hold before the tag is cut out at 2 + 16 + 14 + 2 + 12 = 46 for 22 bytes; a shorter
    // result would be read past its end.
    ASSERT_EQ(bytes->size(), 90u);
    // The tag's 22 bytes are ours to choose: take them from the output, check everything around.
    const Bytes tag(bytes->begin() + 2 + 16 + 14 + 2 + 12, bytes->begin() + 2 + 16 + 14 + 2 + 12 + 22);
    EXPECT_EQ(toHex(*bytes), normalisedHex(helloHex(toHex(tag))));

    TesselMessage decoded;
    // decodeFrom starts at the magic, so the two length bytes are cut off first.
    const Bytes body(bytes->begin() + 2, bytes->end());
    EXPECT_EQ(decoded.decodeFrom(body, static_cast<std::int64_t>(body.size())), 0);
    EXPECT_EQ(decoded.clientType(), 1);
    // The record with the client type is turned into clientType and is not kept among the reserved
    // records.
    EXPECT_TRUE(decoded.reserved().empty());
    EXPECT_EQ(summary(decoded), "text(hello)");
    EXPECT_EQ(decoded.timestamp(), 0x01020304u);
    ASSERT_TRUE(decoded.style().has_value());
    EXPECT_EQ(decoded.style()->fontName, "宋体");
}

TEST(TesselMessage, TypedTextSplitsFaceNames) {
    struct Row {
        const char* text;
        bool extend;
        const char* elements;
        const char* plain;
    };
    // A bracket pair becomes a face when its content is a name in the chosen column; otherwise it
    // stays text, brackets included. In "[[微笑]" the inner bracket opens the name and the outer one
    // is left as text. 哀伤 has no classic index, so it stays text without extend.
    const Row rows[] = {
        {"[微笑]", false, "face(14)", "[微笑]"},
        {"[微笑]", true, "face(149)", "[微笑]"},
        {"[[微笑]", false, "text([) face(14)", "[[微笑]"},
        {"]x[", false, "text(]x[)", "]x["},
        {"a[b]c", false, "text(a[b]c)", "a[b]c"},
        {"[]", false, "text([])", "[]"},
        {"a[微笑]b[撇嘴]", false, "text(a) face(14) text(b) face(1)", "a[微笑]b[撇嘴]"},
        {"[微笑]]x", false, "face(14) text(]x)", "[微笑]]x"},
        {"[哀伤]", false, "text([哀伤])", "[哀伤]"},
        {"[哀伤]", true, "face(187)", "[哀伤]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + (row.extend ? " extended" : ""));
        auto message = TesselMessage::messageWithText(row.text, row.extend, 0);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(summary(*message), row.elements);
        EXPECT_EQ(message->description(), row.plain);

        // Decoded faces have no name: the plain text comes from the face table.
        auto bytes = message->encode();
        ASSERT_TRUE(bytes.has_value());
        // length() has to agree with the encoder, since it is the number that a length prefix
        // carries.
        EXPECT_EQ(bytes->size(), message->length());
        TesselMessage decoded;
        ASSERT_EQ(decoded.decodeFrom(*bytes, static_cast<std::int64_t>(bytes->size())), 0);
        EXPECT_EQ(summary(decoded), row.elements);
        EXPECT_EQ(decoded.description(), row.plain);
    }
    // Empty input gives no message at all, not a message without elements.
    EXPECT_FALSE(TesselMessage::messageWithText("", false, 0).has_value());
}

// Header with time 1 and mid 2, a style without font name, then the reserved block and elements.
const std::string kHead = "4D 53 47 00 00 00 00 00 01 00 00 00 02 00 00 00 00 00 00 FF 09 00 01 00 00 00 ";
const std::string kGuid = "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF ";

// A full row is kHead, a two-byte length with that many reserved bytes, then elements made of a
// type byte, a two-byte length and attributes laid out the same way. Result 0 is success, -2 a
// wrong magic, and -1 a body that ends early or cannot be read further.
TEST(TesselMessage, DecoderRows) {
    struct Row {
        const char* name;
        std::string hex;
        int result;
        std::int32_t clientType;
        // Number of reserved records kept, which leaves out a record understood as the client
        // type.
        std::size_t reserved;
        const char* elements;
    };
    // In the first row 18 00 is 24 bytes: 3 + 16 for the link and 3 + 2 for the letter A. A link
    // longer than 16 bytes puts the rest into the parameter, so 20 bytes give 16 of guid and 4 of
    // param.
    const Row rows[] = {
        {"link_of_16_bytes", kHead + "00 00 01 18 00 02 10 00 " + kGuid + "01 02 00 41 00", 0, 1, 0,
         "text(A guid=00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF)"},
        {"link_of_20_bytes", kHead + "00 00 01 1C 00 02 14 00 " + kGuid + "01 02 03 04 01 02 00 41 00", 0, 1,
         0, "text(A guid=00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF param=01 02 03 04)"},
        {"link_shorter_than_a_guid_takes_only_its_bytes",
         kHead + "00 00 01 0C 00 02 04 00 AA BB CC DD 01 02 00 41 00", 0, 1, 0, "text(A guid=AA BB CC DD)"},
        {"image_then_text",
         kHead +
             "00 00 64 2B 00 01 02 00 70 00 02 04 00 10 00 00 00 03 04 00 20 00 00 00 04 04 00 00 01 00 00 "
             "05 01 00 02 06 01 00 03 07 02 00 AB CD 08 01 00 01 01 05 00 01 02 00 42 00",
         0, 1, 0, "image(p h16 w32 s256 d2 t3 sig=AB CD only) text(B)"},
        {"empty_image_name_and_signature_are_consumed",
         kHead + "00 00 64 27 00 01 00 00 02 04 00 01 00 00 00 03 04 00 02 00 00 00 04 04 00 03 00 00 00 "
                 "05 01 00 00 06 01 00 00 07 00 00 08 01 00 00 01 05 00 01 02 00 43 00",
         0, 1, 0, "image( h1 w2 s3 d0 t0 sig=) text(C)"},
        {"unknown_attributes_are_skipped",
         kHead + "00 00 01 0A 00 09 02 00 58 58 01 02 00 41 00 02 08 00 07 01 00 FF 01 01 00 0E "
                 "64 0D 00 2A 03 00 01 02 03 03 04 00 05 00 00 00",
         0, 1, 0, "text(A) face(14) image( h0 w5 s0 d0 t0 sig=)"},
        {"u32_attribute_of_another_size_takes_its_first_bytes",
         kHead + "00 00 64 0E 00 02 02 00 34 12 03 06 00 01 00 00 00 FF FF", 0, 1, 0,
         "image( h4660 w1 s0 d0 t0 sig=)"},
        {"face_bytes", kHead + "00 00 02 0A 00 01 01 00 05 FF 03 00 01 02 03", 0, 1, 0,
         "face(5 bytes=01 02 03)"},
        {"type_0_record_without_client_type_is_kept",
         kHead + "11 00 00 0E 00 54 44 01 01 01 00 05 00 00 01 00 00 00 AA 01 05 00 01 02 00 41 00", 0, 1, 1,
         "text(A)"},
        {"client_type_2", kHead + "12 00 00 0F 00 54 44 01 01 01 00 04 00 00 02 00 00 00 02 00", 0, 2, 0, ""},
        {"other_records_are_kept", kHead + "04 00 07 01 00 AA", 0, 1, 1, ""},
        {"block_of_3_holds_no_record_and_is_not_skipped", kHead + "03 00 01 05 00 01 02 00 41 00", 0, 1, 0,
         "text(A)"},
        {"odd_byte_dropped_and_lone_surrogate_replaced",
         kHead + "00 00 01 0B 00 01 03 00 41 00 42 04 02 00 00 D8", 0, 1, 0, "text(A tip=\xEF\xBF\xBD)"},
        {"trailing_piece_under_4_bytes_is_not_read", kHead + "00 00 01 05 00 01 02 00 41 00 01 00 00", 0, 1,
         0, "text(A)"},
        {"magic_MSX", "4D 53 58 00 00 00 00 00 01 00 00 00 02 00 00 00", -2, 1, 0, ""},
        {"two_bytes", "4D 53", -1, 1, 0, ""},
        {"no_mid", "4D 53 47 00 00 00 00 00 01 00 00 00 02 00", -1, 1, 0, ""},
        {"empty_reserved_value", kHead + "04 00 07 00 00 01 05 00 01 02 00 41 00", -1, 1, 0, ""},
        {"element_type_3_ends_with_the_earlier_kept", kHead + "00 00 01 05 00 01 02 00 41 00 03 01 00 00", -1,
         1, 0, "text(A)"},
        {"header_and_style_only", kHead + "00 00", 0, 1, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes bytes = fromHex(row.hex);
        TesselMessage message;
        EXPECT_EQ(message.decodeFrom(bytes, static_cast<std::int64_t>(bytes.size())), row.result);
        // 1 is what a message reports when no client type was read, also after a failed decode.
        EXPECT_EQ(message.clientType(), row.clientType);
        EXPECT_EQ(message.reserved().size(), row.reserved);
        // Checked for failed rows too: elements decoded before the error stay in the message.
        EXPECT_EQ(summary(message), row.elements);
    }
}

TEST(TesselMessage, GeneratedMessagesSurviveARoundTrip) {
    // The fixed seed gives the same 200 messages on each run, so a failing round can be found
    // again by its number.
    std::mt19937 random(37);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* const texts[] = {"a", "你好", "😀x", "long text with spaces", "[微笑]"};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        TesselMessage message(static_cast<std::uint64_t>(random()));
        message.setMid(static_cast<std::uint32_t>(random()));
        if (pick(2) == 0) {
            TesselStyle style;
            style.color = static_cast<std::uint32_t>(random());
            style.fontName = pick(2) == 0 ? "" : "Sans";
            message.setStyle(style);
        }
        if (pick(2) == 0) {
            message.addReserved(message.setClientTypeReserved());
        }
        const int count = pick(5);
        for (int i = 0; i < count; ++i) {
            switch (pick(3)) {
                case 0: {
                    TesselText text;
                    text.text = texts[pick(5)];
                    if (pick(3) == 0) {
                        // The guid is a full 16 bytes because the decoder splits the link there; a
                        // shorter one would take bytes of the parameter and the round trip would
                        // differ. The parameter may be empty.
                        text.guidLinkType = Bytes(16, static_cast<std::uint8_t>(pick(256)));
                        text.linkParam = Bytes(static_cast<std::size_t>(pick(4)), 7);
                    }
                    if (pick(3) == 0) {
                        text.tip = texts[pick(5)];
                    }
                    message.addElement(text);
                    break;
                }
                case 1: {
                    TesselSysFace face;
                    face.index = pick(256);
                    if (pick(3) == 0) {
                        face.face = Bytes(static_cast<std::size_t>(1 + pick(3)), 9);
                    }
                    message.addElement(face);
                    break;
                }
                default: {
                    TesselImage image;
                    image.name = pick(2) == 0 ? "" : texts[pick(5)];
                    image.width = static_cast<std::uint32_t>(random());
                    image.height = static_cast<std::uint32_t>(random());
                    image.size = static_cast<std::uint32_t>(random());
                    // Both types are one-byte fields in the encoded image, so the values stay
                    // below 256. Width, height and size above use the full 32 bits.
                    image.donwloadType = static_cast<std::uint32_t>(pick(256));
                    image.imageType = static_cast<std::uint32_t>(pick(256));
                    image.signature =
                        pick(2) == 0 ? Bytes{} : Bytes(static_cast<std::size_t>(1 + pick(20)), 3);
                    image.onlyImage = pick(2) == 0;
                    message.addElement(image);
                    break;
                }
            }
        }
        auto bytes = message.encode();
        ASSERT_TRUE(bytes.has_value());
        ASSERT_EQ(bytes->size(), message.length());
        TesselMessage decoded;
        ASSERT_EQ(decoded.decodeFrom(*bytes, static_cast<std::int64_t>(bytes->size())), 0);
        // The format has four bytes for the time, so the upper half of a 64-bit value would not
        // come back.
        EXPECT_EQ(decoded.timestamp(), message.timestamp() & 0xFFFFFFFFu);
        EXPECT_EQ(decoded.mid(), message.mid());
        EXPECT_EQ(summary(decoded), summary(message));
        // A message without a style is encoded with the default one, so the decoded message has a
        // style in either case and can be dereferenced below.
        const auto& style = message.style() ? *message.style() : TesselStyle::defaultStyle();
        EXPECT_EQ(decoded.style()->color, style.color);
        EXPECT_EQ(decoded.style()->fontName, style.fontName);
    }
}

TEST(TesselMessage, LengthsThatDoNotFitTheirFieldsAreNotEncoded) {
    TesselMessage message;
    TesselText text;
    text.text = std::string(40000, 'a');  // 80000 bytes of UTF-16
    message.addElement(text);
    // A two-byte attribute length ends at 65535, so the encoder gives no bytes at all instead of
    // writing a length that has been cut down.
    EXPECT_FALSE(message.encode().has_value());

    TesselMessage small;
    small.addElement(TesselText{"a", {}, {}, {}, {}});
    EXPECT_TRUE(small.encodeWithLength(2).has_value());
    // A prefix of 0 bytes cannot hold the length and is refused. With one byte the length has to
    // stay below 256, as it does for this short message.
    EXPECT_FALSE(small.encodeWithLength(0).has_value());
    EXPECT_EQ(small.encodeWithLength(1)->front(), small.length());
}

}  // namespace
}  // namespace room::tesseltest
