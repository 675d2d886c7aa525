// Whole registrations through the role-95 fake, which reads each request with its own reading of
// the packet tables and answers from its script; the transfer double carries the bytes both ways.
#include <gtest/gtest.h>

#include "login/Md5.h"
#include "peers/TransferRoles.h"
#include "support/RegisterRig.h"
#include "support/TransferLoopback.h"
#include "testsupport/TempDir.h"

namespace login {
namespace {

using testing::RigV1;
using testing::RigV2;
using Events = std::vector<std::string>;

// Joins a rig of either sdk version to the fake. A call on the sdk sends its request through the
// transfer double to the peer's handler, the reply comes back while the loop runs, and the rig
// collects the callbacks as text.
template <typename Rig>
struct RegisterFlow {
    Rig r;
    peers::RegisterRolePeer peer;
    peers::TransferRoleTable roles;

    explicit RegisterFlow(peers::RegisterRolePeer::Script script = {}) : peer(std::move(script)) {
        roles.setHandler(kRegTransferRole, peer.handler());
        // The double keeps the address of the roles member, so the object has to stay where it was
        // built.
        r.tran->roles = &roles;
    }
    // Runs the round trip and answers the callbacks it produced.
    Events step(std::int32_t rc) {
        // The sdk call is the argument, so it has already been made when step begins; 0 means that
        // the request was accepted for sending.
        EXPECT_EQ(rc, 0);
        r.loop.runUntilIdle();
        return r.take();
    }
    // Needs at least one request seen before, because back() on an empty list is undefined.
    peers::RegisterRolePeer::Seen last() const { return peer.seen().back(); }
};

const std::string kRegisterPhone = "13800138000";

// The steps build on each other: check the account, submit the phone number, submit the SMS code,
// get the account. The SMS code stays in the sdk after its step and keys the account request too.
TEST(RegisterFlow, PhoneWithSmsCode) {
    RegisterFlow<RigV2> f;
    // With this answer set the account step makes a second callback for the phone activation;
    // UplinkSms leaves it out and gets one.
    f.r.events.answers = PloginRegisterDelegate_v2::kAnswersPhoneNoActivation;
    auto& sdk = *f.r.sdk;
    EXPECT_EQ(f.step(sdk.registerCheckAccount(kRegisterPhone, 1)), Events{"regCheck_secc(1)"});
    EXPECT_EQ(f.last().queryStr, kRegisterPhone);
    EXPECT_EQ(f.last().keyMode, 1);
    EXPECT_EQ(f.step(sdk.registerSubmitPhoneNo(kRegisterPhone, "app", "2.1")),
              Events{"regReqSmsCode_secc(sent)"});
    EXPECT_EQ(f.last().appName, "app");
    EXPECT_EQ(f.last().tlvs.at(4), f.r.platform->guid());
    EXPECT_EQ(f.step(sdk.registerSubmitSmsCode("246810")), Events{"regCheckSmsCode_secc"});
    EXPECT_EQ(f.last().keyText, "246810");
    EXPECT_EQ(f.step(sdk.registerGetAccount("pass word")),
              (Events{"regGetAcctount_secc(" + kRegisterPhone + ",2000000123,pass word)",
                      "regPhoneNoActivation_secc(7D 7E)"}));
    EXPECT_EQ(f.last().password, "pass word");
    EXPECT_EQ(f.last().keyText, "246810");
    EXPECT_EQ(f.last().tlvs.at(1), testing::bytesOf(kRegisterPhone));

    // The free signature is the new account's ksid in the configuration file.
    testsupport::TempDir dir;
    const auto config = f.r.device.folder() / kConfigFileName;
    // Python's plistlib reads the file, so the result does not depend on the library's own reader.
    // The first argument is the file, the second the phone number, which is the key inside
    // PfloginUserKsid.
    const auto stored = testsupport::runPython(dir.path(),
                                               "import plistlib, sys\n"
                                               "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                               "print(d['PfloginUserKsid'][sys.argv[2]].hex(), end='')\n",
                                               {config.string(), kRegisterPhone});
    EXPECT_EQ(stored, "f51617");
}

TEST(RegisterFlow, WrongSmsCode) {
    RegisterFlow<RigV2> f;
    auto& sdk = *f.r.sdk;
    f.step(sdk.registerSubmitPhoneNo(kRegisterPhone, "app", "2.1"));
    // A wrong code has a callback of its own that passes on the server's notice; it is not
    // reported as a failed transfer.
    EXPECT_EQ(f.step(sdk.registerSubmitSmsCode("111111")), Events{"regCheckSmsCode_codeFailed(wrong code)"});
}

TEST(RegisterFlow, UplinkSms) {
    peers::RegisterRolePeer::Script script;
    // Reply code 2 to the phone number turns the direction round: the user has to send the given
    // text to the given number.
    script.phoneCode = 2;
    RegisterFlow<RigV2> f(script);
    auto& sdk = *f.r.sdk;
    f.step(sdk.registerCheckAccount(kRegisterPhone, 1));
    const Events shown = f.step(sdk.registerSubmitPhoneNo(kRegisterPhone, "app", "2.1"));
    // The digits are taken from the sdk because the callback shows the same ones and the fake must
    // later receive exactly these.
    const std::string digits = sdk.regSmsCode();
    EXPECT_EQ(shown, Events{"regReqSmsCode_needUpSms(1069000095," + digits + ")"});
    EXPECT_EQ(sdk.regState(), kRegStateUpSms);

    // While the SMS has not arrived the callback carries the two times from the reply, 10 and 300.
    // The state does not change, so the same check can be made again.
    EXPECT_EQ(f.step(sdk.registerCheckUpSmsState(kRegisterPhone)), Events{"regCheckUpSms_notRecv(10,300)"});
    EXPECT_EQ(sdk.regState(), kRegStateUpSms);

    f.peer.setArrivedUplink(digits);
    EXPECT_EQ(f.step(sdk.registerCheckUpSmsState(kRegisterPhone)), Events{"regCheckUpSms_secc"});
    // From here the digits take the part the SMS code has on the other path: they key this check
    // and the account request.
    EXPECT_EQ(f.last().keyText, digits);
    EXPECT_EQ(f.step(sdk.registerGetAccount("pw")),
              Events{"regGetAcctount_secc(" + kRegisterPhone + ",2000000123,pw)"});
    EXPECT_EQ(f.last().keyText, digits);
}

TEST(RegisterFlow, EmailWithActivationUrl) {
    RegisterFlow<RigV2> f;
    auto& sdk = *f.r.sdk;
    const std::string address = "user.name+x@mail.example.com";
    EXPECT_EQ(f.step(sdk.registerCheckAccount(address, 3)), Events{"regCheck_secc(1)"});
    EXPECT_EQ(f.last().queryType, 3);
    // No SMS step comes before this request, so it goes out under the built-in key. The first
    // callback brings just the activation URL; the account itself is reported once the URL handler
    // below accepts a link.
    EXPECT_EQ(f.step(sdk.registerGetAccount("pw")),
              Events{"regEmailActivation_secc(https://mail.example/activate)"});
    EXPECT_TRUE(f.last().builtInKey);
    EXPECT_EQ(f.last().tlvs.at(1), testing::bytesOf(address));

    // A link needs the host reg_end, both uin and email, and complete escapes; the last row ends
    // in the middle of one. A refusal makes no callback and does not end the step, as the links
    // accepted afterwards show.
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"other_host", "app://reg_other?uin=5&email=user.name%2Bx%40mail.example.com"},
        {"host_as_path", "app:reg_end?uin=5&email=user.name%2Bx%40mail.example.com"},
        {"uin_only", "app://reg_end?uin=5"},
        {"email_only", "app://reg_end?email=user.name%2Bx%40mail.example.com"},
        {"broken_escape", "app://reg_end?uin=5&email=user.name%2Bx%4"},
    };
    for (const auto& [name, url] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(sdk.registerEmailHandleOpenURL(url));
        EXPECT_TRUE(f.r.take().empty());
    }
    // The activated account is the address the URL names, as the server wrote it: a server that
    // writes the address in other case activates the account all the same.
    struct Accepted {
        const char* name;
        std::string url;
        std::string account;
    };
    // The scheme, a path and further parameters make no difference. %2B stands for + and %40 for
    // @. The second link works after the first, so an accepted link does not end the step either.
    const Accepted accepted[] = {
        {"the checked address",
         "anyscheme://reg_end/path?x=1&uin=2000000123&email=user.name%2Bx%40mail.example.com", address},
        {"the address in other case", "app://reg_end?uin=2000000123&email=User.Name%2BX%40Mail.Example.COM",
         "User.Name+X@Mail.Example.COM"},
    };
    for (const auto& row : accepted) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(sdk.registerEmailHandleOpenURL(row.url));
        // The callback comes during the call, so the loop need not run. The password is the one
        // given to registerGetAccount.
        EXPECT_EQ(f.r.take(), Events{"regGetAcctount_secc(" + row.account + ",2000000123,pw)"});
    }
}

