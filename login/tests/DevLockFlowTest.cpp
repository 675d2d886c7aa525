// The device lock through the role-505 fake, which reads each packet with its own reading of the
// packet tables; the transfer double carries the bytes both ways.
#include <gtest/gtest.h>

#include "login/devlock/PloginDevLockSdk.h"
#include "peers/TransferRoles.h"
#include "platform/ManualLoop.h"
#include "support/PlatformRig.h"
#include "support/RecordingTran.h"
#include "support/TransferLoopback.h"

namespace login {
namespace {

using Events = std::vector<std::string>;

// Writes every callback it overrides as one line of text, so a test can compare the whole ordered
// list of outcomes at once. An unexpected extra callback then fails the comparison just as a
// missing one does.
class FlowRecorder final : public PloginDevLockCallbackProtocol {
public:
    Events events;
    PloginDevLocStatusInfo detail;

    // All bits set tells the interface that this delegate answers every callback, so outcomes go
    // to their own methods and not to the catch-all onDevLockFail.
    std::uint32_t devLockAnswers() const override { return 0xFFFFFFFF; }
    void onQueryStatusSucc(std::uint32_t setup, const PloginDevLocStatusInfo& d) override {
        // The detail is kept outside the event text and is overwritten by each successful query,
        // so check it before starting the next one.
        detail = d;
        events.push_back("onQueryStatusSucc(" + std::to_string(setup) + ")");
    }
    void onQueryStatusFail(std::int32_t r, const PloginErrInfo& e) override {
        // An absent text is written as "-", which keeps it distinct from a text that is present
        // but empty.
        events.push_back("onQueryStatusFail(" + std::to_string(r) + "," + e.sErrorMsg.value_or("-") + ")");
    }
    void onAskSmsSucc(std::uint16_t left, std::uint16_t limit) override {
        events.push_back("onAskSmsSucc(" + std::to_string(left) + "," + std::to_string(limit) + ")");
    }
    void onOpenDevLockSucc() override { events.push_back("onOpenDevLockSucc"); }
    void onOpenDevLockFail(std::int32_t r, const PloginErrInfo& e) override {
        events.push_back("onOpenDevLockFail(" + std::to_string(r) + "," + std::to_string(e.wErrorCode) + "," +
                         e.sErrorTitle.value_or("-") + "," + e.sErrorMsg.value_or("-") + "," +
                         e.sErrorAdd.value_or("-") + ")");
    }
    void onCheckSmsCodeFailed(const PloginErrInfo& e) override {
        events.push_back("onCheckSmsCodeFailed(" + std::to_string(e.wErrorCode) + ")");
    }
    void onCloseDevLockSucc() override { events.push_back("onCloseDevLockSucc"); }
    void onDevLockFail(std::int32_t r, const PloginErrInfo& e) override {
        events.push_back("onDevLockFail(" + std::to_string(r) + "," + e.sErrorMsg.value_or("-") + ")");
    }
};

// Holds one client and its fake peer on a single thread. The interface gets references and
// pointers to the loop, the platform data and the delegate, so it is declared last and destroyed
// first. The double also holds the addresses of the loop and the role table, so a Flow must stay
// where it was built.
struct Flow {
    platform::ManualLoop loop;
    testing::PlatformRig device;
    std::unique_ptr<PfloginPlatformData> platform = device.start();
    std::shared_ptr<testing::RecordingTran::Shared> tran = std::make_shared<testing::RecordingTran::Shared>();
    std::unique_ptr<peers::DevLockRolePeer> peer;
    peers::TransferRoleTable roles;
    FlowRecorder delegate;
    std::unique_ptr<PloginDevLockSdk> sdk;

