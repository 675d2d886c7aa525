// The record base, the opaque and text records, and the factory.
#include "login/PloginTlv.h"

#include <gtest/gtest.h>

#include "support/TlvRows.h"

namespace login {
namespace {

using testing::as;
using testing::FixedPlatformInfo;
using testing::FixedWording;
using testing::fromHex;

// The free function and the record method must agree, since both are held to the same text.
TEST(TlvTagText, LowerCaseWithoutPadding) {
    const std::pair<std::uint16_t, const char*> rows[] = {
        {0x8, "0x8"}, {0x400, "0x400"}, {0x10A, "0x10a"}, {0x17, "0x17"}, {0xFFFF, "0xffff"}};
    for (const auto& [tag, text] : rows) {
        EXPECT_EQ(tlvTagString(tag), text);
        EXPECT_EQ(PloginTlv(tag).getTlvTagString(), text);
    }
}

// Each expected row is the whole record: a two-byte tag, a two-byte length and the value, both
// numbers high byte first. An empty record still carries its zero length.
TEST(TlvBase, EncodedForms) {
    using testing::RequestRow;
    testing::runRequestRows({
        {"opaque_empty", [] { return std::make_unique<PloginTlv_Buff>(0x104); }, "0104 0000"},
        {"opaque_three_bytes",
         [] {
             auto r = std::make_unique<PloginTlv_Buff>(0x104);
             r->setAcSigBuff(fromHex("AABBCC"));
             return r;
         },
         "0104 0003 AABBCC"},
        {"text_counts_utf8_bytes",
         [] {
             // The length counts encoded bytes and not characters: these two characters take three
             // bytes each in UTF-8, hence 0006.
             auto r = std::make_unique<PloginTlv_String>(0x112);
             r->setSString("张三");
             return r;
         },
         "0112 0006 E5BCA0E4B889"},
    });
}

// Encoding reports refusal with -1 and leaves the output untouched, so a list being built is not
// left with half a record.
TEST(TlvBase, RefusesWhatCannotBeFramed) {
    std::vector<std::uint8_t> out;
    EXPECT_EQ(PloginTlv(0x999).encode(out), -1) << "a base record is never sent";
    PloginTlv_Buff tooLong(0x104);
    // One byte more than the two-byte length can express, whose largest value is 65535.
    tooLong.setAcSigBuff(std::vector<std::uint8_t>(65536));
    EXPECT_EQ(tooLong.encode(out), -1);
    EXPECT_TRUE(out.empty());
}

// A bad length is an error, but a bad value need not be. C3 opens a two-byte UTF-8 sequence and 28
// cannot continue it, so the text becomes empty while decoding still returns 0. In the last row
// only one of the two length bytes is present.
TEST(TlvBase, Decoding) {
    testing::runReplyRows({
        {"unknown_tag_skips_its_value", "0999 0003 010203", 0},
        {"opaque_keeps_bytes", "0104 0003 AABBCC", 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_Buff>(r).acSigBuff(), fromHex("AABBCC")); }},
        {"text_reads_utf8", "0112 0006 E5BCA0E4B889", 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_String>(r).sString(), "张三"); }},
        {"text_not_utf8_is_empty", "0112 0002 C328", 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_String>(r).sString(), ""); }},
        {"length_beyond_list", "0999 0004 010203", -1},
        {"opaque_length_beyond_list", "0104 0004 AABBCC", -1},
        {"length_unreadable", "0104 00", -1},
    });
}

// Decoding starts at the length, because the caller has already read the tag to choose the record
// class. Here the length claims 5 bytes and only 3 follow.
TEST(TlvBase, LengthBeyondListConsumesNothing) {
    const auto bytes = fromHex("0005 0102 03");
    ReadCursor list(bytes);
    PloginTlv record(0x999);
    EXPECT_EQ(record.decode(list), -1);
    EXPECT_EQ(list.consumed(), 0u);
    // The failure line carries tag and lengths only, never value bytes.
    EXPECT_EQ(record.decodeFailureText(list.remaining()), "tlv: 0x999 decode fail, wTlvL=5, piLen=5");
}

