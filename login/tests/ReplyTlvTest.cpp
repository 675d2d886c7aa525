// Reply records: the decoding rules and every byte example of the reply families, one table per
// family.
#include <gtest/gtest.h>

#include "support/TlvRows.h"

namespace login {
namespace {

using testing::as;
using testing::fromHex;
using testing::repeatHex;
using testing::ReplyRow;
using testing::toHex;

// Errors, tips, time, server addresses and log days.
TEST(ReplyTlv, ErrorsTipsTimeAndAddresses) {
    // The two hosts sit on either side of the limit that the 0x140 rows pin down: 31 bytes (length
    // 0x001F) are kept, while 32 bytes (0x0020) leave the host empty. The refused host still gives
    // result 0, so it does not fail the record.
    const std::string host31(31, 'h');
    const std::string host32(32, 'h');
    // A row holds a name, the bytes, the expected result and, where fields matter, a check. The
    // bytes open with a two-byte type and a two-byte value length, so changing a value means
    // changing the second number too. A value longer than its known fields passes, as 0x186 with
    // EEEE at its end shows, but a length of 0x0020 with six bytes behind it gives -1.
    testing::runReplyRows({
        {"0xa_error", "000A 0009 0001 0002 0003" + toHex("bad"), 0,
         [](const PloginTlv& r) {
             // The length 0x0009 is two bytes of version, two of code, two of text length and the
             // three bytes of "bad".
             const auto& e = as<PloginTlv_0xa>(r);
             EXPECT_EQ(e.wErrorVer(), 1);
             EXPECT_EQ(e.wErrorCode(), 2);
             EXPECT_EQ(e.sErrorInfo(), "bad");
         }},
        {"0x146_error_for_the_user",
         "0146 0016 0001 0010 0002" + toHex("ti") + "0006" + toHex("密码") + "0003 0002" + toHex("ex"), 0,
         [](const PloginTlv& r) {
             // Text lengths count bytes and not characters: the two characters of the message take
             // six bytes in UTF-8, hence the 0006 before them. The whole value is 22 bytes,
             // 0x0016.
             const auto& e = as<PloginTlv_0x146>(r);
             EXPECT_EQ(e.wErrorCode(), 0x10);
             EXPECT_EQ(e.sErrorTitle(), "ti");
             EXPECT_EQ(e.sErrorMsg(), "密码");
             EXPECT_EQ(e.wErrorInfoType(), 3);
             EXPECT_EQ(e.sErrorInfo(), "ex");
         }},
        {"0x146_message_runs_past_value_keeps_earlier_fields",
         "0146 000C 0001 0010 0002" + toHex("ti") + "0009 6D73", -1,
         [](const PloginTlv& r) {
             // The message claims nine bytes but only two (6D73) are left, so the result is -1.
             // Fields are stored as they are read, so the version, code and title stay set and the
             // message stays empty.
             const auto& e = as<PloginTlv_0x146>(r);
             EXPECT_EQ(e.wErrorVer(), 1);
             EXPECT_EQ(e.wErrorCode(), 0x10);
             EXPECT_EQ(e.sErrorTitle(), "ti");
             EXPECT_EQ(e.sErrorMsg(), "");
         }},
        {"0x149_tips", "0149 000E 0001 0002" + toHex("ti") + "0002" + toHex("co") + "0002" + toHex("ur"), 0,
         [](const PloginTlv& r) {
             // After the two-byte type come three texts, each with its own two-byte length: 2 + 3
             // * 4 = 14, or 0x000E.
             const auto& t = as<PloginTlv_0x149>(r);
             EXPECT_EQ(t.wTipsType(), 1);
             EXPECT_EQ(t.sTipsContent(), "co");
             EXPECT_EQ(t.sOtherInfo(), "ur");
         }},
        {"0x149_text_not_utf8_is_empty_and_read_goes_on",
         "0149 000C 0001 0002 FFFE 0002" + toHex("co") + "0000", 0,
         [](const PloginTlv& r) {
             // FFFE is not valid UTF-8, so the title becomes empty without an error. Its two bytes
             // are still consumed, otherwise the length of the content would be read from the
             // wrong place.
             EXPECT_EQ(as<PloginTlv_0x149>(r).sTipsTitle(), "");
             EXPECT_EQ(as<PloginTlv_0x149>(r).sTipsContent(), "co");
         }},
        {"0x17_with_three_reserved_bytes", "0017 0011 0001 5F5E1000 C0A80001 1F90 0003 AABBCC", 0,
         [](const PloginTlv& r) {
             // The last number counts the reserved bytes that follow it: 2 + 4 + 4 + 2 + 2 + 3 =
             // 17, or 0x0011. The next row keeps the count of 3 but ends the value at 14 bytes,
             // which gives -1, so the count is checked although the bytes carry nothing the test
             // reads.
             const auto& t = as<PloginTlv_0x17>(r);
             EXPECT_EQ(t.dwTime(), 0x5F5E1000u);
             EXPECT_EQ(t.dwClientIP(), 0xC0A80001u);
             EXPECT_EQ(t.wClientPort(), 8080);
             EXPECT_EQ(t.wResvLen(), 3);
         }},
        {"0x17_reserved_count_past_value", "0017 000E 0001 5F5E1000 C0A80001 1F90 0003", -1},
        {"0x130_same_layout", "0130 000E 0001 5F5E1000 00000000 0000 0000", 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x130>(r).dwTime(), 0x5F5E1000u); }},
        {"0x140_next_server", "0140 000D 0000 0005" + toHex("a.com") + "1F90 0000", 0,
         [](const PloginTlv& r) {
             // The host lies between a leading two-byte number and the port, and two more bytes
             // close the value: 2 + 2 + 5 + 2 + 2 = 13, or 0x000D. The port 0x1F90 is 8080.
             EXPECT_EQ(as<PloginTlv_0x140>(r).sLoginHost(), "a.com");
             EXPECT_EQ(as<PloginTlv_0x140>(r).wLoginPort(), 8080);
         }},
        {"0x140_host_of_31_bytes_is_kept", "0140 0027 0000 001F" + toHex(host31) + "0050 0000", 0,
         [=](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x140>(r).sLoginHost(), host31); }},
        {"0x140_host_of_32_bytes_is_refused", "0140 0028 0000 0020" + toHex(host32) + "0050 0000", 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x140>(r).sLoginHost(), ""); }},
        {"0x150_today_and_day_before_yesterday", "0150 0005 00000005 01", 0,
         [](const PloginTlv& r) {
             // 5 is binary 101, so bits 0 and 2 are set, which the row's name reads as today and
             // the day before yesterday. The net byte is signed: the row after this one sends FF
             // and expects -1, not 255.
             EXPECT_EQ(as<PloginTlv_0x150>(r).dwBitmap(), 5u);
             EXPECT_EQ(as<PloginTlv_0x150>(r).cNet(), 1);
         }},
        {"0x150_signed_net_byte", "0150 0005 00000001 FF", 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x150>(r).cNet(), -1); }},
        {"value_longer_than_fields_is_passed_whole", "0186 0004 01 02 EEEE", 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x186>(r).cFlag(), 2); }},
        {"value_longer_than_list", "000A 0020 0001 0002 0000", -1},
    });
}

