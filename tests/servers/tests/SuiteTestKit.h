#pragma once
// What the suite's tests share: the demo World, big-endian writing, a rig that runs some roles
// with their log in memory, and the check of a row's REFUSED line.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "servers/Suite.h"
#include "testsupport/TempDir.h"

namespace servers::testkit {

inline World demoWorld() {
    auto loaded = loadWorld(VR_SERVERS_DEMO_JSON);
    EXPECT_TRUE(loaded.world) << loaded.error;
    return loaded.world.value_or(World{});
}

// The value big-endian in that many bytes; bytes beyond the eighth are zero.
inline void putBig(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
    }
}

// Some roles of the suite over the demo World (which a test may change before start), logging
// into memory.
struct RoleRig {
    testsupport::TempDir dir;
    std::ostringstream logText;
    SuiteLog log{logText};
    World world = demoWorld();
    std::unique_ptr<Suite> suite;

    void start(std::set<std::string> roles, const VoiceImpairment& impairment = {}) {
        std::string error;
        SuiteOptions options{std::move(roles), dir.path() / "run"};
        options.voiceImpairment = impairment;
        suite = Suite::start(world, options, log, error);
        ASSERT_TRUE(suite) << error;
    }
    // The log once the roles have logged what their servers recorded (servers record a request
    // before they answer it, so every answered exchange is there) and stopped writing.
    std::string stoppedLog() {
        suite->poll();
        suite.reset();
        return logText.str();
    }
};

// The log holds the refusal a row expects: its REFUSED line ("REFUSED <role> <command> <what>"),
// or none at all when the row expects none.
inline ::testing::AssertionResult refusalLogged(const std::string& log, const std::string& roleAndCommand,
                                                const char* refused) {
    const bool found = refused == nullptr ? log.find("REFUSED") == std::string::npos
                                          : log.find(" REFUSED " + roleAndCommand + " " + refused + "\n") !=
                                                std::string::npos;
    return found ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << log;
}

}  // namespace servers::testkit
