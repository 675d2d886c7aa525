/*
 * Sends the login requests to the rig's peer and checks what arrived: sub-command, record tags in
 * their order, selected values, and the key left for reading the answer. A test files its input
 * records or sets them in the rig's info, calls a request method, waits for the client's events
 * and then reads the peer's requests. The calls return before the answer is in, with 0 when the
 * request was started and 4 when a required record is not filed. Planned replies must be pushed
 * before the call that is to meet them. Table tests build a new rig for each row, so filed records
 * and keys do not carry over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "login/PloginTlvRecords.h"
#include "login/PloginTlv_Buff.h"
#include "login/PloginTlv_String.h"
#include "support/ProcessRig.h"

namespace login {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Tags = std::vector<std::uint16_t>;
using peers::LoginPeer;
using testing::PoolRig;
using testsupport::fromHex;

// For records where the test cares about the tag and the raw bytes, not about fields.
std::unique_ptr<PloginTlv> opaqueRecord(std::uint16_t tag, Bytes value) {
    auto record = std::make_unique<PloginTlv_Buff>(tag);
    record->setAcSigBuff(std::move(value));
    return record;
}

// Record 0x8 is sent when it has been filed and left out otherwise: the exchange by D2 ends with
// it in the table test and goes without it in the back-mode test.
std::unique_ptr<PloginTlv> language() {
    auto record = std::make_unique<PloginTlv_0x8>();
    record->setDwLocaleID(2052);
    return record;
}

// Besides being sent as record 0x112, the name is what nameToUin uses to look up the ksid.
std::unique_ptr<PloginTlv> accountName(const std::string& name) {
    auto record = std::make_unique<PloginTlv_String>(0x112);
    record->setSString(name);
    return record;
}

// The key may be empty, as with the TGT of an exchange by D2, where the D2 signature brings the
// key.
MemSig signature(Bytes sig, Bytes key) {
    MemSig result;
    result.sig = std::move(sig);
    result.sigKey = std::move(key);
    return result;
}

// An empty needle is found in any haystack that has bytes, but not in an empty one, where begin
// and end are the same.
bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(LoginRequests, NameToUinThenPasswordLogin) {
    PoolRig rig;
    // Filed under the account name, because no uin is known yet. It must be there before the call,
    // which sends it as record 0x108.
    rig.info.ksids["alice"] = {0x4b, 0x53};
    UserLoginProcess& process = rig.pool->emptyUserLoginProcess();
    process.setSrcAppid(16, 1, testing::kDstAppid, 1);
    process.addBasicTlv(accountName("alice"));
    ASSERT_EQ(process.nameToUin(), 0);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.client.events, std::vector<std::string>{"10 success"});
    auto requests = rig.peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].problem, "");
    EXPECT_EQ(requests[0].subCmd, 4);
    // Compared as a list, so the order of the records counts as well as their presence.
    EXPECT_EQ(requests[0].tags, (Tags{0x108, 0x100, 0x107, 0x116, 0x112, 0x191}));
    EXPECT_EQ(requests[0].values.at(0x108), (Bytes{0x4b, 0x53}));
    // The answer files the uin as a basic record. The cast gives null if the record is absent or
    // of another type, hence the check before it is read.
    const auto* uin = dynamic_cast<const PloginTlv_0x113*>(process.basicTlvByTag(0x113));
    ASSERT_NE(uin, nullptr);
    EXPECT_EQ(uin->dwUin(), 10001u);
    // The request went out under head uin 0; the reply's head names the account.
    EXPECT_EQ(process.pkgHeadUin(), 0u);
    EXPECT_EQ(process.ploginProtocol().replyPkgHeadUin(), 10001u);

    // The lookup leaves the head uin at 0, so the caller has to carry the uin over. Without this
    // line the login would go out under 0.
    process.setPkgHeadUin(uin->dwUin());
    ASSERT_EQ(process.loginWithPasswd(rig.tgtgt(process), std::nullopt, 1), 0);
    // The count includes the event of the lookup: one from there and two from the login.
    ASSERT_TRUE(rig.waitForEvents(3));
    EXPECT_EQ(rig.client.events.back(), "10 success");
    // The earlier list is a copy taken after the first exchange and has to be fetched again. It
    // now holds the lookup, the password request and the one that followed it.
    requests = rig.peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].subCmd, 9);
    EXPECT_EQ(requests[1].headUin, 10001u);
    EXPECT_EQ(requests[1].problem, "");
    // Record 0x18 carries the head uin it was given.
    EXPECT_EQ(requests[1].values.at(0x18), fromHex("0000 00000005 00000000 00001F41 00002711 0000 0000"));
}

TEST(LoginRequests, NameToUinStopsAtAMissingRecordAndLeavesTheKsidFiled) {
    PoolRig rig;
    UserLoginProcess& process = rig.pool->emptyUserLoginProcess();
    process.addBasicTlv(accountName("alice"));
    // Without a ksid the body starts with 0x100.
    ASSERT_EQ(process.nameToUin(), 0);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.peer.requests().at(0).tags, (Tags{0x100, 0x107, 0x116, 0x112, 0x191}));

    rig.info.ksids["alice"] = {0x4b};
    process.resetLoginProcess();
    process.addBasicTlv(accountName("alice"));
    // The accessor gives a const dictionary, so the cast is what lets the test take a record out.
    // Its keys are the tags as text, "0x107", not numbers.
    auto& basic = const_cast<PloginProtocol::BasicDict&>(process.ploginProtocol().basicInfoTlvList());
    basic.erase("0x107");
    EXPECT_EQ(process.nameToUin(), 4);
    // The ksid was filed before the absence of 0x107 stopped the call, and a refused call does not
    // take it back.
    EXPECT_NE(process.basicTlvByTag(0x108), nullptr);
    // This 4 is the function number of the lookup, set although nothing was sent. It is unrelated
    // to the return value 4 above.
    EXPECT_EQ(process.nowCltFunction(), 4);
}

TEST(LoginRequests, ALostNameToUinIsSentOnceMore) {
    PoolRig rig;
    LoginPeer::Plan lost;
    // The peer reads the request and closes without an answer. The plan covers one exchange, so
    // the resend is answered normally.
    lost.fault = LoginPeer::Fault::CloseAfterRead;
    rig.peer.pushPlan(lost);
    UserLoginProcess& process = rig.pool->emptyUserLoginProcess();
    process.addBasicTlv(accountName("alice"));
    process.setProcessBegin("login");
    ASSERT_EQ(process.nameToUin(), 0);
    ASSERT_TRUE(rig.waitForEvents(1));
    // The client gets a single event; the lost exchange shows up in the report log alone.
    EXPECT_EQ(rig.client.events, std::vector<std::string>{"10 success"});
    const auto requests = rig.peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].subCmd, 4);
    EXPECT_EQ(requests[1].problem, "");
    // The lost exchange and the resend, which says it is one.
    const auto& log = process.nowLoginDic()->log;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at("rst2"), "-2001");
    EXPECT_EQ(log[1].at("try"), "1");
    EXPECT_EQ(log[1].at("rst2"), "0");
    // The counter is back at 0 after the success, so the next request does not start with a
    // used-up retry.
    EXPECT_EQ(process.ploginProtocol().retryTimes(), 0);
}

// One exchange: how it is called, what it sends, and the key it leaves for the answer.
struct ExchangeRow {
    const char* name;
    std::function<int(UserLoginProcess&, PoolRig&)> call;
    std::uint16_t subCmd;
    Tags tags;
    // The value nowCltFunction gives after the call; it differs from the sub-command, for example
    // 5 against 10 for the exchange by TGT.
    int function;
};

TEST(LoginRequests, ExchangesSendTheirRecordsAndReadTheAnswerUnderTheirKey) {
    // The two rows that pass this signature are also the two whose bodies hold 0x16a.
    const Bytes noPicture = {0x6e, 0x70};
    const std::vector<ExchangeRow> rows = {
        {"exchange by TGT",
         [](UserLoginProcess& p, PoolRig&) {
             return p.exchangeSig(signature(LoginPeer::tgt(), LoginPeer::tgtKey()));
         },
         10,
         {0x108, 0x100, 0x142, 0x16e, 0x147, 0x144, 0x145, 0x116, 0x18, 0x141, 0x10a, 0x8},
         5},
        {"exchange with the no-picture signature",
         [noPicture](UserLoginProcess& p, PoolRig& rig) { return p.exchangeSig(rig.tgtgt(p), noPicture); },
         15,
         {0x108, 0x100, 0x142, 0x16e, 0x147, 0x144, 0x107, 0x145, 0x116, 0x18, 0x141, 0x106, 0x16a, 0x8,
          0x187, 0x190},
         6},
        {"exchange by D2",
         [](UserLoginProcess& p, PoolRig&) {
             // The TGT goes in without a key, so what opens the answer has to come from the D2
             // signature.
             return p.exchangeSig(signature(LoginPeer::tgt(), {}),
                                  signature(LoginPeer::d2(), LoginPeer::d2Key()));
         },
         11,
         {0x108, 0x100, 0x10a, 0x143, 0x116, 0x142, 0x16e, 0x147, 0x144, 0x8},
         10},
        {"quick login",
         [noPicture](UserLoginProcess& p, PoolRig& rig) { return p.quickLogin(rig.tgtgt(p), noPicture); },
         13,
         {0x106, 0x16e, 0x147, 0x144, 0x100, 0x108, 0x116, 0x142, 0x145, 0x18, 0x141, 0x16a, 0x8, 0x187,
          0x190},
         11},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PoolRig rig;
        // Here the ksid is filed under the uin as text, not under a name. It is what puts 0x108
        // into the tags of all four rows.
        rig.info.ksids["10001"] = {0x4b};
        rig.info.macInfo = {0x01};
        rig.info.vendorId = {0x02};
        UserLoginProcess& process = rig.prepared();
        process.addBasicTlv(language());
        // Filed although no row lists 0x148: the exact comparison of tags shows that these
        // requests leave it out.
        process.addBasicTlv(std::make_unique<PloginTlv_0x148>());
        ASSERT_EQ(row.call(process, rig), 0);
        EXPECT_EQ(process.nowCltFunction(), row.function);
        ASSERT_TRUE(rig.waitForEvents(1));
        // The answer's 0x119 opened under the key the request left: the signatures are filed.
        EXPECT_EQ(rig.client.events, std::vector<std::string>{"10 success"});
        EXPECT_NE(process.ploginProtocol().sigTlvDictByTag(0x114), nullptr);
        const auto requests = rig.peer.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].problem, "");
        EXPECT_EQ(requests[0].subCmd, row.subCmd);
        EXPECT_EQ(requests[0].tags, row.tags);
        // The carrier is empty: the operator says "Unknown".
        if (requests[0].values.contains(0x141)) {
            // 0007 is the length of the seven letters that follow. The record is searched for this
            // part, not compared whole, and the check above is needed because the exchange by D2
            // sends no 0x141.
            EXPECT_TRUE(contains(requests[0].values.at(0x141), fromHex("0000 0007 556E6B6E6F776E")));
        }
        if (row.subCmd == 11) {
            EXPECT_EQ(process.ploginProtocol().a1Key(), fromHex("6e8763dfb7634548a1738e85d2496ff0"));
        }
    }
}

TEST(LoginRequests, SignatureKeysOverlayTheA1Key) {
    PoolRig rig;
    UserLoginProcess& process = rig.prepared();
    // A device record already filed is sent as it is, whatever the key.
    process.addBasicTlv(opaqueRecord(0x144, {0x44}));
    // Longer than the 16 bytes the key holds, to show that the rest is cut off: bytes 00 to 0F
    // stay, 10 to 13 are dropped.
    Bytes twenty(20);
    for (std::size_t i = 0; i < twenty.size(); ++i) {
        twenty[i] = static_cast<std::uint8_t>(i);
    }
    ASSERT_EQ(process.quickLogin(signature({0x01}, twenty), std::nullopt), 0);
    EXPECT_EQ(process.ploginProtocol().a1Key(), fromHex("000102030405060708090A0B0C0D0E0F"));
    ASSERT_EQ(process.quickLogin(signature({0x01}, fromHex("A0A1A2A3A4A5A6A7")), std::nullopt), 0);
    // Eight bytes replace positions 0 to 7 and the old tail 08 to 0F remains. The expected values
    // build on each other, so the order of these calls matters.
    EXPECT_EQ(process.ploginProtocol().a1Key(), fromHex("A0A1A2A3A4A5A6A708090A0B0C0D0E0F"));
    ASSERT_EQ(process.exchangeSig(signature({0x01}, fromHex("B0B1B2B3B4B5B6B7B8B9"))), 0);
    // Ten bytes this time, so the tail that survives is 0A to 0F.
    EXPECT_EQ(process.ploginProtocol().a1Key(), fromHex("B0B1B2B3B4B5B6B7B8B90A0B0C0D0E0F"));

    // The exchange by D2 has replaced the key before a missing record stops it.
    auto& basic = const_cast<PloginProtocol::BasicDict&>(process.ploginProtocol().basicInfoTlvList());
    basic.erase("0x116");
    EXPECT_EQ(
        process.exchangeSig(signature(LoginPeer::tgt(), {}), signature(LoginPeer::d2(), LoginPeer::d2Key())),
        4);
    // Unlike the overlays above, this replaces all 16 bytes: nothing of the B0 key is left, and
    // the value equals the one in the table test, where another key came before. The return value
    // 4 does not restore the old key.
    EXPECT_EQ(process.ploginProtocol().a1Key(), fromHex("6e8763dfb7634548a1738e85d2496ff0"));
}

// A request of the SMS-verify login or the SecGUID negotiation, with the records it finds filed.
struct FollowUpRow {
    const char* name;
    std::function<int(UserLoginProcess&)> call;
    std::vector<std::uint16_t> filed;
    std::uint16_t subCmd;
    Tags tags;
};

TEST(LoginRequests, SmsVerifyAndSecGuidBodies) {
    // The two code checks differ in 0x104 alone: when it is not filed the request goes out without
    // it instead of being refused.
    const std::vector<FollowUpRow> rows = {
        {"account check",
         [](UserLoginProcess& p) { return p.checkSmsVerifyLoginAccount(); },
         {0x112},
         17,
         {0x100, 0x112, 0x8, 0x116, 0x142, 0x145}},
        {"code check as the first request",
         [](UserLoginProcess& p) { return p.checkSmsVerifyLoginCode(); },
         {0x127, 0x184},
         18,
         {0x127, 0x184, 0x8, 0x116, 0x142}},
        {"code check",
         [](UserLoginProcess& p) { return p.checkSmsVerifyLoginCode(); },
         {0x104, 0x127, 0x184},
         18,
         {0x104, 0x127, 0x184, 0x8, 0x116, 0x142}},
        {"code refresh",
         [](UserLoginProcess& p) { return p.refreshSmsVerifyLoginCode(); },
         {0x104},
         19,
         {0x104, 0x8, 0x116}},
        {"SecGUID",
         [](UserLoginProcess& p) { return p.negotiateSecGUID(); },
         {0x104, 0x401},
         20,
         {0x104, 0x8, 0x116, 0x401}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PoolRig rig;
        UserLoginProcess& process = rig.prepared();
        process.addBasicTlv(language());
        for (const auto tag : row.filed) {
            if (tag == 0x112) {
                process.addBasicTlv(accountName("alice"));
            } else if (tag == 0x127) {
                process.addBasicTlv(std::make_unique<PloginTlv_0x127>());
            } else if (tag == 0x184) {
                process.addBasicTlv(std::make_unique<PloginTlv_0x184>());
            } else {
                // 0x104 and 0x401 go in as raw bytes; the tags are compared, not the contents.
                process.addBasicTlv(opaqueRecord(tag, {0x01, 0x02}));
            }
        }
        ASSERT_EQ(row.call(process), 0);
        ASSERT_TRUE(rig.waitForEvents(1));
        const auto requests = rig.peer.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].problem, "");
        EXPECT_EQ(requests[0].subCmd, row.subCmd);
        EXPECT_EQ(requests[0].tags, row.tags);
        // These requests involve no computing time, so the field stays 0; checkChallenge is the
        // one that sets it.
        EXPECT_EQ(process.ploginProtocol().stInfo().dwCalUsed, 0u);
    }
}

TEST(LoginRequests, MissingRequiredRecordsSendNothing) {
    PoolRig rig;
    UserLoginProcess& process = rig.prepared();
    process.addBasicTlv(opaqueRecord(0x104, {0x01}));
    // 0x104 is filed, so it is the absent 0x401 that stops this call. The function number still
    // changes to 15.
    EXPECT_EQ(process.negotiateSecGUID(), 4);
    EXPECT_EQ(process.nowCltFunction(), 15);
    // Quick login needs the source application's record for its device record.
    EXPECT_EQ(process.quickLogin(rig.tgtgt(process), std::nullopt), 4);
    // Refused for lack of 0x123; the next test files it next to 0x104 and the same call succeeds.
    EXPECT_EQ(process.checkChallenge(10), 4);
    // No event will come, so there is nothing to wait for. Draining the loop gives a request
    // queued by mistake the chance to reach the peer before the list is checked.
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.peer.requests().empty());
}

TEST(LoginRequests, TheChallengeCarriesItsComputingTimeAndIsResentWithIt) {
    PoolRig rig;
    LoginPeer::Plan refusal;
    // Answered with 180 and a 0x172 inside 0x161, the process sends the request again by itself,
    // this time with key mode 2. The client hears of the final success alone.
    refusal.code = 180;
    refusal.extraRecords = LoginPeer::tlv(0x161, LoginPeer::list({LoginPeer::tlv(0x172, {0x0B})}));
    rig.peer.pushPlan(refusal);
    UserLoginProcess& process = rig.prepared();
    process.addBasicTlv(opaqueRecord(0x104, {0x01}));
    process.addBasicTlv(std::make_unique<PloginTlv_0x123>());
    process.setProcessBegin("login");
    ASSERT_EQ(process.checkChallenge(250), 0);
    // Stored during the call, before the answer. The resend does not clear it, which is why both
    // log entries below say 250.
    EXPECT_EQ(process.ploginProtocol().stInfo().dwCalUsed, 250u);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.client.events, std::vector<std::string>{"10 success"});
    const auto requests = rig.peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].tags, (Tags{0x104, 0x123}));
    EXPECT_EQ(requests[1].keyMode, 2);
    // The challenge body is the same in both requests: the 0x172 from the refusal is not added
    // here, unlike in the exchange by D2.
    EXPECT_EQ(requests[1].tags, (Tags{0x104, 0x123}));
    const auto& log = process.nowLoginDic()->log;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at("cal"), "250");
    EXPECT_EQ(log[1].at("cal"), "250");
}

TEST(LoginRequests, AnExchangeInEcdhBackModeCarriesTheBackSignatureBeforeTheDeviceRecord) {
    PoolRig rig;
    LoginPeer::Plan refusal;
    refusal.code = 180;
    refusal.extraRecords = LoginPeer::tlv(0x161, LoginPeer::list({LoginPeer::tlv(0x172, {0x0B, 0x0C})}));
    rig.peer.pushPlan(refusal);
    UserLoginProcess& process = rig.prepared();
    ASSERT_EQ(
        process.exchangeSig(signature(LoginPeer::tgt(), {}), signature(LoginPeer::d2(), LoginPeer::d2Key())),
        0);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.client.events, std::vector<std::string>{"10 success"});
    const auto requests = rig.peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first attempt has no 0x172, since the signature arrives with the refusal. There is no
    // 0x108 or 0x8 either, because this test files neither a ksid nor a language.
    EXPECT_EQ(requests[0].tags, (Tags{0x100, 0x10a, 0x143, 0x116, 0x142, 0x16e, 0x147, 0x144}));
    EXPECT_EQ(requests[1].keyMode, 2);
    EXPECT_EQ(requests[1].problem, "");
    EXPECT_EQ(requests[1].tags, (Tags{0x100, 0x10a, 0x143, 0x116, 0x142, 0x16e, 0x147, 0x172, 0x144}));
    // The bytes are the ones the refusal carried, passed back unchanged.
    EXPECT_EQ(requests[1].values.at(0x172), (Bytes{0x0B, 0x0C}));
}

// The count is what the caller claims and may exceed the list. The kept values are what record
// 0x116 holds afterwards.
struct AppidRow {
    const char* name;
    std::vector<std::uint32_t> appids;
    std::uint32_t count;
    std::uint32_t bitmap;
    std::uint8_t keptCount;
    std::uint32_t keptBitmap;
};

TEST(LoginRequests, OtherAppidListTakesNoMoreThanTheListAndTen) {
    // Ids 200 to 211; the last row keeps the first ten, 200 to 209.
    std::vector<std::uint32_t> twelve(12);
    for (std::uint32_t i = 0; i < twelve.size(); ++i) {
        twelve[i] = 200 + i;
    }
    // The kept count is the smallest of the count, the list's length and ten: 5 against a list of
    // 2 gives 2, and 12 against 12 gives 10. With a zero bitmap, a zero count or an empty list,
    // the bitmap is not stored either.
    const std::vector<AppidRow> rows = {
        {"bitmap 0 changes nothing", {1, 2, 3}, 3, 0, 0, 0},
        {"count 0 changes nothing", {1, 2, 3}, 0, 0x10, 0, 0},
        {"no list changes nothing", {}, 3, 0x10, 0, 0},
        {"count within the list", {1, 2, 3}, 2, 0x10, 2, 0x10},
        {"count beyond the list", {1, 2}, 5, 0x10, 2, 0x10},
        {"twelve ids", twelve, 12, 0x10, 10, 0x10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PoolRig rig;
        UserLoginProcess& process = rig.pool->emptyUserLoginProcess();
        process.setOtherAppidList(row.appids, row.count, row.bitmap);
        // Nothing has been filed by the test, so this relies on a new process already having
        // record 0x116. A record of another type would make the reference cast throw.
        const auto& r116 = dynamic_cast<const PloginTlv_0x116&>(*process.basicTlvByTag(0x116));
        EXPECT_EQ(r116.cAppidNum(), row.keptCount);
        EXPECT_EQ(r116.dwGetAppSig(), row.keptBitmap);
        // Bounded by the kept count, not the claimed one, since the list can be shorter than the
        // claim.
        for (std::uint32_t i = 0; i < row.keptCount; ++i) {
            EXPECT_EQ(r116.adwAppidWithIndex(i), row.appids[i]);
        }
    }
}

}  // namespace
}  // namespace login
