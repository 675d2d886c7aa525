// QR-code packets: request bytes laid out from the packet tables, reply decoding with its refusals,
// the records and their factory.
#include <gtest/gtest.h>

#include <functional>

#include "login/PloginText.h"
#include "login/TeaCipher.h"
#include "login/qrcode/QRCodeCmd.h"
#include "support/DevLockReplies.h"
#include "support/PlatformRig.h"

namespace login {
namespace {

using testing::counted;
using testing::fromHex;
using testing::hex16;
using testing::hex32;
using testing::toHex;
using testing::withLength;
using Bytes = std::vector<std::uint8_t>;

// High half first, which gives the big-endian order the packets use: 10001 becomes
// 0000000000002711.
std::string hex64(std::uint64_t v) {
    return hex32(static_cast<std::uint32_t>(v >> 32)) + hex32(static_cast<std::uint32_t>(v));
}

// A packet around a body: start byte, DB head (length, command, client IP, DB id 3), client head
// (version 50, uin), body, end byte.
std::string packet(std::uint16_t cmd, std::uint32_t ip, std::uint64_t uin, const std::string& body,
                   std::string stx = "02", std::string etx = "03", int lengthDelta = 0) {
    // The 44 fixed bytes are 1 start, 26 after it up to the DB head's end, 14 of client head (2 +
    // 4 + 8), 2 of length and 1 end byte. The end byte is counted even when etx is empty, so such
    // a packet is one byte shorter than it claims. lengthDelta shifts the claimed length without
    // touching the bytes.
    const std::size_t length = fromHex(body).size() + 44 + static_cast<std::size_t>(lengthDelta);
    return stx + hex16(length) + hex16(cmd) + "0000" + hex32(ip) + std::string(28, '0') + "00 03 0000" +
           "0032 00000000" + hex64(uin) + body + etx;
}

// A reply: the reserved text comes first.
std::string reply(std::uint16_t cmd, std::uint64_t uin, const std::string& body) {
    // The client IP is 0 in replies. Rows that call packet directly write an empty reserved text
    // as 0000 instead.
    return packet(cmd, 0, uin, counted("rsv") + body);
}

// Frames an empty body, so the packet's heads and end byte can be compared without the fields of a
// real command.
class EmptyCmd final : public QRCodeCmd {
public:
    using QRCodeCmd::QRCodeCmd;
    int encode(Bytes& out) override { return frame({}, out); }
};

class QRCodeCmdTest : public ::testing::Test {
protected:
    // Has to be declared before platform, whose initialiser calls start() on it. Members are built
    // in declaration order and destroyed in reverse, so the platform goes first.
    testing::PlatformRig device;
    std::unique_ptr<PfloginPlatformData> platform = device.start();

