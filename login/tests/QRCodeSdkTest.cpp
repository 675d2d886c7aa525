// The QR-code login interface against the transfer double: login code texts, the state rules,
// every reply and transfer outcome, and what is stored.
#include <gtest/gtest.h>

#include "login/TeaCipher.h"
#include "login/qrcode/QRCodeSdk.h"
#include "platform/ManualLoop.h"
#include "support/DevLockReplies.h"
#include "support/PlatformRig.h"
#include "support/QRCodeRecorder.h"
#include "support/RecordingTran.h"

namespace login {
namespace {

using testing::counted;
using testing::fromHex;
using testing::hex16;
using testing::hex32;
using testing::toHex;
using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<std::string>;

// The same host goes into the SDK settings of QrRig and into the codes built here, so a code on
// this host counts as a login code. The name ends in a reserved top-level domain and belongs to no
// real server.
constexpr const char* kHost = "qr.test.invalid";
// "k=" is "ABC" in the URL form of base64.
const std::string kCode = std::string("http://") + kHost + "/login?k=QUJD&f=16";

// Builds a reply packet in hex, where spaces merely separate fields. The uin is written as two
// 32-bit halves, high half first, so 10001 becomes 00000000 00002711. The body follows two zero
// bytes, and the closing 03 ends the packet.
std::string qrReply(std::uint16_t cmd, std::uint64_t uin, const std::string& body) {
    const std::string rest = "0000" + body;
    // The length field counts the whole packet: 43 bytes before rest (1 for 02, 2 length, 2
    // command, 21 zeros, 1 for 03, 2 + 2 + 4 fixed, 8 uin) plus the final 03 make 44. An empty
    // body leaves rest at 2 bytes and gives 46. Changing the fixed fields means changing this
    // number too.
    const std::size_t length = fromHex(rest).size() + 44;
    return "02" + hex16(length) + hex16(cmd) + std::string(42, '0') + "03 0000 0032 00000000" +
           hex32(static_cast<std::uint32_t>(uin >> 32)) + hex32(static_cast<std::uint32_t>(uin)) + rest +
           "03";
}

using Recorder = testing::QRCodeRecorder;

// One SDK wired to a manual loop, a platform on its own device and a recording transfer client.
// The SDK is handed references to the other members, so it is declared last: it is built after
// them and destroyed before them.
struct QrRig {
    platform::ManualLoop loop;
    testing::PlatformRig device;
    std::unique_ptr<PfloginPlatformData> platform = device.start();
    // Shared between the test and the clients that the factory makes, so a test can read the
    // sends, queue send results and play replies through it.
    std::shared_ptr<testing::RecordingTran::Shared> tran = std::make_shared<testing::RecordingTran::Shared>();
    Recorder delegate;
    std::unique_ptr<QRCodeSdk> sdk =
        std::make_unique<QRCodeSdk>(loop, *platform, device.clock, testing::RecordingTran::factory(tran),
                                    &delegate, QRCodeSdkSettings{kHost});

