// Registration interfaces against the transfer double: the state rules, both versions' reply
// tables row by row, the failure mapping, the one resend after the ECDH key was refused, and the
// e-mail rules.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/RegisterRig.h"
#include "testsupport/TempDir.h"

namespace login {
namespace {

using testing::regReply;
using testing::RigV1;
using testing::RigV2;

// Token AABB, notice "n".
const std::string kTN = "02AABB 00016E";
// The leading two-byte word says whether an optional block precedes the token. Here it is zero, so
// the decoder goes straight on to the one-byte token length 02, AABB, then the two-byte notice
// length 0001 and 6E, which is "n".
const std::string kNoBlock = "0000" + kTN;

// Sets the same leading word to 1 and puts the block before token and notice. The caller supplies
// the block's own length prefixes, since the layout of a block differs with the reply code.
std::string withBlock(const std::string& block) {
    return "0001" + block + kTN;
}

// Leaves the given command as the request in flight, running whatever earlier exchange it depends
// on. An ASSERT in here returns from this helper and not from the calling test, so after a priming
// failure the test goes on and reports further failures of its own.
void primeV2(RigV2& r, std::uint16_t cmd) {
    auto& sdk = *r.sdk;
    switch (cmd) {
        case kRegCmdCheckAccount:
            ASSERT_EQ(sdk.registerCheckAccount("13800138000", 1), 0);
            return;
        case kRegCmdPhoneNoTlv:
            ASSERT_EQ(sdk.registerSubmitPhoneNo("13800138000", "app", "2.1"), 0);
            return;
        case kRegCmdGetAccount:
            ASSERT_EQ(sdk.registerGetAccount("pw"), 0);
            return;
        default:
            break;
    }
    // The remaining commands need a token that a server reply has stored, so a phone number is
    // submitted first. Without it they would be refused, as StateRulesRefuseAndChangeNothing
    // shows.
    ASSERT_EQ(sdk.registerSubmitPhoneNo("13800138000", "app", "2.1"), 0);
    if (cmd == kRegCmdUpSmsState) {
        // Reply code 2 moves the object to state 3, from which the uplink check is sent. The block
        // holds two strings with one-byte lengths: 05 and "10690", then 03 and 414243, which is
        // "ABC".
        r.deliver(regReply(0xa, 2, withBlock("05" + testing::toHex("10690") + "03414243")));
        r.take();
        ASSERT_EQ(sdk.registerCheckUpSmsState("13800138000"), 0);
        return;
    }
    // Code 0 with no block still carries token AABB, which is what the resend and the code
    // submission build on.
    r.deliver(regReply(0xa, 0, kNoBlock));
    // Taking the events empties the record, so a caller comparing events later sees just those of
    // the reply under test.
    r.take();
    if (cmd == kRegCmdResendSms) {
        ASSERT_EQ(sdk.registerResendSms(), 0);
    } else {
        ASSERT_EQ(sdk.registerSubmitSmsCode("123456"), 0);
    }
}

// One reply case for either version: which request is in flight, what comes back, and the
// callbacks and state that must follow.
struct SdkReplyRow {
    const char* name;
    std::uint16_t request;
    // Kept apart from the request because a reply may name another command. The unlisted rows use
    // that: request 7 answered with command 8 must still end the request with a failure.
    std::uint16_t replyCmd;
    std::uint8_t code;
    // Hex text of everything behind the code byte. Its layout depends on the command: check
    // replies hold just a notice, phone replies begin with the block word, and account replies
    // have one more zero byte before the token.
    std::string afterCode;
    std::vector<std::string> events;
    std::uint32_t state;
    // Bits naming the longer callbacks the test delegate claims to answer. With 0 the plain form
    // is expected, so check_1 gives (1,n), while the with-code bit turns the same bytes into
    // (1,1,n).
    std::uint32_t answers = 0;
};

TEST(RegisterSdkV2, ReplyTable) {
    const std::string upSms = withBlock("05" + testing::toHex("10690") + "03414243");
    // This string has a two-byte length, unlike the one-byte lengths in the uplink block above:
    // 0003, then the three bytes of "u:x".
    const std::string url = withBlock("0003" + testing::toHex("u:x"));
    // Times are two big-endian 16-bit numbers: in resend_5, 003C 0258 becomes 60 and 600, and in
    // upsms_4, 000A 012C becomes 10 and 300. A reply without a block reports both as 0. The last
    // row's block is cut short, so decoding fails and the result is 17 with no message instead of
    // 16 with the notice.
    const std::vector<SdkReplyRow> rows = {
        {"check_0", 7, 7, 0, "00016E", {"regCheck_secc(1)"}, 0},
        {"check_1", 7, 7, 1, "00016E", {"regCheck_accountFailed(1,n)"}, 0},
        {"check_1_with_code",
         7,
         7,
         1,
         "00016E",
         {"regCheck_accountFailed(1,1,n)"},
         0,
         PloginRegisterDelegate_v2::kAnswersCheckAccountFailedWithCode},
        {"check_2", 7, 7, 2, "00016E", {"regCheck_secc(0)"}, 0},
        {"check_3", 7, 7, 3, "00016E", {"regCheck_accountFailed(0,n)"}, 0},
        {"check_3_with_code",
         7,
         7,
         3,
         "00016E",
         {"regCheck_accountFailed(0,3,n)"},
         0,
         PloginRegisterDelegate_v2::kAnswersCheckAccountFailedWithCode},
        {"check_4", 7, 7, 4, "00016E", {"regFailed(16,n)"}, 0},
        {"phone_0",
         0xa,
         0xa,
         0,
         withBlock("0000 00000001 02" + testing::toHex("ri")),
         {"regReqSmsCode_secc(ri)"},
         0},
        {"phone_2", 0xa, 0xa, 2, upSms, {"regReqSmsCode_needUpSms(10690,{sms})"}, 3},
        {"phone_3", 0xa, 0xa, 3, url, {"regReqFailed_jumpUrl(u:x)"}, 0},
        {"phone_3_with_msg",
         0xa,
         0xa,
         3,
         url,
         {"regReqFailed_jumpUrl(u:x,n)"},
         0,
         PloginRegisterDelegate_v2::kAnswersJumpUrlWithMsg},
        {"phone_5_carries_no_times", 0xa, 0xa, 5, kNoBlock, {"regReqSmsCode_nextResentTime(0,0)"}, 0},
        {"phone_1", 0xa, 0xa, 1, kNoBlock, {"regFailed(16,n)"}, 0},
        {"resend_0", 4, 4, 0, kNoBlock, {"regReqSmsCode_secc()"}, 0},
        {"resend_2", 4, 4, 2, upSms, {"regReqSmsCode_needUpSms(10690,{sms})"}, 3},
        {"resend_3", 4, 4, 3, url, {"regReqFailed_jumpUrl(u:x)"}, 0},
        {"resend_5", 4, 4, 5, withBlock("003C 0258"), {"regReqSmsCode_nextResentTime(60,600)"}, 0},
        {"resend_255", 4, 4, 255, kNoBlock, {"regFailed(16,n)"}, 0},
        {"upsms_0", 3, 3, 0, kNoBlock, {"regCheckUpSms_secc"}, 0},
        {"upsms_3", 3, 3, 3, url, {"regReqFailed_jumpUrl(u:x)"}, 0},
        {"upsms_4_keeps_state_3", 3, 3, 4, withBlock("000A 012C"), {"regCheckUpSms_notRecv(10,300)"}, 3},
        {"upsms_118", 3, 3, 118, kNoBlock, {"regCheckUpSms_codeFailed(n)"}, 0},
        {"upsms_2", 3, 3, 2, kNoBlock, {"regFailed(16,n)"}, 0},
        {"sms_0", 5, 5, 0, kTN, {"regCheckSmsCode_secc"}, 0},
        {"sms_3", 5, 5, 3, kTN, {"regReqFailed_jumpUrl()"}, 0},
        {"sms_118", 5, 5, 118, kTN, {"regCheckSmsCode_codeFailed(n)"}, 0},
        {"sms_1", 5, 5, 1, kTN, {"regFailed(16,n)"}, 0},
        {"account_1", 6, 6, 1, "00" + kTN, {"regGetAcctount_pwdFailed(n)"}, 0},
        {"account_2", 6, 6, 2, "00" + kTN, {"regGetAcctount_pwdFailed(n)"}, 0},
        {"account_3", 6, 6, 3, "00" + kTN, {"regGetAcctount_pwdFailed(n)"}, 0},
        {"account_126", 6, 6, 126, "00" + kTN, {"regGetAcctount_pwdFailed(n)"}, 0},
        {"account_4", 6, 6, 4, "00" + kTN, {"regFailed(16,n)"}, 0},
        {"account_0_by_number", 6, 6, 0, "00" + kTN, {"regGetAcctount_secc(0,0,pw)"}, 0},
        {"unlisted_command_8_ends_the_request", 7, 8, 0, "00016E", {"regFailed(16,n)"}, 0},
        {"unlisted_command_9", 0xa, 9, 0, kNoBlock, {"regFailed(16,n)"}, 0},
        {"undecodable", 0xa, 0xa, 9, withBlock("00"), {"regFailed(17,<none>)"}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row, so no token, state or event carries over from the row before.
        RigV2 r;
        r.events.answers = row.answers;
        primeV2(r, row.request);
        r.deliver(regReply(row.replyCmd, row.code, row.afterCode));
        std::vector<std::string> expected = row.events;
        // The object makes its own digits for the uplink text, so the table cannot hold them. The
        // placeholder is filled in after delivery, once the digits exist, and the ABC sent by the
        // server does not appear in the expected event.
        for (auto& line : expected) {
            line = std::regex_replace(line, std::regex("\\{sms\\}"), r.sdk->regSmsCode());
        }
        EXPECT_EQ(r.take(), expected);
        EXPECT_EQ(r.sdk->regState(), row.state);
    }
}

// The digits shown to the user must be the same ones the server is later asked about. They are
// followed from the callback into the uplink check and then into the account request; if either
// request made new digits, registration could not be matched to the text the user sent.
TEST(RegisterSdkV2, UplinkDigitsGoIntoTheCheckAndTheAccountRequest) {
    RigV2 r;
    primeV2(r, kRegCmdPhoneNoTlv);
    r.deliver(regReply(0xa, 2, withBlock("05" + testing::toHex("10690") + "03414243")));
    const std::string digits = r.sdk->regSmsCode();
    ASSERT_EQ(digits.size(), 6u);
    EXPECT_EQ(std::count_if(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }), 6);
    EXPECT_EQ(r.take(), std::vector<std::string>{"regReqSmsCode_needUpSms(10690," + digits + ")"});
    ASSERT_EQ(r.sdk->registerCheckUpSmsState("13800138000"), 0);
    EXPECT_EQ(r.sdk->regNowCmd()->upSmsMsg(), digits);
    r.deliver(regReply(3, 0, kNoBlock));
    ASSERT_EQ(r.sdk->registerGetAccount("pw"), 0);
    EXPECT_EQ(dynamic_cast<const RegisterCmd_0x6&>(*r.sdk->regNowCmd()).msgCode(), digits);
}

// The first version reports the same situations through other callbacks and is stricter in places:
// code 3 to a submitted SMS code is a plain failure here but a jump in the second version. It also
// passes on the server's own uplink text ABC, so no placeholder is needed.
TEST(RegisterSdkV1, ReplyTable) {
    const std::vector<SdkReplyRow> rows = {
        {"phone_0", 1, 1, 0, withBlock("0000 00000001 02" + testing::toHex("ri")), {"regStep1_secc(ri)"}, 0},
        {"phone_1", 1, 1, 1, withBlock("0003 504943 0001 53"), {"regStep1_needPic(PIC)"}, 2},
        {"phone_2",
         1,
         1,
         2,
         withBlock("05" + testing::toHex("10690") + "03414243"),
         {"regStep1_upSms(10690,ABC)"},
         3},
        {"phone_3", 1, 1, 3, withBlock("0003" + testing::toHex("u:x")), {"regStep1_jumpUrl(u:x)"}, 0},
        {"phone_4_no_times", 1, 1, 4, kNoBlock, {"regStep1_notRecvUpSms(0,0)"}, 3},
        {"phone_5_no_times", 1, 1, 5, kNoBlock, {"regStep1_nextResentTime(0,0)"}, 0},
        {"phone_6", 1, 1, 6, kNoBlock, {"regFailed(16,n)"}, 0},
        {"upsms_4", 3, 3, 4, withBlock("000A 012C"), {"regStep1_notRecvUpSms(10,300)"}, 3},
        {"resend_5", 4, 4, 5, withBlock("003C 0258"), {"regStep1_nextResentTime(60,600)"}, 0},
        {"pic_0", 2, 2, 0, kNoBlock, {"regStep1_secc()"}, 0},
        {"sms_0", 5, 5, 0, kTN, {"regStep2_secc"}, 0},
        {"sms_118", 5, 5, 118, kTN, {"regStep2_codeFailed(n)"}, 0},
        {"sms_3", 5, 5, 3, kTN, {"regFailed(16,n)"}, 0},
        {"account_0", 6, 6, 0, "00" + kTN, {"regStep3_secc(0,pw)"}, 0},
        {"account_126", 6, 6, 126, "00" + kTN, {"regStep3_pwdFailed(n)"}, 0},
        {"account_5", 6, 6, 5, "00" + kTN, {"regFailed(16,n)"}, 0},
        {"check_0", 7, 7, 0, "00016E", {"regStep0_secc"}, 0},
        {"check_1", 7, 7, 1, "00016E", {"regStep0_accountFailed(n,22)"}, 0},
        {"check_5", 7, 7, 5, "00016E", {"regStep0_accountFailed(n,21)"}, 0},
        {"check_2", 7, 7, 2, "00016E", {"regFailed(16,n)"}, 0},
        {"second_version_command", 1, 0xa, 0, kNoBlock, {"regFailed(16,n)"}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RigV1 r;
        auto& sdk = *r.sdk;
        // Priming is written out here because the first version submits the phone number with
        // command 1 and has the picture step, which primeV2 does not cover.
        switch (row.request) {
            case 7:
                ASSERT_EQ(sdk.registerCheckAccount("13800138000", 1), 0);
                break;
            // The account request follows an accepted phone number here, whereas primeV2 sends it
            // from a fresh object.
            case 6:
                ASSERT_EQ(sdk.registerSubmitPhoneNo("13800138000", "app", "2.1"), 0);
                r.deliver(regReply(1, 0, kNoBlock));
                r.take();
                ASSERT_EQ(sdk.registerGetAccount("pw"), 0);
                break;
            default:
                ASSERT_EQ(sdk.registerSubmitPhoneNo("13800138000", "app", "2.1"), 0);
                // A picture code is accepted in state 2, which reply code 1 brings about. Its
                // block has two strings with two-byte lengths: 0003 504943 is "PIC", the part the
                // callback reports, and 0001 53 is "S".
                if (row.request == 2) {
                    r.deliver(regReply(1, 1, withBlock("0003 504943 0001 53")));
                    r.take();
                    ASSERT_EQ(sdk.registerCheckPicCode("abcd", 1), 0);
                } else if (row.request == 3) {
                    // Code 2 gives state 3 together with the token, the starting point for the
                    // uplink check.
                    r.deliver(regReply(1, 2, withBlock("05" + testing::toHex("10690") + "03414243")));
                    r.take();
                    ASSERT_EQ(sdk.registerCheckUpSmsState("13800138000"), 0);
                } else if (row.request == 4 || row.request == 5) {
                    r.deliver(regReply(1, 0, kNoBlock));
                    r.take();
                    ASSERT_EQ(
                        row.request == 4 ? sdk.registerResendSms() : sdk.registerSubmitSmsCode("123456"), 0);
                }
                break;
        }
        r.deliver(regReply(row.replyCmd, row.code, row.afterCode));
        EXPECT_EQ(r.take(), row.events);
        EXPECT_EQ(sdk.regState(), row.state);
    }
}

// A refused call must have no side effect: the current command object, the state and the number of
// sends are all compared with what they were before.
TEST(RegisterSdk, StateRulesRefuseAndChangeNothing) {
    {
        SCOPED_TRACE("in_flight");
        RigV2 r;
        ASSERT_EQ(r.sdk->registerCheckAccount("13800138000", 1), 0);
        // Comparing the pointer later shows that the refused calls did not replace the pending
        // command. A replaced command would lose the request that the coming reply belongs to.
        const RegisterCmd* first = r.sdk->regNowCmd();
        EXPECT_EQ(r.sdk->registerCheckAccount("13900000000", 1), kRegResultRefused);
        EXPECT_EQ(r.sdk->registerSubmitPhoneNo("1", "a", "b"), kRegResultRefused);
        EXPECT_EQ(r.sdk->registerGetAccount("pw"), kRegResultRefused);
        EXPECT_EQ(r.sdk->regNowCmd(), first);
        EXPECT_EQ(r.sdk->regState(), kRegStateCheckAccount);
        EXPECT_EQ(r.tran->sends.size(), 1u);
    }
    for (int version = 1; version <= 2; ++version) {
        SCOPED_TRACE("no_token_version_" + std::to_string(version));
        RigV1 r1;
        RigV2 r2;
        // The cast gives both arms of the conditional one type, the shared base; the second arm
        // then converts to it. The rig of the version not being tested stays idle, so both send
        // lists can be checked as empty.
        PloginRegisterBase& base = version == 1 ? static_cast<PloginRegisterBase&>(*r1.sdk) : *r2.sdk;
        EXPECT_EQ(base.registerResendSms(), kRegResultRefused);
        EXPECT_EQ(base.registerSubmitSmsCode("123456"), kRegResultRefused);
        EXPECT_EQ(version == 1 ? r1.sdk->registerCheckUpSmsState("1") : r2.sdk->registerCheckUpSmsState("1"),
                  kRegResultRefused);
        EXPECT_EQ(base.regState(), kRegStateIdle);
        EXPECT_TRUE(r1.tran->sends.empty());
        EXPECT_TRUE(r2.tran->sends.empty());
    }
    {
        SCOPED_TRACE("picture_code_only_in_state_2");
        RigV1 r;
        EXPECT_EQ(r.sdk->registerCheckPicCode("abcd", 1), kRegResultRefused);
    }
}

// A check that failed differs from one never made. After a failure the account is empty and a
// phone number is refused, but on a fresh object the same number is sent.
TEST(RegisterSdk, PhoneNumberRules) {
    {
        SCOPED_TRACE("failed_check_leaves_no_account");
        RigV2 r;
        ASSERT_EQ(r.sdk->registerCheckAccount("13800138000", 1), 0);
        r.deliver(regReply(7, 4, "00016E"));
        EXPECT_EQ(r.sdk->regAccount(), "");
        EXPECT_EQ(r.sdk->registerSubmitPhoneNo("13800138000", "a", "b"), kRegResultRefused);
    }
    {
        SCOPED_TRACE("no_check_sends");
        RigV2 r;
        EXPECT_EQ(r.sdk->registerSubmitPhoneNo("13800138000", "a", "b"), 0);
    }
    {
        // After a passed check the first version takes no other number than the checked one:
        // 13800138001 is refused and 13800138000 goes out. The refusal itself leaves the object
        // ready for the right number.
        SCOPED_TRACE("first_version_same_number");
        RigV1 r;
        ASSERT_EQ(r.sdk->registerCheckAccount("13800138000", 1), 0);
        r.deliver(regReply(7, 0, "00016E"));
        EXPECT_EQ(r.sdk->registerSubmitPhoneNo("13800138001", "a", "b"), kRegResultRefused);
        EXPECT_EQ(r.sdk->registerSubmitPhoneNo("13800138000", "a", "b"), 0);
    }
    {
        // A checked account is reported as the phone number at once, before its reply. Without a
        // check the first submitted number stays: after "111" and then "222", the answer is still
        // "111".
        SCOPED_TRACE("phoneNoForReg");
        RigV2 checked;
        ASSERT_EQ(checked.sdk->registerCheckAccount("13800138000", 1), 0);
        EXPECT_EQ(checked.sdk->phoneNoForReg(), "13800138000");
        RigV2 plain;
        ASSERT_EQ(plain.sdk->registerSubmitPhoneNo("111", "a", "b"), 0);
        plain.deliver(regReply(0xa, 0, kNoBlock));
        ASSERT_EQ(plain.sdk->registerSubmitPhoneNo("222", "a", "b"), 0);
        EXPECT_EQ(plain.sdk->phoneNoForReg(), "111");
    }
}

// The second version sends type 4 as 1, while the first sends it unchanged; type 2 passes through
// both. The message head is 12 bytes long, so the type is at index 12, and byte 4 of the head is 0
// for the first version and 1 for the second.
TEST(RegisterSdk, AccountTypeSent) {
    struct Row {
        int version;
        int type;
        std::uint8_t sent;
    };
    for (const Row row : {Row{1, 4, 4}, Row{2, 4, 1}, Row{1, 2, 2}, Row{2, 2, 2}}) {
        SCOPED_TRACE(std::to_string(row.version) + "/" + std::to_string(row.type));
        RigV1 r1;
        RigV2 r2;
        const int rc = row.version == 1 ? r1.sdk->registerCheckAccount("acct", row.type)
                                        : r2.sdk->registerCheckAccount("acct", row.type);
        ASSERT_EQ(rc, 0);
        const auto& sends = row.version == 1 ? r1.tran->sends : r2.tran->sends;
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].role, kRegTransferRole);
        EXPECT_EQ(sends[0].appid, kRegTransferAppid);
        EXPECT_EQ(sends[0].isEcdh, 1);
        EXPECT_EQ(sends[0].payload[12], row.sent);  // first body byte
        EXPECT_EQ(sends[0].payload[4], row.version == 1 ? 0 : 1);
    }
}

// A new command may replace the current one only after its send was accepted. Replacing it earlier
// would throw away the token, and the user could not try again after a network failure.
TEST(RegisterSdk, SendAndEncodeFailuresKeepTheState) {
    for (const std::int32_t result : {1, 6, 17, 18}) {
        SCOPED_TRACE(result);
        RigV2 r;
        primeV2(r, kRegCmdSmsCode);
        r.deliver(regReply(5, 0, kTN));
        const RegisterCmd* before = r.sdk->regNowCmd();
        // Queues a result for the next send alone, so the first resend returns it to the caller
        // and the second one succeeds.
        r.tran->sendResults.push_back(result);
        EXPECT_EQ(r.sdk->registerResendSms(), result);
        EXPECT_EQ(r.sdk->regState(), kRegStateIdle);
        // The server's token is still there for the next try.
        EXPECT_EQ(r.sdk->regNowCmd(), before);
        EXPECT_EQ(r.sdk->registerResendSms(), 0);
    }
    {
        // 255 bytes is the longest account that can be built. One byte more returns the not-built
        // result before anything reaches the transfer, and the object still accepts the next call.
        SCOPED_TRACE("account_over_255_bytes");
        RigV2 r;
        EXPECT_EQ(r.sdk->registerCheckAccount(std::string(256, '1'), 1), kRegResultNotBuilt);
        EXPECT_EQ(r.sdk->regState(), kRegStateIdle);
        EXPECT_TRUE(r.tran->sends.empty());
        EXPECT_EQ(r.sdk->registerCheckAccount(std::string(255, '1'), 1), 0);
    }
}

// Transfer results fold into two failure codes in the second version: 1 and 18 become 1, while 16
// and 5 become 16, with the message passed along. The first version reports 16 without a message
// for all four. Both go back to idle, so a new request can follow.
TEST(RegisterSdk, TransferFailureMapping) {
    struct Row {
        std::int32_t result;
        std::optional<std::string> msg;
        std::string v2;
    };
    for (const auto& row :
         {Row{1, std::nullopt, "regFailed(1,<none>)"}, Row{18, "x", "regFailed(1,x)"},
          Row{16, "rsp pkg error", "regFailed(16,rsp pkg error)"}, Row{5, "y", "regFailed(16,y)"}}) {
        SCOPED_TRACE(row.result);
        RigV2 r2;
        primeV2(r2, kRegCmdPhoneNoTlv);
        r2.tran->fail(row.result, row.msg);
        EXPECT_EQ(r2.take(), std::vector<std::string>{row.v2});
        EXPECT_EQ(r2.sdk->regState(), kRegStateIdle);
        RigV1 r1;
        ASSERT_EQ(r1.sdk->registerSubmitPhoneNo("1", "a", "b"), 0);
        r1.tran->fail(row.result, row.msg);
        EXPECT_EQ(r1.take(), std::vector<std::string>{"regFailed(16,<none>)"});
        EXPECT_EQ(r1.sdk->regState(), kRegStateIdle);
    }
}

// A refused ECDH key is retried quietly for the account check, with no event to the delegate. The
// limit of one keeps a server that goes on refusing from causing an endless loop.
TEST(RegisterSdk, EcdhRefusedResendsOnlyTheAccountCheckOnce) {
    {
        SCOPED_TRACE("check_resent_once_then_failed");
        RigV2 r;
        ASSERT_EQ(r.sdk->registerCheckAccount("13800138000", 1), 0);
        // The signature that came with the refusal has to travel in the resend, where it goes
        // along with key mode 3. The payload must stay byte for byte the same, since only the key
        // handling changes.
        r.tran->ecdhBackSig = {0xEC, 0xDB};
        r.tran->fail(kTranFailEcdhRefused);
        EXPECT_TRUE(r.take().empty());
        ASSERT_EQ(r.tran->sends.size(), 2u);
        EXPECT_EQ(r.tran->sends[1].keyMode, 3);
        EXPECT_EQ(r.tran->sends[1].ecdhBackSig, (std::vector<std::uint8_t>{0xEC, 0xDB}));
        EXPECT_EQ(r.tran->sends[1].payload, r.tran->sends[0].payload);
        EXPECT_EQ(r.sdk->regState(), kRegStateCheckAccount);
        // The second refusal in a row uses up the limit: the delegate now gets the failure and the
        // send count stays at 2.
        r.tran->fail(kTranFailEcdhRefused);
        EXPECT_EQ(r.take(), std::vector<std::string>{"regFailed(16,<none>)"});
        EXPECT_EQ(r.tran->sends.size(), 2u);
    }
    {
        // A good reply restores the one resend. The count runs: check 1, resend 2, good reply,
        // check 3, resend 4. If the limit were kept for the object's lifetime, the second refusal
        // would show up as a failure event.
        SCOPED_TRACE("good_reply_allows_another_resend");
        RigV2 r;
        ASSERT_EQ(r.sdk->registerCheckAccount("13800138000", 1), 0);
        r.tran->fail(kTranFailEcdhRefused);
        r.deliver(regReply(7, 0, "00016E"));
        r.take();
        ASSERT_EQ(r.sdk->registerCheckAccount("13800138000", 1), 0);
        r.tran->fail(kTranFailEcdhRefused);
        EXPECT_TRUE(r.take().empty());
        EXPECT_EQ(r.tran->sends.size(), 4u);
    }
    for (const std::uint16_t cmd : {kRegCmdPhoneNoTlv, kRegCmdSmsCode, kRegCmdGetAccount, kRegCmdResendSms}) {
        SCOPED_TRACE("no_resend_of_" + std::to_string(cmd));
        RigV2 r;
        primeV2(r, cmd);
        // Counted after priming, because some commands need an earlier phone request of their own.
        // The comparison then shows that the refusal added no send.
        const std::size_t sent = r.tran->sends.size();
        r.take();
        r.tran->fail(kTranFailEcdhRefused);
        EXPECT_EQ(r.take(), std::vector<std::string>{"regFailed(16,<none>)"});
        EXPECT_EQ(r.tran->sends.size(), sent);
        EXPECT_EQ(r.sdk->regState(), kRegStateIdle);
    }
}

// Python's own full match of the address pattern over each text: '1' or '0' per text, in order.
std::optional<std::string> pythonEmailAnswers(const std::vector<std::string>& inputs) {
    testsupport::TempDir dir;
    const auto listPath = dir.path() / "inputs.txt";
    {
        std::ofstream out(listPath);
        for (const auto& text : inputs) {
            // Hex keeps one text to one line even when the text holds a line break, a trailing
            // space or non-ASCII characters. An empty text becomes an empty line and so still gets
            // its own answer, which keeps answers and inputs aligned by index.
            out << testing::toHex(testing::bytesOf(text)) << "\n";
        }
    }
    return testsupport::runPython(
        dir.path(),
        "import re, sys\n"
        "p = r'[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}'\n"
        "texts = (bytes.fromhex(line.strip().replace(' ', '')).decode()\n"
        "         for line in open(sys.argv[1]))\n"
        "sys.stdout.write(''.join('1' if re.fullmatch(p, t) else '0' for t in texts))\n",
        {listPath.string()});
}

TEST(RegisterSdk, EmailFormatBesidePythonFullmatch) {
    // Chosen around the edges of the pattern: endings of one, two, four, five and six letters, a
    // missing or doubled sign, dots beside the sign, and a line break after a valid address, which
    // a search would accept but a full match does not.
    const std::vector<std::string> inputs = {
        "a@b.cn",
        "someone.x+y@mail.example.com",
        "no-at-sign.com",
        "a@nodot",
        "a@b.c",
        "a@b.info",
        "a@b.museum",
        "a@b.",
        "@b.cn",
        "a@b.cn ",
        "a b@c.cn",
        "a@b..cn",
        "a%1@b-c.org",
        "a@@b.cn",
        "UP@CASE.COM",
        "a@b.c0m",
        "用户@b.cn",
        "a@b.cn\nx@y.zz",
        "a@-.cn",
        "x@y.z.abcd",
        "",
        "a@.cn",
        "a@b.cn.",
        "a@b.cn@c.dd",
        ".@..ab",
        "a@b.abcde",
        "a@b.x.y",
        "a@b.-cn",
    };
    const auto answer = pythonEmailAnswers(inputs);
    ASSERT_TRUE(answer.has_value());
    // One answer per text is required before indexing; a short answer would otherwise be read past
    // its end.
    ASSERT_EQ(answer->size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        EXPECT_EQ(PloginRegisterSdk_v2::checkEmailFormat(inputs[i]), (*answer)[i] == '1');
    }
    // Every text of up to eight characters over a letter, a digit and the three marks the pattern
    // treats apart: the same answer as the pattern for each.
    const std::string alphabet = "a1.@%";
    std::vector<std::string> every = {""};
    // Each round appends every letter of the alphabet to the texts of the previous length, which
    // lie between from and to. The sizes grow 1, 5, 25 and so on up to 390,625 texts of eight
    // characters, 488,281 in all.
    for (std::size_t from = 0; every.back().size() < 8;) {
        const std::size_t to = every.size();
        // Works by index and up to the fixed end, because push_back may move the vector's storage
        // and the new texts must wait for the next round.
        for (std::size_t i = from; i < to; ++i) {
            for (const char c : alphabet) {
                every.push_back(every[i] + c);
            }
        }
        from = to;
    }
    const auto everyAnswer = pythonEmailAnswers(every);
    ASSERT_TRUE(everyAnswer.has_value());
    ASSERT_EQ(everyAnswer->size(), every.size());
    // Mismatches are collected and compared once, so a failure prints the texts themselves instead
    // of a separate report for each.
    std::vector<std::string> differing;
    for (std::size_t i = 0; i < every.size(); ++i) {
        if (PloginRegisterSdk_v2::checkEmailFormat(every[i]) != ((*everyAnswer)[i] == '1')) {
            differing.push_back(every[i]);
        }
    }
    EXPECT_EQ(differing, std::vector<std::string>{});
    RigV2 r;
    // Type 3 is where the account check applies the e-mail rule. A bad address is turned away
    // before any send and leaves the object free for the good one that follows.
    EXPECT_EQ(r.sdk->registerCheckAccount("a@b.museum", 3), kRegResultBadEmail);
    EXPECT_EQ(r.sdk->registerCheckAccount("a@nodot", 3), kRegResultBadEmail);
    EXPECT_TRUE(r.tran->sends.empty());
    EXPECT_EQ(r.sdk->registerCheckAccount("a@b.info", 3), 0);
}

// Texts far longer than any address still get the pattern's answer, and the account check of such
// a text answers, without a depth that grows with the text.
TEST(RegisterSdk, EmailFormatOfLongTexts) {
    struct Row {
        const char* name;
        std::string text;
        bool matches;
    };
    const auto repeat = [](std::string_view part, std::size_t times) {
        std::string text;
        text.reserve(part.size() * times);
        for (std::size_t i = 0; i < times; ++i) {
            text += part;
        }
        return text;
    };
    // Lengths add up to the named totals, for example 49,990 plus the ten characters of
    // "@b.ex.info". The rows that do not match fail near the end or for lack of a dot, so a
    // matcher has to get through the long run before it can answer.
    const Row rows[] = {
        {"50,000 characters, long name", std::string(49'990, 'a') + "@b.ex.info", true},
        {"50,000 characters, long domain of dots", "a@" + repeat("b.", 24'997) + "info", true},
        {"50,000 characters, no dot after the sign", "a@" + std::string(49'998, 'b'), false},
        {"50,000 characters, a space at the end", std::string(49'994, 'a') + "@b.cn ", false},
        {"200,000 characters, long name", repeat("a.b+", 49'998) + "@xyz.com", true},
        {"200,000 characters, long domain", "a@" + std::string(199'994, 'b') + ".com", true},
        {"200,000 characters, a one-letter ending", "a@" + repeat("b.", 99'997) + "bb.c", false},
        {"200,000 characters, a second sign at the end", std::string(199'994, 'a') + "@b.cn@", false},
    };
    std::vector<std::string> texts;
    for (const auto& row : rows) {
        texts.push_back(row.text);
    }
    const auto answer = pythonEmailAnswers(texts);
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        // Checks the hand-written expectation against Python first, so a wrong row is not mistaken
        // for a wrong checker.
        EXPECT_EQ(row.matches, (*answer)[i] == '1') << "the row's own answer";
        EXPECT_EQ(PloginRegisterSdk_v2::checkEmailFormat(row.text), row.matches);
        RigV2 r;
        const std::int32_t result = r.sdk->registerCheckAccount(row.text, 3);
        // A matching text is far over the 255-byte account limit, so success cannot be expected
        // here. The test asks just that the call is not turned down for its format.
        if (row.matches) {
            EXPECT_NE(result, kRegResultBadEmail);
        } else {
            EXPECT_EQ(result, kRegResultBadEmail);
        }
    }
}

TEST(RegisterSdk, ResetDropsTheRequestAndAcceptsANewOne) {
    RigV2 r;
    peers::TransferRoleTable roles;
    // With a handler in place the reply arrives when the loop runs and not during the call. That
    // leaves a gap in which the reset can come between the request and its answer.
    roles.setHandler(kRegTransferRole, [](const peers::TransferRequest&) {
        return peers::TransferAnswer::ofData(regReply(7, 0, "00016E"));
    });
    r.tran->roles = &roles;
    ASSERT_EQ(r.sdk->registerCheckAccount("13800138000", 1), 0);
    r.sdk->resetRegProcess();
    EXPECT_EQ(r.sdk->regState(), kRegStateIdle);
    // Lets the answer to the dropped request come due. It must reach no callback, and it must not
    // be taken for the reply to the next request, which is why exactly one event is expected at
    // the end.
    r.loop.runUntilIdle();
    EXPECT_TRUE(r.take().empty());
    EXPECT_EQ(r.sdk->registerCheckAccount("13800138000", 1), 0);
    r.loop.runUntilIdle();
    EXPECT_EQ(r.take(), std::vector<std::string>{"regCheck_secc(1)"});
}

// Held by pointer so that the second object can be destroyed while its request is pending. The
// first must still get its own reply and keep its own account.
TEST(RegisterSdk, ObjectsKeepTheirOwnStateButShareThePictureType) {
    auto a = std::make_unique<RigV2>();
    auto b = std::make_unique<RigV2>();
    ASSERT_EQ(a->sdk->registerCheckAccount("13800138000", 1), 0);
    ASSERT_EQ(b->sdk->registerCheckAccount("13900000000", 1), 0);
    // Set through one object but stored for the class, so it outlives that object and shows up in
    // one created later.
    b->sdk->setPicType(0x105);
    b.reset();
    a->deliver(regReply(7, 0, "00016E"));
    EXPECT_EQ(a->take(), std::vector<std::string>{"regCheck_secc(1)"});
    EXPECT_EQ(a->sdk->regAccount(), "13800138000");

    RigV2 later;
    ASSERT_EQ(later.sdk->registerSubmitPhoneNo("1", "a", "b"), 0);
    // Phone "1", constant, OS version, application name "a", version "b", country, language, type.
    const auto& payload = later.tran->sends.at(0).payload;
    // Skips the 12-byte head, two bytes for phone "1" with its length, and the constant, giving
    // index 15 for the OS version's length byte.
    const std::size_t osLength = payload[12 + 2 + 1];
    // From there it steps over that length byte, the OS text, two bytes each for "a" and "b" with
    // their lengths, and one each for country and language. With an OS text of 3 bytes the type is
    // at index 25. Just the low byte of 0x105 is sent, hence 05.
    EXPECT_EQ(payload[12 + 2 + 1 + 1 + osLength + 2 + 2 + 2], 0x05);
    // The shared type would otherwise stay set for later tests in the same process.
    PloginRegisterBase::setPicType(0);
}

}  // namespace
}  // namespace login
