/*
 * Checks that a fatal signal in one process leaves a report which a later process can load, parse
 * and purge. The crash happens in a child forked by a death test, and the parent then opens its
 * own FileCrashReporter on the same folder, so the file on disk is all that passes between them.
 * The other tests put something else where the report belongs: reading must refuse it, and
 * recording must move it aside and still write the report.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <string>

#include "TempDir.h"
#include "platform/CrashReporter.h"
#include "platform/Device.h"
#include "testsupport/StorePlaces.h"

using namespace platform;
using storagetest::TempDir;

TEST(FileCrashReporterDeathTest, AFatalSignalLeavesAReportThatTheNextRunReads) {
    // Forked, so that the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    // The two sizes are 3 MiB and 5 MiB of free memory and free space. The record gives them in
    // whole mebibytes as text, hence "3" and "5" below.
    const FixedDeviceIdentity device(DeviceInfo{}, {}, 3u << 20, 5u << 20);
    const auto folder = dir.path() / "Library" / "CrashReports";
    // enable() returns something that tests true when it fails. The child then leaves with code 3,
    // which KilledBySignal does not accept, so a failed start cannot pass for a crash. The handler
    // must also let the signal kill the process after writing the report. The folder does not
    // exist beforehand.
    EXPECT_EXIT(
        {
            FileCrashReporter reporter(folder, "voicerooms", device);
            if (reporter.enable()) {
                std::_Exit(3);
            }
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "");

    // This reporter stands for the next run: it only reads and is never enabled, so the test
    // process keeps its own signal handling.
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

    // In turn: nothing at all, no fields, a signal that is no number, no signal, and no process. A
    // record needs both a numeric signal and a process name.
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
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a reader
    // that did not check the kind of file could hang at launch.
    const Row rows[] = {
        {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"oversized",
         [](const std::filesystem::path& p) {
             std::ofstream out(p, std::ios::binary);
             // The file starts with well-formed fields and is 35 bytes longer than 1 MiB, so it is
             // its size, not its beginning, that has to get it refused.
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

// Whatever stands in the report's place, found by the launch that reads reports, when recording
// starts, or come after it, costs no crash: a later fatal signal is reported all the same. What
// stood there is kept aside beside the place (with a line, but for what came while the process ran,
// which the handler cannot write), never deleted, and nothing outside the folder is written.
TEST(FileCrashReporterDeathTest, ACrashIsReportedWhateverStoodInTheReportsPlace) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const FixedDeviceIdentity device(DeviceInfo{}, {}, 0, 0);
    // The damage is there before a launch that reads reports, or is first met by enable(), or
    // appears after enable() has succeeded. In the last case only the signal handler can clear the
    // place.
    enum class When { AtTheLaunch, AtTheStart, WhileRunning };
    for (const When when : {When::AtTheLaunch, When::AtTheStart, When::WhileRunning}) {
        for (const auto& damage : testsupport::placeDamages()) {
            SCOPED_TRACE(std::string(damage.name) + (when == When::AtTheLaunch  ? ", at the launch"
                                                     : when == When::AtTheStart ? ", when recording starts"
                                                                                : ", while running"));
            TempDir dir;
            const auto folder = dir.path() / "CrashReports";
            // Targets beyond the report folder for damage that points out of it. The file has
            // known text, and nowhere is never created, so a write that went astray would show in
            // either of them.
            const testsupport::Outside outside{dir.path() / "outside", dir.path() / "outside" / "file",
                                               dir.path() / "outside" / "nowhere"};
            std::filesystem::create_directories(folder);
            std::filesystem::create_directories(outside.folder);
            std::ofstream(outside.file) << testsupport::Outside::kOutsideText;
            const auto place = folder / "pending.crash";
            // Filled by the damage with a check that recognises it again. It is run later on the
            // path where the thing was kept aside.
            std::function<bool(const std::filesystem::path&)> wasThere;
            if (when != When::WhileRunning) {
                wasThere = damage.put(place, outside);
            }
            // Plays a whole earlier launch in this process: a report seems to be pending, loading
            // it yields nothing, and by the end of the purge the thing has been moved aside with a
            // log line. The child then starts with a free place.
            if (when == When::AtTheLaunch) {
                testsupport::LogCapture lines;
                testsupport::withoutOverride([&] {
                    FileCrashReporter launch(folder, "voicerooms", device);
                    EXPECT_TRUE(launch.hasPendingReport()) << "what stands there is looked at";
                    EXPECT_FALSE(launch.loadPendingReport().has_value());
                    launch.purgePendingReport();
                });
                EXPECT_FALSE(lines.matching("crash", "moved aside to").empty()) << "no line";
            }
            // The last argument is matched against the child's error output. Only a start that
            // finds the damage must say it moved something; an empty pattern accepts any output.
            EXPECT_EXIT(
                {
                    testsupport::withoutOverride([&] {
                        FileCrashReporter reporter(folder, "voicerooms", device);
                        if (reporter.enable()) {
                            std::_Exit(3);
                        }
                        if (when == When::WhileRunning) {
                            (void)damage.put(place, outside);
                        }
                        std::raise(SIGSEGV);
                    });
                },
                testing::KilledBySignal(SIGSEGV), when == When::AtTheStart ? "moved aside to" : "");
            if (when == When::WhileRunning) {
                // The child's damage, as the test would have made it.
                TempDir again;
                // The child's check was lost with its memory, so the same damage is made again in
                // a separate folder just to obtain an equal one.
                wasThere = damage.put(again.path() / "pending.crash", outside);
            }

            FileCrashReporter next(folder, "voicerooms", device);
            ASSERT_TRUE(next.hasPendingReport());
            const auto data = next.loadPendingReport();
            ASSERT_TRUE(data.has_value());
            const auto record = next.parse(*data);
            ASSERT_TRUE(record.has_value());
            EXPECT_NE(record->text.find("SIGSEGV"), std::string::npos);

            const auto aside = testsupport::keptAside(place);
            ASSERT_EQ(aside.size(), 1u) << "kept aside once";
            EXPECT_TRUE(wasThere(aside[0])) << "as it was";
            EXPECT_EQ(testsupport::fileContent(outside.file), testsupport::Outside::kOutsideText);
            // symlink_status does not follow links, so even a dangling link created at that path
            // would count as existing.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside.nowhere)));
            // Counting the folder's entries catches leftovers that the checks by name would miss.
            std::size_t entries = 0;
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
                ++entries;
            }
            EXPECT_EQ(entries, 2u) << "the report and what was kept aside, no prepared file left";
        }
    }
}
