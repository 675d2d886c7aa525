// The recording with a render thread adding periods while its writer thread writes behind it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "RecordingFile.h"
#include "SoundFiles.h"
#include "testsupport/TempDir.h"

namespace app {
namespace {

// A render thread adds 3000 periods to one recording while a writer thread flushes it 20 periods
// behind, then the finished WAV is read back and compared. The threads share only the recording
// and three atomics: played tells the writer how far it may go, flushed holds the renderer back,
// and done ends the writer's loop.
TEST(RecordingFileThreads, TheWriterBehindTheRenderThreadLosesNothing) {
    constexpr std::size_t kPeriod = 320;
    constexpr std::size_t kPeriods = 3000;
    constexpr std::size_t kBehind = 20 * kPeriod;
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "heard.wav").string();
    auto opened = RecordingFile::open({path, 16000, kPeriods * kPeriod, 64 * kPeriod});
    ASSERT_TRUE(opened.file) << opened.error;
    RecordingFile& file = *opened.file;
    std::atomic<std::size_t> played{0};
    std::atomic<std::size_t> flushed{0};
    std::atomic<bool> done{false};

    std::thread writer([&] {
        while (!done.load()) {
            const std::size_t at = played.load();
            if (at > kBehind) {
                EXPECT_TRUE(file.flushUpTo(at - kBehind));
                // The renderer waits once played is over 48 periods past this. A caught-up writer
                // leaves a gap of only 20, so the wait ends; a lag of 48 or more could hang both.
                flushed.store(at - kBehind);
            }
            std::this_thread::yield();
        }
    });
    std::thread render([&] {
        std::vector<std::int16_t> period(kPeriod);
        for (std::size_t i = 0; i < kPeriods; ++i) {
            // Values run from 1 to 3000, never 0, so silence cannot pass for a period.
            period.assign(kPeriod, static_cast<std::int16_t>(i % 30000 + 1));
            file.add(period, i * kPeriod);
            // Stored after the add, so the writer never flushes frames not yet added.
            played.store((i + 1) * kPeriod);
            // Held back while the writer is a window behind: a render thread that runs on time.
            while (played.load() > flushed.load() + 48 * kPeriod) {
                std::this_thread::yield();
            }
        }
        done.store(true);
    });
    render.join();
    writer.join();
    // The writer leaves at least the last 20 periods unflushed; the size check below needs them
    // too.
    ASSERT_TRUE(file.finish());

    EXPECT_EQ(file.framesDropped(), 0u);
    const auto heard = soundfiles::ReadWav(path);
    ASSERT_TRUE(heard);
    ASSERT_EQ(heard->samples.size(), kPeriods * kPeriod);
    for (std::size_t i = 0; i < kPeriods; ++i) {
        ASSERT_EQ(heard->samples[i * kPeriod], static_cast<std::int16_t>(i % 30000 + 1)) << "period " << i;
        ASSERT_EQ(heard->samples[i * kPeriod + kPeriod - 1], static_cast<std::int16_t>(i % 30000 + 1))
            << "period " << i;
    }
}

}  // namespace
}  // namespace app