// This is the loop a list reader runs: read a tag, let the factory choose the record, let the
// record consume its length and value. The unknown record must move past exactly AAAA, or the next
// tag would be read from the wrong place.
TEST(TlvBase, ListReadsRecordAfterUnknownOne) {
    FixedPlatformInfo platform;
    const FixedWording wording;
    const PloginTlvFactory factory(platform, wording);
    const auto bytes = fromHex("0999 0002 AAAA  0104 0001 BB");
    ReadCursor list(bytes);
    std::uint16_t tag = 0;
    ASSERT_EQ(buf_read_u16(list, tag), 0);
    ASSERT_EQ(factory.initTlvWithTag(tag)->decode(list), 0);
    ASSERT_EQ(buf_read_u16(list, tag), 0);
    auto next = factory.initTlvWithTag(tag);
    ASSERT_EQ(next->decode(list), 0);
    EXPECT_EQ(as<PloginTlv_Buff>(*next).acSigBuff(), fromHex("BB"));
}

// A copy is a fresh record of the same class and tag. Values set on the source do not come along,
// but the platform pointer given at construction does.
TEST(TlvBase, CopyKeepsClassAndTagButNoFields) {
    PloginTlv_Buff filled(0x104);
    filled.setAcSigBuff(fromHex("AABBCC"));
    const auto copied = filled.copy();
    EXPECT_EQ(copied->wTlvT(), 0x104);
    EXPECT_TRUE(as<PloginTlv_Buff>(*copied).acSigBuff().empty());

    PloginTlv_0x11a user;
    user.setSNickName("nick");
    const auto userCopy = user.copy();
    EXPECT_EQ(userCopy->wTlvT(), 0x11a);
    EXPECT_EQ(as<PloginTlv_0x11a>(*userCopy).sNickName(), "");

    FixedPlatformInfo platform;
    const PloginTlv_0x138 validity(&platform);
    auto validityCopy = validity.copy();
    // The length 000E covers 4 + 2 + 4 + 4 = 14 bytes. Decoding stores the 9 under key 1 in the
    // platform information and not only in the record.
    const auto bytes = fromHex("000E 00000001 0001 00000009 00000000");
    ReadCursor list(bytes);
    ASSERT_EQ(validityCopy->decode(list), 0);
    EXPECT_EQ(platform.sigValidity[1], 9u) << "a copy still reaches the platform information";
}

// The specific classes are checked with dynamic_cast. The unknown tag 0x999 needs typeid instead,
// because a cast to the base class would succeed for every record.
TEST(TlvFactory, ClassByTag) {
    FixedPlatformInfo platform;
    const FixedWording wording;
    const PloginTlvFactory factory(platform, wording);
    const struct {
        std::uint16_t tag;
        bool (*isExpected)(const PloginTlv&);
    } rows[] = {
        {0x2, [](const PloginTlv& r) { return dynamic_cast<const PloginTlv_0x2*>(&r) != nullptr; }},
        {0x11d, [](const PloginTlv& r) { return dynamic_cast<const PloginTlv_0x11d*>(&r) != nullptr; }},
        {0x130, [](const PloginTlv& r) { return dynamic_cast<const PloginTlv_0x130*>(&r) != nullptr; }},
        {0x186, [](const PloginTlv& r) { return dynamic_cast<const PloginTlv_0x186*>(&r) != nullptr; }},
        {0x112, [](const PloginTlv& r) { return dynamic_cast<const PloginTlv_String*>(&r) != nullptr; }},
        {0x10c, [](const PloginTlv& r) { return dynamic_cast<const PloginTlv_Buff*>(&r) != nullptr; }},
        {0x17e, [](const PloginTlv& r) { return dynamic_cast<const PloginTlv_Buff*>(&r) != nullptr; }},
        {0x403, [](const PloginTlv& r) { return dynamic_cast<const PloginTlv_Buff*>(&r) != nullptr; }},
        {0x145, [](const PloginTlv& r) { return dynamic_cast<const PloginTlv_Buff*>(&r) != nullptr; }},
        {0x999, [](const PloginTlv& r) { return typeid(r) == typeid(PloginTlv); }},
        {0x125, [](const PloginTlv& r) { return dynamic_cast<const PloginTlv_0x125*>(&r) != nullptr; }},
    };
    for (const auto& row : rows) {
        const auto record = factory.initTlvWithTag(row.tag);
        // The tag must survive even when no class is known for it.
        EXPECT_EQ(record->wTlvT(), row.tag);
        EXPECT_TRUE(row.isExpected(*record)) << tlvTagString(row.tag);
    }
}

