// Registration packets: request bytes against rows made by tests/data/register_vectors.py, reply
// decoding against hand-laid replies, and the lengths that must be refused rather than cut.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "login/Md5.h"
#include "login/TeaCipher.h"
#include "login/register/RegisterCmd.h"
#include "logintest/FixedRandom.h"
#include "support/Hex.h"
#include "support/PlatformRig.h"

namespace login {
namespace {

using testing::bytesOf;
using testing::CountingRandom;
using testing::fromHex;
using testing::toHex;
using Bytes = std::vector<std::uint8_t>;

// One request: make builds the filled command and expected is its whole packet in hex, with spaces
// allowed. The command comes from a function because the vector copies its rows out of an
// initializer list, which a unique_ptr member would forbid.
struct EncodeRow {
    const char* name;
    std::function<std::unique_ptr<RegisterCmd>()> make;
    const char* expected;
};

// Fills the fields that 0x1 and 0xa share. The version is left out, so the 0x1 row expects 0000
// there, while the 0xa rows set 1 themselves. Each text is sent behind a one-byte length and
// numbers are big-endian: country 86 becomes 56 and appid 0x1234 becomes 00001234.
template <typename T>
std::unique_ptr<T> phoneFields() {
    auto cmd = std::make_unique<T>();
    cmd->setPhoneNo("13800138000");
    cmd->setOsVer("6.1");
    cmd->setAppName("app");
    cmd->setAppVer("2.1");
    cmd->setCCountry(86);
    cmd->setCLang(2);
    cmd->setCSigType(1);
    cmd->setDwAppid(0x1234);
    return cmd;
}

// Builds the get-account request that the 0x6 rows vary. With a token the block is ciphered under
// the MD5 of the code; with an empty token the built-in key is used and the code plays no part. An
// empty nick leaves its TLV out. Callers that need other values set them again afterwards.
std::unique_ptr<RegisterCmd_0x6> getAccount(Bytes token, std::string code, std::string account,
                                            std::string nick) {
    auto cmd = std::make_unique<RegisterCmd_0x6>();
    cmd->setWVer(1);
    cmd->setTokenData(std::move(token));
    cmd->setMsgCode(std::move(code));
    cmd->setUserPwd("pw");
    cmd->setCForceFlag(3);
    cmd->setCLang(2);
    cmd->setRegAccount(std::move(account));
    cmd->setAppUrl("app://x");
    cmd->setUserNick(std::move(nick));
    cmd->setDwOpenDevLockFlag(1);
    return cmd;
}

// This token goes into the packet in the clear as 03 515253 and once more, with its length byte,
// into the ciphered block.
const Bytes kToken3 = {0x51, 0x52, 0x53};

// A packet is the start byte 02, a two-byte length of the whole packet, the version, the command,
// the extension 04 00000000, the body and the end byte 03, so the length is the body plus 13. The
// first row has a body of 38 bytes and therefore the length 0x33, which is 51.
TEST(RegisterCmd, RequestBytes) {
    const std::vector<EncodeRow> rows = {
        {"0x1_38_byte_body_length_51", [] { return phoneFields<RegisterCmd_0x1>(); },
         "0200330000000104000000000B31333830303133383030300403362E310361707003322E315602010000123400000000000"
         "003"},
        {"0xa_empty_table_one_byte_more",
         [] {
             // With no TLV set the table still writes its count byte 00, so the length is 0x34
             // where 0x1 has 0x33.
             auto cmd = phoneFields<RegisterCmd_0xa>();
             cmd->setWVer(1);
             return cmd;
         },
         "0200340001000A04000000000B31333830303133383030300403362E310361707003322E315602010000123400000000000"
         "00003"},
        {"0xa_tag_260_written_as_04",
         [] {
             auto cmd = phoneFields<RegisterCmd_0xa>();
             cmd->setWVer(1);
             // The tag is sent as its low byte: 260 is 0x104 and goes out as 04. The second call
             // for the same tag leaves one entry, so the table reads 01 04 02 AABB and the packet
             // grows by four bytes to 0x38.
             cmd->setTlv(260, Bytes{0x11});
             cmd->setTlv(260, Bytes{0xAA, 0xBB});  // replaces
             cmd->setTlv(261, std::nullopt);       // ignored
             return cmd;
         },
         "0200380001000A04000000000B31333830303133383030300403362E310361707003322E315602010000123400000000000"
         "0010402AABB"
         "03"},
        {"0x2_body_29_signature_length_0014",
         [] {
             // The body is a type byte, then the code and the signature, each behind a two-byte
             // length: 1 + 2 + 4 + 2 + 20 = 29.
             auto cmd = std::make_unique<RegisterCmd_0x2>();
             cmd->setCType(1);
             cmd->setVerifyCode("abcd");
             Bytes sig(20);
             for (std::size_t i = 0; i < sig.size(); ++i) {
                 sig[i] = static_cast<std::uint8_t>(i);
             }
             cmd->setPicSigData(sig);
             return cmd;
         },
         "02002A000000020400000000010004616263640014000102030405060708090A0B0C0D0E0F1011121303"},
        {"0x4_empty_token_14_bytes",
         [] {
             // With no token set the body is just the token's length byte 00, and 13 + 1 gives the
             // 000E of the row.
             auto cmd = std::make_unique<RegisterCmd_0x4>();
             cmd->setWVer(1);
             return cmd;
         },
         "02 000E 0001 0004 04 00000000 00 03"},
        {"0x7_body_22",
         [] {
             // The body is the query type, a length byte, 16 characters and a four-byte appid: 1 +
             // 1 + 16 + 4 = 22, which makes the packet 35 bytes, or 0x23.
             auto cmd = std::make_unique<RegisterCmd_0x7>();
             cmd->setWVer(1);
             cmd->setCQueryType(3);
             cmd->setQueryStr("someone@mail.com");
             cmd->setDwAppid(0x1234);
             return cmd;
         },
         "0200230001000704000000000310736F6D656F6E65406D61696C2E636F6D0000123403"},
        {"0x5_cipher_24_body_36_length_49",
         [] {
             // The token is sent in the clear and is also part of the plain text, where it takes
             // 11 bytes with its length byte. These become 24 cipher bytes, so the body is 1 + 10
             // + 1 + 24 = 36.
             auto cmd = std::make_unique<RegisterCmd_0x5>();
             cmd->setWVer(1);
             cmd->setTokenData(fromHex("10111213141516171819"));
             cmd->setMsgCode("123456");
             return cmd;
         },
         "0200310001000504000000000A101112131415161718191820AEDC3353D62C1D9AD4314E99D12C3FC71357E5A95F82550"
         "3"},
        {"0x3_second_form_body_18",
         [] {
             // Both 0x3 rows set the same phone number and uplink text and differ only in the
             // version. With version 1 the body is an empty token and a 16-byte cipher: 1 + 1 + 16
             // = 18.
             auto cmd = std::make_unique<RegisterCmd_0x3>();
             cmd->setWVer(1);
             cmd->setUpSmsMsg("654321");
             cmd->setPhoneNo("13800138000");  // not sent in this form
             return cmd;
         },
         "02001F00010003040000000000109D6C6DFD44555EF60BF2BE73190C423803"},
        {"0x3_first_form",
         [] {
             // With the version left at 0 the phone number goes out in the clear behind a two-byte
             // length: 2 + 11 + 13 = 26, or 0x1A.
             auto cmd = std::make_unique<RegisterCmd_0x3>();
             cmd->setPhoneNo("13800138000");
             cmd->setUpSmsMsg("654321");  // no cipher in this form
             return cmd;
         },
         "02001A000000030400000000000B313338303031333830303003"},
        {"0x6_account_five_tlvs_1_3_5_15_8", [] { return getAccount(kToken3, "123456", "a@b.cn", ""); },
         "0200420001000604000000000351525330114EAAB0404D5102198351E999C068CE89BE93C342E0C2D83CF277116F80BDFFB"
         "7F826029"
         "8F924158855E1D748B6AB6903"},
        {"0x6_account_nick_six_tlvs_6_before_8",
         [] { return getAccount(kToken3, "123456", "a@b.cn", "nick"); },
         "02004A000100060400000000035152533882599FA51424ACC28EA60111D299096D6A5B333A9A2F76508AE2183E173AA82BB"
         "D6986E9E"
         "BE090106714354CC8F8D40C9714E355AE4AE28103"},
        {"0x6_no_account_two_tlvs_3_8_empty_code_md5_of_nothing",
         [] {
             // Without an account the app URL and the lock flag set by getAccount add no TLV; just
             // 3 and 8 remain. The 15 plain bytes become 32, so the body is 1 + 3 + 1 + 32 = 37
             // and the length 0x32.
             auto cmd = getAccount(kToken3, "", "", "");
             cmd->setCForceFlag(0);
             return cmd;
         },
         "0200320001000604000000000351525320896FFE5988490F21E388741BD13544E8A86A0401E842A1078C141FE7AB8212DB0"
         "3"},
        {"0x6_no_token_built_in_key_whatever_the_code",
         [] {
             // The missing token shortens the plain text to 12 bytes, which become 24, and the
             // body to 1 + 1 + 24 = 26, hence the length 0x27.
             auto cmd = getAccount({}, "123456", "", "");
             cmd->setCForceFlag(0);
             return cmd;
         },
         "0200270001000604000000000018B4466FFE6AC9BF7BD711CDBC7E08DF7F62C986CA0F5C074E03"},
        {"0x6_sms_verify_ten_tlvs",
         [] {
             // In this form the typed password is empty. The account request brings its own
             // 16-byte password, the GUID, the sub appid and the flag instead.
             auto cmd = getAccount(kToken3, "123456", "13800138000", "");
             cmd->setUserPwd("");
             cmd->setCForceFlag(1);
             cmd->setAppUrl("");
             cmd->setDwOpenDevLockFlag(0);
             cmd->setCSmsVerifyLoginFlag(1);
             Bytes guid(16);
             for (std::size_t i = 0; i < guid.size(); ++i) {
                 guid[i] = static_cast<std::uint8_t>(i);
             }
             cmd->setMGuid(guid);
             cmd->setMPassWord(bytesOf("ABCDEFGHIJKLMNOP"));
             cmd->setDwSubAppid(7);
             cmd->setAppName("com.example.app");
             return cmd;
         },
         "02008200010006040000000003515253704BEA59B2746897EC1E45260E23D66D731A334D887FEA572EBDFE46F66015B4F70"
         "901302EA"
         "297832E4D77F397263EA26983231548D322FCD8254ED671E595AD14DEF050BE4E24B1002CBFEB203A5E93B54DD762971941"
         "A3CE1599C"
         "C0E564C3734C07F136AEFED176EB839385CA7AA114803"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new source for each row starts the padding bytes at the same value, so a ciphered
        // packet depends on its row alone and not on how many bytes earlier rows drew.
        CountingRandom random(0xA0);
        auto cmd = row.make();
        cmd->setRandomSource(random);
        Bytes out;
        ASSERT_EQ(cmd->encode(out), 0);
        // The round trip through fromHex removes the spaces that some rows contain, and a mismatch
        // is printed as hex.
        EXPECT_EQ(toHex(out), toHex(fromHex(row.expected)));
    }
}

// A length that does not fit its field is refused; nothing is appended.
TEST(RegisterCmd, OverlongFieldsAreRefusedNotCut) {
    // 255 is the largest value a one-byte length can hold.
    const std::string text255(255, 'x');
    const std::string text256(256, 'x');
    // Each maker is called twice: false gives the longest field that still fits, true the same
    // field with one byte more.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<RegisterCmd>(bool)>>> rows = {
        {"0x1_text",
         [&](bool over) {
             auto cmd = std::make_unique<RegisterCmd_0x1>();
             cmd->setOsVer(over ? text256 : text255);
             return cmd;
         }},
        {"0x7_query",
         [&](bool over) {
             auto cmd = std::make_unique<RegisterCmd_0x7>();
             cmd->setQueryStr(over ? text256 : text255);
             return cmd;
         }},
        {"0xa_tlv_value",
         [](bool over) {
             auto cmd = std::make_unique<RegisterCmd_0xa>();
             cmd->setTlv(2, Bytes(over ? 256 : 255, 1));
             return cmd;
         }},
        {"0x4_token",
         [](bool over) {
             auto cmd = std::make_unique<RegisterCmd_0x4>();
             cmd->setTokenData(Bytes(over ? 256 : 255, 1));
             return cmd;
         }},
        {"0x5_block_over_238_plain_bytes",
         [](bool over) {
             auto cmd = std::make_unique<RegisterCmd_0x5>();
             // The cipher's length is a single byte too. The cipher adds at least 10 bytes and
             // ends on a multiple of 8, so 238 plain bytes make 248, while 239 would make 256.
             cmd->setTokenData(Bytes(over ? 238 : 237, 1));  // plain = token + its length byte
             return cmd;
         }},
        {"0x6_block_over_238_plain_bytes",
         [](bool over) {
             // token 3+1, password length, flag, count, TLV 3 (3 bytes), TLV 8 (3 bytes): 13 + password.
             auto cmd = getAccount(kToken3, "1", "", "");
             // 13 + 225 = 238 still fits; 13 + 226 = 239 does not.
             cmd->setUserPwd(std::string(over ? 226 : 225, 'p'));
             return cmd;
         }},
        {"0x2_packet_over_65535",
         [](bool over) {
             // Here the two-byte packet length sets the limit: a signature of 65517 bytes gives
             // 65517 + 5 + 13 = 65535, or FFFF.
             auto cmd = std::make_unique<RegisterCmd_0x2>();
             // Body 5 + signature; the packet adds 13.
             cmd->setPicSigData(Bytes(over ? 65535 - 13 - 5 + 1 : 65535 - 13 - 5, 1));
             return cmd;
         }},
    };
    for (const auto& [name, make] : rows) {
        SCOPED_TRACE(name);
        CountingRandom random;
        auto fits = make(false);
        fits->setRandomSource(random);
        Bytes out;
        EXPECT_EQ(fits->encode(out), 0);
        auto over = make(true);
        over->setRandomSource(random);
        // The marker byte stands for data the caller already holds. A failed encode must leave it
        // as it was, with no part of a packet behind it.
        Bytes refused = {0xEE};
        EXPECT_EQ(over->encode(refused), -1);
        EXPECT_EQ(refused, Bytes{0xEE});
    }
}

// A reply frame: start byte, length (the whole frame minus the end byte when it is missing, plus
// delta), version 2, the command, the extension, the rest, the end byte.
std::string frame(std::uint16_t cmd, const std::string& rest, int delta = 0, bool endByte = true,
                  const std::string& extension = "04 00000000") {
    const Bytes ext = fromHex(extension);
    const Bytes body = fromHex(rest);
    // 1 is the start byte, 2 the length field itself and 4 the version with the command. With the
    // default extension and a body of 10 bytes this is 7 + 5 + 10 + 1 = 23, written 0017; a delta
    // of 1 writes 0018 over the same bytes.
    const std::size_t size = 1 + 2 + 4 + ext.size() + body.size() + (endByte ? 1 : 0);
    char head[32];
    std::snprintf(head, sizeof head, "02 %04X 0002 %04X", static_cast<unsigned>(size + delta), cmd);
    return std::string(head) + toHex(ext) + toHex(body) + (endByte ? "03" : "");
}

// One reply: rc is what decode has to return, and check looks at the fields afterwards. It is null
// where the return value says enough.
struct DecodeRow {
    const char* name;
    std::function<std::unique_ptr<RegisterCmd>()> make;
    std::string reply;
    int rc;
    std::function<void(const RegisterCmd&)> check;
};

// Gives a maker of an empty command, for replies that can be decoded without a request sent
// before.
template <typename T>
std::function<std::unique_ptr<RegisterCmd>()> fresh() {
    return [] { return std::make_unique<T>(); };
}

// Reaches the getters that only T has. The cast to a reference throws std::bad_cast when a row's
// check names another type than its maker built, so such a slip fails the test.
template <typename T>
const T& as(const RegisterCmd& cmd) {
    return dynamic_cast<const T&>(cmd);
}

// The usual end of a reply: the token AABB behind a one-byte length, then the notice "ok" behind a
// two-byte length, seven bytes in all.
const std::string kTokenNotice = "02 AABB 0002" + toHex("ok");

void runDecodeRows(const std::vector<DecodeRow>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto cmd = row.make();
        const Bytes data = fromHex(row.reply);
        ReadCursor cur(data);
        // A wrong return value does not stop the row, so its check still runs and shows which
        // fields differ.
        EXPECT_EQ(cmd->decode(cur), row.rc);
        if (row.check) {
            row.check(*cmd);
        }
    }
}

// After the head the standard body holds the reply code, a two-byte field that is 0001 when a
// block follows, the block, the token and the notice. The code picks the block's layout: 1
// picture, 2 uplink SMS, 3 URL, 4 check times, 5 resend times.
TEST(RegisterCmd, ReplyHeadAndStandardBody) {
    // For a picture code that brings no block: the picture stays empty, and token and notice are
    // still found.
    const auto noPicture = [](const RegisterCmd& c) {
        EXPECT_TRUE(c.picData().empty());
        EXPECT_EQ(c.tokenData(), fromHex("AABB"));
        EXPECT_EQ(c.noticeInfo(), "ok");
    };
    // A block that the command does not know fails the whole decode, while the same code without a
    // block passes: 0x1 refuses 04 0001 and accepts 04 0000. The token's length byte is unsigned,
    // so C8 has to be read as 200 and not as a negative number.
    runDecodeRows({
        {"length_matches", fresh<RegisterCmd_0x4>(), frame(4, "00 0000" + kTokenNotice), 0,
         [](const RegisterCmd& c) {
             EXPECT_EQ(c.wVer(), 2);
             EXPECT_EQ(c.wCmd(), 4);
             EXPECT_EQ(c.tokenData(), fromHex("AABB"));
         }},
        {"length_one_more", fresh<RegisterCmd_0x4>(), frame(4, "00 0000" + kTokenNotice, 1), -1, nullptr},
        {"length_one_less", fresh<RegisterCmd_0x4>(), frame(4, "00 0000" + kTokenNotice, -1), -1, nullptr},
        {"end_byte_missing_is_never_read", fresh<RegisterCmd_0x4>(),
         frame(4, "00 0000" + kTokenNotice, 0, false), 0, nullptr},
        {"extension_0", fresh<RegisterCmd_0x1>(), frame(1, "00 0000" + kTokenNotice, 0, true, "00"), 0,
         [](const RegisterCmd& c) { EXPECT_EQ(c.noticeInfo(), "ok"); }},
        {"extension_6_skipped", fresh<RegisterCmd_0x1>(),
         frame(1, "00 0000" + kTokenNotice, 0, true, "06 010203040506"), 0,
         [](const RegisterCmd& c) { EXPECT_EQ(c.tokenData(), fromHex("AABB")); }},
        {"extension_beyond_packet", fresh<RegisterCmd_0x1>(), frame(1, "", 0, false, "06 0102"), -1, nullptr},
        {"b0_code1_no_picture", fresh<RegisterCmd_0x1>(), frame(1, "01 0000" + kTokenNotice), 0, noPicture},
        {"reply_command_and_version_win", fresh<RegisterCmd_0x7>(), frame(9, "00 0000"), 0,
         [](const RegisterCmd& c) {
             // The object was made as 0x7 and no version was set on it; after decoding both hold
             // what the head of the reply says.
             EXPECT_EQ(c.wCmd(), 9);
             EXPECT_EQ(c.wVer(), 2);
         }},
        {"result_block", fresh<RegisterCmd_0xa>(),
         frame(10, "00 0001 FFFF 0000002A 02" + toHex("ri") + kTokenNotice), 0,
         [](const RegisterCmd& c) {
             // 0000002A is 42. The FFFF in front of it is not checked here, but it has to be read
             // past for the result and the text to come out right.
             EXPECT_EQ(as<RegisterCmd_0xa>(c).dwVerifyRst(), 42u);
             EXPECT_EQ(c.returnInfo(), "ri");
         }},
        {"picture_block", fresh<RegisterCmd_0x2>(), frame(2, "01 0001 0002 A1A2 0001 B1" + kTokenNotice), 0,
         [](const RegisterCmd& c) {
             // The picture and its signature each have a two-byte length: 0002 A1A2, then 0001 B1.
             EXPECT_EQ(c.picData(), fromHex("A1A2"));
             EXPECT_EQ(c.picSigData(), fromHex("B1"));
         }},
        {"up_sms_block", fresh<RegisterCmd_0x4>(),
         frame(4, "02 0001 05" + toHex("10690") + "03" + toHex("abc") + kTokenNotice), 0,
         [](const RegisterCmd& c) {
             // Unlike the picture parts, the number and the text have one-byte lengths.
             EXPECT_EQ(c.upSmsNo(), "10690");
             EXPECT_EQ(c.upSmsMsg(), "abc");
         }},
        {"url_block", fresh<RegisterCmd_0x3>(), frame(3, "03 0001 0004" + toHex("http") + kTokenNotice), 0,
         [](const RegisterCmd& c) { EXPECT_EQ(c.jumpUrl(), "http"); }},
        {"resend_times_60_600", fresh<RegisterCmd_0x4>(), frame(4, "05 0001 003C 0258" + kTokenNotice), 0,
         [](const RegisterCmd& c) {
             // 003C is 60 and 0258 is 600. The notice shows that the block took up exactly these
             // four bytes.
             EXPECT_EQ(as<RegisterCmd_0x4>(c).wNextResendTime(), 60);
             EXPECT_EQ(as<RegisterCmd_0x4>(c).wTotalTimeOver(), 600);
             EXPECT_EQ(c.noticeInfo(), "ok");
         }},
        {"check_times_to_0x3", fresh<RegisterCmd_0x3>(), frame(3, "04 0001 000A 012C" + kTokenNotice), 0,
         [](const RegisterCmd& c) {
             // Code 4 has the same layout of two numbers: 000A is 10 and 012C is 300.
             EXPECT_EQ(as<RegisterCmd_0x3>(c).wNextCheckTime(), 10);
             EXPECT_EQ(as<RegisterCmd_0x3>(c).wTotalTimeOver(), 300);
         }},
        {"code4_block_to_0x1_fails", fresh<RegisterCmd_0x1>(), frame(1, "04 0001 000A 012C" + kTokenNotice),
         -1, nullptr},
        {"code4_without_block_to_0x1", fresh<RegisterCmd_0x1>(), frame(1, "04 0000" + kTokenNotice), 0,
         nullptr},
        {"code5_block_to_0xa_fails", fresh<RegisterCmd_0xa>(), frame(10, "05 0001 003C 0258" + kTokenNotice),
         -1, nullptr},
        {"skipped_block_to_0x2", fresh<RegisterCmd_0x2>(), frame(2, "FF 0001 0003 010203" + kTokenNotice), 0,
         [](const RegisterCmd& c) { EXPECT_EQ(c.noticeInfo(), "ok"); }},
        {"skipped_block_to_0x1_fails", fresh<RegisterCmd_0x1>(),
         frame(1, "FF 0001 0003 010203" + kTokenNotice), -1, nullptr},
        {"skipped_block_beyond_packet", fresh<RegisterCmd_0x3>(), frame(3, "FF 0001 0009 0102"), -1, nullptr},
        {"code9_0x1", fresh<RegisterCmd_0x1>(), frame(1, "09 0001" + kTokenNotice), -1, nullptr},
        {"code9_0xa", fresh<RegisterCmd_0xa>(), frame(10, "09 0001" + kTokenNotice), -1, nullptr},
        {"code9_0x2", fresh<RegisterCmd_0x2>(), frame(2, "09 0001" + kTokenNotice), -1, nullptr},
        {"code9_0x3", fresh<RegisterCmd_0x3>(), frame(3, "09 0001" + kTokenNotice), -1, nullptr},
        {"code9_0x4", fresh<RegisterCmd_0x4>(), frame(4, "09 0001" + kTokenNotice), -1, nullptr},
        {"token_length_200", fresh<RegisterCmd_0x4>(),
         frame(4, "00 0000 C8" + testing::repeatHex("5A", 200) + "0000"), 0,
         [](const RegisterCmd& c) { EXPECT_EQ(c.tokenData(), Bytes(200, 0x5A)); }},
        {"notice_empty", fresh<RegisterCmd_0x4>(), frame(4, "00 0000 00 0000"), 0,
         [](const RegisterCmd& c) { EXPECT_EQ(c.noticeInfo(), ""); }},
        {"notice_beyond_packet", fresh<RegisterCmd_0x4>(), frame(4, "00 0000 00 0009 6F6B"), -1, nullptr},
        {"notice_not_utf8_is_empty", fresh<RegisterCmd_0x4>(), frame(4, "00 0000 00 0002 FFFE"), 0,
         [](const RegisterCmd& c) { EXPECT_EQ(c.noticeInfo(), ""); }},
        {"notice_chinese", fresh<RegisterCmd_0x4>(), frame(4, "00 0000 00 0006" + toHex("失败")), 0,
         [](const RegisterCmd& c) { EXPECT_EQ(c.noticeInfo(), "失败"); }},
        {"0x7_notice_only_no_token", fresh<RegisterCmd_0x7>(), frame(7, "01 0002" + toHex("no")), 0,
         [](const RegisterCmd& c) {
             // A 0x7 reply has neither block field nor token; the length of the notice follows the
             // code directly.
             EXPECT_EQ(c.cReplayCode(), 1);
             EXPECT_TRUE(c.tokenData().empty());
             EXPECT_EQ(c.noticeInfo(), "no");
         }},
        {"0x5_token_and_notice", fresh<RegisterCmd_0x5>(), frame(5, "76" + kTokenNotice), 0,
         [](const RegisterCmd& c) {
             // 0x76 is 118. The token follows the code at once, with no block field between them.
             EXPECT_EQ(c.cReplayCode(), 118);
             EXPECT_EQ(c.tokenData(), fromHex("AABB"));
         }},
        {"empty_reply", fresh<RegisterCmd_0x4>(), "", -1, nullptr},
    });
}

// Get-account replies: the block is ciphered under the key the request was encoded with.
struct GetAccountReplyTest : ::testing::Test {
    // The members are built in this order, and the initializer of cmd uses platform and random, so
    // cmd has to stay behind them. It is also destroyed before them.
    testing::PlatformRig rig;
    std::unique_ptr<PfloginPlatformData> platform = rig.start();
    CountingRandom random;
    // Encoding is part of the set-up because it fixes the key for the reply, here the MD5 of
    // "123456". The check is an EXPECT since gtest's fatal assertions cannot be used in a function
    // that returns a value.
    std::unique_ptr<RegisterCmd_0x6> cmd = [this] {
        auto c = getAccount(kToken3, "123456", "13800138000", "");
        c->setMPassWord(bytesOf("ABCDEFGHIJKLMNOP"));
        c->setPlatform(platform.get());
        c->setRandomSource(random);
        Bytes out;
        EXPECT_EQ(c->encode(out), 0);
        return c;
    }();

