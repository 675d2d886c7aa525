/*
 * Drives a PloginSdk from its public calls to its delegate reports against a LoginPeer on the
 * loopback address. A typical test builds an SdkRig, queues the peer's reply plans in the order in
 * which the requests will arrive, starts a login, and runs the manual loop until enough reports or
 * requests have come in. It then compares the return code, the requests the peer saw, the
 * signatures kept in the PfloginPlatformData and the state of the login process. Some tests skip
 * the network and call the SDK's failure or result mapping directly, and the last one runs the
 * challenge search alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "login/EcdhKey.h"
#include "login/Md5.h"
#include "login/PloginTlvRecords.h"
#include "login/client/PloginChallenge.h"
#include "login/client/PloginSdk.h"
#include "peers/LoginPeer.h"
#include "platform/Http.h"
#include "platform/ManualLoop.h"
#include "platform/NetworkService.h"
#include "platform/NotificationCenter.h"
#include "support/NetFixtures.h"
#include "support/PlatformRig.h"
#include "testsupport/Hex.h"

namespace login {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peers::LoginPeer;
using testsupport::fromHex;

constexpr std::uint32_t kAppid = 0x1000B01;
constexpr std::uint32_t kBitmap = 0x2000;

// Both private keys are fixed, so each rig arrives at the same shared key.
const Bytes kClientPrivate = fromHex("0102030405060708090A0B0C0D0E0F101112131415161718");
const Bytes kServerPrivate = fromHex("1111111111111111111111111111111111111111111111AA");

// The public interface's part: every report as a line, and the last values of each.
class ReceiverDouble final : public PloginSdkDelegate {
public:
    // One line for each report, in order of arrival: the kind, the result for a failure, then the
    // tag. "failed 16 0" is result 16 on tag 0.
    std::vector<std::string> events;
    std::vector<MemSig> sigs;
    PloginUserInfo user;
    // Overwritten by each success, including with nullopt, so it speaks for the latest success
    // only.
    std::optional<Bytes> passwdSig;
    PloginErrInfo error;
    std::optional<Bytes> picture;
    PloginWordings wording;
    std::string url;
    // Runs inside showPicture, after the event has been recorded, so a callback can count events
    // to tell a first picture from a later one.
    std::function<void()> onPicture;

    void loginSuccessSig(const std::vector<MemSig>& s, const PloginUserInfo& u, const std::optional<Bytes>& p,
                         std::int64_t tag) override {
        sigs = s;
        user = u;
        passwdSig = p;
        events.push_back("success " + std::to_string(tag));
    }
    void loginFailed(int result, const PloginErrInfo& info, std::int64_t tag) override {
        error = info;
        events.push_back("failed " + std::to_string(result) + " " + std::to_string(tag));
    }
    void showPicture(const std::optional<Bytes>& data, const PloginWordings& w, std::int64_t tag) override {
        picture = data;
        wording = w;
        events.push_back("picture " + std::to_string(tag));
        if (onPicture) {
            onPicture();
        }
    }
    void showWebVerify(const std::string& u, std::int64_t tag) override {
        url = u;
        events.push_back("web " + std::to_string(tag));
    }
};

// The order of the fields matters. They are built from top to bottom, and network and http take
// the resolver while notifications takes the loop. They are destroyed from bottom to top, so the
// SDK goes before the receiver, platform, loop and network it was given.
struct SdkRig {
    testing::PlatformRig device;
    LoginPeer peer;
    platform::StaticResolver resolver;
    std::unique_ptr<platform::NetworkService> network =
        std::make_unique<platform::NetworkService>(platform::NetworkService::Options{&resolver, {}});
    std::unique_ptr<platform::HttpClient> http = std::make_unique<platform::HttpClient>(resolver);
    platform::ManualLoop loop;
    platform::NotificationCenter notifications{loop};
    std::unique_ptr<PfloginPlatformData> platform;
    ReceiverDouble receiver;
    std::unique_ptr<PloginSdk> sdk;

    explicit SdkRig(LoginPeer::Account account = {}) : peer(std::move(account), kServerPrivate) {
        // The counter is shared by all rigs in the test program. Without the reset the tags in the
        // reports would depend on which logins ran before: the test that expects "success 10"
        // builds two rigs in a row and wants 10 from both.
        UserLoginProcess::resetTagCounterForTesting();
        // Both transports point at the peer's own ports. The peer is a member and already
        // constructed here, so its ports are known.
        ServerTables tables = testing::loopbackTables();
        tables.binary.defaults = {testing::loopbackEntry("127.0.0.1", peer.tcpPort())};
        tables.http.defaults = {testing::loopbackEntry("127.0.0.1", peer.httpPort())};
        // The rig owns the identity and the environment gets only a raw pointer to it. As the
        // vector holds unique_ptrs, the address stays valid even if the vector grows.
        device.devices.push_back(
            std::make_unique<platform::FixedDeviceIdentity>(device.info, device.interfaces));
        PfloginEnvironment env;
        env.root = device.root;
        env.device = device.devices.back().get();
        env.reachability = &device.reachability;
        env.keychain = &device.keychain;
        env.pasteboards = &device.pasteboards;
        env.random = &device.random;
        env.clock = &device.clock;
        env.host = device.host;
        env.servers = tables;
        platform = std::make_unique<PfloginPlatformData>(std::move(env));
        // The ECDH secret from the client's private key and the peer's public key is the one the
        // peer can compute from its own private key and the client's public key. That is why the
        // public key is stored beside the share, and why both must be set before the first login.
        auto client = EcdhKeyPair::fromPrivateKey(kClientPrivate);
        const auto share = client->shareKey(peer.serverPublicKey());
        platform->setECDHShareKey(*share, client->publicKey());
        // services() dereferences platform, so the platform must exist by now.
        sdk = std::make_unique<PloginSdk>(services(), *platform, "1.0.0.0", 7, &receiver);
        sdk->setSdkDispatchQueue(loop);
    }
    // Ends the SDK first, whatever order the fields above are in.
    ~SdkRig() { sdk.reset(); }

    PloginProtocolServices services() {
        return {loop,
                LoginNetwork{*network, *http},
                *platform,
                platform->wording(),
                secureRandomSource(),
                device.clock,
                nullptr,
                &notifications};
    }
    // Counts the events since the rig was built, not new ones: after one login has reported, the
    // next is awaited with 2. It is also satisfied by more than n, so tests compare the whole list
    // afterwards.
    bool waitForEvents(std::size_t n) {
        return loop.runUntil([&] { return receiver.events.size() >= n; });
    }
    // Returns as soon as the peer holds the n-th request, which can be before its answer has been
    // handled. Checks on the outcome of a login need waitForEvents.
    bool waitForRequests(std::size_t n) {
        return loop.runUntil([&] { return peer.requests().size() >= n; });
    }
    // Relies on the manager having a process under tag 0 as soon as the SDK is built. Tests use it
    // to set or inspect state directly.
    UserLoginProcess& defaultProcess() { return *sdk->userLoginProcessManager().userLoginProcessByTag(0); }
    // A copy taken at the time of the call, so requests that arrive later are not in it.
    std::vector<LoginPeer::Request> requests() const { return peer.requests(); }
};

Bytes tlvOf(std::uint16_t tag, const Bytes& value) {
    return LoginPeer::tlv(tag, value);
}

// Joins the parts in the order given, which lets a test choose the order of the records in a
// reply.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The value is recognisable on its way back: a flag 16 login must send this block in its own
// record 0x106.
const Bytes kTgtgtBlock = fromHex("A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8");
const Bytes kTgtgtKey = fromHex("C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF");
const Bytes kStSig = fromHex("5354534947");
const Bytes kStKey = fromHex("00112233445566778899AABBCCDDEEFF");
const Bytes kKsid = fromHex("4B534944");

// Records of a full success: TGT, ST, TGTGT, user data, ksid, priority. st puts the ST key before
// or after the ST signature.
Bytes successRecords(bool keyFirst) {
    // The signature and its key travel as two separate records. Whichever comes first, the client
    // must end with one ST entry that holds both.
    const Bytes st = tlvOf(0x114, kStSig);
    const Bytes stKey = tlvOf(0x10e, kStKey);
    return cat({tlvOf(0x10a, fromHex("7467")), tlvOf(0x10d, Bytes(16, 0x7a)), keyFirst ? stKey : st,
                keyFirst ? st : stKey, tlvOf(0x106, kTgtgtBlock), tlvOf(0x10c, kTgtgtKey),
                // face 0x0102, age 30, gender 1, nick "ann"
                tlvOf(0x11a, fromHex("01021E0103616E6E")), tlvOf(0x108, kKsid),
                // exchange time 86400, priority 3, reserved
                tlvOf(0x11f, fromHex("00015180000000030000"))});
}

// The explicit code 0 makes the first answer a success. Without a queued plan the peer answers a
// password login with a picture demand, which the picture tests depend on.
LoginPeer::Plan directSuccess(bool keyFirst) {
    LoginPeer::Plan plan;
    plan.code = 0;
    plan.extraRecords = successRecords(keyFirst);
    return plan;
}

TEST(PloginSdkCreation, DottedVersionTextAndHeadValues) {
    struct Row {
        const char* text;
        std::uint32_t number;
    };
    const Row rows[] = {
        {"1.0.0.0", 0x01000000},
        // Fewer parts fill from the low end.
        {"2.1", 0x0201},
        {"10", 10},
        {"1.2.3.4.5", 0xFFFFFFFF},
        {"version", 0xFFFFFFFF},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PloginSdk::dottedNumber(row.text), row.number) << row.text;
    }
    SdkRig rig;
    EXPECT_EQ(rig.platform->dwMyClientType(), 1u);
    EXPECT_EQ(rig.platform->dwMyPubNo(), 0x01000000u);
    EXPECT_EQ(rig.platform->dwMyVer(), 0x01000000u);
}

TEST(PloginSdkCreation, SendResultsMapToEntryCodes) {
    SdkRig rig;
    // 1 and 2 pass through unchanged and 5 becomes 19. The other failures tried become 16, with
    // 200 standing for a value far outside the small codes.
    const std::pair<int, int> rows[] = {{1, 1}, {2, 2}, {3, 16}, {4, 16}, {5, 19}, {6, 16}, {200, 16}};
    UserLoginProcess& process = rig.defaultProcess();
    for (const auto& [send, code] : rows) {
        EXPECT_EQ(rig.sdk->returnValue(static_cast<std::uint8_t>(send), process), code) << send;
        EXPECT_EQ(process.iInProcess, 0);
    }
    // Of the values tried, only 0 marks the process as having a request out. It comes after the
    // loop so that the rows above start from a process that is not marked.
    EXPECT_EQ(rig.sdk->returnValue(0, process), 0);
    EXPECT_EQ(process.iInProcess, 1);
}

TEST(PloginSdkSettings, DomainsLanguageAndReset) {
    SdkRig rig;
    EXPECT_FALSE(rig.sdk->addSKeyDomain(std::nullopt));
    EXPECT_FALSE(rig.sdk->addSKeyDomain(std::string()));
    // The list takes five domains. The two empty calls above were refused without using a place,
    // since all five additions still succeed.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(rig.sdk->addSKeyDomain("d" + std::to_string(i) + ".example"));
    }
    EXPECT_FALSE(rig.sdk->addSKeyDomain("sixth.example"));
    EXPECT_EQ(rig.platform->domainList().size(), 5u);
    rig.sdk->clearSKeyDomainList();
    EXPECT_TRUE(rig.platform->domainList().empty());

    // The 0 that follows is ignored: it neither clears nor replaces the language set before it.
    rig.sdk->setLanguage(1033);
    rig.sdk->setLanguage(0);
    EXPECT_EQ(rig.platform->lang(), 1033);

    // A tag without a process returns 0. Tag 0 returns 1 whether its process was already idle or
    // in the middle of a login, and the reset sends no report to the delegate.
    EXPECT_EQ(rig.sdk->resetLoginProcess(25), 0);
    EXPECT_EQ(rig.sdk->resetLoginProcess(-1), 0);
    EXPECT_EQ(rig.sdk->resetLoginProcess(0), 1);
    rig.defaultProcess().iLoginState = kStatePassword;
    EXPECT_EQ(rig.sdk->resetLoginProcess(0), 1);
    EXPECT_EQ(rig.defaultProcess().iLoginState, kStateIdle);
    EXPECT_TRUE(rig.receiver.events.empty());
}

TEST(PloginSdkSettings, ImposedServerPostsTheTestServerNotice) {
    SdkRig rig;
    std::optional<PloginTestServerNotice> notice;
    // any_cast throws if the payload is of another type, so the notice must be posted as exactly
    // this struct.
    auto observation = rig.notifications.observe(
        kPloginTestServerNotification,
        [&](const platform::Notification& n) { notice = std::any_cast<PloginTestServerNotice>(n.payload); });
    // The server setting takes effect at once, but the notice goes through the loop. That is why
    // the observer has seen nothing until the loop has run.
    rig.sdk->setRemortServer(std::string("127.0.0.1"), rig.peer.tcpPort());
    EXPECT_EQ(rig.platform->stServerinfo().wHostType(), 20);
    EXPECT_FALSE(notice);
    rig.loop.runUntilIdle();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "来自PFLoginSDK的提醒");
    EXPECT_EQ(notice->button, "确定");
    EXPECT_NE(notice->text.find("测试环境"), std::string::npos);
}

TEST(PloginSdkAccounts, PasswordNeedFollowsStoredTgt) {
    SdkRig rig;
    MemUserAppidSig store;
    store.setUserUin(10001);
    MemSig tgt;
    tgt.sigName = "TGT";
    tgt.dwAppid = 16;
    tgt.sig = Bytes{1};
    store.setSig(tgt);
    store.setPriority(1, 100, 16, rig.device.clock);
    // The dictionary is keyed by the uin as decimal text. The padded " 10001 " in the check that
    // follows can match only if the account is trimmed first.
    rig.platform->sigDictionary().emplace("10001", store);

    // The stored TGT is of the top-priority appid only.
    EXPECT_FALSE(rig.sdk->isNeedLoginWithPasswd(" 10001 ", kAppid));
    // Neither a uin without a store nor a name without a known uin has a TGT to fall back on, so
    // the password is needed.
    EXPECT_TRUE(rig.sdk->isNeedLoginWithPasswd("10002", kAppid));
    EXPECT_TRUE(rig.sdk->isNeedLoginWithPasswd("nobody@example", kAppid));
}

TEST(PloginSdkPasswordLogin, FlagOneSuccessFillsTheStoreAndTheRememberedSignature) {
    // Each round has its own rig, so the second cannot pass on signatures stored by the first.
    for (const bool keyFirst : {false, true}) {
        SCOPED_TRACE(keyFirst ? "ST key first" : "ST signature first");
        SdkRig rig;
        rig.peer.pushPlan(directSuccess(keyFirst));
        EXPECT_EQ(rig.sdk->loginWithPasswd(" 10001 ", kAppid, std::string("secret"), kBitmap, 1u, nullptr),
                  0);
        ASSERT_TRUE(rig.waitForEvents(1));
        // This call passes a sixth argument and its report carries tag 10. The five-argument
        // logins elsewhere report on tag 0.
        EXPECT_EQ(rig.receiver.events, std::vector<std::string>{"success 10"});

        // One "ST" in the result, the store's record with its key.
        std::vector<MemSig> st;
        for (const auto& sig : rig.receiver.sigs) {
            if (sig.sigName == "ST") {
                st.push_back(sig);
            }
        }
        ASSERT_EQ(st.size(), 1u);
        EXPECT_EQ(st[0].sig, kStSig);
        EXPECT_EQ(st[0].sigKey, kStKey);
        EXPECT_EQ(st[0].dwAppid, kAppid);
        const MemUserAppidSig& store = rig.platform->sigDictionary().at("10001");
        ASSERT_NE(store.sigByAppid(kAppid, "ST"), nullptr);
        // The reported entry and the stored one must agree in full, not only in the fields checked
        // above.
        EXPECT_EQ(*store.sigByAppid(kAppid, "ST"), st[0]);
        // The 3 comes from record 0x11f, whose bytes after the exchange time read 00000003. The
        // priority is kept by appid, as decimal text.
        EXPECT_EQ(store.userSigList().appidSigDic().at(std::to_string(kAppid)).dwPriority, 3u);

        EXPECT_EQ(rig.receiver.user.dwUserUin, 10001u);
        EXPECT_EQ(rig.receiver.user.sNickName, "ann");
        EXPECT_EQ(rig.receiver.user.cAge, 30);
        EXPECT_EQ(rig.receiver.user.sUserMainAccount, "10001");
        ASSERT_TRUE(rig.receiver.passwdSig);
        // The signature is remembered by uin. It is what lets a later flag 16 login go without the
        // password.
        EXPECT_EQ(rig.platform->pwdSigUser(10001), rig.receiver.passwdSig);
        EXPECT_EQ(rig.platform->ksidFromKeyChain(), kKsid);
        EXPECT_EQ(rig.platform->lastLoginUserAccount(), "10001");

        // The signature file was written after the report: a new start reads the same store.
        auto again = rig.device.start();
        EXPECT_EQ(again->sigDictionary().at("10001").sigByAppid(kAppid, "ST")->sigKey, kStKey);
        EXPECT_EQ(rig.defaultProcess().iLoginState, kStateIdle);
    }
}

TEST(PloginSdkPasswordLogin, SecondLoginUpdatesInPlaceAndOtherAppidStIsAlwaysReported) {
    SdkRig rig;
    rig.peer.pushPlan(directSuccess(false));
    // Stores an ST together with its key, which gives the second reply something to update.
    ASSERT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, std::string("secret"), kBitmap, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(1));

    // The second reply has a new ST signature but no ST key, and the ST of appid 16 inside 0x11d.
    rig.device.clock.advance(std::chrono::seconds(100));
    LoginPeer::Plan plan;
    plan.code = 0;
    // The 0x11d record starts with the appid, 00000010 = 16, followed by sixteen bytes, then the
    // length 0002 and the signature CAFE.
    plan.extraRecords = cat({tlvOf(0x114, fromHex("4E4557")),
                             tlvOf(0x11d, cat({fromHex("00000010"), Bytes(16, 0x11), fromHex("0002CAFE")}))});
    rig.peer.pushPlan(plan);
    ASSERT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, std::string("secret"), kBitmap, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(2));

    const MemUserAppidSig& store = rig.platform->sigDictionary().at("10001");
    const MemSig* own = store.sigByAppid(kAppid, "ST");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->sig, fromHex("4E4557"));
    // A reply without an ST key must not erase the one held: the signature is replaced in place
    // while the key from the first login stays.
    EXPECT_EQ(own->sigKey, kStKey);
    // The rig's clock starts at 1'400'000'000 and was moved on by 100 seconds, so the time shows
    // that the entry was stamped by the second login.
    EXPECT_EQ(own->dwSigTime, 1'400'000'100u);
    const MemSig* other = store.sigByAppid(16, "ST");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->sig, fromHex("CAFE"));
    // An ST that arrives for another appid is stored without a time stamp.
    EXPECT_EQ(other->dwSigTime, 0u);
    std::vector<std::uint32_t> stAppids;
    for (const auto& sig : rig.receiver.sigs) {
        if (sig.sigName == "ST") {
            stAppids.push_back(sig.dwAppid);
        }
    }
    // Sorted so that the check does not rest on the order of entries in the report.
    std::sort(stAppids.begin(), stAppids.end());
    EXPECT_EQ(stAppids, (std::vector<std::uint32_t>{16, kAppid}));
    // No new TGTGT: no password signature, the stored one kept.
    EXPECT_FALSE(rig.receiver.passwdSig);
    EXPECT_TRUE(rig.platform->pwdSigUser(10001));
}

TEST(PloginSdkPasswordLogin, FlagSixteenUsesTheRememberedSignature) {
    SdkRig rig;
    rig.peer.pushPlan(directSuccess(false));
    ASSERT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, std::string("secret"), kBitmap, 1u), 0);
    ASSERT_TRUE(rig.waitForEvents(1));

    // Whatever the caller passes, the stored signature decides.
    EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, Bytes{9, 9, 9}, kBitmap, kLoginFlagPwdSig), 0);
    // Only the request matters here. No plan is queued for the second login and its outcome is not
    // examined.
    ASSERT_TRUE(rig.waitForRequests(2));
    const auto requests = rig.requests();
    // The same sub-command as for a typed password. What sets this login apart is record 0x106,
    // which must hold the block from the first reply byte for byte.
    EXPECT_EQ(requests[1].subCmd, 9);
    EXPECT_EQ(requests[1].headUin, 10001u);
    EXPECT_EQ(requests[1].values.at(0x106), kTgtgtBlock);
}

TEST(PloginSdkPasswordLogin, FlagSixteenWithoutStoredSignatureReturnsFive) {
    SdkRig rig;
    // Refused through the return value before anything is sent: the process stays idle, no request
    // is marked as out and the peer sees none.
    EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, PloginPassword{}, kBitmap, kLoginFlagPwdSig), 5);
    EXPECT_EQ(rig.defaultProcess().iLoginState, kStateIdle);
    EXPECT_EQ(rig.defaultProcess().iInProcess, 0);
    // Recorded before any check.
    EXPECT_EQ(rig.platform->lastLoginUserAccount(), "10001");
    EXPECT_TRUE(rig.requests().empty());
}

TEST(PloginSdkPasswordLogin, ArgumentAndBusyChecks) {
    SdkRig rig;
    struct Row {
        const char* name;
        PloginPassword passwd;
        std::uint32_t flag;
        int code;
    };
    // Flag 1 takes text, while 3 and 32 take a digest. The wrong kind of value, no value, or a
    // digest one byte short of 16 gives 16, and the process must stay idle so that the next row
    // starts clean.
    const Row rows[] = {
        {"bytes for a typed password", Bytes(16, 1), 1, 16},
        {"text for a digest", std::string("secret"), 3, 16},
        {"digest of 15 bytes", Bytes(15, 1), 3, 16},
        {"sms-verify digest of 15 bytes", Bytes(15, 1), 32, 16},
        {"no digest", PloginPassword{}, 3, 16},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, row.passwd, kBitmap, row.flag), row.code)
            << row.name;
        EXPECT_EQ(rig.defaultProcess().iLoginState, kStateIdle) << row.name;
    }
    // The digest has its full 16 bytes, so the 6 comes from tag 25 having no process. A busy
    // process gives the same code.
    EXPECT_EQ(rig.sdk->loginBySmsVerifyLogin("10001", kAppid, Bytes(16, 1), kBitmap, 32, 25), 6);
    // A password login under way refuses a second one and keeps its state.
    rig.defaultProcess().iLoginState = kStatePassword;
    EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, std::string("secret"), kBitmap, 1), 6);
    EXPECT_EQ(rig.defaultProcess().iLoginState, kStatePassword);
    // Waiting for an SMS code does not count as busy: a password login may start from this state,
    // and the peer must find nothing wrong with its request.
    rig.defaultProcess().iLoginState = kStateSmsVerifyCode;
    rig.peer.pushPlan(directSuccess(false));
    EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, std::string("secret"), kBitmap, 1), 0);
    ASSERT_TRUE(rig.waitForRequests(1));
    EXPECT_EQ(rig.requests()[0].problem, "");
}

TEST(PloginSdkPasswordLogin, LongPasswordIsHashedOverSixteenCharactersInFull) {
    // The server knows the first 16 characters; each is three bytes of UTF-8.
    std::string sixteen;
    // Two characters in eight rounds make 16 characters, and 8 * 6 = 48 bytes.
    for (int i = 0; i < 8; ++i) {
        sixteen += "密码";
    }
    SdkRig rig(LoginPeer::Account{10001, sixteen, "abcd"});
    // The typed password has 20 characters, or 52 bytes. The cut must count characters: stopping
    // at 16 bytes would keep five characters and one byte of the sixth, and the peer's digest
    // would not match.
    EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, sixteen + "abcd", kBitmap, 1), 0);
    ASSERT_TRUE(rig.waitForRequests(1));
    // The server deciphered the A1 block under the digest of all 48 bytes.
    EXPECT_EQ(rig.requests()[0].problem, "");
}

TEST(PloginSdkPicture, PictureAnswerCarriesTheCodeAndLogsIn) {
    SdkRig rig;
    // The user answers later, as the public interface delivers the picture on its caller's loop.
    rig.receiver.onPicture = [&] {
        // Posting moves the answer to a later turn of the loop, when showPicture has returned.
        rig.loop.post([&] { EXPECT_EQ(rig.sdk->checkPictureAndLogin("10001", "abcd"), 0); });
    };
    // No login is waiting for a code yet, so the answer is refused with 6. The same call must
    // succeed once the picture has been shown.
    EXPECT_EQ(rig.sdk->checkPictureAndLogin("10001", "abcd"), 6);
    // No plan is queued, so the peer answers the password with its picture demand.
    EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, std::string("secret"), kBitmap, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(2));
    EXPECT_EQ(rig.receiver.events, (std::vector<std::string>{"picture 0", "success 0"}));
    EXPECT_FALSE(rig.receiver.picture->empty());
    EXPECT_EQ(rig.receiver.wording,
              (PloginWordings{{"pic_reason", rig.platform->wording().wording("kWordingNeedPic")}}));
    const auto requests = rig.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The typed code goes out as sub-command 2. In its record 0x2 the version 0002 is followed by
    // the length 0004 and the text "abcd", and only these first eight bytes are compared.
    EXPECT_EQ(requests[1].subCmd, 2);
    // Version 2, the typed code.
    EXPECT_EQ(Bytes(requests[1].values.at(0x2).begin(), requests[1].values.at(0x2).begin() + 8),
              fromHex("0002000461626364"));
    // The default server answer carries ST with its key.
    const auto* st = rig.platform->sigDictionary().at("10001").sigByAppid(kAppid, "ST");
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->sigKey, LoginPeer::stKey());
    // The password was hashed: the remembered signature is absent without a new TGTGT.
    EXPECT_FALSE(rig.receiver.passwdSig);
}

// The user cannot read the picture and asks for another: the server asks again, the login keeps
// waiting for the code, and the code then typed signs in.
TEST(PloginSdkPicture, RefreshBringsTheDemandAgainAndTheLoginStillWaits) {
    SdkRig rig;
    rig.receiver.onPicture = [&] {
        rig.loop.post([&] {
            // The report is recorded before the callback runs, so one event means the first
            // picture, which is refreshed. The second picture is answered.
            if (rig.receiver.events.size() == 1) {
                EXPECT_EQ(rig.sdk->refreshPictureData("10001"), 0);
            } else {
                EXPECT_EQ(rig.sdk->checkPictureAndLogin("10001", "abcd"), 0);
            }
        });
    };
    // Like an answer, a refresh needs a login that is waiting for a code, and gives 6 without one.
    EXPECT_EQ(rig.sdk->refreshPictureData("10001"), 6);
    EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, std::string("secret"), kBitmap, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(3)) << ::testing::PrintToString(rig.receiver.events);
    EXPECT_EQ(rig.receiver.events, (std::vector<std::string>{"picture 0", "picture 0", "success 0"}));
    std::vector<std::uint16_t> subCmds;
    for (const auto& request : rig.requests()) {
        subCmds.push_back(request.subCmd);
        EXPECT_EQ(request.problem, "") << request.subCmd;
    }
    // 9 is the password login, 3 the refresh and 2 the typed code: the refresh continues the login
    // instead of sending the password again.
    EXPECT_EQ(subCmds, (std::vector<std::uint16_t>{9, 3, 2}));
    EXPECT_FALSE(rig.receiver.picture->empty());
}

TEST(PloginSdkPicture, WebVerifyIsNeverAPicture) {
    SdkRig rig;
    LoginPeer::Plan plan;
    // The plan keeps its default code and only adds the address in record 0x192. That record alone
    // must turn the answer into a web check.
    plan.extraRecords = tlvOf(0x192, Bytes{'h', 't', 't', 'p', ':', '/', '/', 'v'});
    rig.peer.pushPlan(plan);
    EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, std::string("secret"), kBitmap, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.receiver.events, std::vector<std::string>{"web 0"});
    EXPECT_EQ(rig.receiver.url, "http://v");
    // The answer has arrived, so no request is out, but the login has not ended: the state stays
    // at the password step.
    EXPECT_EQ(rig.defaultProcess().iInProcess, 0);
    EXPECT_EQ(rig.defaultProcess().iLoginState, kStatePassword);
}

TEST(PloginSdkFailure, ResultsMapToReportedCodes) {
    struct Row {
        int result;
        const char* reported;
    };
    // 5 is reported as 19, and 16, 18 and 19 are reported as 16. The rest come out as 1, including
    // 256, which would turn into 0 if the result were cut to one byte.
    const Row rows[] = {{1, "failed 1 0"},   {5, "failed 19 0"}, {16, "failed 16 0"}, {18, "failed 16 0"},
                        {19, "failed 16 0"}, {4, "failed 1 0"},  {6, "failed 1 0"},   {256, "failed 1 0"}};
    for (const auto& row : rows) {
        SdkRig rig;
        UserLoginProcess& process = rig.defaultProcess();
        // The state must not be idle, since the failure of an idle process is not reported, as the
        // end of this test shows.
        process.iLoginState = kStatePassword;
        process.iInProcess = 1;
        rig.sdk->protocolLoginFailed(process, row.result, PloginErrInfo{});
        EXPECT_EQ(rig.receiver.events, std::vector<std::string>{row.reported}) << row.result;
        EXPECT_EQ(process.iLoginState, kStateIdle);
        EXPECT_EQ(process.iInProcess, 0);
        EXPECT_EQ(rig.sdk->serverReplyErrorCode(), 0);
    }
    // A late failure on an idle process sends no report, yet the mark of a request under way must
    // still be cleared.
    SdkRig idle;
    idle.defaultProcess().iInProcess = 1;
    idle.sdk->protocolLoginFailed(idle.defaultProcess(), 16, PloginErrInfo{});
    EXPECT_TRUE(idle.receiver.events.empty());
    EXPECT_EQ(idle.defaultProcess().iInProcess, 0);
}

TEST(PloginSdkFailure, QuickLoginFailureClosesTheStepItOpened) {
    SdkRig rig;
    UserLoginProcess& process = rig.defaultProcess();
    // Sets up by hand what a quick login in progress holds, an open step and its state. The
    // failure has to end both, or nowLoginDic would go on returning the old step.
    ASSERT_TRUE(process.setProcessBegin("quickLogin"));
    process.iLoginState = kStateQuickLogin;
    rig.sdk->protocolLoginFailed(process, 16, PloginErrInfo{});
    EXPECT_EQ(process.nowLoginDic(), nullptr);
    EXPECT_EQ(process.iLoginState, kStateIdle);
}

TEST(PloginSdkFailure, RefusedNameLeavesTheNameTable) {
    SdkRig rig;
    // The name has a known uin before the failure. Once the entry is gone, the next login by this
    // name has to ask for the uin again.
    ASSERT_TRUE(rig.platform->setNameToConfig("ann@example", 10001));
    UserLoginProcess& process = rig.defaultProcess();
    process.iLoginState = kStatePassword;
    process.setTmpUserAccount("ann@example");
    rig.sdk->protocolLoginFailed(process, 16, PloginErrInfo{});
    EXPECT_FALSE(rig.platform->nameDictionary().contains("ann@example"));
}

TEST(PloginSdkFailure, ReplyCodeFifteenClearsTheSourceAppid) {
    SdkRig rig;
    MemUserAppidSig store;
    store.setUserUin(10001);
    // Two appids have an ST, so the test can tell clearing the one that logged in from clearing
    // the whole store of the user.
    for (const std::uint32_t appid : {kAppid, 16u}) {
        MemSig st;
        st.sigName = "ST";
        st.dwAppid = appid;
        st.sig = Bytes{1};
        store.setSig(st);
    }
    rig.platform->sigDictionary().emplace("10001", store);
    LoginPeer::Plan plan;
    // The peer's code 15 reaches the delegate as 16. Its own effect shows only in the store.
    plan.code = 15;
    rig.peer.pushPlan(plan);
    EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, std::string("secret"), kBitmap, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.receiver.events, std::vector<std::string>{"failed 16 0"});
    const auto& kept = rig.platform->sigDictionary().at("10001");
    EXPECT_EQ(kept.sigByAppid(kAppid, "ST"), nullptr);
    EXPECT_NE(kept.sigByAppid(16, "ST"), nullptr);
    // Every reset forgets the current process.
    EXPECT_EQ(rig.sdk->serverReplyErrorCode(), 0);
}

TEST(PloginSdkPasswordLogin, UnknownNameAsksForTheUinFirst) {
    SdkRig rig;
    LoginPeer::Plan plain;
    // Plans are used in the order of the requests. The plain one answers the query for the uin,
    // and without it that query would take the success meant for the password login.
    rig.peer.pushPlan(plain);
    rig.peer.pushPlan(directSuccess(false));
    EXPECT_EQ(rig.sdk->loginWithPasswd(" alice ", kAppid, std::string("secret"), kBitmap, 1), 0);
    // Checked before the loop runs: the process is already in the name step when the call returns.
    EXPECT_EQ(rig.defaultProcess().iLoginState, kStateNameToUin);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.receiver.events, std::vector<std::string>{"success 0"});
    const auto requests = rig.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The query goes out with uin 0 because none is known yet. The password login that follows
    // carries the 10001 from its answer.
    EXPECT_EQ(requests[0].subCmd, 4);
    EXPECT_EQ(requests[0].headUin, 0u);
    EXPECT_EQ(requests[1].subCmd, 9);
    EXPECT_EQ(requests[1].headUin, 10001u);
    EXPECT_EQ(requests[1].problem, "");
    const auto& names = rig.platform->nameDictionary();
    // The name is stored without the spaces typed around it, and its uin is kept as text.
    ASSERT_TRUE(names.contains("alice"));
    EXPECT_EQ(*names.at("alice").as<std::string>(), "10001");
    EXPECT_EQ(rig.platform->lastLoginUserAccount(), "10001");
    EXPECT_EQ(rig.receiver.user.dwUserUin, 10001u);
}

TEST(PloginSdkSecGuid, NegotiationSendsOneRequestWithTheSecGuid) {
    SdkRig rig;
    LoginPeer::Plan ask;
    // Code 204 with records 0x402 and 0x403 makes the client send request 20 on its own. No plan
    // is queued for that request, so the peer gives its usual answer, a success.
    ask.code = 204;
    ask.extraRecords = cat({tlvOf(0x402, fromHex("5A5A5A5A")), tlvOf(0x403, fromHex("0102030405060708"))});
    rig.peer.pushPlan(ask);
    EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, std::string("secret"), kBitmap, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(1));
    // The caller sees one report. The 204 in between stays inside the SDK.
    EXPECT_EQ(rig.receiver.events, std::vector<std::string>{"success 0"});
    const auto requests = rig.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].subCmd, 20);
    ASSERT_TRUE(requests[1].values.contains(0x401));
    EXPECT_EQ(requests[1].values.at(0x401), rig.platform->SecG());
    EXPECT_EQ(rig.platform->SecG().size(), 16u);
    // The login that negotiated has ended: the mark is gone.
    EXPECT_EQ(rig.platform->dwSecGUIDFlag(), 0u);
}

// Request 20 finishes the login that the 204 interrupted: every way it ends is that login's one
// result (a refusal with its code, a closed link as 1, a picture that the login then goes on from),
// a success is the whole login's (last user, last-login time), and the process takes the next login.
TEST(PloginSdkSecGuid, EveryEndingOfTheNegotiationIsTheLoginsOneResult) {
    struct Row {
        const char* name;
        LoginPeer::Plan answer;  // to request 20
        std::vector<std::string> events;
        std::uint16_t recordCode;  // of a failure
        const char* account = "10001";
        // Requests answered as usual before the 204: a name's uin comes before its password login.
        std::size_t before = 0;
    };
    LoginPeer::Plan refused;
    refused.code = 1;
    LoginPeer::Plan closed;
    closed.fault = LoginPeer::Fault::CloseAfterRead;
    LoginPeer::Plan silent;
    silent.fault = LoginPeer::Fault::NoReply;
    LoginPeer::Plan picture;
    picture.pictureDemand = true;
    // The record code can differ from the reported result: a refusal is reported as 16 while its
    // record holds 18. The code is compared only in rows that end in a failure, so the zeros in
    // the others play no part.
    const Row rows[] = {
        {"refused", refused, {"failed 16 0"}, 18},
        {"link closed", closed, {"failed 1 0"}, 1},
        {"no answer within the server's time", silent, {"failed 1 0"}, 1},
        {"picture demand, then its answer", picture, {"picture 0", "success 0"}, 0},
        {"success", {}, {"success 0"}, 0},
        // The last user is the uin, not the name the login started with.
        {"success of a login by name", {}, {"success 0"}, 0, "alice", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SdkRig rig;
        // For a login by name the first request asks for the uin, so a plain plan goes in front
        // and the 204 lands on the password login.
        for (std::size_t i = 0; i < row.before; ++i) {
            rig.peer.pushPlan({});
        }
        LoginPeer::Plan ask;
        ask.code = 204;
        ask.extraRecords =
            cat({tlvOf(0x402, fromHex("5A5A5A5A")), tlvOf(0x403, fromHex("0102030405060708"))});
        rig.peer.pushPlan(ask);
        rig.peer.pushPlan(row.answer);
        ASSERT_EQ(rig.sdk->loginWithPasswd(row.account, kAppid, std::string("secret"), kBitmap, 1), 0);
        // The password login and request 20 follow the requests answered before. For "alice" that
        // is 1 + 2 = 3 requests, with request 20 at index 2.
        ASSERT_TRUE(rig.waitForRequests(row.before + 2));
        EXPECT_EQ(rig.requests()[row.before + 1].subCmd, 20);
        if (row.answer.fault == LoginPeer::Fault::NoReply) {
            // Out, the negotiation is the login under way: no second login on the process.
            EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, std::string("secret"), kBitmap, 1), kSdkBusy);
            // Moves the loop's clock one second past the timeout, so the failure comes without a
            // real wait.
            rig.loop.advance(std::chrono::seconds(kServerSetTimeout + 1));
        }
        ASSERT_TRUE(rig.waitForEvents(1));
        if (rig.receiver.events[0] == "picture 0") {
            EXPECT_EQ(rig.receiver.picture, Bytes({0x89, 'P', 'N', 'G'}));
            // The login goes on from the picture as it would without a negotiation. The wait below
            // then looks for two events, as the picture counts as the first.
            EXPECT_EQ(rig.sdk->checkPictureAndLogin("10001", "abcd", 0), 0);
        }
        ASSERT_TRUE(rig.waitForEvents(row.events.size()));
        // Lets anything still queued run, so that a second report for the same login would show in
        // the list.
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.receiver.events, row.events);
        if (row.events.back() == "success 0") {
            EXPECT_EQ(rig.platform->lastLoginUserAccount(), "10001");
            EXPECT_NE(rig.platform->lastLoginTime(), 0u);
            EXPECT_EQ(rig.platform->dwSecGUIDFlag(), 0u);
        } else {
            EXPECT_EQ(rig.receiver.error.wErrorCode, row.recordCode);
        }
        EXPECT_EQ(rig.defaultProcess().iLoginState, kStateIdle);
        EXPECT_EQ(rig.defaultProcess().iInProcess, 0);
        // The process must accept another login after each ending. Only the return code is
        // checked, not what the peer answers.
        EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, std::string("secret"), kBitmap, 1), 0);
    }
}

// A negotiation that cannot go on is a failed login: never result 0, which callers read as a
// success. The error record keeps the code of what went wrong (0 for missing or unusable data).
TEST(PloginSdkSecGuid, ANegotiationThatCannotGoOnFailsTheLoginOnce) {
    struct Row {
        const char* name;
        Bytes records;
        bool askPicture;
        int result;
        std::uint16_t recordCode;
    };
    const Bytes salt = tlvOf(0x402, fromHex("5A5A5A5A"));
    const Bytes seed = tlvOf(0x403, fromHex("0102030405060708"));
    // In the first three rows the data is missing or too long, so the record code is 0 and the
    // result is 1. The last row reports 4 as it is, while protocolLoginFailed reports a 4 as 1, so
    // the two paths must not be merged.
    const Row rows[] = {
        {"no seed", salt, true, 1, 0},
        {"no salt", seed, true, 1, 0},
        {"a salt over 480 bytes", cat({tlvOf(0x402, Bytes(481, 0x5A)), seed}), true, 1, 0},
        // No session record (0x104) in the answer: request 20 cannot be built.
        {"request 20 not sent", cat({salt, seed}), false, 4, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoginPeer::Account account;
        account.askPicture = row.askPicture;
        SdkRig rig(account);
        LoginPeer::Plan ask;
        ask.code = 204;
        ask.extraRecords = row.records;
        rig.peer.pushPlan(ask);
        EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, std::string("secret"), kBitmap, 1), 0);
        ASSERT_TRUE(rig.waitForEvents(1));
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.receiver.events,
                  std::vector<std::string>{"failed " + std::to_string(row.result) + " 0"});
        EXPECT_EQ(rig.receiver.error.wErrorCode, row.recordCode);
        // Only the password login reached the peer. In none of these cases may request 20 go out.
        EXPECT_EQ(rig.requests().size(), 1u);
        EXPECT_EQ(rig.defaultProcess().iLoginState, kStateIdle);
        EXPECT_EQ(rig.defaultProcess().iInProcess, 0);
    }
}

TEST(PloginSdkChallenge, AnswerGoesOutAsRecord0x123) {
    SdkRig rig;
    LoginPeer::Plan ask;
    // Code 3 with record 0x122 sets the challenge, in which a two-byte length precedes each field.
    // The client searches upwards from S: 2^1 = 2, 2^2 = 4, 2^3 = 8, which is Y modulo 11, so X is
    // 3.
    ask.code = 3;
    // G 2, N 11, Y 8, S 1, an empty trailer.
    ask.extraRecords = tlvOf(0x122, fromHex("00010200010B0001080001010000"));
    rig.peer.pushPlan(ask);
    EXPECT_EQ(rig.sdk->loginWithPasswd("10001", kAppid, std::string("secret"), kBitmap, 1), 0);
    ASSERT_TRUE(rig.waitForRequests(2));
    const auto requests = rig.requests();
    // The answer is a request of its own, sub-command 6, sent without any call from the
    // application.
    EXPECT_EQ(requests[1].subCmd, 6);
    ASSERT_TRUE(requests[1].values.contains(0x123));
    // G, N, Y, X = 03, no time passed on the loop's clock, u16 0.
    EXPECT_EQ(requests[1].values.at(0x123), fromHex("000102"
                                                    "00010B"
                                                    "000108"
                                                    "000103"
                                                    "00000000"
                                                    "0000"));
}

TEST(PloginChallenge, SearchFromSWithinTheCandidateLimit) {
    struct Row {
        const char* name;
        Bytes g, n, y, s;
        std::optional<Bytes> x;
        bool matched;
    };
    // Exponents are tried upwards from s, and s itself is the first candidate. With s = 1 the
    // third one, 3, gives 2^3 mod 11 = 8.
    const Row rows[] = {
        {"third candidate", {2}, {11}, {8}, {1}, Bytes{3}, true},
        // 2^x mod 11 is never 0: the last candidate, 1 + 10000 = 0x2711, is answered.
        {"no answer", {2}, {11}, {0}, {1}, Bytes{0x27, 0x11}, false},
        {"zero modulus", {2}, {0}, {8}, {1}, std::nullopt, false},
        {"modulus of 2049 bits",
         {2},
         [] {
             // 257 bytes with only the lowest bit of the first one set is 256 * 8 + 1 = 2049 bits.
             // Such a modulus gets no answer at all, as does a modulus of zero.
             Bytes n(257, 0);
             n[0] = 1;
             return n;
         }(),
         {8},
         {1},
         std::nullopt,
         false},
    };
    for (const auto& row : rows) {
        const auto answer = solveChallenge(row.g, row.n, row.y, row.s);
        // Stops the test on a mismatch, because the comparison below dereferences row.x whenever
        // there is an answer.
        ASSERT_EQ(answer.has_value(), row.x.has_value()) << row.name;
        if (answer) {
            EXPECT_EQ(answer->x, *row.x) << row.name;
            // An answer is returned even when the search ran out, so its x may be used as a
            // solution only if matched is set.
            EXPECT_EQ(answer->matched, row.matched) << row.name;
        }
    }
}

}  // namespace
}  // namespace login
