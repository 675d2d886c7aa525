// Request records: the byte examples of each family and the edge cases of their lengths.
#include <gtest/gtest.h>

#include "support/TlvRows.h"

namespace login {
namespace {

using testing::fromHex;
using testing::record;
using testing::repeatHex;
using testing::RequestRow;
using testing::toHex;

TEST(RequestTlv, ApplicationParameters) {
    // Longer than the 32 bytes that 0x147 sends of a version, so the row that uses it shows the
    // cut.
    const std::string version40(40, 'v');
    // Each row pairs a function that builds a record with the exact bytes it must encode to, type
    // and length included. Fields that a row does not set are still written, as zeros or as empty
    // texts, so the layout never shifts.
    testing::runRequestRows({
        {"0x107_as_set_up",
         [] {
             // The value is 2 + 1 + 2 + 1 = 6 bytes. The two zero bytes before the last 01 are a
             // field that the row leaves unset.
             return record<PloginTlv_0x107>([](auto& r) {
                 r.setWPicType(1);
                 r.setCCapType(1);
                 r.setCPicRetType(1);
             });
         },
         "01 07 00 06 00 01 01 00 00 01"},
        {"0x100_before_appids_are_set",
         [] {
             // The 00000000 after the version 5 is the application id that is not set yet. It
             // keeps its four bytes, so the value has its full size of 2 + 5 * 4 = 22, or 0x0016.
             return record<PloginTlv_0x100>([](auto& r) {
                 r.setDwSSOVer(5);
                 r.setDwSubAppID(1);
                 r.setDwAppClientVer(0x01000000);
                 r.setDwGetSig(0xC0);
             });
         },
         "0100 0016 0000 00000005 00000000 00000001 01000000 000000C0"},
        {"0x18_with_head_uin",
         [] {
             // 8001 is 0x1F41 and 10001 is 0x2711. The zeros between the two versions are an id
             // left unset, and two empty two-byte fields end the value.
             return record<PloginTlv_0x18>([](auto& r) {
                 r.setDwSSOVer(5);
                 r.setDwAppClientVer(8001);
                 r.setDwUin(10001);
             });
         },
         "0018 0016 0000 00000005 00000000 00001F41 00002711 0000 0000"},
        {"0x116_without_other_applications",
         [] { return record<PloginTlv_0x116>([](auto& r) { r.setDwMiscBitmap(0x7FFC); }); },
         "0116 000A 00 00007FFC 00000000 00"},
        {"0x116_with_two_applications",
         [] {
             // The setter takes the id first and its index second. The count is set separately
             // from the ids, and each id adds four bytes: 10 + 2 * 4 = 18, or 0x0012, against
             // 0x000A for the row without ids.
             return record<PloginTlv_0x116>([](auto& r) {
                 r.setDwMiscBitmap(0x7FFC);
                 r.setDwGetAppSig(0x40);
                 r.setCAppidNum(2);
                 r.setAdwAppidList(0x11, 0);
                 r.setAdwAppidList(0x22, 1);
             });
         },
         "0116 0012 00 00007FFC 00000040 02 00000011 00000022"},
        {"0x142_identifier",
         [] { return record<PloginTlv_0x142>([](auto& r) { r.setSIdentifier("com.x"); }); },
         "0142 0009 0000 0005" + toHex("com.x")},
        {"0x147_version_of_40_bytes_cut_to_32",
         [&] {
             // The length written is that of the cut version, 0x0020, not of the 40 bytes given.
             // The signature therefore follows directly: 4 + 2 + 32 + 2 + 3 = 43, or 0x002B.
             return record<PloginTlv_0x147>([&](auto& r) {
                 r.setDwAppVerID(0x10);
                 r.setSAppVer(version40);
                 r.setSAppSig("sig");
             });
         },
         "0147 002B 00000010 0020" + toHex(version40.substr(0, 32)) + "0003" + toHex("sig")},
        {"0x148_quick_login_source",
         [] {
             return record<PloginTlv_0x148>([](auto& r) {
                 r.setSAppName("ab");
                 r.setDwSSOVer(5);
                 r.setDwAppId(7);
                 r.setDwSubAppId(1);
                 r.setSAppVer("0");
                 r.setSAppSig("ab");
             });
         },
         "0148 0017 0002 6162 00000005 00000007 00000001 0001 30 0002 6162"},
        {"0x8_locale", [] { return record<PloginTlv_0x8>([](auto& r) { r.setDwLocaleID(1033); }); },
         "0008 0008 0000 00000409 0000"},
        {"0x166_image_type", [] { return record<PloginTlv_0x166>([](auto& r) { r.setCImgType(1); }); },
         "0166 0001 01"},
        {"0x16b_no_list", [] { return std::make_unique<PloginTlv_0x16b>(); }, "016B 0002 0000"},
        {"0x16b_two_domains",
         [] { return record<PloginTlv_0x16b>([](auto& r) {
                  // The count comes first and each domain has its own length: 2 + 7 + 7 = 16, or
                  // 0x0010. With no list, as in the row before, only the zero count is sent.
                  r.setArray({"a.com", "bc.cn"});
              }); },
         "016B 0010 0002 0005" + toHex("a.com") + "0005" + toHex("bc.cn")},
        {"0x177_build_information",
         [] {
             // The four zero bytes between the version byte and the build text are a field this
             // row does not set.
             return record<PloginTlv_0x177>([](auto& r) {
                 r.setCTlvVer(1);
                 r.setSBuildVer(testing::bytesOf("5.3.0.665"));
             });
         },
         "0177 0010 01 00000000 0009" + toHex("5.3.0.665")},
        {"0x185_both_one",
         [] {
             return record<PloginTlv_0x185>([](auto& r) {
                 r.setCVer(1);
                 r.setCFlag(1);
             });
         },
         "0185 0002 01 01"},
        {"0x191_capability", [] { return record<PloginTlv_0x191>([](auto& r) { r.setCCanWebVerify(1); }); },
         "0191 0001 01"},
    });
}

// The record holds at most ten ids. Both a larger count and an index beyond the tenth place are
// handled quietly, without an error from the setters.
TEST(RequestTlv, AppidListIsCutToTen) {
    PloginTlv_0x116 r;
    r.setCAppidNum(12);
    // Valid indexes are 0 to 9, so index 10 is the first one outside. The write is dropped, and
    // reading that index gives 0 instead of 0xAB.
    r.setAdwAppidList(0xAB, 10);
    EXPECT_EQ(r.cAppidNum(), 10);
    EXPECT_EQ(r.adwAppidWithIndex(10), 0u);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(r.encode(out), 0);
    // Four bytes of type and length, ten of fixed fields (1 + 4 + 4 + 1) and ten ids of four
    // bytes. The ids were never set, but the count alone decides how many are written.
    EXPECT_EQ(out.size(), 4u + 10u + 40u);
}

TEST(RequestTlv, DeviceAndNetwork) {
    const std::string guid = repeatHex("11", 16);
    testing::runRequestRows({
        {"0x124_wifi_with_names_of_3_4_5_bytes",
         [] {
             // The three names have different lengths, so a wrong length or a swapped field
             // changes the bytes. Two empty fields end the value: 5 + 6 + 2 + 7 + 4 = 24, or
             // 0x0018.
             return record<PloginTlv_0x124>([](auto& r) {
                 r.setSOs("Nix");
                 r.setSOsVer("7.10");
                 r.setWNetInfo(2);
                 r.setSNetDetail("carri");
             });
         },
         "0124 0018 0003" + toHex("Nix") + "0004" + toHex("7.10") + "0002 0005" + toHex("carri") +
             "0000 0000"},
        {"0x128_nine_byte_model_and_guid",
         [&] {
             // Only the first of the seven single bytes is set and the other six stay zero. The
             // GUID has a length here (0x0010), while 0x145 sends the bare 16 bytes.
             return record<PloginTlv_0x128>([&](auto& r) {
                 r.setCNewInstall(1);
                 r.setDeviceType("Phone5,22");
                 r.setGuid(fromHex(guid));
             });
         },
         "0128 0028 0000 01 00 00 00 00 00 00 0009" + toHex("Phone5,22") + "0010" + guid + "0000"},
        {"0x145_guid", [&] { return record<PloginTlv_0x145>([&](auto& r) { r.setGuid(fromHex(guid)); }); },
         "0145 0010" + guid},
        {"0x168_three_guids",
         [&] {
             // One size, 0x0010, is written for the whole list after the count, and the GUIDs
             // follow back to back: 2 + 2 + 3 * 16 = 52, or 0x0034.
             return record<PloginTlv_0x168>([&](auto& r) {
                 r.setGuidArray({fromHex(guid), fromHex(guid), fromHex(guid)});
             });
         },
         "0168 0034 0003 0010" + guid + guid + guid},
        {"0x168_drops_entries_that_are_not_16_bytes",
         [&] {
             // Since one size covers the whole list, entries of 2 and 17 bytes cannot be sent and
             // are left out. The count written is 1, that of the kept entries, not 3.
             return record<PloginTlv_0x168>([&](auto& r) {
                 r.setGuidArray({fromHex("0102"), fromHex(guid), fromHex(guid + "33")});
             });
         },
         "0168 0014 0001 0010" + guid},
        {"0x180_phone",
         [] {
             return record<PloginTlv_0x180>([](auto& r) {
                 r.setSCountryCode("86");
                 r.setSPhone("139");
             });
         },
         "0180 0009 0002" + toHex("86") + "0003" + toHex("139")},
    });
}

// A carrier that is absent and one that is empty must encode alike, as the text "Unknown", so the
// field is never sent empty.
TEST(RequestTlv, CarrierRecordFilledFromPlatform) {
    const struct {
        const char* name;
        std::optional<std::string> carrier;
        std::string bytes;
    } rows[] = {
        {"no_carrier_is_unknown", std::nullopt, "0141 000F 0000 0007" + toHex("Unknown") + "0001 0000"},
        {"empty_carrier_is_unknown", std::string(), "0141 000F 0000 0007" + toHex("Unknown") + "0001 0000"},
        {"carrier_name", std::string("CM"), "0141 000A 0000 0002" + toHex("CM") + "0001 0000"},
    };
    for (const auto& row : rows) {
        testing::FixedPlatformInfo platform;
        // The carrier has to be in place before fillFromPlatform, which takes it into the record.
        platform.carrier = row.carrier;
        PloginTlv_0x141 r;
        r.fillFromPlatform(platform, 1);
        std::vector<std::uint8_t> out;
        ASSERT_EQ(r.encode(out), 0);
        EXPECT_EQ(out, fromHex(row.bytes)) << row.name;
    }
}

TEST(RequestTlv, VerificationAnswers) {
    // 40 bytes give the signature length 0x0028 and a value of 2 + 2 + 4 + 2 + 40 = 50, or 0x0032.
    const std::string sig40 = repeatHex("5A", 40);
    const std::string ms2 = repeatHex("CD", 16);
    testing::runRequestRows({
        {"0x2_four_character_code_and_40_byte_signature",
         [&] {
             return record<PloginTlv_0x2>([&](auto& r) {
                 r.setWPicSigVer(2);
                 r.setSCode("ab12");
                 r.setAcEncryptKey(fromHex(sig40));
             });
         },
         "0002 0032 0002 0004" + toHex("ab12") + "0028" + sig40},
        {"0x2_without_kept_picture_record",
         [] {
             // Without a signature the record still ends with a zero length, so the field is empty
             // and not missing: 2 + 2 + 4 + 2 = 10, or 0x000A.
             return record<PloginTlv_0x2>([](auto& r) {
                 r.setWPicSigVer(2);
                 r.setSCode("ab12");
             });
         },
         "0002 000A 0002 0004" + toHex("ab12") + "0000"},
        {"0x17a_sms_appid", [] { return record<PloginTlv_0x17a>([](auto& r) { r.setDwSmsAppId(9); }); },
         "017A 0004 00000009"},
        {"0x17c_six_digit_code",
         [] { return record<PloginTlv_0x17c>([](auto& r) { r.setSSmsCode("123456"); }); },
         "017C 0008 0006" + toHex("123456")},
        {"0x123_challenge_answer_ends_reserved",
         [] {
             // The order on the wire is G, N, Y, X, each with its length, so the two-byte X shows
             // that lengths are not fixed. 250 is 0xFA, and an empty reserved part closes the
             // value.
             return record<PloginTlv_0x123>([](auto& r) {
                 r.setG(fromHex("02"));
                 r.setN(fromHex("0B"));
                 r.setY(fromHex("05"));
                 r.setX(fromHex("0103"));
                 r.setDwCalTime(250);
             });
         },
         "0123 0013 0001 02 0001 0B 0001 05 0002 0103 000000FA 0000"},
        {"0x127_sms_verify_answer",
         [] {
             return record<PloginTlv_0x127>([](auto& r) {
                 r.setWVer(1);
                 r.setMsgCode("1234");
                 r.setRandData(fromHex("A1A2"));
             });
         },
         "0127 000C 0001 0004" + toHex("1234") + "0002 A1A2"},
        {"0x184_digest_of_16_bytes",
         [&] { return record<PloginTlv_0x184>([&](auto& r) { r.setSMS2(fromHex(ms2)); }); },
         "0184 0012 0010" + ms2},
    });
}

// The three value bytes are far fewer than the 22 that 0x100 has when encoded, yet the result is
// 0: a request record found in a reply is passed over by its length and its fields are not read.
TEST(RequestTlv, ReceivedRequestRecordIsSkipped) {
    testing::runReplyRows({{"0x100_in_a_reply_is_skipped", "0100 0003 010203", 0}});
}

// Encoding a reply record gives -1 and must add nothing to the output. Both calls share one
// buffer, so the single check at the end covers them both.
TEST(RequestTlv, ReplyRecordIsNeverEncoded) {
    std::vector<std::uint8_t> out;
    EXPECT_EQ(PloginTlv_0x11d().encode(out), -1);
    EXPECT_EQ(PloginTlv_0x125().encode(out), -1);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace login