// The 0x173 record is a list of entries, each with a transport type, a host and a port. The rows
// fix which entry ends up in which pair of fields and which entries are passed over.
TEST(ReplyTlv, ServerAddressesByTransport) {
    // Builds the check for one row from the four expected values. An empty host and port 0 stand
    // for a transport that no accepted entry has set.
    const auto expectAddresses = [](const char* bin, std::uint16_t binPort, const char* http,
                                    std::uint16_t httpPort) {
        // The captures must be copies, because the check runs after this outer call has returned
        // and its parameters are gone. The copied host pointers stay valid since the rows pass
        // string literals.
        return [=](const PloginTlv& r) {
            const auto& a = as<PloginTlv_0x173>(r);
            EXPECT_EQ(a.sBinHost(), bin);
            EXPECT_EQ(a.wBinPort(), binPort);
            EXPECT_EQ(a.sHttpHost(), http);
            EXPECT_EQ(a.wHttpPort(), httpPort);
        };
    };
    // Type 01 fills the binary pair. An entry takes 1 + 2 + 5 + 2 = 10 bytes, so two of them after
    // the two leading bytes of the value make 22, or 0x0016.
    const std::string binEntry = "01 0005" + toHex("b.com") + "1F90";
    const std::string httpEntry = "02 0005" + toHex("h.com") + "0050";
    // Shares type 02 with the entry above but differs in both host and port, so the row with both
    // can tell which one was kept: i.com and 81 replace h.com and 80.
    const std::string httpEntry2 = "02 0005" + toHex("i.com") + "0051";
    // The entry count is a signed byte, so 0x80 is negative and reads no entries, just like 0. An
    // entry of unknown type or with a host over 31 bytes must still be consumed up to the end of
    // its port, or the entries after it would be misread. A host or port that runs past the value
    // gives -1 instead.
    testing::runReplyRows({
        {"count_0", "0173 0002 01 00", 0, expectAddresses("", 0, "", 0)},
        {"count_0x80_is_negative", "0173 0002 01 80", 0, expectAddresses("", 0, "", 0)},
        {"binary_and_http", "0173 0016 01 02" + binEntry + httpEntry, 0,
         expectAddresses("b.com", 8080, "h.com", 80)},
        {"second_http_entry_wins", "0173 0016 01 02" + httpEntry + httpEntry2, 0,
         expectAddresses("", 0, "i.com", 81)},
        {"unknown_type_skipped_with_host_and_port",
         "0173 0020 01 03 07 0005" + toHex("x.com") + "0001" + binEntry + httpEntry, 0,
         expectAddresses("b.com", 8080, "h.com", 80)},
        {"host_over_31_bytes_skipped",
         "0173 0031 01 02 01 0020" + toHex(std::string(32, 'h')) + "0001" + httpEntry, 0,
         expectAddresses("", 0, "h.com", 80)},
        {"host_runs_past_value", "0173 0007 01 01 01 0009" + toHex("ab"), -1},
        {"port_short", "0173 000A 01 01 01 0005" + toHex("b.com"), -1},
    });
}

