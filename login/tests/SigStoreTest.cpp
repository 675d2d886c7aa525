// The signature store: records and their groups, the serialisation into the signature file,
// expiry and priority, and the two ciphered one-signature buffers.

#include <gtest/gtest.h>

#include "login/MemSig.h"
#include "support/FixedPlatform.h"
#include "support/Hex.h"
#include "support/PlatformRig.h"

namespace login {
namespace {

using testing::fromHex;
using testing::PlatformRig;
using Bytes = std::vector<std::uint8_t>;

// Builds a record with a fixed non-zero time, a description equal to its name and no validity time
// set. The signature is given as hex text. A test that needs a missing description or a zero time
// has to clear it on the result.
MemSig sigOf(const char* name, std::uint32_t appid, const char* sig,
             std::optional<Bytes> key = std::nullopt) {
    MemSig record;
    record.sigName = name;
    record.dwAppid = appid;
    record.sig = fromHex(sig);
    record.sigKey = std::move(key);
    record.dwSigTime = 1'400'000'000;
    record.sigDesc = name;
    return record;
}

TEST(SigStore, RecordsAreReplacedByNameAndKeptPerAppid) {
    MemAppidSigManager groups;
    groups.setMemSig(sigOf("ST", 16, "01"));
    // Records are looked up by appid first and by name second. The second "ST" for 16 overwrites
    // 01 with 02, while the "ST" for 17 lands in another group and leaves 16 alone.
    groups.setMemSig(sigOf("ST", 16, "02"));
    groups.setMemSig(sigOf("ST", 17, "03"));
    ASSERT_NE(groups.memSigByAppid(16, "ST"), nullptr);
    EXPECT_EQ(groups.memSigByAppid(16, "ST")->sig, fromHex("02"));
    EXPECT_EQ(groups.memSigByAppid(17, "ST")->sig, fromHex("03"));
    EXPECT_EQ(groups.memSigByAppid(18, "ST"), nullptr);
    EXPECT_EQ(groups.memSigByAppid(16, "TGT"), nullptr);

    MemSig open = sigOf("20", 20, "04");
    groups.setOpenSig(open);
    EXPECT_EQ(groups.openSigByAppid(20)->sig, fromHex("04"));
    groups.setSKeySig(sigOf("SUPER_SKEY", 30, "05"));
    groups.setSKeySig(sigOf("a.example", 31, "06"));
    EXPECT_EQ(groups.skeySigByDomain("a.example")->sig, fromHex("06"));
    // The second SKEY record carries appid 31, yet the group still reports 30: later records join
    // the group without changing its appid.
    EXPECT_EQ(groups.appidSigDic().at("SKEY").dwAppid, 30u);  // the first record's appid

    // Priority only for groups that exist.
    groups.setMemPriority(1, 3600, 99, 1000);
    // Numbered groups are filed under the appid as decimal text. The check uses count() because
    // operator[] would itself create the group whose absence is being tested.
    EXPECT_EQ(groups.appidSigDic().count("99"), 0u);
    // Removal takes the whole group of the appid, with its records; group 17 holds a record of the
    // same name and must survive.
    groups.removeMemSigByAppid(16);
    EXPECT_EQ(groups.memSigByAppid(16, "ST"), nullptr);
    EXPECT_NE(groups.memSigByAppid(17, "ST"), nullptr);

    // A record without a name is not stored.
    MemSigManager names;
    // The name is the key in sigDict(), so a default record, whose name is empty, would otherwise
    // be filed under an empty key.
    names.addSig(MemSig{});
    EXPECT_TRUE(names.sigDict().empty());
}

TEST(SigStore, AGroupExpiresAtTheShorterOfTheServerAndCallerLifetimes) {
    platform::ManualWallClock clock{std::chrono::seconds(5000)};
    MemUserAppidSig user;
    user.setSig(sigOf("ST", 16, "01"));
    user.setSig(sigOf("ST", 17, "02"));
    // Group 16: set at 5000 for 3600 s; group 17 never set (T = 0, E = 0).
    user.setPriority(2, 3600, 16, clock);
    // Expiry is the group's time plus the smaller lifetime: 5000 + min(3600, 600) = 5600, and 5000
    // + min(3600, 7200) = 8600. A caller lifetime of 0 means no limit from the caller, so the
    // server's 3600 decides. A group that was never set, or doesn't exist, gives 0 even when the
    // caller passes 600.
    const struct {
        std::uint32_t appid;
        std::uint32_t lifetime;
        std::uint64_t expiry;
    } cases[] = {
        {16, 600, 5600}, {16, 7200, 8600}, {16, 0, 8600}, {16, 3600, 8600},
        {17, 0, 0},      {17, 600, 0},     {18, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.appid) + " / " + std::to_string(c.lifetime));
        EXPECT_EQ(user.userSigList().expireTimeByAppid(c.appid, c.lifetime), c.expiry);
        // Probes both sides of the boundary. One second before the expiry the group is still
        // valid, and at the exact second it has expired. An expiry of 0 counts as expired at both
        // times, even with the clock at -1 s.
        clock.set(std::chrono::seconds(c.expiry) - std::chrono::seconds(1));
        EXPECT_EQ(user.hasExpireByAppid(c.appid, c.lifetime, clock), c.expiry == 0);
        clock.set(std::chrono::seconds(c.expiry));
        EXPECT_TRUE(user.hasExpireByAppid(c.appid, c.lifetime, clock));
    }

