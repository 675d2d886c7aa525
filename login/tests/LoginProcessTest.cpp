/*
 * Drives the pool of login processes, and single processes taken from it, against a scripted
 * server. A test queues the server's answers as plans, starts a password login, waits for the
 * client's events, and then compares these with the requests the server saw and the state the
 * process kept. Plans are used up in the order they were pushed, so they must be queued before the
 * login that needs them. Once the queue is empty the server answers by itself, first with a
 * picture and then with success.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "login/Md5.h"
#include "login/process/UserLoginProcessManager.h"
#include "support/ProcessRig.h"

namespace login {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peers::LoginPeer;

using testing::ClientDouble;
using testing::PoolRig;

// Handed out by a refusal in record 0x172. The resent request must bring the same bytes back.
const Bytes kBackSig = {0xBE, 0xEF, 0x02};

// Builds the refusal that asks for another key mode: code 180, with the signature's record nested
// in record 0x161.
LoginPeer::Plan ecdhRefusal() {
    LoginPeer::Plan plan;
    plan.code = 180;
    plan.extraRecords = LoginPeer::tlv(0x161, LoginPeer::list({LoginPeer::tlv(0x172, kBackSig)}));
    return plan;
}

TEST(LoginProcessPool, TagsAndTheLastFreeHandOut) {
    PoolRig rig;
    EXPECT_EQ(rig.pool->defaultUserLoginProcess().dwProcessIndex(), 0u);
    UserLoginProcess& first = rig.pool->emptyUserLoginProcess();
    UserLoginProcess& second = rig.pool->emptyUserLoginProcess();
    UserLoginProcess& third = rig.pool->emptyUserLoginProcess();
    EXPECT_EQ(first.dwProcessIndex(), 10u);
    EXPECT_EQ(second.dwProcessIndex(), 20u);
    EXPECT_EQ(third.dwProcessIndex(), 30u);
    EXPECT_TRUE(first.isInUse());
    first.resetLoginProcess();
    second.resetLoginProcess();
    third.resetLoginProcess();
    // All three are free again. The one with tag 30 is lent and the pool stays at three, so a free
    // process is used again before a new one is made.
    EXPECT_EQ(rig.pool->emptyUserLoginProcess().dwProcessIndex(), 30u);
    EXPECT_EQ(rig.pool->poolSize(), 3u);
    EXPECT_EQ(rig.pool->userLoginProcessByTag(0), &rig.pool->defaultUserLoginProcess());
    EXPECT_EQ(rig.pool->userLoginProcessByTag(20), &second);
    // Tags are matched exactly: 25 lies between two known ones and finds nothing.
    EXPECT_EQ(rig.pool->userLoginProcessByTag(25), nullptr);
    // The default process is never lent.
    EXPECT_FALSE(rig.pool->defaultUserLoginProcess().isInUse());
}

// A library made again in the same process (a client that signs out and is made anew) finds its
// untagged requests under tag 0 again, while extra processes keep tags no other pool has.
TEST(LoginProcessPool, EveryPoolInTheProcessHasItsDefaultProcessAtTagZero) {
    PoolRig rig;
    const std::uint32_t firstExtra = rig.pool->emptyUserLoginProcess().dwProcessIndex();
    // The second pool lives beside the first, with the same services and client, so a tag counter
    // that started again for each pool would show up as a repeated extra tag.
    UserLoginProcessManager again(rig.services(), 8001, "1.0.0.0", 0x01000000, 1, &rig.client, nullptr);
    EXPECT_EQ(again.defaultUserLoginProcess().dwProcessIndex(), UserLoginProcess::kDefaultProcessTag);
    EXPECT_EQ(again.userLoginProcessByTag(0), &again.defaultUserLoginProcess());
    EXPECT_NE(again.emptyUserLoginProcess().dwProcessIndex(), firstExtra);
}

TEST(LoginProcessPool, PendingSettingsReachOnlyTheNextHandOut) {
    PoolRig rig;
    const auto picture = [](std::uint16_t type) {
        auto record = std::make_unique<PloginTlv_0x107>();
        record->setWPicType(type);
        return record;
    };
    // The cast is to a reference, so a record of another type under this tag throws and fails the
    // test instead of giving a wrong number.
    const auto pictureType = [](UserLoginProcess& process) {
        return dynamic_cast<const PloginTlv_0x107&>(*process.ploginProtocol().basicTlvByTag(0x107))
            .wPicType();
    };
    // Two settings before one hand-out: the later one, 9, replaces 7 and is not queued behind it.
    rig.pool->setPublicBasicInfoTlv(picture(7));
    rig.pool->setPublicBasicInfoTlv(picture(9));
    rig.pool->setDwTmpSubAppid(5);
    UserLoginProcess& first = rig.pool->emptyUserLoginProcess();
    EXPECT_EQ(pictureType(first), 9);
    EXPECT_EQ(first.dwTmpSubAppid(), 5u);
    // Nothing pending any more: a new process keeps its set-up values.
    UserLoginProcess& second = rig.pool->emptyUserLoginProcess();
    EXPECT_EQ(pictureType(second), 1);
    EXPECT_EQ(second.dwTmpSubAppid(), 1u);
    // The hand-out used up the pending value, so it is back at 0, which stands for nothing
    // pending.
    EXPECT_EQ(rig.pool->dwTmpSubAppid(), 0u);
}

TEST(LoginProcess, AnEcdhRefusalIsResentOnceInModeTwo) {
    PoolRig rig;
    rig.peer.pushPlan(ecdhRefusal());
    UserLoginProcess& process = rig.prepared();
    ASSERT_EQ(process.loginWithPasswd(rig.tgtgt(process), std::nullopt, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(2));
    // The refusal itself leaves no event. The client sees only what followed the resend, a picture
    // and then success.
    EXPECT_EQ(rig.client.events, (std::vector<std::string>{"10 picture", "10 success"}));
    EXPECT_TRUE(process.isEcdhBack());
    EXPECT_EQ(process.ecdhBackSig(), kBackSig);
    const auto requests = rig.peer.requests();
    // Three requests: the login in mode 1, its resend in mode 2 with the signature, and the
    // picture check.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].keyMode, 1);
    EXPECT_EQ(requests[1].keyMode, 2);
    EXPECT_EQ(requests[1].values.at(0x172), kBackSig);
    EXPECT_EQ(requests[1].problem, "");
    // The picture check of an ECDH-back process goes in mode 2 as well.
    EXPECT_EQ(requests[2].keyMode, 2);
    EXPECT_EQ(requests[2].problem, "");
}

TEST(LoginProcess, ASecondRefusalReachesTheClient) {
    PoolRig rig;
    rig.peer.pushPlan(ecdhRefusal());
    // A second plan of the same kind answers the resend, which must not cause another one.
    rig.peer.pushPlan(ecdhRefusal());
    UserLoginProcess& process = rig.prepared();
    ASSERT_EQ(process.loginWithPasswd(rig.tgtgt(process), std::nullopt, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.client.events, std::vector<std::string>{"10 failed 256"});
    // With the refusal passed on, the resend's state is cleared, so the next login starts afresh.
    // Two requests in all show a single resend.
    EXPECT_EQ(process.retryTimes(), 0);
    EXPECT_EQ(process.nowCltFunction(), 0);
    EXPECT_EQ(rig.peer.requests().size(), 2u);
}

TEST(LoginProcess, ARefusedResendForwardsTheRefusalAtOnce) {
    // HTTP has to be chosen before the rig is built. A connection kept open could carry the resend
    // even without a network.
    testing::LoginNetRig::Options options;
    options.http = true;
    PoolRig rig(options);
    rig.peer.pushPlan(ecdhRefusal());
    UserLoginProcess& process = rig.prepared();
    ASSERT_EQ(process.loginWithPasswd(rig.tgtgt(process), std::nullopt, 1), 0);
    // Over HTTP every request connects anew; with no network the resend cannot start.
    rig.info.network = 0;
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.client.events, std::vector<std::string>{"10 failed 256"});
    // Only the first login arrived, and the client still gets the refusal instead of waiting for
    // an answer that cannot come.
    EXPECT_EQ(rig.peer.requests().size(), 1u);
    EXPECT_EQ(process.nowCltFunction(), 0);
}

TEST(LoginProcess, OtherResultsAreForwardedAndThePasswordFlagIsStored) {
    PoolRig rig;
    LoginPeer::Plan wrong;
    wrong.code = 1;
    rig.peer.pushPlan(wrong);
    UserLoginProcess& process = rig.prepared();
    // Kept in a variable because the second login below sends the same signature again.
    const MemSig sig = rig.tgtgt(process);
    ASSERT_EQ(process.loginWithPasswd(sig, std::nullopt, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.client.events, std::vector<std::string>{"10 failed 16"});
    // The kept request stays for a later resend.
    EXPECT_EQ(process.nowCltFunction(), 1);

    LoginPeer::Plan picture;
    // An unchanged plan answers with a picture, so the login goes on to a second request, which
    // the success plan then answers.
    rig.peer.pushPlan(picture);
    LoginPeer::Plan success;
    // The first byte is the flag, which must be stored as 1 under the account 10001 when the login
    // succeeds.
    success.extraSecretRecords = LoginPeer::tlv(0x186, {0x01, 0x01});
    rig.peer.pushPlan(success);
    ASSERT_EQ(process.loginWithPasswd(sig, std::nullopt, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(3));
    EXPECT_EQ(rig.client.events.back(), "10 success");
    ASSERT_EQ(rig.info.noPwdFlags.size(), 1u);
    EXPECT_EQ(rig.info.noPwdFlags[0], (std::pair<std::int8_t, std::string>{1, "10001"}));

    // A reset returns the process to the pool and leaves ECDH-back.
    process.setEcdhBackSig(kBackSig);
    process.resetLoginProcess();
    EXPECT_FALSE(process.isInUse());
    EXPECT_FALSE(process.isEcdhBack());
    EXPECT_EQ(process.ploginProtocol().basicTlvByTag(0x104), nullptr);
}

TEST(LoginProcess, RequestDataKeepsTenAppidsAndATrimmedAccountAndIsRenewedByReset) {
    PoolRig rig;
    UserLoginProcess& process = rig.pool->emptyUserLoginProcess();
    PfloginCustomDataForV2& data = process.customUserData();
    // Twelve appids, 100 to 111, for a list of ten: the last one kept is 109, while the count
    // still says 12.
    std::vector<std::uint32_t> appids(12);
    for (std::uint32_t i = 0; i < appids.size(); ++i) {
        appids[i] = 100 + i;
    }
    data.setLoginOtherAppids(12, appids);
    EXPECT_EQ(data.dwLoginOtherNum(), 12u);
    EXPECT_EQ(data.adwLoginOtherAppid.front(), 100u);
    EXPECT_EQ(data.adwLoginOtherAppid.back(), 109u);
    // A count smaller than the list keeps only that many.
    data.setLoginOtherAppids(2, appids);
    EXPECT_EQ(data.adwLoginOtherAppid[1], 101u);
    // Entries beyond the new count are set to 0, so nothing of the longer list stays behind.
    EXPECT_EQ(data.adwLoginOtherAppid[2], 0u);
    data.setLoginUserAccount("  alice \t");
    EXPECT_EQ(data.loginUserAccount(), "alice");
    data.setDwLoginAppid(16);
    // Shown in hex by the description, as c0, while the appid 16 is shown in decimal.
    data.setDwLoginBitmap(0xC0);
    EXPECT_EQ(
        data.description(),
        "********dd*******  dwLoginAppid=16, dwLoginOtherNum=2, dwLoginBitmap=c0, loginUserAccount=alice, "
        "LoginType=0, delegate=(null)");
    // From here on the fields are given values that differ from an empty process, so the checks
    // after the reset can tell cleared from kept.
    data.setIsInProcoess_v2(true);
    process.tmpflag = 16;
    process.dwTmpBitmap = 0xC0;
    process.dwTmpAppid = 16;
    process.setCRetryFlag(1);
    process.tmpUserPasswd = std::string("secret");
    process.tmpD2 = MemSig{};
    process.tmpNoPicSig = Bytes{0x01};
    process.hasNewTGTGT = true;
    process.tmpTGTGT.sig = Bytes{0x02};
    process.resetLoginProcess();
    // The request's secrets go; its flag, bitmap and appids stay for the next one.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(process.tmpUserPasswd));
    EXPECT_FALSE(process.tmpD2 || process.tmpNoPicSig || process.hasNewTGTGT);
    EXPECT_EQ(process.tmpTGTGT, MemSig{});
    EXPECT_EQ(process.tmpflag, 16u);
    EXPECT_EQ(process.dwTmpBitmap, 0xC0u);
    EXPECT_EQ(process.dwTmpAppid, 16u);
    EXPECT_EQ(process.cRetryFlag(), 1);
    // Asked for again through the process, not through the reference taken earlier, because the
    // reset renews the data.
    EXPECT_FALSE(process.customUserData().isInProcoess_v2());
    EXPECT_EQ(process.customUserData().loginUserAccount(), "");
}

}  // namespace
}  // namespace login
