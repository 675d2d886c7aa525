#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "TempDir.h"
#include "platform/CrashReporter.h"
#include "platform/Device.h"

using namespace platform;
using storagetest::TempDir;

TEST(FileCrashReporterDeathTest, AFatalSignalLeavesAReportThatTheNextRunReads) {
    // Forked, so that the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    const FixedDeviceIdentity device(DeviceInfo{}, {}, 3u << 20, 5u << 20);
    const auto folder = dir.path() / "Library" / "CrashReports";
    EXPECT_EXIT(
        {
            FileCrashReporter reporter(folder, "voicerooms", device);
            if (reporter.enable()) {
                std::_Exit(3);
            }
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "");

    FileCrashReporter reporter(folder, "voicerooms", device);
    ASSERT_TRUE(reporter.hasPendingReport());
    const auto data = reporter.loadPendingReport();
    ASSERT_TRUE(data.has_value());
    const auto record = reporter.parse(*data);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->processName, "voicerooms");
    EXPECT_EQ(record->freeMemory, "3");
    EXPECT_EQ(record->freeSpace, "5");
    EXPECT_NE(record->text.find("SIGSEGV"), std::string::npos);
    reporter.purgePendingReport();
    EXPECT_FALSE(reporter.hasPendingReport());

    for (const std::string bad : {"", "garbage", "signal=x\nprocess=a\n", "process=a\n", "signal=11\n"}) {
        EXPECT_FALSE(reporter.parse(std::vector<std::uint8_t>(bad.begin(), bad.end())).has_value()) << bad;
    }
}

TEST(FileCrashReporter, APendingPathThatIsNoReportOfOursIsNotRead) {
    const FixedDeviceIdentity device(DeviceInfo{}, {}, 0, 0);
    struct Row {
        const char* name;
        void (*make)(const std::filesystem::path&);
    };
    const Row rows[] = {
        {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"oversized",
         [](const std::filesystem::path& p) {
             std::ofstream out(p, std::ios::binary);
             out << "signal=11\nprocess=voicerooms\npid=1\n" << std::string(1 << 20, 'x');
         }},
    };
    for (const auto& row : rows) {
        TempDir dir;
        FileCrashReporter reporter(dir.path(), "voicerooms", device);
        row.make(reporter.reportPath());
        EXPECT_FALSE(reporter.loadPendingReport().has_value()) << row.name;
    }
}