    // A failed encode is reported but does not stop the test, so the caller still compares
    // whatever bytes were written.
    std::string encoded(QRCodeCmd& cmd) {
        Bytes out;
        EXPECT_EQ(cmd.encode(out), 0);
        return toHex(out);
    }
    std::string tlv(PloginTlv& record) {
        Bytes out;
        EXPECT_EQ(record.encode(out), 0);
        return toHex(out);
    }
};

TEST_F(QRCodeCmdTest, RequestBytes) {
    const std::uint32_t ip = platform->clientIp();
    const std::string guid = toHex(platform->guid());
    const std::string bundle = counted("com.example.voicerooms");
    // TLV 22 of the picture request, from the device and the host application.
    const std::string tlv22 =
        "0016" + withLength("00000005 00000010 00000001" + guid + bundle + counted("2.1") + bundle);
    // Tag 27 with length 30: seven four-byte numbers and one two-byte number.
    const std::string tlv27 = "001B 001E 00000000 00000000 00000003 00000004 00000048 00000002 00000002 0000";
    // Tag 29 with length 10, which is 1 + 4 + 4 + 1. The last byte is the number of app ids, here
    // none.
    const std::string tlv29 = "001D 000A 00 00007FFC 00000000 00";
    // The carrier name may be missing on the platform; the expected record then holds an empty
    // text. The length is computed because the name's size is not fixed here.
    const std::string tlv31 =
        "001F" + withLength("00" + counted("Linux") + counted("6.1.0") + "0002" +
                            counted(platform->crtCarrierName().value_or("")) + "0000" + "0000");

    struct Row {
        const char* name;
        // Built lazily, so each record or command is made inside its own row's trace and a failure
        // in it is reported under that row's name.
        std::function<std::string()> make;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"empty_body_is_44_bytes",
         [&] {
             // The client IP is set here but left out in the next row, where the same four bytes
             // are expected to be zero.
             EmptyCmd cmd(*platform, 0x31);
             cmd.SetPkgCmd(0x31);
             cmd.SetPkgClientIP(0x0A0B0C0D);
             cmd.SetPkgDbID(3);
             return encoded(cmd);
         },
         "02 002C 0031 0000 0A0B0C0D" + std::string(28, '0') +
             "00 03 0000 0032 00000000 0000000000000000 03"},
        {"client_head_carries_the_uin",
         [&] {
             EmptyCmd cmd(*platform, 0x13);
             cmd.SetPkgCmd(0x13);
             cmd.SetPkgDbID(3);
             // This uin goes into the client head. The commands below have a separate ddwUin for
             // the body, and both have to be set.
             cmd.SetPkgUin(10001);
             return encoded(cmd);
         },
         "02 002C 0013 0000 00000000" + std::string(28, '0') +
             "00 03 0000 0032 00000000 0000000000002711 03"},
        {"tlv29_from_the_factory", [&] { return tlv(*QRCodeTlvFactory::initTlvWithTag(29, *platform)); },
         "00 1D 00 0A 00 00 00 7F FC 00 00 00 00 00"},
        {"tlv29_with_two_appids",
         [&] {
             // Every app id adds four bytes: 10 + 2 * 4 = 18 = 0x12. The count is set apart from
             // the list, so the two have to be kept in step by the caller.
             QRCodeTlv_29 r;
             r.setCAppidNum(2);
             EXPECT_TRUE(r.setAdwAppidList(16, 0));
             EXPECT_TRUE(r.setAdwAppidList(17, 1));
             return tlv(r);
         },
         "001D 0012 00 00007FFC 00000000 02 00000010 00000011"},
        {"tlv27_from_the_factory", [&] { return tlv(*QRCodeTlvFactory::initTlvWithTag(27, *platform)); },
         tlv27},
        {"tlv31_with_empty_texts",
         [&] {
             // Empty texts still take their two-byte counts: 1 + 6 * 2 = 13 = 0x0D, with the
             // network value 2 among them.
             QRCodeTlv_31 r;
             r.setWNetInfo(2);
             return tlv(r);
         },
         "001F 000D 00 0000 0000 0002 0000 0000 0000"},
        {"tlv22_with_empty_texts",
         [&] {
             // Three numbers, a 16-byte guid and three empty texts give 12 + 16 + 6 = 34 = 0x22.
             // The guid has no count in front of it.
             QRCodeTlv_22 r;
             r.setDwSSOVer(5);
             r.setGuid(fromHex("000102030405060708090A0B0C0D0E0F"));
             return tlv(r);
         },
         "0016 0022 00000005 00000000 00000000 000102030405060708090A0B0C0D0E0F 0000 0000 0000"},
        {"picture_request",
         [&] {
             QRCodeCmd_0x31 cmd(*platform);
             cmd.SetPkgCmd(0x31);
             cmd.SetPkgClientIP(ip);
             cmd.SetPkgDbID(3);
             // The app id appears twice in the request, once in the body and once inside record
             // 22, and each place is set separately.
             cmd.dwAppid = 0x10;
             auto app = QRCodeTlvFactory::initTlvWithTag(22, *platform);
             // Has to happen before the record is moved into the command, after which app is
             // empty. The static_cast relies on the factory returning a QRCodeTlv_22 for tag 22.
             static_cast<QRCodeTlv_22&>(*app).setDwAppID(0x10);
             cmd.addReqTlv(22, std::move(app));
             // Records are expected in the order they were added, after 22, and the body's count
             // of 4 covers all of them.
             for (std::uint16_t tag : {27, 29, 31}) {
                 cmd.addReqTlv(tag, QRCodeTlvFactory::initTlvWithTag(tag, *platform));
             }
             return encoded(cmd);
         },
         packet(0x31, ip, 0, "0000 00000010 0000000000000000 08 0000 0004" + tlv22 + tlv27 + tlv29 + tlv31)},
        {"query_is_21_plus_n",
         [&] {
             // With a 3-byte signature the body is 2 + 4 + 2 + 3 + 8 + 1 + 2 + 2 = 24 bytes, which
             // is 21 + 3.
             QRCodeCmd_0x12 cmd(*platform);
             cmd.SetPkgCmd(0x12);
             cmd.SetPkgDbID(3);
             cmd.dwAppid = 0x10;
             cmd.qrSig = fromHex("A1A2A3");
             return encoded(cmd);
         },
         packet(0x12, 0, 0, "0000 00000010 0003 A1A2A3 0000000000000000 08 0000 0000")},
        {"verification",
         [&] {
             QRCodeCmd_0x13 cmd(*platform);
             cmd.SetPkgCmd(0x13);
             cmd.SetPkgDbID(3);
             cmd.SetPkgUin(10001);
             cmd.dwAppid = 0x10;
             cmd.ddwUin = 10001;
             cmd.qrCodeSig = fromHex("C1C2");
             cmd.clientSt = fromHex("D1D2D3");
             cmd.guid = fromHex("000102030405060708090A0B0C0D0E0F");
             // Here only the tags are asked for, with no record attached. They are written as a
             // count of 3 followed by 0003 0005 0014.
             for (std::uint16_t tag : {3, 5, 20}) {
                 EXPECT_TRUE(cmd.addReqTlv(tag));
             }
             // Tag 12 is set before tag 9, yet 9 is expected first: the records go out in
             // ascending tag order. Setting 9 a second time replaces 99 with 9A9B rather than
             // adding another record.
             cmd.setTlv(12, fromHex("EE"));
             cmd.setTlv(9, fromHex("99"));
             cmd.setTlv(9, fromHex("9A9B"));
             return encoded(cmd);
         },
         // 26 + 2 + 3 + 16 + 6 + (4 + 2) + (4 + 1) = 64 bytes of body.
         packet(0x13, 0, 10001,
                "0000 00000010 0000000000002711 0002 C1C2 0003 D1D2D3 000102030405060708090A0B0C0D0E0F"
                " 02 0000 08 0003 0003 0005 0014 0002 0009 0002 9A9B 000C 0001 EE")},
        {"confirmation",
         [&] {
             QRCodeCmd_0x14 cmd(*platform);
             cmd.SetPkgCmd(0x14);
             cmd.SetPkgDbID(3);
             cmd.SetPkgUin(10001);
             cmd.dwAppid = 0x10;
             cmd.ddwUin = 10001;
             cmd.qrCodeSig = fromHex("C1C2");
             cmd.clientSt = fromHex("D1");
             cmd.setTlv(40, fromHex("41"));
             // Replaces the whole set of records, so tag 40 from the line above is gone and the
             // expected count is 1.
             cmd.setTlvDic({{5, fromHex("55")}});
             return encoded(cmd);
         },
         packet(0x14, 0, 10001, "0000 00000010 0000000000002711 0002 C1C2 0001 D1 08 0001 0005 0001 55")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The expected text goes through fromHex and toHex so that its free spacing takes the form
        // that encoded and tlv return.
        EXPECT_EQ(row.make(), toHex(fromHex(row.expected)));
    }
}

TEST_F(QRCodeCmdTest, OverlongPartsAreRefused) {
    {
        QRCodeCmd_0x12 cmd(*platform);
        // The signature is written after a two-byte count, which ends at 65535, so 70000 bytes
        // cannot be expressed. The encode has to fail and leave the output empty, not half filled.
        cmd.qrSig.assign(70000, 1);
        Bytes out;
        EXPECT_EQ(cmd.encode(out), -1);
        EXPECT_TRUE(out.empty());
    }
    {
        // Each part fits its count, the packet does not fit its length.
        QRCodeCmd_0x14 cmd(*platform);
        // 40000 and 30000 each fit a two-byte count, but together they pass the 65535 that the
        // packet's own length field can hold.
        cmd.qrCodeSig.assign(40000, 1);
        cmd.clientSt.assign(30000, 2);
        Bytes out;
        EXPECT_EQ(cmd.encode(out), -1);
        EXPECT_TRUE(out.empty());
    }
    {
        QRCodeTlv_29 r;
        // The refusal comes from encode, not from setting the count. Index 10 is outside the list
        // as well: writing there returns false and reading gives 0.
        r.setCAppidNum(11);
        Bytes out;
        EXPECT_EQ(r.encode(out), -1);
        EXPECT_FALSE(r.setAdwAppidList(1, 10));
        EXPECT_EQ(r.adwAppidWithIndex(10), 0u);
    }
    {
        QRCodeCmd_0x13 cmd(*platform);
        // The same tag is added each time, so repeated tags are accepted and each one uses up a
        // place.
        for (std::size_t i = 0; i < kQRCodeMaxReqTags; ++i) {
            EXPECT_TRUE(cmd.addReqTlv(1));
        }
        EXPECT_FALSE(cmd.addReqTlv(1));
    }
}

TEST_F(QRCodeCmdTest, RecordsAndFactory) {
    struct Row {
        const char* name;
        std::uint16_t tag;
        std::string listHex;  // after the tag
        int rc;
        // Counted from the length field on, because the tag is already taken off before decode. It
        // is compared for successful rows alone.
        std::size_t consumed;
        std::function<void(const PloginTlv&)> check;
    };
    // A record that decodes moves the cursor by 2 plus its declared length, even if its fields
    // need less. Tag 28 with length 8 reads 4 + 2 bytes, skips FFFF and stops at 10, before the
    // 99. In the overrunning tag 4 the text claims 5 bytes where the record has 2 left, and that
    // is refused although another byte follows in the list.
    const std::vector<Row> rows = {
        {"tlv28_of_8_skips_the_rest", 28, "0008 0000012C 0005 FFFF 99", 0, 10,
         [](const PloginTlv& r) {
             const auto& t = dynamic_cast<const QRCodeTlv_28&>(r);
             EXPECT_EQ(t.dwExpireTime(), 300u);
             EXPECT_EQ(t.wQueryTime(), 5);
         }},
        {"tlv28_of_4_fails", 28, "0004 0000012C", -1, 6, nullptr},
        {"tlv4_text_overruns", 4, "0006 0001 0005 414243", -1, 8, nullptr},
        {"tlv4_consumes_2_plus_l", 4, "0008 0001 0002 4142 EEEE 77", 0, 10,
         [](const PloginTlv& r) { EXPECT_EQ(dynamic_cast<const QRCodeTlv_4&>(r).sAccount(), "AB"); }},
        {"tlv2_under_4_fails", 2, "0003 000100", -1, 5, nullptr},
        {"tlv24_of_0", 24, "0000 55", 0, 2,
         [](const PloginTlv& r) { EXPECT_TRUE(dynamic_cast<const QRCodeTlv_24&>(r).acWta1().empty()); }},
        {"tlv23_longer_than_the_list", 23, "0005 0102", -1, 0, nullptr},
        {"tlv26_is_a_plain_record", 26, "0003 010203 77", 0, 5,
         [](const PloginTlv& r) {
             // typeid on the reference gives the object's real type, so this holds only if the
             // factory made the base record and no subclass.
             EXPECT_EQ(typeid(r), typeid(PloginTlv));
             EXPECT_EQ(r.wTlvT(), 26);
         }},
        {"unknown_tag_is_a_plain_record", 0x1234, "0001 01", 0, 3,
         [](const PloginTlv& r) { EXPECT_EQ(typeid(r), typeid(PloginTlv)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes list = fromHex(row.listHex);
        ReadCursor cur(list);
        auto record = QRCodeTlvFactory::initTlvWithTag(row.tag, *platform);
        EXPECT_EQ(record->decode(cur), row.rc);
        if (row.rc == 0) {
            EXPECT_EQ(cur.consumed(), row.consumed);
        }
        // Rows that must fail carry no check, as nothing is promised about the fields of a refused
        // record.
        if (row.check) {
            row.check(*record);
        }
    }
    // The device record is filled from the platform.
    auto device31 = QRCodeTlvFactory::initTlvWithTag(31, *platform);
    const auto& t31 = dynamic_cast<const QRCodeTlv_31&>(*device31);
    EXPECT_EQ(t31.sOs(), "Linux");
    EXPECT_EQ(t31.sOsVer(), "6.1.0");
    EXPECT_EQ(t31.wNetInfo(), 2);
    EXPECT_EQ(t31.cIsRoot(), 0);
}

// The A1 block of a confirmation: record count and records, enciphered under the QR A1 key.
Bytes a1Block(const Bytes& key, const std::string& recordsHex, std::uint16_t count) {
    // The count is passed separately from the records, so the caller has to keep the two in
    // agreement.
    const Bytes plain = fromHex(hex16(count) + recordsHex);
    // Takes 16 bytes from the key's storage, so the key must hold at least that many. The random
    // source makes the cipher text vary between runs, which is why tests compare what comes out of
    // the block and not its bytes.
    return *tea_encrypt(plain, TeaKeyView(key.data(), 16), secureRandomSource());
}

TEST_F(QRCodeCmdTest, ReplyDecoding) {
    const Bytes a1Key = fromHex("00112233445566778899AABBCCDDEEFF");
    // Three records: 0x18 with the A1, 0x1E with its 16-byte key and 0x19 with the signature read
    // back as noPicSig. The string has no count in front, as each user supplies its own.
    const std::string a1Records = "0018 0003 A1A1A1 001E 0010 " +
                                  toHex(fromHex("0F0E0D0C0B0A09080706050403020100")) + " 0019 0002 B2B2";
    // App id, result 0, the signature and three records. Record 0x1C gives the expiry (0x12C =
    // 300) and the query time 5, 0x17 the picture bytes.
    const std::string picture = "00000010 00" + counted("sig") +
                                "0003 001C 0008 0000012C 0005 FFFF 0017 0003 89504E 0002 0004 0001 0000";

    struct Row {
        const char* name;
        // Chooses the command object that decodes the row. The packet carries its own command
        // number, so a row can offer a 0x13 reply to a 0x14 command and expect a refusal.
        std::uint16_t cmd;
        std::string hex;
        int rc;
        std::function<void(QRCodeCmd&)> check;
    };
    // The claimed length has to match the bytes exactly, so one extra byte is refused. The values
    // of the start and end bytes are not checked: 7F and EE pass.
    const std::vector<Row> rows = {
        {"picture", 0x31, reply(0x31, 0, picture), 0,
         [](QRCodeCmd& c) {
             auto& p = dynamic_cast<QRCodeCmd_0x31&>(c);
             EXPECT_EQ(toHex(p.qrSig), toHex(std::string_view("sig")));
             EXPECT_EQ(toHex(p.qrPicData), "89 50 4E");
             EXPECT_EQ(p.dwExpireTime, 300u);
             EXPECT_EQ(p.wQueryTime, 5);
         }},
        {"one_byte_longer", 0x31, reply(0x31, 0, picture) + "00", -1, nullptr},
        {"one_byte_shorter", 0x31, packet(0x31, 0, 0, "0000 00000010 01 0000", "02", "", 1), -1, nullptr},
        {"other_start_and_end_bytes", 0x31,
         packet(0x31, 0, 0, "0000 00000010 07" + counted("bad"), "7F", "EE"), 0,
         [](QRCodeCmd& c) {
             // A non-zero result still decodes with 0. The return code tells whether the packet
             // was well formed, the result whether the request succeeded.
             EXPECT_EQ(c.cResult(), 7);
             EXPECT_EQ(dynamic_cast<QRCodeCmd_0x31&>(c).errMsg, "bad");
         }},
        {"no_end_byte", 0x31, packet(0x31, 0, 0, "0000 00000010 07" + counted("bad"), "02", ""), -1, nullptr},
        {"verify_reply_at_a_confirmation", 0x14, reply(0x13, 10001, "0000000000002711 01 0000"), -1, nullptr},
        {"tlv28_of_4_fails_the_picture", 0x31,
         reply(0x31, 0, "00000010 00" + counted("sig") + "0001 001C 0004 0000012C"), -1, nullptr},
        {"tlv4_text_overrun_fails_the_picture", 0x31,
         reply(0x31, 0, "00000010 00" + counted("sig") + "0001 0004 0006 0001 0005 414243"), -1, nullptr},
        {"query_result_3_has_an_empty_text", 0x12, reply(0x12, 0, "00000010 03" + counted("server text")), 0,
         [](QRCodeCmd& c) {
             EXPECT_EQ(c.cResult(), 3);
             // The reply does carry a text, but for result 3 it is not handed on.
             EXPECT_EQ(dynamic_cast<QRCodeCmd_0x12&>(c).errMsg, "");
         }},
        {"query_keeps_tlv5_raw", 0x12,
         reply(0x12, 0, "00000010 00 0000000000002711 00000063 0004 0005 0002 5556 " + a1Records), 0,
         [](QRCodeCmd& c) {
             auto& q = dynamic_cast<QRCodeCmd_0x12&>(c);
             EXPECT_EQ(q.ddwUin, 10001u);
             EXPECT_EQ(q.dwSigTime, 0x63u);
             // The list is keyed by the tag as decimal text. The reply counts 4 records, this one
             // and the three A1 records.
             ASSERT_EQ(q.rspTlvList().count("5"), 1u);
             EXPECT_EQ(toHex(q.rspTlvList().at("5")), "55 56");
             EXPECT_EQ(toHex(*q.a1Records().wta1), "A1 A1 A1");
         }},
        {"query_tlv24_of_0", 0x12, reply(0x12, 0, "00000010 00 0000000000002711 00000000 0001 0018 0000"), 0,
         [](QRCodeCmd& c) { EXPECT_TRUE(dynamic_cast<QRCodeCmd_0x12&>(c).a1Records().wta1->empty()); }},
        {"query_short_record_fails", 0x12,
         reply(0x12, 0, "00000010 00 0000000000002711 00000000 0001 0018 0005 01"), -1, nullptr},
        {"verify_of_another_uin", 0x13, reply(0x13, 10002, "0000000000002712 00 00000001 0000 0000"), -1,
         nullptr},
        {"verify", 0x13,
         reply(0x13, 10001,
               "0000000000002711 00 00000064" + counted("Room TV") +
                   "0003 001A 0001 01 000D 0002 5EED 0003 0001 33"),
         0,
         [](QRCodeCmd& c) {
             auto& v = dynamic_cast<QRCodeCmd_0x13&>(c);
             EXPECT_EQ(v.dwStTime, 100u);
             EXPECT_EQ(v.appName, "Room TV");
             // The reply has three records, but 0x1A and 0x0D are not put in this dictionary; just
             // tag 3 is left in it.
             EXPECT_EQ(v.rspTlvDataDic().size(), 1u);
             EXPECT_EQ(toHex(v.rspTlvDataDic().at(3)), "33");
         }},
        {"verify_failure_with_invalid_text", 0x13, reply(0x13, 10001, "0000000000002711 11 0002 C328"), 0,
         [](QRCodeCmd& c) {
             EXPECT_EQ(c.cResult(), 0x11);
             // C3 28 is not valid UTF-8. The reply still decodes, and the text is left without a
             // value instead of being empty.
             EXPECT_FALSE(dynamic_cast<QRCodeCmd_0x13&>(c).errMsg.has_value());
         }},
        {"confirm_block_of_0", 0x14,
         reply(0x14, 10001, "0000000000002711 00 00000064" + counted("TV") + "0000"), 0,
         [](QRCodeCmd& c) { EXPECT_FALSE(dynamic_cast<QRCodeCmd_0x14&>(c).a1Records().wta1.has_value()); }},
        {"confirm_block_that_does_not_decipher", 0x14,
         reply(0x14, 10001, "0000000000002711 00 00000064" + counted("TV") + "0010" + std::string(32, '5')),
         -1, nullptr},
        {"confirm_block", 0x14,
         reply(0x14, 10001,
               "0000000000002711 00 00000064" + counted("TV") +
                   withLength(toHex(a1Block(a1Key, a1Records, 3)))),
         0,
         [](QRCodeCmd& c) {
             // The block's three records come out only after it is deciphered with the key set on
             // the platform. A block of length 0 is accepted and leaves the A1 without a value,
             // while one that does not decipher fails the reply.
             const auto& a1 = dynamic_cast<QRCodeCmd_0x14&>(c).a1Records();
             EXPECT_EQ(toHex(*a1.noPicSig), "B2 B2");
             EXPECT_EQ(a1.wta1Key->size(), 16u);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one platform, so the key is set again for each and no row depends on what
        // an earlier one left behind.
        platform->setScan_A1Key(a1Key);
        std::unique_ptr<QRCodeCmd> cmd;
        switch (row.cmd) {
            case 0x31:
                cmd = std::make_unique<QRCodeCmd_0x31>(*platform);
                break;
            case 0x12:
                cmd = std::make_unique<QRCodeCmd_0x12>(*platform);
                break;
            case 0x13: {
                auto v = std::make_unique<QRCodeCmd_0x13>(*platform);
                // The uin in the reply must match this one, which is why the row for 10002 is
                // refused. The confirmation below is given the same uin.
                v->ddwUin = 10001;
                cmd = std::move(v);
                break;
            }
            default: {
                auto v = std::make_unique<QRCodeCmd_0x14>(*platform);
                v->ddwUin = 10001;
                cmd = std::move(v);
                break;
            }
        }
        const Bytes data = fromHex(row.hex);
        ReadCursor cur(data);
        EXPECT_EQ(cmd->decode(cur), row.rc);
        if (row.check) {
            row.check(*cmd);
        }
    }
}

// What the replies leave in the store: the A1 as the remembered password signature, the last
// account, the need-A1 flag and the random seed; nothing from a reply without A1 or its key, or
// one that does not decode.
TEST_F(QRCodeCmdTest, RepliesStoreTheAccount) {
    const std::string a1Records =
        "0018 0003 A1A1A1 001E 0010 0F0E0D0C0B0A09080706050403020100 0019 0002 B2B2";
    // Uses a new command on each call, so what carries over between calls is held by the platform.
    // The tail starts with the record count.
    auto query = [&](const std::string& tail) {
        QRCodeCmd_0x12 cmd(*platform);
        const Bytes data = fromHex(reply(0x12, 0, "00000010 00 0000000000002711 00000000" + tail));
        ReadCursor cur(data);
        return cmd.decode(cur);
    };
    // Stops here on failure, since the later steps compare against the signature this reply
    // stores.
    ASSERT_EQ(query("0003 " + a1Records), 0);
    const auto pwdSig = platform->pwdSigUser(10001);
    ASSERT_TRUE(pwdSig.has_value());
    EXPECT_EQ(platform->noPicSigUser(10001), fromHex("B2B2"));
    EXPECT_EQ(platform->lastLoginUserAccount(), "10001");
    ASSERT_EQ(platform->sigDictionary().count("10001"), 1u);
    MemSig back;
    const auto key = platform->tgtgtKeyFromKeyChain();
    ASSERT_TRUE(key);
    // The signature is kept in sealed form, so it is opened with the key from the key chain before
    // its content is compared. The app id 0x10 is the one the reply carried.
    ASSERT_EQ(
        platform->sigDictionary().at("10001").decodeUserPwdSigData(*pwdSig, 0x10, *key, back, *platform), 0);
    EXPECT_EQ(back.sig, fromHex("A1A1A1"));
    EXPECT_EQ(back.sigName, "TGTGT");

    // Without the A1 key, or cut short, the good signature stays.
    EXPECT_EQ(query("0001 0018 0003 C1C1C1"), 0);
    // Dropping four hex digits removes the two bytes B2B2, so the last record claims 2 bytes and
    // has none. The reply helper computes the length from the shortened body, so the failure comes
    // from the record list and not from the packet's length.
    EXPECT_EQ(query("0003 " + a1Records.substr(0, a1Records.size() - 4)), -1);
    EXPECT_EQ(platform->pwdSigUser(10001), pwdSig);

    // Verification: need-A1 flag and seed only once the reply decoded whole.
    QRCodeCmd_0x13 verify(*platform);
    verify.ddwUin = 10001;
    // Record 0x1A holds the need-A1 flag and comes before 0x0D, so the flag has already been read
    // when the second record turns out to be short.
    const std::string body =
        "0000000000002711 00 00000064" + counted("TV") + "0002 001A 0001 01 000D 0002 5EED";
    Bytes cut = fromHex(reply(0x13, 10001, body));
    cut.pop_back();
    // The length is rewritten to match the shortened packet, otherwise it would be refused before
    // its records are reached. As the end byte's value is not checked, ED now takes its place and
    // record 0x0D has one of its two bytes left.
    cut[1] = static_cast<std::uint8_t>(cut.size() >> 8);
    cut[2] = static_cast<std::uint8_t>(cut.size());
    ReadCursor c1(cut);
    EXPECT_EQ(verify.decode(c1), -1);
    // Storing the flag while reading the records would already make it 1 here.
    EXPECT_EQ(platform->needWta1(), 0);
    const Bytes whole = fromHex(reply(0x13, 10001, body));
    ReadCursor c2(whole);
    // The same command object decodes again after the failure, so a refused reply must not leave
    // it in a state that spoils the next one.
    EXPECT_EQ(verify.decode(c2), 0);
    EXPECT_EQ(platform->needWta1(), 1);
}

}  // namespace
}  // namespace login