// User information and signatures.
TEST(ReplyTlv, UserInformationAndSignatures) {
    // The key field has a fixed size of 16 bytes and no length before it. A row with only ten
    // bytes after the appid therefore fails with -1 and is not taken as a shorter key.
    const std::string key = repeatHex("4B", 16);
    testing::runReplyRows({
        {"0x113_account", "0113 000B 00002711 0001 0003" + toHex("bob"), 0,
         [](const PloginTlv& r) {
             // 0x2711 is 10001. The name here accepts ASCII only: in the next row E5BCA0 is valid
             // UTF-8 and still yields an empty name, with result 0.
             EXPECT_EQ(as<PloginTlv_0x113>(r).dwUin(), 10001u);
             EXPECT_EQ(as<PloginTlv_0x113>(r).sName(), "bob");
         }},
        {"0x113_name_not_ascii_is_empty", "0113 000B 00002711 0001 0003 E5BCA0", 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x113>(r).sName(), ""); }},
        {"0x118_name_count_5", "0118 000A 00000001 05" + toHex("alice"), 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x118>(r).sName(), "alice"); }},
        {"0x118_name_count_past_value", "0118 0008 00000001 05" + toHex("ali"), -1},
        {"0x11a_user", "011A 000A 0007 12 01 05" + toHex("nicky"), 0,
         [](const PloginTlv& r) {
             // The nickname length is a single byte, as in 0x118, unlike the two-byte lengths of
             // most texts in these tables. The value is 2 + 1 + 1 + 1 + 5 = 10 bytes.
             const auto& u = as<PloginTlv_0x11a>(r);
             EXPECT_EQ(u.wFaceId(), 7);
             EXPECT_EQ(u.cAge(), 0x12);
             EXPECT_EQ(u.cGender(), 1);
             EXPECT_EQ(u.sNickName(), "nicky");
         }},
        {"0x11a_nickname_past_value_keeps_earlier_fields", "011A 0007 0007 12 01 05 6E6963", -1,
         [](const PloginTlv& r) {
             // The nickname count of 5 reaches past the value, so the result is -1, but the three
             // fields read before it keep their values.
             const auto& u = as<PloginTlv_0x11a>(r);
             EXPECT_EQ(u.wFaceId(), 7);
             EXPECT_EQ(u.cAge(), 0x12);
             EXPECT_EQ(u.cGender(), 1);
         }},
        {"0x11d_signature_with_fixed_key", "011D 0019 0000002A" + key + "0003 515253", 0,
         [&](const PloginTlv& r) {
             // The appid 0x2A is 42. The value is 4 + 16 + 2 + 3 = 25 bytes, or 0x0019, where only
             // the signature at the end has a length of its own.
             const auto& s = as<PloginTlv_0x11d>(r);
             EXPECT_EQ(s.dwAppid(), 42u);
             EXPECT_EQ(std::vector<std::uint8_t>(s.acSigKey().begin(), s.acSigKey().end()), fromHex(key));
             EXPECT_EQ(s.acSig(), fromHex("515253"));
         }},
        {"0x11d_only_10_bytes_after_appid", "011D 000E 0000002A" + repeatHex("4B", 10), -1},
        {"0x11f_exchange_timing", "011F 000A 00000E10 00000002 0000", 0,
         [](const PloginTlv& r) {
             // 0x0E10 is 3600. The two bytes after the priority belong to the value, 4 + 4 + 2 =
             // 10, but are not checked here.
             EXPECT_EQ(as<PloginTlv_0x11f>(r).dwExchangeTime(), 3600u);
             EXPECT_EQ(as<PloginTlv_0x11f>(r).dwPriority(), 2u);
         }},
        {"0x125_open_id_and_key", "0125 0008 0002 0102 0002 0304", 0,
         [](const PloginTlv& r) {
             EXPECT_EQ(as<PloginTlv_0x125>(r).openId(), fromHex("0102"));
             EXPECT_EQ(as<PloginTlv_0x125>(r).acSigBuff(), fromHex("0304"));
         }},
        {"0x132_access_token", "0132 000C 0002 A1A2 00015180 0002 0102", 0,
         [](const PloginTlv& r) {
             // The expiry time sits between the two length-prefixed fields, so a wrong token
             // length would also spoil it. 0x00015180 is 86400.
             EXPECT_EQ(as<PloginTlv_0x132>(r).accessToken(), fromHex("A1A2"));
             EXPECT_EQ(as<PloginTlv_0x132>(r).dwExpireTime(), 86400u);
             EXPECT_EQ(as<PloginTlv_0x132>(r).openId(), fromHex("0102"));
         }},
        {"0x16c_count_0", "016C 0002 0000", 0,
         [](const PloginTlv& r) { EXPECT_TRUE(as<PloginTlv_0x16c>(r).pskeyDic().empty()); }},
        {"0x16c_later_entry_for_domain_wins",
         "016C 0014 0002 0003" + toHex("a.b") + "0002 0101 0003" + toHex("a.b") + "0002 0202", 0,
         [](const PloginTlv& r) {
             // Both entries name the domain a.b, with keys 0101 and 0202. The table holds one
             // entry per domain and the later key replaces the earlier one.
             const auto& table = as<PloginTlv_0x16c>(r).pskeyDic();
             ASSERT_EQ(table.size(), 1u);
             EXPECT_EQ(table.at("a.b"), fromHex("0202"));
         }},
        {"0x16c_domain_not_utf8_skipped",
         "016C 0013 0002 0002 FFFF 0002 0101 0003" + toHex("c.d") + "0002 0303", 0,
         [](const PloginTlv& r) {
             // The domain FFFF is not valid UTF-8, so its entry is dropped together with its key
             // 0101, and reading continues with c.d. The result stays 0, whereas a key length past
             // the value, as in the row after this one, gives -1.
             const auto& table = as<PloginTlv_0x16c>(r).pskeyDic();
             ASSERT_EQ(table.size(), 1u);
             EXPECT_EQ(table.at("c.d"), fromHex("0303"));
         }},
        {"0x16c_key_past_value", "016C 0009 0001 0001" + toHex("a") + "0004 0101", -1},
        {"0x186_password_flag", "0186 0002 01 01", 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x186>(r).cFlag(), 1); }},
    });
}

