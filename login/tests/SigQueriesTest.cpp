// Signature kinds and the queries over the store.

#include <gtest/gtest.h>

#include "login/SigQueries.h"
#include "support/Hex.h"
#include "support/PlatformRig.h"

namespace login {
namespace {

using testing::fromHex;
using testing::PlatformRig;
using Bytes = std::vector<std::uint8_t>;

// The signature is a single byte 1, which a later test uses to tell an old record from a newer
// one.
MemSig sigOf(const char* name, std::uint32_t appid) {
    MemSig record;
    record.sigName = name;
    record.dwAppid = appid;
    record.sig = Bytes{1};
    return record;
}

std::vector<std::string> namesOf(const std::vector<MemSig>& sigs) {
    std::vector<std::string> names;
    for (const auto& sig : sigs) {
        // A record without a name shows as "?", so it cannot pass for one of the expected names.
        names.push_back(sig.sigName.value_or("?") + "/" + std::to_string(sig.dwAppid));
    }
    return names;
}

TEST(SigKinds, NamesAndTagsOfEachBit) {
    // The mapping cannot be turned round: 0x80 and 0x400 share both name and tag, and 0x2000 and
    // 0x4000 share a tag under different names. Exactly one known bit is accepted, so 0x81, which
    // combines two known bits, gives no name and tag 0, just like zero or an unknown bit.
    const struct {
        std::uint32_t bit;
        std::optional<std::string_view> name;
        std::uint16_t tag;
    } cases[] = {
        {0x1, "A4", 0x101},
        {0x2, "A5", 0x10b},
        {0x4, "MINIA2", 0x115},
        {0x10, "A8", 0x102},
        {0x20, "ST_WEB", 0x103},
        {0x40, "TGT", 0x10a},
        {0x80, "ST", 0x114},
        {0x200, "LSKEY", 0x11c},
        {0x400, "ST", 0x114},
        {0x1000, "SKEY", 0x120},
        {0x2000, "SIG64", 0x121},
        {0x4000, "OPENKEY", 0x121},
        {0x8000, "ACCESSTOKEN", 0x132},
        {0x10000, "ST_NEW", 0x133},
        {0x20000, "VKEY", 0x136},
        {0x40000, "D2", 0x143},
        {0x80000, "SID", 0x164},
        {0x200000, "AQSIG", 0x171},
        {0x100, std::nullopt, 0},
        {0, std::nullopt, 0},
        {0x81, std::nullopt, 0},
        {0x100000, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sigTypeToName(c.bit), c.name) << std::hex << c.bit;
        EXPECT_EQ(sigTypeToTlvT(c.bit), c.tag) << std::hex << c.bit;
    }
}

// The members depend on one another in this order: info comes from rig, and queries works on info
// and the rig's clock.
struct QueryRig {
    PlatformRig rig;
    std::unique_ptr<PfloginPlatformData> info = rig.start();
    SigQueries queries{*info, rig.clock};

