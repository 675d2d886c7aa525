// QR-code login end to end over loopback: two library contexts in one process (separate homes)
// and the real transfer client against the fake login server's role-114 service. A shows a code,
// B (the account) verifies and confirms it, A's query then holds the account's A1.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "login/EcdhKey.h"
#include "login/Md5.h"
#include "login/TeaCipher.h"
#include "login/client/PloginSdk.h"
#include "login/qrcode/QRCodeSdk.h"
#include "peers/QRCodeRole.h"
#include "support/NetFixtures.h"
#include "support/QRCodeRecorder.h"
#include "support/TransferLoopback.h"
#include "testsupport/TempDir.h"

namespace login {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<std::string>;

constexpr std::uint32_t kQrAppid = 0x10;
const Bytes kTgt = {0x7C, 0x7D, 0x7E};

using Recorder = testing::QRCodeRecorder;

// An A1 of the account as the login server reads it: 96 bytes with the uin at 18 and the A1 key at
// 51, enciphered under MD5(MD5(password), uin).
std::pair<Bytes, Bytes> passwordA1(const std::string& password, std::uint64_t uin) {
    Bytes plain(96);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<std::uint8_t>(i * 7);
    }
    Bytes uinBytes;
    put_u64(uinBytes, uin);
    std::copy(uinBytes.begin(), uinBytes.end(), plain.begin() + 18);
    const auto pwd = md5_digest(asBytes(password));
    Bytes keyInput(pwd->begin(), pwd->end());
    put_u64(keyInput, uin);
    const auto cipherKey = md5_digest(keyInput);
    auto a1 = tea_encrypt(plain, TeaKeyView(cipherKey->data(), 16), secureRandomSource());
    return {*a1, Bytes(plain.begin() + 51, plain.begin() + 67)};
}