// The 0x138 record changes the platform's state instead of fields of its own, so the test compares
// the writes that the platform has recorded. The value is a four-byte count, then ten bytes per
// entry: a two-byte id, a four-byte time and four more bytes.
TEST(ReplyTlv, ValidityTimesUpdateOnlyWhatDiffers) {
    const struct {
        const char* name;
        std::string bytes;
        int result;
        // The expected writes as pairs of id and new time, in the order they are made.
        std::vector<std::pair<std::uint16_t, std::uint32_t>> writes;
    } rows[] = {
        {"first_repeats_second_differs",
         "0138 0018 00000002 0001 00000064 00000000 0002 000000C8 00000000",
         0,
         {{2, 200}}},
        {"count_0", "0138 0004 00000000", 0, {}},
        {"short_later_entry_keeps_earlier_update",
         "0138 0012 00000002 0002 000000C8 00000000 0003 0000",
         -1,
         {{2, 200}}},
        {"huge_count_ends_at_first_short_entry", "0138 000E FFFFFFFF 0002 000000C8 00000000", -1, {{2, 200}}},
    };
    // A fresh platform for each row keeps the writes of one row out of the next one's comparison.
    for (const auto& row : rows) {
        testing::FixedPlatformInfo platform;
        // These starting times decide which entries count as changes. In the first row id 1 brings
        // 0x64, which is 100 and already stored, so nothing is written; id 2 brings 0xC8, which is
        // 200 against 50, so the one write is {2, 200}.
        platform.sigValidity = {{1, 100}, {2, 50}};
        testing::runReplyRows({{row.name, row.bytes, row.result}}, &platform);
        // Comparing writes instead of final times also catches a needless write of an equal time.
        // Writes made before a short entry are not undone, so rows ending in -1 still expect {2,
        // 200}. The count FFFFFFFF does no harm to the loop, which ends at the first entry the
        // value cannot fill.
        EXPECT_EQ(platform.sigValidityWrites, row.writes) << row.name;
    }
}