TEST(RegisterFlow, ActivationUrlRefusedOutsideAnEmailAccountReply) {
    const std::string url = "app://reg_end?uin=9&email=a%40b.cn";
    {
        SCOPED_TRACE("current_request_not_get_account");
        RegisterFlow<RigV2> f;
        // The latest request is the account check, so there is no account reply that the link
        // could complete.
        f.step(f.r.sdk->registerCheckAccount("a@b.cn", 3));
        EXPECT_FALSE(f.r.sdk->registerEmailHandleOpenURL(url));
    }
    {
        SCOPED_TRACE("get_account_reply_not_0");
        peers::RegisterRolePeer::Script script;
        RegisterFlow<RigV2> f(script);
        f.step(f.r.sdk->registerCheckAccount("a@b.cn", 3));
        ASSERT_EQ(f.r.sdk->registerGetAccount("pw"), 0);
        // The role table is taken away before the loop runs, so the fake does not answer and a
        // reply can be delivered by hand.
        f.r.tran->roles = nullptr;
        f.r.loop.runUntilIdle();
        // A get-account reply with code 1, no ciphered block, no token and an empty notice. Its
        // code is not 0, so the link must be refused.
        f.r.deliver(testing::regReply(6, 1, "00 00 0000"));
        f.r.take();
        EXPECT_FALSE(f.r.sdk->registerEmailHandleOpenURL(url));
        EXPECT_TRUE(f.r.take().empty());
    }
    {
        SCOPED_TRACE("phone_account");
        RegisterFlow<RigV2> f;
        f.step(f.r.sdk->registerCheckAccount(kRegisterPhone, 1));
        // The account reply succeeds here, but for a phone number, and that is enough to refuse
        // the link.
        f.step(f.r.sdk->registerGetAccount("pw"));
        EXPECT_FALSE(f.r.sdk->registerEmailHandleOpenURL(url));
    }
}