    // Tests set only the knobs they care about; the constructor fills in the script's tgt and guid
    // itself, overwriting whatever the caller put there.
    explicit Flow(peers::DevLockRolePeer::Script script = {}) {
        MemSig tgt;
        tgt.sigName = "TGT";
        tgt.dwAppid = 0x10;
        tgt.sig = std::vector<std::uint8_t>{0x7C, 0x7D, 0x7E};
        MemUserAppidSig user;
        user.setSig(tgt);
        // The signature is stored under the same account and appid (0x10) that the requests use,
        // and it must be in place before the first one.
        platform->sigDictionary()["10001"] = user;
        // The fake gets the same signature bytes and guid that the client holds, so both sides
        // work from equal values.
        script.tgt = *tgt.sig;
        script.guid = platform->guid();
        peer = std::make_unique<peers::DevLockRolePeer>(std::move(script));
        roles.setHandler(kDevLockTransferRole, peer->handler());
        // With a loop and a role table set, the double can pass a request to the role and bring
        // the answer back while the loop runs.
        tran->loop = &loop;
        tran->roles = &roles;
        sdk = std::make_unique<PloginDevLockSdk>(loop, *platform, testing::RecordingTran::factory(tran), 0x10,
                                                 1, &delegate);
    }
    // The request has already been made when this runs, because its return code is the argument.
    // The loop then works through everything pending, and the collected events are handed over and
    // cleared, so each step sees only its own.
    Events step(std::int32_t rc) {
        EXPECT_EQ(rc, 0);
        loop.runUntilIdle();
        return std::exchange(delegate.events, {});
    }
    // Needs at least one request to have reached the peer, since back() on an empty list is
    // undefined.
    peers::DevLockRolePeer::Seen last() const { return peer->seen().back(); }
};

TEST(DevLockFlow, StatusSmsCheckAndClose) {
    Flow f;
    auto& sdk = *f.sdk;
    EXPECT_EQ(f.step(sdk.queryDevLockStatus("10001")), Events{"onQueryStatusSucc(1)"});
    EXPECT_EQ(f.last().problem, "");
    EXPECT_EQ(f.delegate.detail.sPhoneNo, "138****0000");
    EXPECT_EQ(f.delegate.detail.sProtectInfo, "lock guide");
    EXPECT_EQ(f.step(sdk.askDevLockSms("10001")), Events{"onAskSmsSucc(5,60)"});
    EXPECT_EQ(f.last().problem, "");
    // A wrong code has its own callback and does not end the process: the next check, with the
    // right code, succeeds without another status query or SMS.
    EXPECT_EQ(f.step(sdk.checkDevLockSms("10001", "000000")), Events{"onCheckSmsCodeFailed(1209)"});
    EXPECT_EQ(f.step(sdk.checkDevLockSms("10001", "135790")), Events{"onOpenDevLockSucc"});
    EXPECT_EQ(f.step(sdk.openDevLockDirectly("10001")), Events{"onOpenDevLockSucc"});
    // Opening directly proves itself with record 0xb in place of the SMS code, so record 0x7 must
    // not be there.
    EXPECT_EQ(f.last().tlvs.count(0xb), 1u);
    EXPECT_EQ(f.last().tlvs.count(0x7), 0u);
    EXPECT_EQ(f.step(sdk.closeDevLock("10001")), Events{"onCloseDevLockSucc"});
    EXPECT_EQ(f.last().type, 12);
    // Goes over every packet once more, since the steps above look at the problem text of only
    // some of them.
    for (const auto& seen : f.peer->seen()) {
        EXPECT_EQ(seen.problem, "") << seen.type;
    }
}

TEST(DevLockFlow, ServerKnobs) {
    {
        SCOPED_TRACE("result_with_texts");
        peers::DevLockRolePeer::Script script;
        // A non-zero result is reported with 16 as the first argument, whatever the server's code
        // was; the text comes from the server.
        script.result = 0x10005;
        Flow f(script);
        EXPECT_EQ(f.step(f.sdk->queryDevLockStatus("10001")), Events{"onQueryStatusFail(16,message)"});
    }
    {
        SCOPED_TRACE("missing_phone");
        peers::DevLockRolePeer::Script script;
        script.omitPhone = true;
        Flow f(script);
        EXPECT_EQ(f.step(f.sdk->queryDevLockStatus("10001")), Events{"onQueryStatusSucc(1)"});
        // The phone record is optional: the query still succeeds and the field stays empty.
        EXPECT_EQ(f.delegate.detail.sPhoneNo, std::nullopt);
    }
    {
        SCOPED_TRACE("missing_guide");
        peers::DevLockRolePeer::Script script;
        script.omitGuide = true;
        Flow f(script);
        // The guide record is required. Without it the reply counts as incomplete and goes to the
        // catch-all callback, not to onQueryStatusFail.
        EXPECT_EQ(f.step(f.sdk->queryDevLockStatus("10001")),
                  Events{"onDevLockFail(16,security server data not complete(need Details)!)"});
    }
    {
        SCOPED_TRACE("missing_key");
        peers::DevLockRolePeer::Script script;
        script.omitKey = true;
        Flow f(script);
        f.step(f.sdk->queryDevLockStatus("10001"));
        // The key comes from the status reply, so without it the call is refused at once with 6.
        // It is made outside step, which expects 0.
        EXPECT_EQ(f.sdk->openDevLockDirectly("10001"), 6);
    }
    {
        SCOPED_TRACE("another_appid");
        peers::DevLockRolePeer::Script script;
        // The client starts with appid 0x10 and takes over the one in the reply: the following SMS
        // request carries 7 both inside the packet and in the transfer call.
        script.replyAppid = 7;
        Flow f(script);
        f.step(f.sdk->queryDevLockStatus("10001"));
        f.step(f.sdk->askDevLockSms("10001"));
        EXPECT_EQ(f.last().appid, 7u);
        EXPECT_EQ(f.tran->sends.back().appid, 7u);
    }
    {
        SCOPED_TRACE("silent_then_reset");
        peers::DevLockRolePeer::Script script;
        script.silent = true;
        Flow f(script);
        EXPECT_EQ(f.step(f.sdk->queryDevLockStatus("10001")), Events{});
        // The unanswered query is still pending, so a second one is refused with 6 until the reset
        // gives the process up.
        EXPECT_EQ(f.sdk->queryDevLockStatus("10001"), 6);
        f.sdk->resetDevLockProcess();
        EXPECT_EQ(f.step(f.sdk->queryDevLockStatus("10001")), Events{});
    }
}

// The same exchange through the real transfer client, under the account's ST, against the fake's
// transfer service.
struct Loopback {
    // The role answers on the service's thread: it goes after the service (declared first).
    std::unique_ptr<peers::DevLockRolePeer> peer;
    testing::TransferLoopback lb;
    FlowRecorder delegate;
    std::unique_ptr<PloginDevLockSdk> sdk;