    MemUserAppidSig& user(std::uint32_t uin) {
        // Indexing creates the user if it is absent, so calling this alone is enough to make a
        // user known. The key is the number in decimal.
        auto& u = info->sigDictionary()[std::to_string(uin)];
        u.setUserUin(uin);
        return u;
    }
};

TEST(SigQueries, UserSigArrayInSearchOrderWithPartialFailures) {
    // The search follows a fixed order, not the order of storing or the value of the bits. It
    // stops at the first missing signature and leaves the ones already found in the output: with
    // only A4 stored, asking for A4 and A5 fails but still yields A4. Extra appids count only when
    // the ST bit 0x80 is asked for, which is why appid 99 does no harm in the SIG64 row.
    const struct {
        const char* name;
        std::vector<const char*> stored;  // for appid 16
        std::uint32_t bitmap;
        std::vector<std::uint32_t> others;
        bool result;
        std::vector<std::string> out;
    } cases[] = {
        {"ST before TGT", {"TGT", "ST"}, 0x80 | 0x40, {}, true, {"ST/16", "TGT/16"}},
        {"ST_NEW after AQSIG, TGT last",
         {"TGT", "ST_NEW", "AQSIG", "A4"},
         0x40 | 0x10000 | 0x200000 | 0x1,
         {},
         true,
         {"A4/16", "AQSIG/16", "ST_NEW/16", "TGT/16"}},
        {"only A5: fails at A4", {"A5"}, 0x1 | 0x2, {}, false, {}},
        {"only A4: fails at A5", {"A4"}, 0x1 | 0x2, {}, false, {"A4/16"}},
        {"0x400 and unknown bits are not searched", {"ST"}, 0x400 | 0x100 | 0x80, {}, true, {"ST/16"}},
        {"extra appids without ST are ignored", {"SIG64"}, 0x2000, {17, 99}, true, {"SIG64/16"}},
        {"extra appids give their ST", {"ST"}, 0x80, {17}, true, {"ST/16", "ST/17"}},
        {"a missing extra ST fails", {"ST"}, 0x80, {17, 99}, false, {"ST/16", "ST/17"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryRig q;
        for (const char* name : c.stored) {
            q.user(10001).setSig(sigOf(name, 16));
        }
        // Stored in every case, so 17 is the extra appid that has an ST and 99 the one that has
        // none.
        q.user(10001).setSig(sigOf("ST", 17));
        std::vector<MemSig> out;
        EXPECT_EQ(
            q.queries.userSigArray(out, " 10001 ", 16, c.bitmap, static_cast<std::uint32_t>(c.others.size()),
                                   c.others, kNoExpiryTest),
            c.result);
        EXPECT_EQ(namesOf(out), c.out);
    }
}

TEST(SigQueries, UserSigArrayTestsExpiryUnlessToldNot) {
    QueryRig q;
    q.user(10001).setSig(sigOf("ST", 16));
    // Gives the signatures of appid 16 a lifetime of 600 seconds from the clock's present time.
    q.user(10001).setPriority(1, 600, 16, q.rig.clock);
    std::vector<MemSig> out;
    EXPECT_TRUE(q.queries.userSigArray(out, "10001", 16, 0x80, 0, {}, 0));
    q.rig.clock.advance(std::chrono::seconds(600));
    // Exactly 600 seconds later the signature already counts as expired; the last moment is not
    // included.
    EXPECT_FALSE(q.queries.userSigArray(out, "10001", 16, 0x80, 0, {}, 0));
    EXPECT_TRUE(q.queries.userSigArray(out, "10001", 16, 0x80, 0, {}, kNoExpiryTest));
    // The two successful calls each added a record and the expired one added none: the output is
    // appended to, not cleared.
    EXPECT_EQ(out.size(), 2u);

    // Unknown name, unknown user.
    EXPECT_FALSE(q.queries.userSigArray(out, "alice", 16, 0x80, 0, {}, kNoExpiryTest));
    EXPECT_FALSE(q.queries.userSigArray(out, "10002", 16, 0x80, 0, {}, kNoExpiryTest));
    // A name resolves through the name table.
    ASSERT_TRUE(q.info->setNameToConfig("alice", 10001));
    EXPECT_TRUE(q.queries.userSigArray(out, "alice", 16, 0x80, 0, {}, kNoExpiryTest));
}

TEST(SigQueries, HandedOutRecordsAreCopiesThatLaterRepliesDoNotChange) {
    QueryRig q;
    q.user(10001).setSig(sigOf("ST", 16));
    std::vector<MemSig> out;
    ASSERT_TRUE(q.queries.userSigArray(out, "10001", 16, 0x80, 0, {}, kNoExpiryTest));
    MemSig newer = sigOf("ST", 16);
    newer.sig = Bytes{9, 9};
    // Replaces the stored record under the same name and appid; the copy in the output must keep
    // its old byte.
    q.user(10001).setSig(newer);
    EXPECT_EQ(out.at(0).sig, Bytes{1});
}

TEST(SigQueries, OpenAndWebKeyRecordsArePickedWhenPresent) {
    QueryRig q;
    std::vector<MemSig> out;
    // An unknown user is a failure, whereas a known user without any matching record, as below, is
    // a success with nothing in the output.
    EXPECT_FALSE(q.queries.userOpenSigArray(out, "10001", 1, std::vector<std::uint32_t>{20}));
    q.user(10001);
    const std::vector<std::uint32_t> appids = {20, 21, 22};
    EXPECT_TRUE(q.queries.userOpenSigArray(out, "10001", 3, appids));
    EXPECT_TRUE(out.empty());
    q.user(10001).setOpenSig(sigOf("22", 22));
    q.user(10001).setOpenSig(sigOf("20", 20));
    EXPECT_TRUE(q.queries.userOpenSigArray(out, "10001", 3, appids));
    // The result follows the order of the requested appids, although 22 was stored first, and the
    // missing 21 is skipped without failing the call.
    EXPECT_EQ(namesOf(out), (std::vector<std::string>{"20/20", "22/22"}));

    out.clear();
    const std::vector<std::string> none;
    EXPECT_TRUE(q.queries.userSKeySigArray(out, "10001", none));
    EXPECT_TRUE(out.empty());
    q.user(10001).setSKeySig(sigOf("SUPER_SKEY", 16));
    q.user(10001).setSKeySig(sigOf("b.example", 16));
    EXPECT_TRUE(q.queries.userSKeySigArray(out, "10001", none));
    // SUPER_SKEY is given without being asked for, while b.example stays out until its domain is
    // requested.
    EXPECT_EQ(namesOf(out), (std::vector<std::string>{"SUPER_SKEY/16"}));
    out.clear();
    const std::vector<std::string> domains = {"a.example", "b.example"};
    EXPECT_TRUE(q.queries.userSKeySigArray(out, "10001", domains));
    EXPECT_EQ(namesOf(out), (std::vector<std::string>{"SUPER_SKEY/16", "b.example/16"}));
}

TEST(SigQueries, RememberedPasswordSignatureAndTimes) {
    QueryRig q;
    EXPECT_FALSE(q.queries.hasRememberPwdSig("alice"));
    EXPECT_FALSE(q.queries.hasRememberPwdSig("10001"));
    ASSERT_TRUE(q.info->setSavePwdSigToConfig(fromHex("01"), fromHex("02"), 10001));
    ASSERT_TRUE(q.info->setNameToConfig("alice", 10001));
    EXPECT_TRUE(q.queries.hasRememberPwdSig("alice"));
    // An entry whose first signature is empty is stored, yet does not count as a remembered
    // password.
    ASSERT_TRUE(q.info->setSavePwdSigToConfig({}, std::nullopt, 10002));
    EXPECT_FALSE(q.queries.hasRememberPwdSig("10002"));
    // Clearing a name that resolves to no user must leave the other users alone.
    q.queries.clearRememberPwdSig("bob");
    q.queries.clearRememberPwdSig(" alice ");
    // Cleared by name, checked by number: both lead to the same entry, and the second signature
    // goes with it.
    EXPECT_FALSE(q.queries.hasRememberPwdSig("10001"));
    EXPECT_FALSE(q.info->noPicSigUser(10001).has_value());

    EXPECT_EQ(q.queries.serverTime(), 1'400'000'000u);
    q.info->setDwDiffTime(-30);
    // The difference is signed and is added to the local clock, so -30 puts the server half a
    // minute behind.
    EXPECT_EQ(q.queries.serverTime(), 1'400'000'000u - 30);
    q.info->setDwMyVer(0x01000000);
    q.info->setDwMyPubNo(0x01000000);
    q.info->setDwMyClientType(1);
    // These three answer the values set just above without changing them.
    EXPECT_EQ(q.queries.sdkVerForApp(), 0x01000000u);
    EXPECT_EQ(q.queries.sdkPubNoForApp(), 0x01000000u);
    EXPECT_EQ(q.queries.sdkClientTypeForApp(), 1u);
}

}  // namespace
}  // namespace login