    // Puts a TGT for appid 0x10 in the signature dictionary, which verifyQRCode needs before it
    // sends anything. The assignment replaces an entry already held for that uin.
    void addTgt(std::uint32_t uin = 10001) {
        MemSig tgt;
        tgt.sigName = "TGT";
        tgt.dwAppid = 0x10;
        tgt.sig = Bytes{0x7C, 0x7D};
        MemUserAppidSig user;
        user.setUserUin(uin);
        user.setSig(tgt);
        platform->sigDictionary()[std::to_string(uin)] = user;
    }
    void deliver(const std::string& hex) { tran->deliver(fromHex(hex)); }
    // Returns the events recorded since the last call and empties the list, so each expectation
    // sees just the events of its own step.
    Events take() { return std::exchange(delegate.events, {}); }
    // Brings the SDK to kQRCodeVerified, the state confirmation starts from. The reply holds uin
    // 0x2711 (10001), result 0, the number 0x64 (100), the name TV and no entries. It returns void
    // because the ASSERT macros need that, and a failed one leaves this helper without stopping
    // the calling test.
    void verified() {
        addTgt();
        ASSERT_EQ(sdk->verifyQRCode(kCode, "10001", 0x10), 0);
        deliver(qrReply(0x13, 10001, "0000000000002711 00 00000064" + counted("TV") + "0000"));
        ASSERT_EQ(take(), Events{"qrCodeVerify_succ(100,TV)"});
    }
};

// 63 "Q" (16 each): fifteen groups of 41 04 10, then 41 04 from the last three.
std::string sixtyThreeQ() {
    // Four Q are 010000 four times, 24 bits that regroup as 01000001 00000100 00010000. The 63
    // characters give 15 * 3 + 2 = 47 bytes, and the last two bits are dropped.
    std::string hex;
    for (int i = 0; i < 15; ++i) {
        hex += "41 04 10 ";
    }
    return hex + "41 04";
}

// A code's key and its appid are read independently: the key needs the http scheme, the configured
// host and a query, while the appid is taken from f on any host. A row can therefore be refused as
// a login code and still yield an appid.
TEST(QRCodeSdk, LoginCodeTexts) {
    QrRig r;
    const std::string base = std::string("http://") + kHost + "/q?";
    struct Row {
        const char* name;
        std::string text;
        // Empty when the text must be refused, by parseQRCode and isValiedLoginQRCode alike.
        std::optional<std::string> key;  // hex
        std::uint32_t appid;
    };
    // The two long keys fix the limit: 63 characters of k are accepted and 64 are refused. In
    // percent_escapes the text decodes to k=QUJD and f=12 before the base64 step, and a cut escape
    // refuses the key. Where f is missing the appid is 0, and digits are read up to the first
    // other character, so 42abc gives 42.
    const std::vector<Row> rows = {
        {"no_key", base + "f=16", std::nullopt, 16},
        {"two_keys_the_later_wins", base + "k=QUJD&f=7&k=WFla", "58 59 5A", 7},
        {"key_of_63", base + "k=" + std::string(63, 'Q'), sixtyThreeQ(), 0},
        {"key_of_64", base + "k=" + std::string(64, 'Q'), std::nullopt, 0},
        {"percent_escapes", base + "k=%51UJ%44&f=%31%32", "41 42 43", 12},
        {"broken_escape", base + "k=QUJ%4", std::nullopt, 0},
        {"host_only_inside_the_query", std::string("http://other/?u=http://") + kHost + "/&k=QUJD&f=5",
         std::nullopt, 5},
        {"host_as_user_info", std::string("http://") + kHost + "@other/?k=QUJD", std::nullopt, 0},
        {"host_with_a_port", std::string("http://") + kHost + ":8080/?k=QUJD", "41 42 43", 0},
        {"other_scheme", std::string("https://") + kHost + "/?k=QUJD", std::nullopt, 0},
        {"appid_123_on_any_host", "https://anywhere/x?a=1&f=123", std::nullopt, 123},
        {"appid_with_trailing_text", base + "f=42abc", std::nullopt, 42},
        {"no_query", std::string("http://") + kHost + "/k=QUJD", std::nullopt, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto key = r.sdk->parseQRCode(row.text);
        EXPECT_EQ(key.has_value(), row.key.has_value());
        // EXPECT does not stop the test, so both sides are checked before they are dereferenced.
        if (key && row.key) {
            EXPECT_EQ(toHex(*key), *row.key);
        }
        EXPECT_EQ(r.sdk->isValiedLoginQRCode(row.text), row.key.has_value());
        EXPECT_EQ(QRCodeSdk::getAppidByLoginQRCode(row.text), row.appid);
    }
}

TEST(QRCodeSdk, PictureAndQuery) {
    QrRig r;
    // A query needs the signature that a picture reply leaves behind. Without one it returns 17 at
    // once.
    EXPECT_EQ(r.sdk->queryQRconfirm(0x10), 17);
    ASSERT_EQ(r.sdk->getQRPic(0x10, 1, std::nullopt), 0);
    EXPECT_EQ(r.sdk->iQRCodeState(), kQRCodePicture);
    // While the picture request is pending, a second picture and a query are both turned away with
    // 6, and neither reaches the transfer client, as the single recorded send shows.
    EXPECT_EQ(r.sdk->getQRPic(0x10, 1, std::nullopt), 6);
    EXPECT_EQ(r.sdk->queryQRconfirm(0x10), 6);
    ASSERT_EQ(r.tran->sends.size(), 1u);
    EXPECT_EQ(r.tran->sends[0].role, kQRCodeTransferRole);
    EXPECT_EQ(r.tran->sends[0].isEcdh, 1);
    // After the appid, result 0 and the signature come two entries: 001C holds 0x78 and 3,
    // reported as (120,3), and 0017 holds the picture bytes.
    r.deliver(
        qrReply(0x31, 0, "00000010 00" + counted("qsig") + "0002 001C 0006 00000078 0003 0017 0002 8950"));
    EXPECT_EQ(r.take(), Events{"showQrPic_succ(120,3)"});
    EXPECT_EQ(toHex(r.delegate.picture), "89 50");
    // The signature is kept in the platform data, from where the next query takes it.
    EXPECT_EQ(toHex(r.platform->qrSig()), toHex(std::string_view("qsig")));

    ASSERT_EQ(r.sdk->queryQRconfirm(0x10), 0);
    EXPECT_EQ(r.sdk->iQRCodeState(), kQRCodeQuerying);
    const auto& q = r.tran->sends.back().payload;
    // The first 43 bytes are the header, laid out as in qrReply. The comparison starts behind it,
    // where the stored signature appears as length 0004 and 71736967, the bytes of qsig.
    EXPECT_EQ(toHex(Bytes(q.begin() + 43, q.end())),
              toHex(fromHex("0000 00000010 0004 71736967 0000000000000000 08 0000 0000 03")));
    // Result 0x30 is 48 in decimal. The reply's text does not show up in the recorded event.
    r.deliver(qrReply(0x12, 0, "00000010 30" + counted("waiting")));
    EXPECT_EQ(r.take(), Events{"auth_failed(48,)"});
    // A query that was answered with a failure leaves the signature usable, so polling can go on
    // without a new picture.
    ASSERT_EQ(r.sdk->queryQRconfirm(0x10), 0);
    // Success carries uin 10001 and three entries. 0018 and 001E are the A1 and its key, which end
    // up as the remembered signature, and 0005 is readable through getQueryTlvDataBy.
    r.deliver(qrReply(0x12, 0,
                      "00000010 00 0000000000002711 00000000 0003 0018 0001 A1 001E 0001 B1 0005 0001 55"));
    EXPECT_EQ(r.take(), Events{"auth_succ(10001)"});
    EXPECT_EQ(r.sdk->getQueryTlvDataBy(5), fromHex("55"));
    // Query entries and verification entries are held apart, so the same tag finds nothing on the
    // other side.
    EXPECT_EQ(r.sdk->getVerifyTlvDataBy(5), std::nullopt);
    EXPECT_TRUE(r.platform->pwdSigUser(10001).has_value());

    // Picture failure, and a delegate that declares no optional callback hears nothing of them.
    ASSERT_EQ(r.sdk->getQRPic(0x10, 1, QRParams{1, 2, 3, 4, 5, 6, 7}), 0);
    const auto& p = r.tran->sends.back().payload;
    // Entry 001B is 0x1E, or 30, bytes long: seven 32-bit parameters make 28, and two zero bytes
    // follow.
    EXPECT_NE(toHex(p).find(toHex(
                  fromHex("001B 001E 00000001 00000002 00000003 00000004 00000005 00000006 00000007 0000"))),
              std::string::npos);
    r.deliver(qrReply(0x31, 0, "00000010 05" + counted("busy")));
    EXPECT_EQ(r.take(), Events{"showQrPic_failed(5,busy)"});
    r.delegate.answers = 0;
    ASSERT_EQ(r.sdk->getQRPic(0x10, 1, std::nullopt), 0);
    r.deliver(qrReply(0x31, 0, "00000010 05" + counted("busy")));
    EXPECT_TRUE(r.take().empty());
    // The state returns to idle even when no callback was made, so a silent delegate cannot leave
    // the SDK busy.
    EXPECT_EQ(r.sdk->iQRCodeState(), kQRCodeIdle);
}

TEST(QRCodeSdk, VerificationRules) {
    {
        SCOPED_TRACE("not_a_login_code");
        QrRig r;
        r.addTgt();
        // The TGT is present, so the 2 comes from the code's host alone.
        EXPECT_EQ(r.sdk->verifyQRCode("http://other/?k=QUJD", "10001", 0x10), 2);
    }
    {
        SCOPED_TRACE("no_tgt");
        QrRig r;
        // The missing TGT is found before the state changes or a request goes out.
        EXPECT_EQ(r.sdk->verifyQRCode(kCode, "10001", 0x10), 17);
        EXPECT_EQ(r.sdk->iQRCodeState(), kQRCodeIdle);
        EXPECT_TRUE(r.tran->sends.empty());
    }
    {
        SCOPED_TRACE("request_and_tlvs");
        QrRig r;
        r.addTgt();
        ASSERT_EQ(r.sdk->verifyQRCode(kCode, "10001", 0x10), 0);
        EXPECT_EQ(r.sdk->iQRCodeState(), kQRCodeVerifying);
        // Confirmation has to wait for the verification reply.
        EXPECT_EQ(r.sdk->confirmQRCode(kCode, 0, std::nullopt), 6);
        const auto& s = r.tran->sends.back();
        // Verification goes out without the ECDH mode that the picture request uses.
        EXPECT_EQ(s.isEcdh, 0);
        // The appid passed in comes first in the body, so the slice below starts at 43 + 2 + 4 =
        // 49 and takes 8 + 5 + 4 = 17 bytes.
        EXPECT_EQ(s.appid, 0x10u);
        // Uin, key, TGT, then the GUID.
        EXPECT_EQ(toHex(Bytes(s.payload.begin() + 49, s.payload.begin() + 66)),
                  toHex(fromHex("0000000000002711 0003 414243 0002 7C7D")));
        // The entry tag 0014 is hexadecimal, which is the 20 asked for below.
        r.deliver(
            qrReply(0x13, 10001, "0000000000002711 00 00000064" + counted("TV") + "0001 0014 0002 2020"));
        EXPECT_EQ(r.take(), Events{"qrCodeVerify_succ(100,TV)"});
        EXPECT_EQ(r.sdk->iQRCodeState(), kQRCodeVerified);
        EXPECT_EQ(r.sdk->getVerifyTlvDataBy(20), fromHex("2020"));
        EXPECT_EQ(r.sdk->getQueryTlvDataBy(20), std::nullopt);
    }
    {
        SCOPED_TRACE("failure_wording");
        struct Row {
            std::string result;
            std::string text;
            std::string expected;
        };
        // C3 28 is not valid UTF-8, because C3 needs a continuation byte after it. The SDK then
        // picks a wording by the result byte, while a readable text such as own is passed on
        // unchanged. The reported code is 16 for each of these results.
        const std::vector<Row> rows = {
            {"11", "0002 C328", "qrCodeVerify_failed(16,二维码已过期，请重新获取二维码)"},
            {"30", "0002 C328", "qrCodeVerify_failed(16,二维码未认证，请重新获取二维码)"},
            {"10", "0002 C328", "qrCodeVerify_failed(16,登录失败，请稍后重试)"},
            {"01", "0002 C328", "qrCodeVerify_failed(16,请刷新页面重新操作)"},
            {"11", counted("own"), "qrCodeVerify_failed(16,own)"},
        };
        for (const auto& row : rows) {
            QrRig r;
            r.addTgt();
            ASSERT_EQ(r.sdk->verifyQRCode(kCode, "10001", 0x10), 0);
            r.deliver(qrReply(0x13, 10001, "0000000000002711 " + row.result + row.text));
            EXPECT_EQ(r.take(), Events{row.expected});
            EXPECT_EQ(r.sdk->iQRCodeState(), kQRCodeIdle);
            // A failed verification drops back to idle, so confirming needs a new verification
            // first.
            EXPECT_EQ(r.sdk->confirmQRCode(kCode, 0, std::nullopt), 6);
        }
    }
}

TEST(QRCodeSdk, Confirmation) {
    const Bytes a1Key = fromHex("00112233445566778899AABBCCDDEEFF");
    {
        SCOPED_TRACE("upload_entries");
        QrRig r;
        r.verified();
        // Upload tags run from 1 to 64, so 0 and 65 fall just outside, and an entry without data
        // is refused too.
        EXPECT_FALSE(r.sdk->addConfirmUploadTlv(0, Bytes{1}));
        EXPECT_FALSE(r.sdk->addConfirmUploadTlv(65, Bytes{1}));
        EXPECT_FALSE(r.sdk->addConfirmUploadTlv(7, std::nullopt));
        EXPECT_TRUE(r.sdk->addConfirmUploadTlv(64, Bytes{0x64}));
        // Tag 64 is out of range for this argument, yet the call goes through and its data 0x65 is
        // left out.
        ASSERT_EQ(r.sdk->confirmQRCode(kCode, 64, Bytes{0x65}), 0);
        // Confirming has no state of its own: it stays kQRCodeVerified until the reply arrives.
        EXPECT_EQ(r.sdk->iQRCodeState(), kQRCodeVerified);
        const auto& p = r.tran->sends.back().payload;
        // Only the uploaded entry 64: the tag argument takes 1 to 63.
        EXPECT_EQ(toHex(Bytes(p.end() - 8, p.end())), toHex(fromHex("0001 0040 0001 64 03")));
        r.deliver(qrReply(0x14, 10001, "0000000000002711 02" + counted("denied")));
        EXPECT_EQ(r.take(), Events{"qrCodeConfirm_failed(16,denied)"});
        // A denied confirmation ends the verified state, so another attempt is turned away with 6.
        EXPECT_EQ(r.sdk->confirmQRCode(kCode, 1, Bytes{1}), 6);
    }
    {
        SCOPED_TRACE("need_a1_block_that_does_not_decipher");
        QrRig r;
        r.verified();
        // Set by hand, since the reply used in verified() carries no entries. With the flag at 1
        // the block in the confirmation reply has to be deciphered.
        r.platform->setNeedWta1(1);
        ASSERT_EQ(r.sdk->confirmQRCode(kCode, 0, std::nullopt), 0);
        // The block is 16 bytes of 0x55, not made under any A1 key. Although the result byte says
        // success, the delegate gets failure 17 and nothing is remembered.
        r.deliver(qrReply(0x14, 10001,
                          "0000000000002711 00 00000064" + counted("TV") + "0010" + std::string(32, '5')));
        EXPECT_EQ(r.take(), Events{"qrCodeFailed(17,-)"});
        EXPECT_FALSE(r.platform->pwdSigUser(10001).has_value());
        EXPECT_EQ(r.sdk->iQRCodeState(), kQRCodeIdle);
    }
    {
        SCOPED_TRACE("block_of_0_stores_nothing");
        QrRig r;
        r.verified();
        ASSERT_EQ(r.sdk->confirmQRCode(kCode, 0, std::nullopt), 0);
        // A block length of 0 is a valid success when no A1 was asked for.
        r.deliver(qrReply(0x14, 10001, "0000000000002711 00 00000064" + counted("TV") + "0000"));
        EXPECT_EQ(r.take(), Events{"qrCodeConfirm_succ(100,TV)"});
        EXPECT_FALSE(r.platform->pwdSigUser(10001).has_value());
    }
    {
        SCOPED_TRACE("need_a1_sends_the_remembered_a1_and_takes_the_new_one");
        QrRig r;
        r.verified();
        // The account's remembered signature, made as a password login leaves it.
        MemSig old;
        old.sigName = "TGTGT";
        old.dwAppid = 0x10;
        old.sig = fromHex("0A0A0A");
        old.sigKey = a1Key;
        Bytes pwdSig;
        // The dictionary entry made by addTgt does the encoding, so verified() has to run first.
        ASSERT_TRUE(r.platform->sigDictionary().at("10001").encodeUserPwdSig(
            old, *r.platform->tgtgtKeyFromKeyChain(), pwdSig, *r.platform));
        ASSERT_TRUE(r.platform->setSavePwdSigToConfig(pwdSig, fromHex("CC"), 10001));
        r.platform->setNeedWta1(1);
        ASSERT_EQ(r.sdk->confirmQRCode(kCode, 0, std::nullopt), 0);
        // The key of the remembered A1 is put aside at confirmation, because the reply's block is
        // enciphered under it.
        EXPECT_EQ(r.platform->scan_A1Key(), a1Key);
        const std::string sent = toHex(r.tran->sends.back().payload);
        // The old A1 goes out as entry 0018 and the saved CC as entry 0019.
        EXPECT_NE(sent.find(toHex(fromHex("0018 0003 0A0A0A 0019 0001 CC"))), std::string::npos);
        EXPECT_NE(sent.find(toHex(fromHex("001D 000A 00 00007FFC 00000000 00"))), std::string::npos);
        // Two entries: the new A1 B1B1 under 0018 and its 16-byte key under 001E. The key differs
        // from a1Key, so the two cannot be confused.
        const Bytes plain = fromHex("0002 0018 0002 B1B1 001E 0010 0F0E0D0C0B0A09080706050403020100");
        const Bytes block = *tea_encrypt(plain, TeaKeyView(a1Key.data(), 16), secureRandomSource());
        r.deliver(
            qrReply(0x14, 10001,
                    "0000000000002711 00 00000064" + counted("TV") + hex16(block.size()) + toHex(block)));
        EXPECT_EQ(r.take(), Events{"qrCodeConfirm_succ(100,TV)"});
        MemSig back;
        const auto stored = r.platform->pwdSigUser(10001);
        ASSERT_TRUE(stored);
        // Decoding the stored signature again proves that B1B1 replaced 0A0A0A, which a mere check
        // for presence would not show.
        ASSERT_EQ(r.platform->sigDictionary().at("10001").decodeUserPwdSigData(
                      *stored, 0x10, *r.platform->tgtgtKeyFromKeyChain(), back, *r.platform),
                  0);
        EXPECT_EQ(back.sig, fromHex("B1B1"));
    }
}

TEST(QRCodeSdk, TransferOutcomes) {
    {
        SCOPED_TRACE("refused_send_restores_the_state");
        QrRig r;
        // The queued result applies to the next send and is used up by it, so the second getQRPic
        // succeeds.
        r.tran->sendResults = {2};
        EXPECT_EQ(r.sdk->getQRPic(0x10, 1, std::nullopt), 2);
        EXPECT_EQ(r.sdk->iQRCodeState(), kQRCodeIdle);
        EXPECT_EQ(r.sdk->getQRPic(0x10, 1, std::nullopt), 0);
        r.tran->fail(kTranFailConnection);
        EXPECT_EQ(r.take(), Events{"qrCodeFailed(1,-)"});

        r.verified();
        r.tran->sendResults = {18};
        EXPECT_EQ(r.sdk->confirmQRCode(kCode, 0, std::nullopt), 18);
        // A refused send keeps the verified state, so confirmation can be tried again without
        // scanning anew.
        EXPECT_EQ(r.sdk->iQRCodeState(), kQRCodeVerified);
        EXPECT_EQ(r.sdk->confirmQRCode(kCode, 0, std::nullopt), 0);
    }
    {
        SCOPED_TRACE("ecdh_refusal_is_not_resent");
        QrRig r;
        ASSERT_EQ(r.sdk->getQRPic(0x10, 1, std::nullopt), 0);
        r.tran->fail(kTranFailEcdhRefused);
        EXPECT_EQ(r.take(), Events{"qrCodeFailed(16,-)"});
        // The count stays at 1, which shows that the SDK did not repeat the request by itself.
        EXPECT_EQ(r.tran->sends.size(), 1u);
        r.verified();
        ASSERT_EQ(r.sdk->confirmQRCode(kCode, 0, std::nullopt), 0);
        r.tran->fail(kTranFailEcdhRefused);
        EXPECT_EQ(r.take(), Events{"qrCodeFailed(16,-)"});
        // A failure after the send was accepted resets to idle, unlike a refused send, which keeps
        // kQRCodeVerified.
        EXPECT_EQ(r.sdk->iQRCodeState(), kQRCodeIdle);
    }
    {
        SCOPED_TRACE("undecodable_replies");
        QrRig r;
        ASSERT_EQ(r.sdk->getQRPic(0x10, 1, std::nullopt), 0);
        // An empty reply is still a delivery, not a transfer failure, so it is reported as 17.
        r.tran->deliver({});
        EXPECT_EQ(r.take(), Events{"qrCodeFailed(17,-)"});
        ASSERT_EQ(r.sdk->getQRPic(0x10, 1, std::nullopt), 0);
        // The command is 0x12 where a picture reply carries 0x31, and the body stops after the
        // result byte.
        r.deliver(qrReply(0x12, 0, "00000010 01"));
        EXPECT_EQ(r.take(), Events{"qrCodeFailed(17,-)"});
        ASSERT_EQ(r.sdk->getQRPic(0x10, 1, std::nullopt), 0);
        // Here the transfer client itself rejects the reply. The code is 16 and its text reaches
        // the delegate.
        r.tran->fail(kTranFailBadReply, std::string("rsp pkg error"));
        EXPECT_EQ(r.take(), Events{"qrCodeFailed(16,rsp pkg error)"});
    }
}

}  // namespace
}  // namespace login