TEST(RegisterFlow, SmsVerifyLoginAccount) {
    RegisterFlow<RigV2> f;
    auto& sdk = *f.r.sdk;
    f.step(sdk.registerCheckAccount("86-" + kRegisterPhone, 1));
    f.step(sdk.registerSubmitPhoneNo("86-" + kRegisterPhone, "app", "2.1"));
    f.step(sdk.registerSubmitSmsCode("246810"));
    // The callback repeats the account with its 86- prefix, while the packet checked below carries
    // the bare number. The password in the callback is empty because the user typed none.
    EXPECT_EQ(f.step(sdk.registerGetSmsVerifyLoginAccount(77)),
              Events{"regGetAcctount_secc(86-" + kRegisterPhone + ",2000000123,)"});
    const auto seen = f.last();
    EXPECT_EQ(seen.tlvs.at(1), testing::bytesOf(kRegisterPhone));
    EXPECT_EQ(seen.tlvs.at(9), std::vector<std::uint8_t>{1});
    EXPECT_EQ(seen.tlvs.at(10), f.r.platform->guid());
    // The argument 77 is sent as a four-byte big-endian number.
    EXPECT_EQ(seen.tlvs.at(13), (std::vector<std::uint8_t>{0, 0, 0, 77}));
    // The sdk supplies this 16-byte password itself. It goes to the server as it is, and the
    // platform keeps its MD5.
    const auto& password = seen.tlvs.at(11);
    ASSERT_EQ(password.size(), 16u);
    const auto digest = md5_digest(password);
    const auto& p = *f.r.platform;
    EXPECT_EQ(p.mVerifyLoginPassWordMd5(), std::vector<std::uint8_t>(digest->begin(), digest->end()));
    EXPECT_EQ(p.ddwSmsVerifyLoginMUin(), 0x0102030405060708u);
    // The same number as in the callback; the other one, above, comes from the reply as well.
    EXPECT_EQ(p.ddwSmsVerifyLoginUin(), 2000000123u);
    EXPECT_EQ(p.SmsVerifyLoginPhone(), kRegisterPhone);
    EXPECT_EQ(p.cSmsVerifyLoginFlag(), 1);
}

