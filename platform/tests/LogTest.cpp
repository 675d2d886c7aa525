/*
 * Drives the process-wide log through its public calls: the level filter, the replaceable sink,
 * the fall back to standard error, and logging while the sink is in use or being replaced. The
 * tests install sinks through scoped objects, so a change to the shared sink and level ends with
 * its scope and one test does not leak into the next.
 */
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/LogCapture.h"

using namespace platform;

namespace {

TEST(Log, TheLevelFilterDropsLinesBelowItBeforeTheSink) {
    struct Row {
        const char* name;
        LogLevel minimum;
        LogLevel line;
        bool delivered;
    };
    const Row rows[] = {
        {"debug under info", LogLevel::info, LogLevel::debug, false},
        {"info at info", LogLevel::info, LogLevel::info, true},
        {"warn over info", LogLevel::info, LogLevel::warn, true},
        {"warn under error", LogLevel::error, LogLevel::warn, false},
        {"error at error", LogLevel::error, LogLevel::error, true},
        {"debug at debug", LogLevel::debug, LogLevel::debug, true},
    };
    for (const Row& row : rows) {
        testsupport::LogCapture capture(row.minimum);
        // The question and the delivery must agree. For "warn under error" logEnabled() answers
        // false and the capture, made anew for this row, holds 0 lines.
        EXPECT_EQ(logEnabled(row.line), row.delivered) << row.name;
        log(row.line, "unit", "text");
        EXPECT_EQ(capture.lines().size(), row.delivered ? 1u : 0u) << row.name;
    }
}

TEST(Log, ScopedSinksNestAndPutBackTheSinkAndLevelTheyFound) {
    testsupport::LogCapture outer(LogLevel::warn);
    {
        testsupport::LogCapture inner(LogLevel::debug);
        log(LogLevel::debug, "unit", "inner");
        EXPECT_EQ(inner.lines().size(), 1u);
    }
    // The level is checked first, then the sink: debug is dropped by the restored warn level and
    // error arrives, so outer holds exactly one line. A second one would mean that the inner
    // scope's line had leaked out to it.
    EXPECT_EQ(logLevel(), LogLevel::warn);
    log(LogLevel::debug, "unit", "filtered by the outer level");
    log(LogLevel::error, "unit", "outer");
    const auto lines = outer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::error);
    EXPECT_EQ(lines[0].component, "unit");
    EXPECT_EQ(lines[0].message, "outer");
}

TEST(Log, WithoutASinkEachLineIsOneLineOnStandardError) {
    // An empty function means no sink at all, which sends the line to standard error.
    ScopedLogSink none({}, LogLevel::info);
    testing::internal::CaptureStderr();
    log(LogLevel::warn, "proxy", "send 386/1 failed: not connected");
    log(LogLevel::debug, "proxy", "filtered");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warn proxy: send 386/1 failed: not connected\n");
}

TEST(Log, ASinkMayLogFromInsideItself) {
    testsupport::LogCapture capture;
    {
        ScopedLogSink relay(
            [](LogLevel level, std::string_view component, std::string_view message) {
                // Ends the recursion: "outer" enters the relay once, its "relayed" copy enters a
                // second time and matches nothing.
                if (component == "outer") {
                    log(level, "relayed", message);
                }
            },
            LogLevel::debug);
        log(LogLevel::info, "outer", "text");
    }
    // The relayed line reached the relay again (which passes on only "outer" lines) without a deadlock.
    EXPECT_TRUE(capture.lines().empty());
}

TEST(Log, NoLineIsLostOrDoubledWhileAnotherThreadReplacesTheSink) {
    // Shared by all copies of the sink, so a line counts the same whichever copy receives it.
    auto counted = std::make_shared<std::atomic<int>>(0);
    auto counter = [counted](LogLevel, std::string_view, std::string_view) {
        counted->fetch_add(1, std::memory_order_relaxed);
    };
    ScopedLogSink base(counter, LogLevel::debug);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([] {
            for (int i = 0; i < kLines; ++i) {
                log(LogLevel::info, "unit", "line");
            }
        });
    }
    std::thread swapper([&counter] {
        for (int i = 0; i < 100; ++i) {
            (void)setLogSink(counter);
        }
    });
    for (auto& writer : writers) {
        writer.join();
    }
    swapper.join();
    // 4 * 200 = 800 lines. A line dropped during a swap would give less, one handed to both the
    // old and the new sink more. The joins above order the relaxed increments before this load.
    EXPECT_EQ(counted->load(), kThreads * kLines);
}

}  // namespace