    // Returns the ciphered block behind its one-byte length, in hex. The default keyText matches
    // the fixture's request; another one gives a block that cmd cannot decipher. For example, 22
    // plain bytes become 32 cipher bytes and the result starts with 20.
    static std::string block(const std::string& plainHex, const std::string& keyText = "123456") {
        const auto key = md5_digest(bytesOf(keyText));
        CountingRandom padding(0x10);
        const auto cipher = tea_encrypt(fromHex(plainHex), *key, padding);
        char length[4];
        std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(cipher->size()));
        return std::string(length) + toHex(*cipher);
    }

    int decode(const std::string& reply) {
        const Bytes data = fromHex(reply);
        ReadCursor cur(data);
        return cmd->decode(cur);
    }
};

// token 01 C1, uin 0x1122334455667788, free signature F1F2, then the TLVs.
const std::string kPlainHead = "01C1 1122334455667788 0002F1F2";

// The second 00 is the cipher length, so the token follows at once. The account number stays 0,
// and "http:" is what the URL getter returns when no TLV 4 has come.
TEST_F(GetAccountReplyTest, CipherLengthZeroReadsTokenAndNoticeOnly) {
    EXPECT_EQ(decode(frame(6, "00 00" + kTokenNotice)), 0);
    EXPECT_EQ(cmd->llUin(), 0u);
    EXPECT_EQ(cmd->tokenData(), fromHex("AABB"));
    EXPECT_EQ(cmd->jumpEmailUrl(), "http:");
}

