/*
 * Supplies canned inputs and recording delegates that a test plugs into a channel. Service answers
 * which commands it wants and keeps a copy of the messages it is handed; Connection turns link
 * events into strings that can be compared in order. Both can run a hook from inside the callback,
 * so a test can act on the channel while the channel is still calling out.
 */
#pragma once
// What the channel tests share: a manual loop, a network service whose connect fault keeps tests
// off port 8000, the session key, and recording listeners.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/DirServer.h"
#include "core/ProxyServer.h"
#include "platform/ManualLoop.h"
#include "testsupport/Hex.h"

namespace coretest {

inline const core::SessionKey kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                      0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
inline constexpr std::uint32_t kUin = 10001;

inline platform::NetworkService::Options offPort8000() {
    platform::NetworkService::Options options;
    options.connectFault = [](const platform::Endpoint& target) -> std::optional<platform::NetError> {
        if (target.port == 8000) {
            return platform::NetError::Refused;
        }
        return std::nullopt;
    };
    return options;
}

// A service that takes the commands it is told to, and writes down what it saw.
struct Service : core::ServerDelegate {
    std::vector<std::uint32_t> wants;
    bool accepts = true;
    std::vector<core::Message> seen;
    int asked = 0;
    std::function<void(core::Message&)> inside;

    bool interested(std::uint32_t command) override {
        ++asked;
        return std::find(wants.begin(), wants.end(), command) != wants.end();
    }
    bool onReceviceData(core::Message& message) override {
        // Copied before the hook runs, so the record shows the message as it arrived and exists
        // even if the hook drops the channel.
        seen.push_back(message);
        if (inside) {
            inside(message);
        }
        return accepts;
    }
};

struct Connection : core::ConnectionDelegate {
    std::vector<std::string> events;
    std::function<void(const std::string&)> inside;
    void note(const std::string& event) {
        // Stored before the hook runs, so a hook that looks at events finds the current one last.
        events.push_back(event);
        if (inside) {
            inside(event);
        }
    }
    void didConnectToHost(const std::string& host, std::uint16_t port) override {
        note("connected " + host + ":" + std::to_string(port));
    }
    void willDisconnectWithError(platform::NetError error) override {
        note("error " + std::to_string(static_cast<int>(error)));
    }
    void onSocketDidDisconnect() override { note("disconnected"); }
    void onSocketError(std::int32_t code) override { note("socket error " + std::to_string(code)); }
};

struct Alive : core::AliveDelegate {
    int asked = 0;
    bool askKeepAlive() override {
        ++asked;
        return true;
    }
};

}  // namespace coretest