    // A kind's validity counts from the group's time.
    testing::FixedPlatformInfo platform;
    // The stored validity of 100 s is added to the group's time of 5000, so the kind is valid at
    // 5099 and expired at 5100, long before the group itself ends at 8600. A kind with no validity
    // counts as expired, not as unlimited.
    platform.sigValidity[0x114] = 100;
    clock.set(std::chrono::seconds(5099));
    EXPECT_FALSE(user.hasExpireBySigType(0x114, 16, platform, clock));
    clock.set(std::chrono::seconds(5100));
    EXPECT_TRUE(user.hasExpireBySigType(0x114, 16, platform, clock));
    EXPECT_TRUE(user.hasExpireBySigType(0x10a, 16, platform, clock));  // no validity stored
}

TEST(SigStore, TheTopPriorityIsTheLowestMetFirstAndNamedGroupsReadAsZero) {
    // The smallest number is the top priority. In the tie row 300 is added before 200 and 200
    // still wins, so the order of insertion plays no part. The OPEN group wins with priority 0
    // against 5, but its key is no number and so reads as appid 0, the same answer an empty store
    // gives.
    const struct {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> groups;  // appid, priority
        bool openGroupWithPriorityZero;
        std::uint32_t top;
    } cases[] = {
        {"empty", {}, false, 0},
        {"lowest wins", {{16, 5}, {17, 3}, {18, 4}}, false, 17},
        {"ties keep the first in key order", {{300, 2}, {200, 2}}, false, 200},
        {"OPEN reads as 0", {{16, 5}}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemAppidSigManager groups;
        for (const auto& [appid, priority] : c.groups) {
            groups.setMemSig(sigOf("ST", appid, "01"));
            // The priority has to come after the record: setting it for an appid without a group
            // stores nothing.
            groups.setMemPriority(priority, 60, appid, 1);
        }
        if (c.openGroupWithPriorityZero) {
            // No priority is set for this group, so it keeps the initial 0 and beats group 16.
            groups.setOpenSig(sigOf("16", 16, "01"));
        }
        EXPECT_EQ(groups.topPriorityAppid(), c.top);
    }
}

TEST(SigStore, TheStoreRoundTripsThroughTheSignatureFile) {
    PlatformRig rig;
    SigDictionary written;
    {
        auto info = rig.start();
        // This reference points into the dictionary, so the calls below fill the stored entry
        // itself and no copy has to be put back.
        auto& user = info->sigDictionary()["10001"];
        user.setUserUin(10001);
        user.mutableUserInfo().sNickName = "小明";
        user.mutableUserInfo().sUserMainAccount = "alice";
        user.mutableUserInfo().wFaceId = 7;
        user.mutableUserInfo().cAge = 30;
        user.mutableUserInfo().cGender = 1;
        user.setSig(sigOf("ST", 16, "0102", Bytes(16, 0x33)));
        user.setSig(sigOf("TGT", 16, "0304", Bytes(16, 0x44)));
        // A record with no key, no description and a zero time checks that absent fields come back
        // absent, not as empty values.
        MemSig whole = sigOf("D2", 16, "05");
        whole.dwSigTime = 0;
        whole.sigDesc.reset();
        user.setSig(whole);
        user.setOpenSig(sigOf("20", 20, "06"));
        user.setSKeySig(sigOf("SUPER_SKEY", 16, "07"));
        user.setPriority(3, 7200, 16, rig.clock);
        // An entry with nothing but its uin; the check on sFaceUrl below relies on this user never
        // having been given one.
        info->sigDictionary()["10002"].setUserUin(10002);
        // The copy is taken from memory before the write, so the comparison after the second start
        // is between what was held and what the file gave back.
        written = info->sigDictionary();
        ASSERT_TRUE(info->writeSigDataTofile());
    }
    auto info = rig.start();
    // The first info object is gone by now. The rig outlives it and carries the file over to this
    // second start.
    EXPECT_EQ(info->sigDictionary(), written);
    EXPECT_FALSE(info->sigDictionary().at("10002").userInfo().sFaceUrl.has_value());

    // The plain form is a property list with the records' field names.
    const auto text = std::string(info->loadedSigArchive()->begin(), info->loadedSigArchive()->end());
    // The search includes the key tags, so a value with the same text can't pass for a field name.
    // These names are the file format: since missing keys read as empty fields, renaming one would
    // silently drop that field from files already written.
    for (const char* key : {"$version", "root", "userInfo", "userSigList", "appidSigDic", "memSigManager",
                            "sigDict", "dwExpTime", "sigKey"}) {
        EXPECT_NE(text.find(std::string("<key>") + key + "</key>"), std::string::npos) << key;
    }
}

TEST(SigStore, ArchivesWithoutOptionalKeysReadAsEmptyFields) {
    platform::PlistDict sig;
    sig.emplace("sigName", platform::PlistValue("ST"));
    sig.emplace("dwAppid", platform::PlistValue(16));
    sig.emplace("sig", platform::PlistValue(fromHex("0102")));
    // Only three keys are present. The numbers left out read as 0 and the optional fields stay
    // unset, so an older or partial archive still loads.
    const auto record = MemSig::unarchive(platform::PlistValue(sig));
    EXPECT_EQ(record.sigName, "ST");
    EXPECT_EQ(record.dwAppid, 16u);
    EXPECT_EQ(record.dwSigTime, 0u);
    EXPECT_EQ(record.dwValidTime, 0u);
    EXPECT_FALSE(record.sigDesc.has_value());
    EXPECT_FALSE(record.sigKey.has_value());

    // Values of the wrong type or out of range read as nothing rather than as garbage.
    platform::PlistDict odd;
    // One dictionary feeds both readers, and each picks out its own keys. 2^40 doesn't fit 32 bits
    // and sigName is a number instead of text. 70000 cut to 16 bits would show up as 4464, and -1
    // cut to 8 bits as 255; both must give the default instead.
    odd.emplace("dwAppid", platform::PlistValue(std::int64_t{1} << 40));
    odd.emplace("sigName", platform::PlistValue(5));
    odd.emplace("wFaceId", platform::PlistValue(70000));
    odd.emplace("cAge", platform::PlistValue(-1));
    EXPECT_EQ(MemSig::unarchive(platform::PlistValue(odd)), MemSig{});
    EXPECT_EQ(PloginUserInfo::unarchive(platform::PlistValue(odd)), PloginUserInfo{});

    platform::PlistDict user;
    user.emplace("dwUserUin", platform::PlistValue(10001));
    user.emplace("sNickName", platform::PlistValue("n"));
    const auto info = PloginUserInfo::unarchive(platform::PlistValue(user));
    EXPECT_EQ(info.dwUserUin, 10001u);
    EXPECT_FALSE(info.sFaceUrl.has_value());
    EXPECT_FALSE(info.sUserMainAccount.has_value());

    // Each row fails one level deeper: the bytes don't parse, the top value isn't a dictionary,
    // the dictionary has no root. The result is no value at all, which a caller can tell from a
    // valid store without users.
    const std::pair<const char*, std::string> notStores[] = {
        {"not a property list", "garbage"},
        {"an array", "<plist><array/></plist>"},
        {"no root", "<plist><dict/></plist>"},
    };
    for (const auto& [name, bytes] : notStores) {
        EXPECT_FALSE(unarchiveSigDictionary(testing::bytesOf(bytes)).has_value()) << name;
    }
}

TEST(SigStore, TheRememberedPasswordSignatureBelongsToItsUin) {
    PlatformRig rig;
    auto info = rig.start();
    const Bytes key = Bytes(16, 0x5C);
    MemUserAppidSig alice;
    alice.setUserUin(10001);
    MemUserAppidSig bob;
    bob.setUserUin(10002);
    const MemSig tgtgt = sigOf("TGTGT", 16, "AABBCC", Bytes(16, 0x11));

    Bytes buffer;
    ASSERT_TRUE(alice.encodeUserPwdSig(tgtgt, key, buffer, *info));
    // Known layout: u32 uin, u32 appid, u16 name, key and signature, big-endian.
    Bytes plain;
    // Without a given key the file key is tried, and it must fail here because the buffer was
    // enciphered under the caller's key.
    EXPECT_FALSE(info->tryDecrypt(buffer, std::nullopt, plain));
    PfloginPlatformData::Key16 key16;
    std::copy(key.begin(), key.end(), key16.begin());
    ASSERT_TRUE(info->tryDecrypt(buffer, key16, plain));
    // Read from the left: 0x2711 is uin 10001, 0x10 is appid 16, then a length of 5 and "TGTGT", a
    // length of 16 and the key, a length of 3 and the signature.
    EXPECT_EQ(plain,
              fromHex("00002711 00000010 0005 5447544754 0010 11111111111111111111111111111111 0003 AABBCC"));

    MemSig decoded;
    EXPECT_EQ(alice.decodeUserPwdSigData(buffer, 0, key, decoded, *info), 0);
    EXPECT_EQ(decoded.sigName, "TGTGT");
    EXPECT_EQ(decoded.dwAppid, 16u);
    EXPECT_EQ(decoded.sig, fromHex("AABBCC"));
    EXPECT_EQ(decoded.sigKey, Bytes(16, 0x11));
    MemSig other;
    // Bob has the right key and the buffer deciphers, but it holds uin 10001 and his store is
    // 10002, so it is refused. The next line fails earlier, at the key.
    EXPECT_EQ(bob.decodeUserPwdSigData(buffer, 0, key, other, *info), -1);
    EXPECT_EQ(alice.decodeUserPwdSigData(buffer, 0, Bytes(16, 0x00), other, *info), -1);

    // The file key decodes a buffer enciphered under it without being given.
    const auto fileKey = info->tgtgtKeyFromKeyChain().value();
    Bytes underFileKey;
    ASSERT_TRUE(alice.encodeUserPwdSig(tgtgt, fileKey, underFileKey, *info));
    // An empty key stands for "none given" and makes the decoder fall back on the file key.
    EXPECT_EQ(alice.decodeUserPwdSigData(underFileKey, 0, {}, other, *info), 0);

    // A record without key.
    MemSig keyless = sigOf("TGT", 16, "01");
    Bytes keylessBuffer;
    ASSERT_TRUE(alice.encodeUserPwdSig(keyless, key, keylessBuffer, *info));
    plain.clear();
    ASSERT_TRUE(info->tryDecrypt(keylessBuffer, key16, plain));
    // A missing key is written as length 0000, followed at once by the signature's length. The
    // buffer can't express "no key", so decoding gives a key that is set but empty.
    EXPECT_EQ(plain, fromHex("00002711 00000010 0003 544754 0000 0001 01"));
    EXPECT_EQ(alice.decodeUserPwdSigData(keylessBuffer, 0, key, other, *info), 0);
    EXPECT_EQ(other.sigKey, Bytes{});

    // Refused: a short key (there is no built-in one), a buffer beyond the cipher area.
    Bytes refused;
    EXPECT_FALSE(alice.encodeUserPwdSig(tgtgt, Bytes(15, 1), refused, *info));
    MemSig huge = sigOf("TGT", 16, "01");
    // The other fields add 17 bytes (4 + 4 + 2 + 3 + 2 + 2) to a signature that already fills the
    // area, so the plain data is too long even before padding. Both refusals must leave the output
    // empty.
    huge.sig = Bytes(kSigBufferCipherArea, 1);
    EXPECT_FALSE(alice.encodeUserPwdSig(huge, key, refused, *info));
    EXPECT_TRUE(refused.empty());
}

TEST(SigStore, AJumpLoginBufferDecodesInAnyStoreAndTakesItsUin) {
    PlatformRig rig;
    auto info = rig.start();
    const Bytes key = Bytes(16, 0x6D);
    MemUserAppidSig alice;
    alice.setUserUin(10001);
    Bytes buffer;
    // There is no signature for appid 16 yet, so there is nothing to pack and the call fails;
    // after setSig the same call succeeds.
    EXPECT_FALSE(alice.encodeUserJumpLoginBuff(16, key, buffer, *info));
    alice.setSig(sigOf("TGT", 16, "0A0B", Bytes(16, 0x22)));
    ASSERT_TRUE(alice.encodeUserJumpLoginBuff(16, key, buffer, *info));

    MemUserAppidSig fresh;
    MemSig decoded;
    EXPECT_EQ(fresh.decodeUserJumpLoginBuff(buffer, key, decoded, *info), 0);
    // A store without a uin adopts the one in the buffer, where decodeUserPwdSigData would compare
    // it with its own and refuse a different one.
    EXPECT_EQ(fresh.userUin(), 10001u);
    EXPECT_EQ(decoded.sigName, "TGT");
    EXPECT_EQ(decoded.sig, fromHex("0A0B"));

    // Truncated plain data: -1, nothing read past the end.
    MemSig shortRecord;
    std::uint32_t uin = 0;
    // The name's length says 5 but only two bytes follow, so the reader has to check each length
    // against what is left before it copies.
    EXPECT_EQ(MemUserAppidSig::unpackSigBuffer(fromHex("00002711 00000010 0005 5447"), uin, shortRecord), -1);
    EXPECT_EQ(fresh.decodeUserJumpLoginBuff(fromHex("0011223344556677"), key, decoded, *info), -1);
}

}  // namespace
}  // namespace login