TEST(RegisterFlow, FirstVersionPictureStep) {
    peers::RegisterRolePeer::Script script;
    // Reply code 1 puts a picture between the phone number and the SMS code.
    script.phoneCode = 1;
    RegisterFlow<RigV1> f(script);
    auto& sdk = *f.r.sdk;
    EXPECT_EQ(f.step(sdk.registerCheckAccount(kRegisterPhone, 1)), Events{"regStep0_secc"});
    EXPECT_EQ(f.step(sdk.registerSubmitPhoneNo(kRegisterPhone, "ignored", "2.1")),
              Events{"regStep1_needPic(PIC)"});
    // The first version sends this name whatever the caller passes, here "ignored".
    EXPECT_EQ(f.last().appName, "com.example.voicerooms");
    EXPECT_EQ(sdk.regState(), kRegStateNeedPic);
    EXPECT_EQ(f.step(sdk.registerCheckPicCode("abcd", 1)), Events{"regStep1_secc(sent)"});
    EXPECT_EQ(f.last().token, (std::vector<std::uint8_t>{0x7A, 1, 2, 3}));
    EXPECT_EQ(f.step(sdk.registerSubmitSmsCode("246810")), Events{"regStep2_secc"});
    // The code of the SMS step keys the account request.
    EXPECT_EQ(f.step(sdk.registerGetAccount("pw")), Events{"regStep3_secc(" + kRegisterPhone + ",pw)"});
    EXPECT_EQ(f.last().keyText, "246810");
}

