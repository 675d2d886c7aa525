// The recording written as it comes: periods at their place on the time line, silence between them,
// the file whole on disk after each turn of the writer, and what could not be placed counted.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RecordingFile.h"
#include "SoundFiles.h"
#include "testsupport/TempDir.h"

namespace app {
namespace {

// Feeds a RecordingFile periods of one value at chosen places, moves its writer on with
// flushUpTo() and compares the WAV file read back with the runs expected. Places, window and limit
// are all counted in frames. The window is how far ahead of the writer a period can be held:
// frames behind the writer or beyond the window are lost and counted, while those past the limit
// are cut without being counted. Small cases made by hand come first, then a long run whose file
// is read while it grows.
constexpr int kRate = 16000;

struct RecordingRig {
    explicit RecordingRig(std::size_t window, std::size_t limit = 1'000'000) {
        // The limit goes before the window here, the reverse of this constructor's own order. Both
        // are std::size_t, so swapping them would still compile.
        auto opened = RecordingFile::open({path, kRate, limit, window});
        EXPECT_TRUE(opened.file) << opened.error;
        file = std::move(opened.file);
    }
    void add(std::int16_t value, std::size_t frames, std::size_t at) {
        const std::vector<std::int16_t> period(frames, value);
        file->add(period, at);
    }
    [[nodiscard]] std::vector<std::int16_t> onDisk() const {
        // Reads by path while `file` may still be open, so it sees only what has reached the disk.
        // If that cannot be read, the failure is recorded and the caller goes on with no samples.
        const auto heard = soundfiles::ReadWav(path);
        EXPECT_TRUE(heard) << "not a whole WAV file";
        return heard ? heard->samples : std::vector<std::int16_t>{};
    }

