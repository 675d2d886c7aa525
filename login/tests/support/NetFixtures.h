#pragma once
// Fixtures of the login transport tests: server tables on loopback addresses and a random source
// whose draws the test scripts.

#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <string>

#include "login/net/RemortServerList.h"
#include "platform/Random.h"

namespace login::testing {

// Each fill hands out the next scripted 32-bit value (0 when the script is used up), so that
// below(n) answers value % n.
class ScriptedRandom final : public platform::Random {
public:
    std::deque<std::uint32_t> values;

    void fill(std::span<std::uint8_t> out) override {
        std::uint32_t value = 0;
        if (!values.empty()) {
            value = values.front();
            values.pop_front();
        }
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<std::uint8_t>(value >> (8 * (i % 4)));
        }
    }
};

inline HostEntry loopbackEntry(const std::string& host, std::uint16_t port) {
    return {host, port, kServerSetTimeout};
}

// Every entry on its own loopback address, so that a test can tell them apart:
// 127.0.<kind>.<table entry>, kind 1 binary and 2 HTTP; tables 1x default, 2x "中国移动", 3x "中国联通",
// 4x domains (names that only a StaticResolver knows).
inline ServerTables loopbackTables() {
    ServerTables tables;
    const auto fill = [](ServerTables::PerKind& kind, int k, std::uint16_t port) {
        const auto address = [&](int n) { return "127.0." + std::to_string(k) + "." + std::to_string(n); };
        kind.defaults = {loopbackEntry(address(10), port), loopbackEntry(address(11), port)};
        kind.mobile = {loopbackEntry(address(20), port), loopbackEntry(address(21), port)};
        kind.unicom = {loopbackEntry(address(30), port), loopbackEntry(address(31), port)};
        if (k == 1) {
            kind.unicom.push_back(loopbackEntry(address(32), port));
        }
        kind.domains = {loopbackEntry("d" + std::to_string(k) + "a.login.test", port),
                        loopbackEntry("d" + std::to_string(k) + "b.login.test", port)};
    };
    fill(tables.binary, 1, 443);
    fill(tables.http, 2, 80);
    tables.imposedHost = loopbackEntry("127.0.0.99", 443);
    return tables;
}

}  // namespace login::testing
