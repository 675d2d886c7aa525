// The real sound hardware: opened when the machine has a default output device, skipped otherwise;
// and the device's behaviour on a machine without one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "libinterface/AudDevIOS.h"
#include "libinterface/PortAudioBackend.h"

namespace {

// Plays silence and signals when the fifth render callback arrives, so a test can wait for a real
// stream without polling. The counter is atomic and the promise carries the signal, since
// callbacks may run on another thread than the waiting test.
class CountingSink final : public IAudioStreamSink {
public:
    void OnCaptureSamples(const std::int16_t*, int) override {}
    void OnRenderSamples(std::int16_t* output, int frames) override {
        std::fill(output, output + frames * kStreamChannels, std::int16_t{0});
        // fetch_add returns the old value, so this holds once only, at the fifth call; a second
        // set_value would throw.
        if (m_callbacks.fetch_add(1) + 1 == kWanted) {
            m_enough.set_value();
        }
    }
    // Call it once per sink, as a promise gives out its future a single time. The time limit turns
    // a silent stream into false instead of a hang.
    bool WaitForEnough() {
        return m_enough.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

private:
    static constexpr int kWanted = 5;
    std::atomic<int> m_callbacks{0};
    std::promise<void> m_enough;
};

TEST(PortAudioBackend, PlaysOnTheDefaultDevice) {
    if (!CPortAudioBackend::HasDefaultOutput()) {
        GTEST_SKIP() << "no default output device on this machine";
    }
    // Declared before the backend so that it is destroyed after it and outlives the stream that
    // calls it.
    CountingSink sink;
    CPortAudioBackend backend;
    ASSERT_EQ(backend.Open(false, &sink), 0);
    EXPECT_TRUE(backend.IsOpen());
    EXPECT_FALSE(backend.HasInput());
    ASSERT_EQ(backend.Start(), 0);
    EXPECT_TRUE(sink.WaitForEnough());
    backend.Stop();
    EXPECT_FALSE(backend.IsStarted());
    backend.Close();
    EXPECT_FALSE(backend.IsOpen());
}

TEST(PortAudioBackend, WithoutACardTheDeviceStaysUninitialised) {
    if (CPortAudioBackend::HasDefaultOutput()) {
        GTEST_SKIP() << "this machine has a default output device";
    }
    CAudDevIOS device(std::make_unique<CPortAudioBackend>());
    device.InitSession();
    EXPECT_EQ(device.CreateGraph(), -1);
    // The second round shows that failed starts and a change of speak mode leave nothing half
    // open.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(device.StartCapture(), -1);
        EXPECT_EQ(device.StartRender(0), -1);
        device.SetSpeakMode(attempt == 0);
        EXPECT_FALSE(device.IsGraphInitialised());
        EXPECT_FALSE(device.IsRunning());
    }
    device.StopRender(0);
    device.StopCapture();
    device.UninitSession();
}

}  // namespace