TEST(RegisterFlow, TransferAnswersOfTheFake) {
    struct Row {
        const char* name;
        peers::TransferAnswer answer;
        Events events;
    };
    // Answers that cannot be used are reported with 16, with a text just for the garbled one.
    // Silence gives no event because step does not move the clock to the time-out.
    const std::vector<Row> rows = {
        {"other_code", peers::TransferAnswer::ofCode(3), {"regFailed(16,<none>)"}},
        {"garbled", peers::TransferAnswer::garbled(), {"regFailed(16,rsp pkg error)"}},
        {"silence", peers::TransferAnswer::silence(), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        peers::RegisterRolePeer::Script script;
        script.overrides = {row.answer};
        RegisterFlow<RigV2> f(script);
        EXPECT_EQ(f.step(f.r.sdk->registerCheckAccount(kRegisterPhone, 1)), row.events);
    }
    {
        SCOPED_TRACE("refused_then_answered_in_mode_3");
        peers::RegisterRolePeer::Script script;
        // Overrides are used up one per request. The refused account check is sent again with the
        // same query in key mode 3, and the caller sees only the success.
        script.overrides = {peers::TransferAnswer::refused()};
        RegisterFlow<RigV2> f(script);
        EXPECT_EQ(f.step(f.r.sdk->registerCheckAccount(kRegisterPhone, 1)), Events{"regCheck_secc(1)"});
        const auto seen = f.peer.seen();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].keyMode, 3);
        EXPECT_TRUE(seen[1].ecdhBack);
        EXPECT_EQ(seen[1].queryStr, kRegisterPhone);
    }
    {
        SCOPED_TRACE("refused_twice");
        peers::RegisterRolePeer::Script script;
        // The second refusal ends it: the failure is reported and no third request goes out.
        script.overrides = {peers::TransferAnswer::refused(), peers::TransferAnswer::refused()};
        RegisterFlow<RigV2> f(script);
        EXPECT_EQ(f.step(f.r.sdk->registerCheckAccount(kRegisterPhone, 1)), Events{"regFailed(16,<none>)"});
        EXPECT_EQ(f.peer.seen().size(), 2u);
    }
    {
        SCOPED_TRACE("refused_on_get_account");
        peers::RegisterRolePeer::Script script;
        // The empty entry lets the fake answer the account check as usual, so the refusal meets
        // the account request. That one is not sent again: the two requests seen are one of each
        // kind.
        script.overrides = {std::nullopt, peers::TransferAnswer::refused()};
        RegisterFlow<RigV2> f(script);
        f.step(f.r.sdk->registerCheckAccount(kRegisterPhone, 1));
        EXPECT_EQ(f.step(f.r.sdk->registerGetAccount("pw")), Events{"regFailed(16,<none>)"});
        EXPECT_EQ(f.peer.seen().size(), 2u);
    }
}

}  // namespace
}  // namespace login

namespace login {
namespace {

// The same registrations through the real transfer client and the fake's transfer service.
struct RegisterLoopback {
    // The role answers on the service's thread: it goes after the service (declared first).
    peers::RegisterRolePeer peer;
    testing::TransferLoopback lb;
    testing::EventsV2 events;
    // Declared last so that it is destroyed first, while the loop, the platform and the events
    // object it was given still exist.
    std::unique_ptr<PloginRegisterSdk_v2> sdk;

    explicit RegisterLoopback(peers::RegisterRolePeer::Script script = {}) : peer(std::move(script)) {
        lb.service().setRoleHandler(kRegTransferRole, peers::asTransferRole(peer.handler()));
        sdk = std::make_unique<PloginRegisterSdk_v2>(lb.net.loop, *lb.platform, lb.factory(), 86, 2, 0x1234,
                                                     &events);
    }
    Events step(std::int32_t rc) {
        EXPECT_EQ(rc, 0);
        // The wait ends as soon as there is an event. The exchange below empties the list;
        // otherwise the next step would end at once on old events.
        EXPECT_TRUE(lb.runUntil([this] { return !events.events.empty(); }));
        return std::exchange(events.events, {});
    }
};

TEST(RegisterLoopback, PhoneWithSmsCode) {
    RegisterLoopback f;
    f.events.answers = PloginRegisterDelegate_v2::kAnswersPhoneNoActivation;
    auto& sdk = *f.sdk;
    EXPECT_EQ(f.step(sdk.registerCheckAccount(kRegisterPhone, 1)), Events{"regCheck_secc(1)"});
    EXPECT_EQ(f.step(sdk.registerSubmitPhoneNo(kRegisterPhone, "app", "2.1")),
              Events{"regReqSmsCode_secc(sent)"});
    EXPECT_EQ(f.step(sdk.registerSubmitSmsCode("246810")), Events{"regCheckSmsCode_secc"});
    EXPECT_EQ(f.step(sdk.registerGetAccount("pw")),
              (Events{"regGetAcctount_secc(" + kRegisterPhone + ",2000000123,pw)",
                      "regPhoneNoActivation_secc(7D 7E)"}));
    const auto requests = f.lb.service().requests();
    // One request for each step, so nothing was sent twice on the path without refusals.
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.problem, "");
        EXPECT_EQ(request.keyMode, 1);
        EXPECT_EQ(request.role, kRegTransferRole);
        EXPECT_EQ(request.appid, kRegTransferAppid);
        // The head names no account, since none exists until the last step has been answered.
        EXPECT_EQ(request.headUin, 0u);
    }
    for (const auto& seen : f.peer.seen()) {
        EXPECT_EQ(seen.problem, "");
    }
}