    testsupport::TempDir dir;
    // Built from `dir` and so declared after it; `file` comes last, so the recording is let go
    // before its folder.
    std::string path = (dir.path() / "heard.wav").string();
    std::unique_ptr<RecordingFile> file;
};

// Runs of one value, written out.
std::vector<std::int16_t> runs(const std::vector<std::pair<std::int16_t, std::size_t>>& parts) {
    std::vector<std::int16_t> samples;
    for (const auto& [value, count] : parts) {
        samples.insert(samples.end(), count, value);
    }
    return samples;
}

TEST(RecordingFile, PeriodsLandAtTheirPlaceAndWhatCannotBePlacedIsCounted) {
    struct Step {
        // Flush reads only `at`, and Finish none of the other fields.
        enum Kind { Add, Flush, Finish } kind;
        std::int16_t value = 0;
        std::size_t frames = 0;
        std::size_t at = 0;  // the period's place, or the writer's point
    };
    struct Row {
        const char* name;
        std::size_t window;
        std::size_t limit;
        std::vector<Step> steps;
        std::vector<std::int16_t> file;
        std::size_t dropped;
    };
    using S = Step;
    // After a flush to 500 the window reaches past 520, where from 30 it would end at 130. After a
    // flush to 50, a period at 40 to 60 loses its first 10 frames and keeps the rest. Of 150
    // frames added at 0, the window of 100 holds the first 100; the other 50 are dropped, yet the
    // file is 150 long with silence in their place. With the limit at 100, the period at 80 keeps
    // 20 frames, and the 40 cut off are not in the dropped count.
    const std::vector<Row> rows = {
        {"a period after silence", 100, 1000, {{S::Add, 7, 30, 50}}, runs({{0, 50}, {7, 30}}), 0},
        {"a gap longer than the window stays silent and the voice after it is kept",
         100,
         1000,
         {{S::Add, 1, 20, 0}, {S::Flush, 0, 0, 30}, {S::Flush, 0, 0, 500}, {S::Add, 2, 20, 520}},
         runs({{1, 20}, {0, 500}, {2, 20}}),
         0},
        {"periods out of order within the window",
         100,
         1000,
         {{S::Add, 2, 10, 20}, {S::Add, 1, 10, 0}},
         runs({{1, 10}, {0, 10}, {2, 10}}),
         0},
        {"the part of a period that comes after the writer passed its place",
         100,
         1000,
         {{S::Add, 1, 10, 0}, {S::Flush, 0, 0, 50}, {S::Add, 2, 20, 40}},
         runs({{1, 10}, {0, 40}, {2, 10}}),
         10},
        {"a writer held up for longer than the window",
         100,
         1000,
         {{S::Add, 1, 150, 0}},
         runs({{1, 100}, {0, 50}}),
         50},
        {"the limit cuts the file",
         100,
         100,
         {{S::Add, 1, 60, 80}, {S::Add, 2, 10, 100}},
         runs({{0, 80}, {1, 20}}),
         0},
        {"silence after the last period is not written",
         100,
         1000,
         {{S::Add, 1, 10, 0}, {S::Flush, 0, 0, 900}},
         runs({{1, 10}}),
         0},
        {"nothing is added once it is finished",
         100,
         1000,
         {{S::Add, 1, 10, 0}, {S::Finish}, {S::Add, 2, 10, 10}},
         runs({{1, 10}}),
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingRig rig(row.window, row.limit);
        ASSERT_TRUE(rig.file);
        bool finished = false;
        for (const auto& step : row.steps) {
            if (step.kind == Step::Add) {
                rig.add(step.value, step.frames, step.at);
            } else if (step.kind == Step::Flush) {
                EXPECT_TRUE(rig.file->flushUpTo(step.at));
            } else {
                EXPECT_TRUE(rig.file->finish());
                finished = true;
            }
        }
        // A row with a Finish step of its own has already closed the file, so finish() runs once
        // in each row.
        if (!finished) {
            EXPECT_TRUE(rig.file->finish());
        }
        EXPECT_EQ(rig.onDisk(), row.file);
        EXPECT_EQ(rig.file->framesDropped(), row.dropped);
    }
}

// Ten minutes of 20-ms periods, half of each ten seconds heard, the writer two seconds behind each
// second: the file on disk is a whole WAV file all the while and grows with the time heard, through
// a window of eight seconds.
TEST(RecordingFile, TheFileIsWholeOnDiskAndGrowsAsTheWriterGoes) {
    constexpr std::size_t kPeriod = kRate / 50;
    constexpr std::size_t kSecond = kRate;
    // The limit of 700 s lies beyond the 600 s fed, so it cuts nothing. Just before a flush the
    // writer is at most 3 s behind, well within the window of 8 s, which is why no frame may be
    // dropped.
    RecordingRig rig(8 * kSecond, 700 * kSecond);
    ASSERT_TRUE(rig.file);
    std::vector<std::int16_t> expected;
    for (std::size_t at = 0; at < 600 * kSecond; at += kPeriod) {
        // Spurts: five seconds heard, five silent (no periods: the voice session paused).
        const bool heard = (at / (5 * kSecond)) % 2 == 0;
        // Runs from 1 in the first second to 595 in the last one heard: never 0, so voice cannot
        // pass for silence, and within 16 bits.
        const auto value = static_cast<std::int16_t>(at / kSecond + 1);
        if (heard) {
            rig.add(value, kPeriod, at);
            // At the start of a spurt this fills the silent seconds before it with zeros; inside a
            // spurt the size is already `at` and nothing changes. Silence after the last spurt is
            // not added, so the expected file ends at 595 s.
            expected.resize(at, 0);
            expected.insert(expected.end(), kPeriod, value);
        }
        const std::size_t now = at + kPeriod;
        // Once a second, first at 3 s, when the writer goes up to 1 s.
        if (now % kSecond == 0 && now > 2 * kSecond) {
            ASSERT_TRUE(rig.file->flushUpTo(now - 2 * kSecond));
            if (now % (60 * kSecond) == 0) {
                const auto onDisk = rig.onDisk();
                EXPECT_EQ(onDisk.size(), rig.file->framesWritten());
                // At a whole minute the last spurt ended 5 s ago, so a file that holds back the
                // silence after it ends at 55 s when `now` is 60 s. The bound of 8 s leaves room
                // for that.
                EXPECT_GE(onDisk.size(), now - 8 * kSecond) << "at " << now / kSecond << " s";
            }
        }
    }
    ASSERT_TRUE(rig.file->finish());
    EXPECT_EQ(rig.onDisk(), expected);
    EXPECT_EQ(rig.file->framesDropped(), 0u);
}

TEST(RecordingFile, AFileThatCannotBeMadeIsNamed) {
    testsupport::TempDir dir;
    // The folder "missing" is never made, so no file can be created in it.
    const std::string path = (dir.path() / "missing" / "heard.wav").string();
    const auto opened = RecordingFile::open({path, kRate, 100, 10});
    EXPECT_FALSE(opened.file);
    EXPECT_NE(opened.error.find(path), std::string::npos) << opened.error;
}

}  // namespace
}  // namespace app
