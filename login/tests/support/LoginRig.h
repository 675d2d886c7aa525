#pragma once
// What the engine and process tests share: a fake login server, the platform stand-ins, the network
// on loopback, a manual loop and clock, and a server list whose tables point at the fake server.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "FixedPlatform.h"
#include "NetFixtures.h"
#include "login/EcdhKey.h"
#include "login/PloginTlvRecords.h"
#include "login/net/RemortServerList.h"
#include "login/protocol/PloginProtocol.h"
#include "peers/LoginPeer.h"
#include "platform/Http.h"
#include "platform/ManualLoop.h"
#include "platform/NetworkService.h"
#include "platform/NotificationCenter.h"
#include "testsupport/Hex.h"
#include "testsupport/TempDir.h"

namespace login::testing {

inline const std::vector<std::uint8_t> kClientPrivate =
    testsupport::fromHex("0102030405060708090A0B0C0D0E0F101112131415161718");
inline const std::vector<std::uint8_t> kServerPrivate =
    testsupport::fromHex("1111111111111111111111111111111111111111111111AA");
inline constexpr std::uint32_t kDstAppid = 0x1000B01;

class LogDays final : public PloginLogDaySink {
public:
    std::vector<std::string> days;
    std::uint32_t appid = 0;
    void uploadLogWithDay(const std::string& day) override { days.push_back(day); }
    void setAppid(std::uint32_t to) override { appid = to; }
};

// The core client's part of a picture step: the typed code with the kept 0x105's key, as 0x2.
inline bool fileTypedPicture(PloginProtocol& engine, const std::string& code = "abcd") {
    // The cast gives null both when no 0x105 is kept and when the record has another type; either
    // way nothing is filed and the caller gets false.
    const auto* picture = dynamic_cast<const PloginTlv_0x105*>(engine.basicTlvByTag(0x105));
    if (picture == nullptr) {
        return false;
    }
    auto answer = std::make_unique<PloginTlv_0x2>();
    answer->setWPicSigVer(2);
    answer->setSCode(code);
    answer->setAcEncryptKey(picture->acSig());
    engine.addBasicTlv(std::move(answer));
    return true;
}

// Member order matters: servers is built over info and listRandom, and notifications over loop, so
// each must stay declared after what it uses to be destroyed before it.
struct LoginNetRig {
    struct Options {
        // Binary slots 0 and 1, HTTP slots 0 and 1 (0: the fake server's port of that kind).
        std::array<std::uint16_t, 2> binaryPorts{0, 0};
        std::array<std::uint16_t, 2> httpPorts{0, 0};
        platform::ConnectFault connectFault;
        bool http = false;
    };

    testsupport::TempDir dir;
    FixedPlatformInfo info;
    FixedWording wording;
    // The script is empty while the constructor runs, so a draw made there gives 0; a test can
    // script only later draws.
    ScriptedRandom listRandom;
    peers::LoginPeer peer{peers::LoginPeer::Account{}, kServerPrivate};
    platform::StaticResolver resolver;
    std::unique_ptr<platform::NetworkService> network;
    std::unique_ptr<platform::HttpClient> http;
    platform::ManualLoop loop;
    // 2015-01-02 03:04:05 UTC.
    platform::ManualWallClock wall{platform::Millis{1420167845000}};
    std::unique_ptr<RemortServerList> servers;
    LogDays logDays;
    platform::NotificationCenter notifications{loop};

    explicit LoginNetRig(const Options& options) {
        network = std::make_unique<platform::NetworkService>(
            platform::NetworkService::Options{&resolver, options.connectFault});
        http = std::make_unique<platform::HttpClient>(resolver);
        auto client = EcdhKeyPair::fromPrivateKey(kClientPrivate);
        // Both key fields must change together. The peer combines its private key with this public
        // key to reach the same shared key, so replacing just one would leave the two sides with
        // different keys.
        info.clientPublicKey = client->publicKey();
        const auto share = client->shareKey(peer.serverPublicKey());
        info.shareKey.assign(share->begin(), share->end());
        info.carrier = "";

        ServerTables tables = loopbackTables();
        const auto slots = [](std::array<std::uint16_t, 2> ports, std::uint16_t fallback) {
            std::vector<HostEntry> entries;
            for (auto port : ports) {
                entries.push_back(loopbackEntry("127.0.0.1", port == 0 ? fallback : port));
            }
            return entries;
        };
        tables.binary.defaults = slots(options.binaryPorts, peer.tcpPort());
        tables.http.defaults = slots(options.httpPorts, peer.httpPort());
        servers = std::make_unique<RemortServerList>(info, dir.path() / "PfloginConf", listRandom, tables);
        info.serverList = servers.get();
        if (options.http) {
            servers->switchNetworkType();
        }
    }

    // The result holds pointers to logDays and notifications, so the rig must outlive whatever is
    // built from it.
    PloginProtocolServices services() {
        return {
            loop,          LoginNetwork{*network, *http}, info, wording, secureRandomSource(), wall, &logDays,
            &notifications};
    }
};

}  // namespace login::testing