TEST(RegisterLoopback, EcdhRefused) {
    // Kept in a variable because the repeated request has to return the signature of this very
    // refusal.
    const auto refused = peers::TransferAnswer::refused();
    {
        SCOPED_TRACE("account_check_resent_in_mode_3");
        peers::RegisterRolePeer::Script script;
        script.overrides = {refused};
        RegisterLoopback f(script);
        EXPECT_EQ(f.step(f.sdk->registerCheckAccount(kRegisterPhone, 1)), Events{"regCheck_secc(1)"});
        const auto requests = f.lb.service().requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].keyMode, 3);
        EXPECT_EQ(requests[1].ecdhBackSig, refused.ecdhBackSig);
        EXPECT_EQ(f.peer.seen()[1].queryStr, kRegisterPhone);
    }
    {
        SCOPED_TRACE("second_refusal");
        peers::RegisterRolePeer::Script script;
        script.overrides = {refused, refused};
        RegisterLoopback f(script);
        EXPECT_EQ(f.step(f.sdk->registerCheckAccount(kRegisterPhone, 1)), Events{"regFailed(16,<none>)"});
        EXPECT_EQ(f.lb.service().requests().size(), 2u);
    }
    {
        SCOPED_TRACE("other_command_not_resent");
        peers::RegisterRolePeer::Script script;
        // The phone submission is the refused one here. It fails at once, like the account request
        // above, where the account check would be repeated.
        script.overrides = {std::nullopt, refused};
        RegisterLoopback f(script);
        f.step(f.sdk->registerCheckAccount(kRegisterPhone, 1));
        EXPECT_EQ(f.step(f.sdk->registerSubmitPhoneNo(kRegisterPhone, "app", "2.1")),
                  Events{"regFailed(16,<none>)"});
        EXPECT_EQ(f.lb.service().requests().size(), 2u);
    }
}

TEST(RegisterLoopback, SilentServiceAndReset) {
    {
        SCOPED_TRACE("time_out");
        peers::RegisterRolePeer::Script script;
        script.overrides = {peers::TransferAnswer::silence()};
        RegisterLoopback f(script);
        ASSERT_EQ(f.sdk->registerCheckAccount(kRegisterPhone, 1), 0);
        // The service works on its own thread, so the test waits for the request to arrive before
        // it moves the clock one second past the time-out.
        ASSERT_TRUE(f.lb.service().waitForRequests(1));
        f.lb.net.loop.advance(platform::Millis{(kServerSetTimeout + 1) * 1000});
        EXPECT_TRUE(f.lb.runUntil([&f] { return !f.events.events.empty(); }));
        // A time-out is reported with 1, unlike the 16 of an unusable answer.
        EXPECT_EQ(f.events.events, Events{"regFailed(1,<none>)"});
    }
    {
        SCOPED_TRACE("reset_mid_request");
        peers::RegisterRolePeer::Script script;
        script.overrides = {peers::TransferAnswer::silence()};
        RegisterLoopback f(script);
        ASSERT_EQ(f.sdk->registerCheckAccount(kRegisterPhone, 1), 0);
        ASSERT_TRUE(f.lb.service().waitForRequests(1));
        f.sdk->resetRegProcess();
        // The clock passes the time-out after the reset, to show that the dropped request does not
        // report late.
        f.lb.net.loop.advance(platform::Millis{(kServerSetTimeout + 1) * 1000});
        f.lb.net.loop.runUntilIdle();
        EXPECT_TRUE(f.events.events.empty());
        // The one silence was used up by the first request, so this one gets the normal answer and
        // shows that the sdk still works after a reset.
        EXPECT_EQ(f.step(f.sdk->registerCheckAccount(kRegisterPhone, 1)), Events{"regCheck_secc(1)"});
    }
}

}  // namespace
}  // namespace login