// Picture, challenge and SMS verification.
TEST(ReplyTlv, PictureChallengeAndSms) {
    // 1000 bytes is 0x03E8, which needs both bytes of the length. With the empty signature the
    // value is 2 + 2 + 1000 = 1004, or 0x03EC.
    const std::string picture = repeatHex("89", 1000);
    testing::runReplyRows({
        {"0x105_empty_signature_and_1000_byte_picture", "0105 03EC 0000 03E8" + picture, 0,
         [&](const PloginTlv& r) {
             EXPECT_TRUE(as<PloginTlv_0x105>(r).acSig().empty());
             EXPECT_EQ(as<PloginTlv_0x105>(r).acPicData(), fromHex(picture));
         }},
        {"0x167_picture_url", "0167 0007 01 02 0003" + toHex("u.p"), 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x167>(r).sImgUrl(), "u.p"); }},
        {"0x167_url_past_value_keeps_image_bytes", "0167 0006 01 02 0009 7570", -1,
         [](const PloginTlv& r) {
             // The address claims nine bytes and has two, so the result is -1, yet the type and
             // format bytes before it stay readable.
             EXPECT_EQ(as<PloginTlv_0x167>(r).cImgType(), 1);
             EXPECT_EQ(as<PloginTlv_0x167>(r).cImgFormat(), 2);
         }},
        {"0x122_challenge_with_empty_reserved_part", "0122 000E 0001 02 0001 0B 0001 05 0001 03 0000", 0,
         [](const PloginTlv& r) {
             // Four length-prefixed numbers come in the order G, N, Y, S, then a reserved part
             // with its own length. That part may be empty, as here, or hold bytes that are passed
             // over, as in the next row.
             const auto& c = as<PloginTlv_0x122>(r);
             EXPECT_EQ(c.G(), fromHex("02"));
             EXPECT_EQ(c.N(), fromHex("0B"));
             EXPECT_EQ(c.Y(), fromHex("05"));
             EXPECT_EQ(c.S(), fromHex("03"));
         }},
        {"0x122_reserved_part_skipped", "0122 0010 0001 02 0001 0B 0001 05 0001 03 0002 FFFF", 0},
        {"0x126_random_data", "0126 0006 0001 0002 ABCD", 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x126>(r).randData(), fromHex("ABCD")); }},
        {"0x129_sms_timing", "0129 000D 0000003C 0000001E 0003" + toHex("139"), 0,
         [](const PloginTlv& r) {
             EXPECT_EQ(as<PloginTlv_0x129>(r).dwTimeout(), 60u);
             EXPECT_EQ(as<PloginTlv_0x129>(r).phoneNo(), "139");
         }},
        {"0x178_phone", "0178 0011 0002" + toHex("86") + "0003" + toHex("139") + "00000001 0003 003C", 0,
         [](const PloginTlv& r) {
             // Two texts are followed by a four-byte status and two two-byte numbers: 4 + 5 + 4 +
             // 2 + 2 = 17, or 0x0011.
             const auto& p = as<PloginTlv_0x178>(r);
             EXPECT_EQ(p.sCountryCode(), "86");
             EXPECT_EQ(p.sPhoneNo(), "139");
             EXPECT_EQ(p.dwMbPhoneStatus(), 1u);
             EXPECT_EQ(p.wAvailMsgCnt(), 3);
             EXPECT_EQ(p.wTimeLimit(), 60);
         }},
        {"0x179_verify_url", "0179 0005 0003" + toHex("v.u"), 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x179>(r).sUnionVerifyUrl(), "v.u"); }},
        {"0x17b_count_and_limit", "017B 0004 0002 0078", 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x17b>(r).wTimeLimit(), 120); }},
        {"0x17d_guidance", "017D 000C 0001 0002" + toHex("go") + "0002 0002" + toHex("in"), 0,
         [](const PloginTlv& r) {
             // A two-byte number stands before each of the two texts, so the second 0002 after
             // "go" is the length of "in" and the first is not.
             EXPECT_EQ(as<PloginTlv_0x17d>(r).sMbGuideMsg(), "go");
             EXPECT_EQ(as<PloginTlv_0x17d>(r).sMbGuideInfo(), "in");
         }},
        {"0x182_sending_state", "0182 0005 01 0002 003C", 0,
         [](const PloginTlv& r) {
             EXPECT_EQ(as<PloginTlv_0x182>(r).wMsgCnt(), 2);
             EXPECT_EQ(as<PloginTlv_0x182>(r).wTimeOut(), 60);
         }},
    });
}