// The plain text holds the token C1 and the packet holds AABB behind the block; the one behind the
// block is kept. Tag 07 carries D1D2, and the TLV with tag 63 must not disturb the others.
TEST_F(GetAccountReplyTest, AccountSignatureAndOuterTokenWins) {
    EXPECT_EQ(decode(frame(6, "00" + block(kPlainHead + "02 07 02 D1D2 63 01 00") + kTokenNotice)), 0);
    EXPECT_EQ(cmd->llUin(), 0x1122334455667788u);
    EXPECT_EQ(cmd->freeSigData(), fromHex("F1F2"));
    EXPECT_EQ(cmd->msgValidSig(), fromHex("D1D2"));
    EXPECT_EQ(cmd->tokenData(), fromHex("AABB"));
}

// Tag 0C brings the eight-byte number 0x63 and tag 04 a URL of 0x0B, or 11, characters. Decoding
// also fills the platform: the two numbers come from the reply, the phone from the account of the
// request.
TEST_F(GetAccountReplyTest, Tag12ThenTag4FillBothAndTheSmsVerifyFields) {
    const std::string url = toHex("http://mail");
    EXPECT_EQ(
        decode(frame(6, "00" + block(kPlainHead + "02 0C 08 0000000000000063 04 0B" + url) + kTokenNotice)),
        0);
    EXPECT_EQ(cmd->ddwMUin(), 0x63u);
    EXPECT_EQ(cmd->jumpEmailUrl(), "http://mail");
    EXPECT_EQ(platform->ddwSmsVerifyLoginMUin(), 0x63u);
    EXPECT_EQ(platform->ddwSmsVerifyLoginUin(), 0x1122334455667788u);
    EXPECT_EQ(platform->SmsVerifyLoginPhone(), "13800138000");
    // The platform receives the MD5 of the 16-byte password that the request was given, not the
    // password itself.
    const auto digest = md5_digest(bytesOf("ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(platform->mVerifyLoginPassWordMd5(), Bytes(digest->begin(), digest->end()));
    // The flag is set by the reply; the fixture does not set it on the request.
    EXPECT_EQ(platform->cSmsVerifyLoginFlag(), 1);
}

// All replies go to the same command, so a value left by one row would still show in the next.
// They break at different depths: the wrong key, a cipher length of 0x40 with 8 bytes present, 7
// bytes where tag 0C needs 8, a TLV of 9 bytes with 2 present, and half an account number.
TEST_F(GetAccountReplyTest, FailuresLeaveTheAccountAndPlatformAlone) {
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"undecipherable_block",
         frame(6, "00" + block(kPlainHead + "01 0C 08 0000000000000063", "654321") + kTokenNotice)},
        {"cipher_length_beyond_packet", frame(6, "00 40 0102030405060708")},
        {"tag12_short_value",
         frame(6, "00" + block("00 0000000000000000 0000 01 0C 07 00000000000063") + kTokenNotice)},
        {"tlv_beyond_block", frame(6, "00" + block("00 0000000000000000 0000 01 04 09 6869") + kTokenNotice)},
        {"uin_short", frame(6, "00" + block("00 00000000") + kTokenNotice)},
    };
    for (const auto& [name, reply] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(decode(reply), -1);
        EXPECT_EQ(cmd->llUin(), 0u);
        EXPECT_TRUE(cmd->freeSigData().empty());
        EXPECT_EQ(platform->ddwSmsVerifyLoginMUin(), 0u);
        EXPECT_EQ(platform->cSmsVerifyLoginFlag(), 0);
    }
}

TEST_F(GetAccountReplyTest, NoTokenReplyUnderTheKeyGivenInsteadOfTheBuiltInOne) {
    RegisterCmd_0x6 bare;
    std::array<std::uint8_t, 16> key{};
    key.fill(0x42);
    bare.setNoTokenKey(key);
    bare.setRandomSource(random);
    Bytes out;
    ASSERT_EQ(bare.encode(out), 0);
    // The request's block deciphers under the key given, not under the built-in one.
    const std::size_t cipherAt = 12 + 1 + 1;
    const std::span<const std::uint8_t> cipher(out.data() + cipherAt, out[cipherAt - 1]);
    EXPECT_TRUE(tea_decrypt(cipher, key).has_value());
    EXPECT_FALSE(tea_decrypt(cipher, kRegDefaultNoTokenKey).has_value());
}

}  // namespace
}  // namespace login
