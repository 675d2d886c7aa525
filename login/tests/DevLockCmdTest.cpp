// Device-lock records and packets: request bytes laid out by hand from the packet tables, reply
// decoding, and the TLV table that carries the server's values between requests.
#include <gtest/gtest.h>

#include "login/devlock/DevLockCmd.h"
#include "login/devlock/DevLockTlv.h"
#include "support/DevLockReplies.h"
#include "support/Hex.h"
#include "support/PlatformRig.h"

namespace login {
namespace {

using testing::bytesOf;
using testing::fromHex;
using testing::toHex;
using Bytes = std::vector<std::uint8_t>;
using testing::counted;
using testing::hex16;
using testing::hex32;
using testing::withLength;

// A record is a two-byte tag, a two-byte length and the value. In the code record the value holds
// its own length too, so six digits give 0006 inside and 0008 outside.
TEST(DevLockTlv, RequestBytes) {
    Tlv_0x5_SmsConfig sms;
    sms.setDwSmsAppId(1);
    Tlv_0x7_VerifySmsCode code;
    code.setSSmsCode("123456");
    // The tag comes from the constructor. decode starts at the length, so the input has no tag,
    // while encode writes it in front again.
    DevLockTlv_Buf sig(0x8);
    const Bytes sigBytes = fromHex("0003 A1A2A3");
    ReadCursor in(sigBytes);
    ASSERT_EQ(sig.decode(in), 0);
    const std::vector<std::pair<const PloginTlv*, const char*>> rows = {
        {&sms, "0005 0004 00000001"},
        {&code, "0007 0008 0006 313233343536"},
        {&sig, "0008 0003 A1A2A3"},
    };
    for (const auto& [record, expected] : rows) {
        SCOPED_TRACE(expected);
        Bytes out;
        ASSERT_EQ(record->encode(out), 0);
        // Passing the expected text through fromHex and toHex evens out blanks and letter case.
        EXPECT_EQ(toHex(out), toHex(fromHex(expected)));
    }
}

// Tags without a class of their own become a DevLockTlv_Buf that remembers the tag, while 14 has
// its own type.
TEST(DevLockTlv, FactoryAndTagText) {
    for (const std::uint16_t tag : {0x8, 0xb, 0x12, 0x99}) {
        const auto record = DevLockTlv_Factory::initTlvWithTag(tag);
        EXPECT_NE(dynamic_cast<const DevLockTlv_Buf*>(record.get()), nullptr) << tag;
        EXPECT_EQ(record->wTlvT(), tag);
    }
    EXPECT_NE(dynamic_cast<const Tlv_0xE_MbGuideInfo*>(DevLockTlv_Factory::initTlvWithTag(14).get()),
              nullptr);
    // The tag text is lower-case hex without leading zeros.
    EXPECT_EQ(DevLockTlv_Factory::initTlvWithTag(0x12)->getTlvTagString(), "0x12");
    EXPECT_EQ(DevLockTlv_Factory::initTlvWithTag(0xe)->getTlvTagString(), "0xe");
}

// Decodes a record from behind its tag and checks the return code, the bytes left and the fields.
TEST(DevLockTlv, ReplyDecoding) {
    struct Row {
        const char* name;
        std::uint16_t tag;
        std::string value;  // length and value, after the tag
        int rc;
        std::size_t left;  // bytes left after the read
        // Left null in rows that have no fields to look at.
        std::function<void(const PloginTlv&)> check;
    };
    // Return code 5, a second number, title, message, info type 3 and info text, in the order the
    // decoder reads them.
    const std::string rsp =
        "00000005 00000002" + counted("ti") + counted("msg") + "0003" + counted("http://l");
    // The record length rules where reading stops. Extra bytes inside it are skipped, which leaves
    // the 8 bytes of the next record. A text that runs past it gives -1 but keeps the title read
    // before. A length larger than the input gives -1 and moves the cursor not at all, so all 4
    // bytes are left. Text that is not UTF-8 becomes empty without an error.
    const std::vector<Row> rows = {
        {"0x6", 6, "0004 0005003C", 0, 0,
         [](const PloginTlv& r) {
             const auto& i = dynamic_cast<const Tlv_0x6_SmsInfo&>(r);
             EXPECT_EQ(i.wAvailMsgCnt(), 5);
             EXPECT_EQ(i.wTimeLimit(), 60);
         }},
        {"0x1", 1, withLength(rsp), 0, 0,
         [](const PloginTlv& r) {
             const auto& c = dynamic_cast<const Tlv_0x1_CommRsp&>(r);
             EXPECT_EQ(c.dwRetCode(), 5u);
             EXPECT_EQ(c.sErrorTitle(), "ti");
             EXPECT_EQ(c.sErrorMsg(), "msg");
             EXPECT_EQ(c.wErrorInfoType(), 3);
             EXPECT_EQ(c.sErrorInfo(), "http://l");
         }},
        {"0x1_extra_bytes_then_next_tlv", 1, withLength(rsp + "EEEE") + "0006 0004 00010002", 0, 8, nullptr},
        {"0x1_ends_inside_message", 1, "000E 00000005 00000002 0002 7469 0005", -1, 0,
         [](const PloginTlv& r) { EXPECT_EQ(dynamic_cast<const Tlv_0x1_CommRsp&>(r).sErrorTitle(), "ti"); }},
        {"0x4_empty_texts", 4, "000C 0000 0000 00000001 0002 0003", 0, 0,
         [](const PloginTlv& r) {
             const auto& m = dynamic_cast<const Tlv_0x4_MbMobileInfo&>(r);
             EXPECT_EQ(m.sPhoneNo(), "");
             EXPECT_EQ(m.wAvailMsgCnt(), 2);
             EXPECT_EQ(m.wTimeLimit(), 3);
         }},
        {"0x3_text_not_utf8", 3, "0011 00000001 01 0002 FFFE 0000 0000 0000 0000", 0, 0,
         [](const PloginTlv& r) {
             const auto& s = dynamic_cast<const Tlv_0x3_DevSetupInfo&>(r);
             EXPECT_EQ(s.cAllowSet(), 1);
             EXPECT_EQ(s.sProtectInfo(), "");
         }},
        {"length_beyond_list", 0xe, "0009 0001", -1, 4, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto record = DevLockTlv_Factory::initTlvWithTag(row.tag);
        const Bytes data = fromHex(row.value);
        ReadCursor cur(data);
        EXPECT_EQ(record->decode(cur), row.rc);
        EXPECT_EQ(cur.remaining(), row.left);
        // Runs after a failed decode as well, to see which fields were already filled.
        if (row.check) {
            row.check(*record);
        }
    }
}

// The order of the members matters: rig starts the platform, and cmd is built from the platform it
// refers to.
struct DevLockCmdTest : ::testing::Test {
    testing::PlatformRig rig;
    std::unique_ptr<PfloginPlatformData> platform = rig.start();
    DevLockCmd cmd{*platform, 0x10, 0x20, 1};

    // TLV 0x2 as the packet tables lay it out, with no stored TGT.
    std::string appInfo() const {
        // The "0000" after the two ids is the length of the absent TGT. The guid has a two-byte
        // length of 16, and the other texts are counted as well.
        const std::string value = hex32(0x10) + hex32(0x20) + "0000" + hex16(16) + toHex(platform->guid()) +
                                  counted("com.example.voicerooms") + counted(platform->pfloginIosSdkVer()) +
                                  counted(platform->devType()) + counted(platform->iosVer());
        return "0002" + withLength(value);
    }

    static std::string reply(std::uint16_t type, const std::string& tlvs, std::uint32_t appid = 0x10) {
        return testing::devLockReply(type, tlvs, appid);
    }

    // Runs the two steps of reading a reply on one cursor, as the list starts where the head ends.
    // Head errors are passed on as they are; 1 means that the head was good and the list was not.
    int decode(const std::string& hex) {
        const Bytes data = fromHex(hex);
        ReadCursor cur(data);
        const int rc = cmd.decodeDevLockHead(cur);
        if (rc != 0) {
            return rc;
        }
        return cmd.decodeDevLockTlvList(cur) ? 0 : 1;
    }
};

// Builds the 111-byte request head: 47 bytes of fields and 64 zero bytes. The type lies at bytes 9
// and 10, the app id at 11 to 14 and the sequence number at 27 to 30, offsets that other tests
// here rely on.
std::string headHex(std::uint16_t length, std::uint16_t type, std::uint32_t appid, std::uint32_t seq) {
    return "02" + hex16(length) + "00000000 0000" + hex16(type) + hex32(appid) +
           "00000000 0000 00000000 0000" + hex32(seq) + "00000000 00000000 0000 0000 0001 00 00" +
           std::string(128, '0');
}

TEST_F(DevLockCmdTest, StatusQueryBytesAndTheSequence) {
    // The counter is static and shared by all commands, so expected numbers are relative to its
    // value now.
    const std::uint32_t before = DevLockCmd::devLockSeq();
    Bytes pkg;
    ASSERT_EQ(cmd.encodeQueryDevLockStatus("10001", pkg), 0);
    const std::string body = "0001" + appInfo();
    // The length covers the whole packet: 111 bytes of head, the body and the end byte 03, hence
    // body plus 112.
    EXPECT_EQ(toHex(pkg),
              toHex(fromHex(headHex(fromHex(body).size() + 112, 5, 0x10, before + 1) + body + "03")));
    Bytes close;
    ASSERT_EQ(cmd.closeDevLockSec("10001", close), 0);
    // Same body under another type. The number here is two past that of the query, not one.
    EXPECT_EQ(toHex(close),
              toHex(fromHex(headHex(fromHex(body).size() + 112, 12, 0x10, before + 3) + body + "03")));
}

TEST_F(DevLockCmdTest, CheckRequestRecords) {
    // Stores the signature 51 52 under tag 0x8; without it the check request is refused.
    ASSERT_EQ(decode(reply(5, "0001 0008 0002 5152")), 0);
    struct Row {
        const char* name;
        // An empty code or key counts as absent, so the first two rows expect the same packet.
        std::optional<std::string> code;
        std::optional<Bytes> key;
        std::string after;  // records after 0x8 and 0x2
        // Number of records in the body, with 0x8 and 0x2 included: two without code and key, four
        // with both.
        std::uint16_t count;
    };
    const std::vector<Row> rows = {
        {"neither", std::nullopt, std::nullopt, "", 2},
        {"empty_both", std::string(), Bytes{}, "", 2},
        {"code_and_key", std::string("123456"), Bytes{0xB1, 0xB2},
         "0007 0008 0006 313233343536 000B 0002 B1B2", 4},
        {"key_only", std::nullopt, Bytes{0xB1}, "000B 0001 B1", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes pkg;
        ASSERT_EQ(cmd.encodeCheckDevLockSms("10001", pkg, row.code, row.key), 0);
        const std::string body = hex16(row.count) + "0008 0002 5152" + appInfo() + row.after;
        // Skips the head, whose sequence number changes from call to call, and compares the body
        // and the end byte.
        EXPECT_EQ(toHex(Bytes(pkg.begin() + 111, pkg.end())), toHex(fromHex(body + "03")));
        // Puts the two type bytes together, high byte first.
        EXPECT_EQ(pkg[9] << 8 | pkg[10], 8);
    }
    Bytes ask;
    ASSERT_EQ(cmd.encodeAskDevLockSms("10001", ask), 0);
    // Asking for a message sends the signature and the 0x5 record, but no app info.
    EXPECT_EQ(toHex(Bytes(ask.begin() + 111, ask.end())),
              toHex(fromHex("0002 0008 0002 5152 0005 0004 00000001 03")));
}

// Run once before any reply and once after a reset, which drops the signature and leaves 0x5 as
// the one record in the table.
TEST_F(DevLockCmdTest, RequestsThatNeedTheQuerySignature) {
    for (const bool afterReset : {false, true}) {
        SCOPED_TRACE(afterReset);
        if (afterReset) {
            ASSERT_EQ(decode(reply(5, "0001 0008 0002 5152")), 0);
            cmd.resetProtocol();
            ASSERT_EQ(cmd.devLockTlvList().size(), 1u);
            EXPECT_NE(cmd.tlv("0x5"), nullptr);
        }
        const std::uint32_t before = DevLockCmd::devLockSeq();
        Bytes pkg;
        EXPECT_EQ(cmd.encodeAskDevLockSms("10001", pkg), -2);
        EXPECT_EQ(cmd.encodeCheckDevLockSms("10001", pkg, std::string("1"), std::nullopt), -2);
        EXPECT_TRUE(pkg.empty());
        // A refused request still takes a number: two calls, two steps.
        EXPECT_EQ(DevLockCmd::devLockSeq(), before + 2);
    }
}

// Each row damages a good reply in one way, so that the return code can be tied to that damage.
TEST_F(DevLockCmdTest, ReplyHead) {
    const Bytes good = fromHex(reply(5, "0000"));
    // The first n bytes of the good reply, with the length field saying n.
    const auto cut = [&good](std::size_t n) {
        // Setting the length to n keeps it in agreement with the data, so a cut reply fails for
        // its missing part and not for a wrong length.
        Bytes out(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        out[1] = static_cast<std::uint8_t>(n >> 8);
        out[2] = static_cast<std::uint8_t>(n);
        return out;
    };
    Bytes shortByOne = good;
    shortByOne[2] = static_cast<std::uint8_t>(shortByOne[2] - 1);
    Bytes wrongStart = good;
    wrongStart[0] = 0x03;
    // Going by these rows, -1 means the fields end early, -2 a wrong start byte, and -3 a length
    // that does not match or reserved bytes cut short. At 111 bytes the head is complete but no
    // list follows, which gives the 1 set below.
    const std::vector<std::pair<const char*, std::pair<Bytes, int>>> rows = {
        {"good", {good, 0}},
        {"length_one_short", {shortByOne, -3}},
        {"start_byte_03", {wrongStart, -2}},
        {"cut_inside_reserved", {cut(47 + 10), -3}},
        {"ends_after_reserved", {cut(111), 1}},
        {"cut_inside_fields", {cut(20), -1}},
    };
    for (const auto& [name, row] : rows) {
        SCOPED_TRACE(name);
        // A new command for each row, so that nothing read from one reply carries over to the
        // next.
        DevLockCmd fresh(*platform, 0x10, 0x20, 1);
        ReadCursor cur(row.first);
        int rc = fresh.decodeDevLockHead(cur);
        if (rc == 0 && !fresh.decodeDevLockTlvList(cur)) {
            rc = 1;
        }
        EXPECT_EQ(rc, row.second);
    }
}

// Values from several replies gather in one table, and head fields of a reply replace those of the
// command.
TEST_F(DevLockCmdTest, RepliesAddToTheTableAndTheHeadIsTaken) {
    ASSERT_EQ(decode(reply(5, "0002 0008 0002 5152 000B 0001 B1", 7)), 0);
    EXPECT_EQ(cmd.dwAppId, 7u);
    EXPECT_EQ(cmd.dwUin, 10001u);
    EXPECT_EQ(cmd.dwPkgSeq, 77u);
    EXPECT_EQ(cmd.wLocalID, 0x0804);
    Bytes pkg;
    ASSERT_EQ(cmd.encodeQueryDevLockStatus("10001", pkg), 0);
    // Bytes 11 to 14 hold the app id: the request now uses 7 from the reply, not the 0x10 given at
    // construction.
    EXPECT_EQ(toHex(Bytes(pkg.begin() + 11, pkg.begin() + 15)), toHex(fromHex(hex32(7))));
    // These tags were received before. The count at the end shows that a repeated tag does not add
    // a second record.
    ASSERT_EQ(decode(reply(5, "0002 0008 0002 5152 000B 0001 B1", 7)), 0);
    ASSERT_EQ(decode(reply(7, "0001 0006 0004 0005003C")), 0);
    EXPECT_EQ(cmd.getQuerySig(), Bytes({0x51, 0x52}));
    std::uint16_t left = 0;
    std::uint16_t limit = 0;
    ASSERT_TRUE(cmd.getSmsInfo(&left, &limit));
    EXPECT_EQ(left, 5);
    EXPECT_EQ(limit, 60);
    // The key in 0xB has already arrived, but it is withheld until there is a 0x3 record as well.
    EXPECT_FALSE(cmd.getSppKey().has_value());  // no 0x3 yet
    ASSERT_EQ(decode(reply(5, "0001 0003 000F 00000001 02 0000 0000 0000 0000 0000")), 0);
    EXPECT_EQ(cmd.getSppKey(), Bytes{0xB1});
    ASSERT_EQ(decode(reply(5, "0000")), 0);
    // An empty reply removes nothing. The five are 0x8, 0xB, 0x6 and 0x3 from the replies, and
    // 0x5, which the table holds even after a reset.
    EXPECT_EQ(cmd.devLockTlvList().size(), 5u);
}

TEST_F(DevLockCmdTest, ServerResultKeepsTheLow16Bits) {
    PloginErrInfo info;
    std::uint32_t result = 0;
    // There is no 0x1 record yet, so there is no result to give.
    EXPECT_FALSE(cmd.getServerResult(&result, &info));
    const std::string value = "00012345 00000000" + counted("t") + counted("m") + "0002" + counted("a");
    ASSERT_EQ(decode(reply(8, "0001 0001" + withLength(value))), 0);
    ASSERT_TRUE(cmd.getServerResult(&result, &info));
    EXPECT_EQ(result, 0x12345u);
    // The error field has 16 bits, so 0x12345 becomes 0x2345, while the result above keeps the
    // full number.
    EXPECT_EQ(info.wErrorCode, 0x2345);
    EXPECT_EQ(info.sErrorTitle, "t");
    EXPECT_EQ(info.sErrorMsg, "m");
    EXPECT_EQ(info.wErrorAddType, 2);
    EXPECT_EQ(info.sErrorAdd, "a");
    // A null info is refused although the record is there.
    EXPECT_FALSE(cmd.getServerResult(&result, nullptr));
}

TEST_F(DevLockCmdTest, TgtOfTheAccountGoesInTheAppInfo) {
    MemSig tgt;
    tgt.sigName = "TGT";
    tgt.dwAppid = 0x10;
    tgt.sig = Bytes{0x7C, 0x7D};
    MemUserAppidSig user;
    user.setSig(tgt);
    // Signatures are looked up by the account text, which must match the one passed to
    // addClientAppInfoTlv.
    platform->sigDictionary()["10001"] = user;
    Bytes body;
    ASSERT_EQ(cmd.addClientAppInfoTlv("10001", body), 0);
    // Tag, length and the two ids take 2 + 2 + 4 + 4 = 12 bytes. Next comes the TGT with its
    // length, where appInfo has "0000".
    EXPECT_EQ(toHex(Bytes(body.begin() + 12, body.begin() + 16)), toHex(fromHex("0002 7C7D")));
}

TEST_F(DevLockCmdTest, OverlongRecordIsRefused) {
    Bytes pkg;
    // The missing signature is reported as -2; the size errors below can be reached once it is
    // stored.
    EXPECT_EQ(cmd.encodeCheckDevLockSms("10001", pkg, std::nullopt, std::nullopt), -2);
    ASSERT_EQ(decode(reply(5, "0001 0008 0002 5152")), 0);
    // 70000 digits are more than a two-byte length can express.
    EXPECT_EQ(cmd.encodeCheckDevLockSms("10001", pkg, std::string(70000, '1'), std::nullopt), -1);
    // The key alone would fit a two-byte length, but the packet would not: 65400 + 4 for the
    // record, 112 for head and end byte, 2 for the count and 6 for the signature make 65524, and
    // the app info takes it past 65535.
    EXPECT_EQ(cmd.encodeCheckDevLockSms("10001", pkg, std::nullopt, Bytes(65400, 1)), -1);
    // None of the refused calls may leave part of a packet behind.
    EXPECT_TRUE(pkg.empty());
}

}  // namespace
}  // namespace login