    explicit Loopback(peers::DevLockRolePeer::Script script = {}) {
        // The account needs its ST before the first request; the same signature is expected in
        // every transfer request at the end of the flow test.
        lb.core.addSt(10001, 0x10, peers::LoginPeer::stSig(), peers::LoginPeer::stKey());
        MemSig tgt;
        tgt.sigName = "TGT";
        tgt.dwAppid = 0x10;
        tgt.sig = std::vector<std::uint8_t>{0x7C, 0x7D, 0x7E};
        MemUserAppidSig user;
        user.setSig(tgt);
        lb.platform->sigDictionary()["10001"] = user;
        script.tgt = *tgt.sig;
        script.guid = lb.platform->guid();
        peer = std::make_unique<peers::DevLockRolePeer>(std::move(script));
        lb.service().setRoleHandler(kDevLockTransferRole, peers::asTransferRole(peer->handler()));
        sdk = std::make_unique<PloginDevLockSdk>(lb.net.loop, *lb.platform, lb.factory(), 0x10, 1, &delegate);
    }
    Events step(std::int32_t rc) {
        EXPECT_EQ(rc, 0);
        // The answer comes from another thread, so an idle loop does not mean the exchange is
        // over. This waits for an event instead, which means step suits only requests that end in
        // a callback.
        EXPECT_TRUE(lb.runUntil([this] { return !delegate.events.empty(); }));
        return std::exchange(delegate.events, {});
    }
};

TEST(DevLockLoopback, StatusSmsCheckAndClose) {
    Loopback f;
    auto& sdk = *f.sdk;
    EXPECT_EQ(f.step(sdk.queryDevLockStatus("10001")), Events{"onQueryStatusSucc(1)"});
    EXPECT_EQ(f.delegate.detail.sPhoneNo, "138****0000");
    EXPECT_EQ(f.delegate.detail.sProtectInfo, "lock guide");
    EXPECT_EQ(f.step(sdk.askDevLockSms("10001")), Events{"onAskSmsSucc(5,60)"});
    EXPECT_EQ(f.step(sdk.checkDevLockSms("10001", "000000")), Events{"onCheckSmsCodeFailed(1209)"});
    EXPECT_EQ(f.step(sdk.checkDevLockSms("10001", "135790")), Events{"onOpenDevLockSucc"});
    EXPECT_EQ(f.step(sdk.openDevLockDirectly("10001")), Events{"onOpenDevLockSucc"});
    EXPECT_EQ(f.peer->seen().back().tlvs.count(0x7), 0u);
    EXPECT_EQ(f.step(sdk.closeDevLock("10001")), Events{"onCloseDevLockSucc"});
    for (const auto& seen : f.peer->seen()) {
        EXPECT_EQ(seen.problem, "") << seen.type;
    }
    // Looks at the outer layer too: each request must be addressed to the device-lock role and
    // carry the ST added in the constructor.
    for (const auto& request : f.lb.service().requests()) {
        EXPECT_EQ(request.problem, "");
        EXPECT_EQ(request.role, kDevLockTransferRole);
        EXPECT_EQ(request.tranType, 1);
        EXPECT_EQ(request.stSig, peers::LoginPeer::stSig());
    }
}

TEST(DevLockLoopback, SilentServiceAndReset) {
    {
        SCOPED_TRACE("time_out");
        peers::DevLockRolePeer::Script script;
        script.silent = true;
        Loopback f(script);
        ASSERT_EQ(f.sdk->queryDevLockStatus("10001"), 0);
        // The request must have reached the service before the clock moves, so that the timeout
        // hits a request that is really waiting for its answer.
        ASSERT_TRUE(f.lb.service().waitForRequests(1));
        // The loop's clock is moved by hand to one second past the limit, so the test does not
        // wait in real time.
        f.lb.net.loop.advance(platform::Millis{(kServerSetTimeout + 1) * 1000});
        EXPECT_TRUE(f.lb.runUntil([&f] { return !f.delegate.events.empty(); }));
        // A timeout is reported as failure 1 with no message, through the callback of the request
        // that was pending.
        EXPECT_EQ(f.delegate.events, Events{"onQueryStatusFail(1,-)"});
    }
    {
        SCOPED_TRACE("reset_drops_the_request");
        peers::DevLockRolePeer::Script script;
        script.silent = true;
        Loopback f(script);
        ASSERT_EQ(f.sdk->queryDevLockStatus("10001"), 0);
        ASSERT_TRUE(f.lb.service().waitForRequests(1));
        f.sdk->resetDevLockProcess();
        // The same jump in time that produced a failure above must now stay silent, because the
        // reset dropped the request.
        f.lb.net.loop.advance(platform::Millis{(kServerSetTimeout + 1) * 1000});
        f.lb.net.loop.runUntilIdle();
        EXPECT_TRUE(f.delegate.events.empty());
        // The reset also frees the process, so a new query is accepted.
        EXPECT_EQ(f.sdk->queryDevLockStatus("10001"), 0);
    }
}

}  // namespace
}  // namespace login
