/*
 * Tests the system layer: clocks, null-tolerant memory helpers, caseless name comparison, the
 * counting semaphore, and logging with assertions. Clock readings are unsigned 32-bit milliseconds
 * that wrap, so elapsed time is judged by the unsigned difference and not by comparing two
 * readings. Manual clocks make the wrap repeatable, while the other two clock tests read real
 * time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <thread>

#include "framework/EngineContext.h"
#include "libCSys/SysSync.h"
#include "libCSys/SysTime.h"
#include "libCSys/SysUtil.h"
#include "libOSCpp/SysLog.h"

namespace {

TEST(SysClock, AnEngineContextReadsTheClocksItIsGivenAndWraps) {
    // Starts 16 ms before the wrap: 0xFFFFFFF0 + 0x20 leaves 0x10 in 32 bits.
    CManualClock monotonic(0xFFFFFFF0u);
    CManualClock wall(1234);
    EngineContext context;
    IClockSource& kept = context.Clock();  // a node may keep it before the clocks are given
    context.SetClocks(&monotonic, &wall);
    const std::uint32_t before = EngineNowMs(&context);
    monotonic.Advance(0x20);
    // Read through the reference taken before SetClocks, so that reference has to follow a later
    // change of clock.
    const std::uint32_t after = kept.NowMs();
    EXPECT_EQ(before, 0xFFFFFFF0u);
    EXPECT_EQ(after, 0x10u);
    EXPECT_EQ(static_cast<std::uint32_t>(after - before), 0x20u);  // differences survive the wrap
    EXPECT_EQ(context.WallClock().NowMs(), 1234u);
    context.SetClocks(nullptr, nullptr);  // the system's again
    EXPECT_NE(context.WallClock().NowMs(), 1234u);
}

TEST(SysClock, TheWallClockIsMillisecondsSince1970) {
    // time() drops the fraction of a second, so the clock may already be up to 999 ms ahead. A
    // clock behind this value gives a huge unsigned difference and fails too.
    const auto expected = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)) * 1000u);
    const std::uint32_t now = CWallClock().NowMs();
    EXPECT_LT(static_cast<std::uint32_t>(now - expected), 2000u);
}

TEST(SysClock, MonotonicClockNeverGoesBack) {
    CMonotonicClock clock;
    std::uint32_t last = clock.NowMs();
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t now = clock.NowMs();
        // A difference under half the range means forward or equal; one step back would give
        // 0xFFFFFFFF.
        EXPECT_LT(static_cast<std::uint32_t>(now - last), 0x80000000u);
        last = now;
    }
}

TEST(SysUtil, NullSafeFillAndCopy) {
    EXPECT_EQ(SysMemFill(nullptr, 0x55, 16), nullptr);
    unsigned char a[4] = {1, 2, 3, 4};
    unsigned char b[4] = {9, 9, 9, 9};
    EXPECT_EQ(SysMemCopy(b, nullptr, 4), b);
    EXPECT_EQ(b[0], 9);
    EXPECT_EQ(SysMemCopy(nullptr, a, 4), nullptr);
    EXPECT_EQ(SysMemCopy(b, a, 4), b);
    EXPECT_EQ(b[3], 4);
    EXPECT_EQ(SysMemFill(a, 0, 4), a);
    EXPECT_EQ(a[2], 0);
}

TEST(SysUtil, NameComparisonIgnoresCase) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t n;  // 0: whole text
        bool equal;
    };
    // The last two rows set the limit apart: the names differ from the seventh character in one
    // and at the sixth in the other.
    const Case cases[] = {
        {"AudRndIOS", "audrndios", 0, true},
        {"AudRnd", "AudRndIOS", 0, false},
        {"AudCapIOS", "audcapXYZ", 6, true},
        {"AudCapIOS", "audcaq", 6, false},
    };
    for (const Case& c : cases) {
        const int r = c.n == 0 ? SysStrCaseCmp(c.a, c.b) : SysStrNCaseCmp(c.a, c.b, c.n);
        EXPECT_EQ(r == 0, c.equal) << c.a << " vs " << c.b;
    }
}

TEST(SysSync, SemaphoreWakesAWaiterAndTimesOut) {
    CSysSemaphore sem;
    EXPECT_EQ(sem.AcquireFor(1), ETIMEDOUT);
    // The release may come before or during the wait below; the count makes both orders work.
    std::thread t([&] { sem.Release(); });
    EXPECT_EQ(sem.Acquire(), 0);
    t.join();
    // Releases are counted: each one lets exactly one wait through, also one made later.
    sem.Release();
    sem.Release();
    EXPECT_EQ(sem.AcquireFor(0), 0);
    EXPECT_EQ(sem.Acquire(), 0);
    EXPECT_EQ(sem.AcquireFor(0), ETIMEDOUT);
}

TEST(SysLogDeathTest, AssertionPrintsAndEnds) {
    // The empty pattern accepts any output, so only the death itself is checked here; the next
    // line also requires SIGABRT.
    EXPECT_DEATH(EngineAssertFail("x > 0", "file.cpp", 42), "");
    EXPECT_EXIT({ ENGINE_ASSERT(1 + 1 == 3); }, testing::KilledBySignal(SIGABRT), "");
}

TEST(SysLog, FrameworkSinkWritesNothing) {
    EXPECT_EQ(FrameworkLog()->Output("framework|hello"), 0);
    EngineLog(GeneralLog(), "[INFO] %d", 1);  // produces no output, must not crash
}

}  // namespace
