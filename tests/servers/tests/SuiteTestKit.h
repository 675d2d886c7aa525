#pragma once
// What the suite's tests share: the demo World, big-endian writing, a rig that runs some roles
// with their log in memory, and the check of a row's REFUSED line.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <streambuf>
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

// The servers' log in memory, read by a test while the roles' threads may still write it: the end
// of a client's link is logged on the peer's thread whenever the close reaches it, after the test
// has had every answer it waited for.
class LogText final : public std::ostream {
public:
    LogText() : std::ostream(nullptr) { rdbuf(&m_buffer); }
    LogText(const LogText&) = delete;
    LogText& operator=(const LogText&) = delete;

    // What was written so far.
    [[nodiscard]] std::string str() const {
        std::lock_guard lock(m_buffer.mutex);
        return m_buffer.text;
    }

private:
    struct Buffer final : std::streambuf {
        mutable std::mutex mutex;
        std::string text;  // guarded by mutex

        int overflow(int c) override {
            if (c != traits_type::eof()) {
                std::lock_guard lock(mutex);
                text.push_back(static_cast<char>(c));
            }
            return c;
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            std::lock_guard lock(mutex);
            text.append(s, static_cast<std::size_t>(n));
            return n;
        }
    };
    Buffer m_buffer;
};

// Some roles of the suite over the demo World (which a test may change before start), logging
// into memory.
struct RoleRig {
    testsupport::TempDir dir;
    LogText logText;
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