// These records are encoded straight from the factory with no setter called, so their values come
// from the platform information at creation.
TEST(TlvFactory, DeviceRecordsComeFilled) {
    FixedPlatformInfo platform;
    platform.macInfo = fromHex("00112233445566778899AABBCCDDEEFF");
    platform.vendorId = fromHex("FFEEDDCCBBAA99887766554433221100");
    const FixedWording wording;
    const PloginTlvFactory factory(platform, wording);
    const std::string guid = testing::repeatHex("47", 16);
    // The lengths can be checked by hand. For 0x124, 0019 is 25: 2+3 for "Nix", 2+3 for "7.1", 2
    // for 0002, 2+7 for "Carrier", and 2+2 for the closing zeros. For 0x128, 0028 is 40: nine
    // leading bytes, 2+9 for the device name, 2+16 for the guid, and 2 for the closing zeros.
    const struct {
        std::uint16_t tag;
        std::string bytes;
    } rows[] = {
        {0x145, "0145 0010" + guid},
        {0x16e, "016E 000A " + testing::toHex("Test Phone")},
        {0x187, "0187 0010 00112233445566778899AABBCCDDEEFF"},
        {0x190, "0190 0010 FFEEDDCCBBAA99887766554433221100"},
        {0x191, "0191 0001 01"},
        {0x124, "0124 0019 0003 " + testing::toHex("Nix") + "0003 " + testing::toHex("7.1") + "0002 0007 " +
                    testing::toHex("Carrier") + "0000 0000"},
        {0x128, "0128 0028 0000 01 02 03 04 05 06 00 0009 " + testing::toHex("Phone6,22") + "0010 " + guid +
                    " 0000"},
    };
    for (const auto& row : rows) {
        std::vector<std::uint8_t> out;
        ASSERT_EQ(factory.initTlvWithTag(row.tag)->encode(out), 0);
        EXPECT_EQ(out, fromHex(row.bytes)) << tlvTagString(row.tag);
    }
}

// The form that takes an account may return null, so a caller must check before encoding. An
// account with no entry and one with an empty entry are treated alike.
TEST(TlvFactory, KsidRecordOnlyForAnAccountWithKsid) {
    FixedPlatformInfo platform;
    platform.ksids["10001"] = fromHex("0A0B0C");
    const FixedWording wording;
    const PloginTlvFactory factory(platform, wording);

    const auto withKsid = factory.initTlvWithTag(0x108, "10001");
    ASSERT_NE(withKsid, nullptr);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(withKsid->encode(out), 0);
    EXPECT_EQ(out, fromHex("0108 0003 0A0B0C"));

    EXPECT_EQ(factory.initTlvWithTag(0x108, "10002"), nullptr);
    platform.ksids["10002"] = {};
    EXPECT_EQ(factory.initTlvWithTag(0x108, "10002"), nullptr) << "an empty ksid makes no record";
    // The account form serves 0x108 specially and does not fall back to the one-argument choice:
    // 0x104 gives a plain base record here, while the one-argument form gives an opaque record for
    // the same tag.
    const auto other = factory.initTlvWithTag(0x104, "10001");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(typeid(*other), typeid(PloginTlv));
}

}  // namespace
}  // namespace login