TEST(ReplyTlv, PicturePromptTexts) {
    // 131 bytes (0x83) is the longest key and the longest text that is read. At 132 (0x84) each
    // has its own result, kKeyTooLong or kTextTooLong, distinct from the -1 of a short value. The
    // key length is one byte and the text length four.
    const std::string key131(131, 'k');
    const std::string text131(131, 't');
    // The text of 132 is refused on its length alone, since no text bytes follow it, and the entry
    // read before it is kept. A text stops at its first zero byte, so 61 62 00 63 becomes "ab",
    // though all four bytes are consumed.
    testing::runReplyRows({
        {"count_0_gives_default_prompt", "0165 0004 00000000", 0,
         [](const PloginTlv& r) {
             // A count of 0 does not leave the table empty but puts in one default prompt under
             // pic_reason. That holds for the count only: in the last row one entry is sent and
             // dropped as invalid UTF-8, and the table stays empty.
             const auto& table = as<PloginTlv_0x165>(r).picWordings();
             ASSERT_EQ(table.size(), 1u);
             EXPECT_EQ(table.at("pic_reason"), "请输入验证码");
         }},
        {"one_entry", "0165 000F 00000001 03" + toHex("key") + "00000003" + toHex("txt"), 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x165>(r).picWordings().at("key"), "txt"); }},
        {"lengths_of_131_are_read", "0165 010F 00000001 83" + toHex(key131) + "00000083" + toHex(text131), 0,
         [&](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x165>(r).picWordings().at(key131), text131); }},
        {"key_of_132", "0165 0089 00000001 84" + toHex(std::string(132, 'k')), PloginTlv_0x165::kKeyTooLong},
        {"text_of_132_keeps_earlier_entries",
         "0165 0011 00000002 01" + toHex("a") + "00000001" + toHex("b") + "01" + toHex("c") + "00000084",
         PloginTlv_0x165::kTextTooLong,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x165>(r).picWordings().at("a"), "b"); }},
        {"text_ends_at_zero_byte", "0165 000E 00000001 01" + toHex("k") + "00000004 6162 0063", 0,
         [](const PloginTlv& r) { EXPECT_EQ(as<PloginTlv_0x165>(r).picWordings().at("k"), "ab"); }},
        {"text_past_value", "0165 000B 00000001 01" + toHex("k") + "00000004 61", -1},
        {"entry_not_utf8_skipped", "0165 000C 00000001 01" + toHex("k") + "00000002 FFFE", 0,
         [](const PloginTlv& r) { EXPECT_TRUE(as<PloginTlv_0x165>(r).picWordings().empty()); }},
    });
}

}  // namespace
}  // namespace login