std::optional<std::string> readCode(const std::filesystem::path& png) {
    const std::string command = "zbarimg --raw -q " + png.string() + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string out;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    if (::pclose(pipe) != 0) {
        return std::nullopt;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

struct QRFlow {
    // The role answers on the service's thread: it goes after the service (declared first).
    std::unique_ptr<peers::QRCodeRolePeer> peer;
    // A: the device without an account, with the network rig.
    testing::TransferLoopback lb;
    // B: the account's device, its own home.
    testing::PlatformRig deviceB;
    std::unique_ptr<PfloginPlatformData> platformB = deviceB.start();
    testing::FakeTranCore coreB;
    Recorder a;
    Recorder b;
    std::unique_ptr<QRCodeSdk> sdkA;
    std::unique_ptr<QRCodeSdk> sdkB;

    explicit QRFlow(peers::QRCodeRolePeer::Script script = {}) {
        script.tgt = kTgt;
        peer = std::make_unique<peers::QRCodeRolePeer>(script);
        lb.service().setRoleHandler(kQRCodeTransferRole, peers::asTransferRole(peer->handler()));
        sdkA = std::make_unique<QRCodeSdk>(lb.net.loop, *lb.platform, lb.device.clock, lb.factory(), &a);
        coreB.addSt(10001, kQrAppid, peers::LoginPeer::stSig(), peers::LoginPeer::stKey());
        sdkB = std::make_unique<QRCodeSdk>(lb.net.loop, *platformB, deviceB.clock, factoryB(), &b);
    }
    PloginTranClientFactory factoryB() {
        return makePloginTranSdkFactory({lb.net.loop, LoginNetwork{*lb.net.network, *lb.net.http},
                                         lb.net.info, secureRandomSource(), lb.service().port()},
                                        coreB);
    }
    // B as a password login leaves it: the TGT and the remembered A1.
    Bytes loggedInB() {
        MemSig tgt;
        tgt.sigName = "TGT";
        tgt.dwAppid = kQrAppid;
        tgt.sig = kTgt;
        MemUserAppidSig user;
        user.setUserUin(10001);
        user.setSig(tgt);
        platformB->sigDictionary()["10001"] = user;
        const auto [a1, key] = passwordA1("secret", 10001);
        MemSig tgtgt;
        tgtgt.sigName = "TGTGT";
        tgtgt.dwAppid = kQrAppid;
        tgtgt.sig = a1;
        tgtgt.sigKey = key;
        Bytes pwdSig;
        EXPECT_TRUE(user.encodeUserPwdSig(tgtgt, *platformB->tgtgtKeyFromKeyChain(), pwdSig, *platformB));
        EXPECT_TRUE(platformB->setSavePwdSigToConfig(pwdSig, Bytes{0xCC}, 10001));
        return pwdSig;
    }
    Events step(Recorder& who, std::int32_t rc) {
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(lb.runUntil([&who] { return !who.events.empty(); }));
        return std::exchange(who.events, {});
    }
    // The A1 of a remembered signature.
    static std::optional<MemSig> remembered(PfloginPlatformData& platform) {
        const auto stored = platform.pwdSigUser(10001);
        const auto it = platform.sigDictionary().find("10001");
        if (!stored || it == platform.sigDictionary().end()) {
            return std::nullopt;
        }
        MemSig out;
        if (it->second.decodeUserPwdSigData(*stored, kQrAppid, *platform.tgtgtKeyFromKeyChain(), out,
                                            platform) != 0) {
            return std::nullopt;
        }
        return out;
    }
};

class LoginReceiver final : public PloginSdkDelegate {
public:
    Events events;
    void loginSuccessSig(const std::vector<MemSig>&, const PloginUserInfo& user, const std::optional<Bytes>&,
                         std::int64_t) override {
        events.push_back("success " + std::to_string(user.dwUserUin));
    }
    void loginFailed(int result, const PloginErrInfo&, std::int64_t) override {
        events.push_back("failed " + std::to_string(result));
    }
    void showPicture(const std::optional<Bytes>&, const PloginWordings&, std::int64_t) override {
        events.push_back("picture");
    }
};

// A's next start, with the login server of the rig: it logs in with the remembered signature.
struct NextStartOfA {
    std::unique_ptr<PfloginPlatformData> platform;
    LoginReceiver receiver;
    std::unique_ptr<PloginSdk> sdk;

    explicit NextStartOfA(testing::TransferLoopback& lb) {
        ServerTables tables = testing::loopbackTables();
        tables.binary.defaults = {testing::loopbackEntry("127.0.0.1", lb.net.peer.tcpPort())};
        tables.http.defaults = {testing::loopbackEntry("127.0.0.1", lb.net.peer.httpPort())};
        PfloginEnvironment env;
        env.root = lb.device.root;
        env.device = lb.device.devices.back().get();
        env.reachability = &lb.device.reachability;
        env.keychain = &lb.device.keychain;
        env.pasteboards = &lb.device.pasteboards;
        env.random = &lb.device.random;
        env.clock = &lb.device.clock;
        env.host = lb.device.host;
        env.servers = tables;
        platform = std::make_unique<PfloginPlatformData>(std::move(env));
        auto client = EcdhKeyPair::fromPrivateKey(testing::kClientPrivate);
        const auto share = client->shareKey(lb.net.peer.serverPublicKey());
        platform->setECDHShareKey(*share, client->publicKey());
        sdk = std::make_unique<PloginSdk>(
            PloginProtocolServices{lb.net.loop, LoginNetwork{*lb.net.network, *lb.net.http}, *platform,
                                   platform->wording(), secureRandomSource(), lb.device.clock, nullptr,
                                   &lb.net.notifications},
            *platform, "1.0.0.0", 7, &receiver);
        sdk->setSdkDispatchQueue(lb.net.loop);
    }
    ~NextStartOfA() { sdk.reset(); }
};

std::string qrPlistText(const std::filesystem::path& file, const std::string& expression) {
    testsupport::TempDir dir;
    return testsupport::runPython(dir.path(),
                                  "import plistlib, sys\n"
                                  "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                  "print(" +
                                      expression + ", end='')\n",
                                  {file.string()})
        .value_or("(unreadable)");
}

TEST(QRCodeLoopback, ShowVerifyConfirmAndQuery) {
    QRFlow f;
    const Bytes firstPwdSig = f.loggedInB();

    // A shows the code; the picture reads back as the login URL.
    EXPECT_EQ(f.step(f.a, f.sdkA->getQRPic(kQrAppid, 1, std::nullopt)), Events{"showQrPic_succ(120,3)"});
    const auto png = f.lb.device.dir.path() / "code.png";
    std::ofstream(png, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.a.picture.data()),
               static_cast<std::streamsize>(f.a.picture.size()));
    const auto url = readCode(png);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, f.peer->loginUrl());
    EXPECT_TRUE(f.sdkB->isValiedLoginQRCode(*url));
    EXPECT_EQ(QRCodeSdk::getAppidByLoginQRCode(*url), kQrAppid);

    // Not confirmed yet.
    EXPECT_EQ(f.step(f.a, f.sdkA->queryQRconfirm(kQrAppid)), Events{"auth_failed(48,)"});

    // B verifies: the application name, the need-A1 flag and the seed in B's configuration.
    EXPECT_EQ(f.step(f.b, f.sdkB->verifyQRCode(*url, "10001", kQrAppid)),
              Events{"qrCodeVerify_succ(1400000100,Room TV)"});
    EXPECT_EQ(f.sdkB->getVerifyTlvDataBy(20), Bytes{0x20});
    EXPECT_EQ(qrPlistText(f.deviceB.folder() / kConfigFileName, "d['PfloginSecGUIDRandSeed']['10001'].hex()"),
              "5eed0102");
    EXPECT_EQ(f.platformB->needWta1(), 1);

    // B confirms with its remembered A1 and takes the new one.
    EXPECT_EQ(f.step(f.b, f.sdkB->confirmQRCode(*url, 0, std::nullopt)),
              Events{"qrCodeConfirm_succ(1400000200,Room TV)"});
    EXPECT_TRUE(f.peer->confirmed());
    EXPECT_NE(f.platformB->pwdSigUser(10001), firstPwdSig);
    ASSERT_TRUE(QRFlow::remembered(*f.platformB).has_value());

    // A's query now holds the account's A1 as its remembered signature and names the account.
    EXPECT_EQ(f.step(f.a, f.sdkA->queryQRconfirm(kQrAppid)), Events{"auth_succ(10001)"});
    const auto a1 = QRFlow::remembered(*f.lb.platform);
    ASSERT_TRUE(a1.has_value());
    EXPECT_EQ(a1->sig->size(), tea_encrypted_length(96));
    EXPECT_EQ(a1->sigKey->size(), 16u);
    EXPECT_EQ(f.lb.platform->noPicSigUser(10001), (Bytes{0x4E, 0x50}));
    EXPECT_EQ(qrPlistText(f.lb.device.folder() / kLastUserFileName, "d['lastUser']"), "10001");

    for (const auto& seen : f.peer->seen()) {
        EXPECT_EQ(seen.problem, "") << seen.cmd;
    }

    // A's next start logs in with it (flag 16): the login server finds the account's A1 key inside
    // (its device record deciphers under it) and goes on to its picture step.
    {
        NextStartOfA next(f.lb);
        ASSERT_EQ(next.sdk->loginWithPasswd("10001", kQrAppid, Bytes{}, 0x2000, kLoginFlagPwdSig), 0);
        EXPECT_TRUE(f.lb.runUntil([&next] { return !next.receiver.events.empty(); }));
        EXPECT_EQ(next.receiver.events, Events{"picture"});
        const auto logins = f.lb.net.peer.requests();
        ASSERT_FALSE(logins.empty());
        EXPECT_EQ(logins.back().problem, "");
        EXPECT_EQ(logins.back().subCmd, 9);
        EXPECT_EQ(logins.back().values.at(0x106), *a1->sig);
    }
    for (const auto& request : f.lb.service().requests()) {
        EXPECT_EQ(request.problem, "");
        EXPECT_EQ(request.role, kQRCodeTransferRole);
    }
}

TEST(QRCodeLoopback, SilentServiceTimesOut) {
    testing::TransferLoopback lb;
    lb.service().setRoleHandler(kQRCodeTransferRole, peers::asTransferRole([](const peers::TransferRequest&) {
                                    return peers::TransferAnswer::silence();
                                }));
    Recorder a;
    QRCodeSdk sdk(lb.net.loop, *lb.platform, lb.device.clock, lb.factory(), &a);
    ASSERT_EQ(sdk.getQRPic(kQrAppid, 1, std::nullopt), 0);
    ASSERT_TRUE(lb.service().waitForRequests(1));
    lb.net.loop.advance(platform::Millis{(kServerSetTimeout + 1) * 1000});
    EXPECT_TRUE(lb.runUntil([&a] { return !a.events.empty(); }));
    EXPECT_EQ(a.events, Events{"qrCodeFailed(1,-)"});
    EXPECT_EQ(sdk.iQRCodeState(), kQRCodeIdle);
}

}  // namespace
}  // namespace login
