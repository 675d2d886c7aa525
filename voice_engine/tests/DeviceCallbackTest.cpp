// The stream callbacks only move samples: they allocate nothing, wait for no lock of the device and
// leave converting and mixing to the engine's tick.
//
// The allocation count comes from a replacement of the global operator new that counts calls made
// on a thread while that thread has counting switched on; every other allocation of the test
// binary passes straight through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <mutex>
#include <new>

#include "DeviceTestSupport.h"

namespace {

thread_local bool t_counting = false;
thread_local long t_allocations = 0;

struct CountAllocations {
    CountAllocations() {
        t_allocations = 0;
        t_counting = true;
    }
    ~CountAllocations() { t_counting = false; }
    long Count() const { return t_allocations; }
};

}  // namespace

namespace {

void* CountedAlloc(std::size_t size) noexcept {
    if (t_counting) {
        ++t_allocations;
    }
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// Every plain form is replaced so that each pair allocates and frees the same way, also under the
// sanitizers' own allocators. The compiler cannot see that the pairs match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (void* p = CountedAlloc(size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return ::operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAlloc(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAlloc(size);
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete[](void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

#pragma GCC diagnostic pop

namespace {

// A device in speak mode whose every path converts: two channels at other rates, capture at
// 16 kHz mono, a 441-frame stream callback.
VirtualDevice BusyDevice() {
    VirtualDevice v = VirtualDevice::Make();
    v.device->SetSpeakMode(true);
    EXPECT_EQ(v.device->SetRndFormat(0, 16000, 1), 0);
    EXPECT_EQ(v.device->SetRndFormat(1, 44100, 2), 0);
    EXPECT_EQ(v.device->SetCapFormat(16000, 1), 0);
    v.backend->SetSource(std::make_unique<CToneSource>(440.0, 8000));
    EXPECT_EQ(v.device->StartCapture(), 0);
    EXPECT_EQ(v.device->StartRender(0), 0);
    EXPECT_EQ(v.device->StartRender(1), 0);
    v.backend->ReserveRecording(100 * 512);
    return v;
}

TEST(AudDevCallbacks, AllocateNothing) {
    VirtualDevice v = BusyDevice();
    const std::vector<std::uint8_t> ring0(640, 1);
    const std::vector<std::uint8_t> ring1(3528, 2);
    long allocations = 0;
    {
        CountAllocations count;
        for (int i = 0; i < 40; ++i) {
            // Keep both rings partly fed so that callbacks meet both full blocks and short rings.
            if (i % 3 != 0) {
                static_cast<void>(v.device->WriteRender(0, ring0.data(), 640, nullptr));
                static_cast<void>(v.device->WriteRender(1, ring1.data(), 3528, nullptr));
            }
            // The render thread's tick: mixing allocates nothing either.
            v.device->MixRender();
            v.backend->Step(i % 2 == 0 ? 441 : 512);
        }
        allocations = count.Count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(v.device->GetCaptureBuffered(), 0);
}

TEST(AudDevCallbacks, NeverWaitForTheDevicesLocks) {
    struct Row {
        const char* name;
        std::mutex& (CAudDevIOS::*mutex)();
    };
    const Row rows[] = {
        {"device mutex, held by the controls and the render mixing", &CAudDevIOS::DeviceMutexForTest},
        {"capture mutex, held by the capture conversion", &CAudDevIOS::CaptureMutexForTest},
    };
    for (const Row& row : rows) {
        VirtualDevice v = BusyDevice();
        std::unique_lock held(((*v.device).*(row.mutex))());
        std::future<int> stepped = std::async(std::launch::async, [&] { return v.backend->Step(4410); });
        // A callback that took the lock would still be waiting when the time is up.
        const bool done = stepped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        held.unlock();
        EXPECT_TRUE(done) << row.name;
        EXPECT_EQ(stepped.get(), 4410) << row.name;
    }
}

// The render callback plays only what the engine's tick mixed: it neither reads a channel's ring
// nor converts its format.
TEST(AudDevCallbacks, RenderPlaysOnlyWhatTheTickMixed) {
    VirtualDevice v = VirtualDevice::Make();
    v.device->SetOutputVolume(100);
    ASSERT_EQ(v.device->SetRndFormat(0, 16000, 1), 0);
    const std::vector<std::uint8_t> ring(3200, 0x10);  // 100 ms at 16 kHz mono
    ASSERT_EQ(v.device->WriteRender(0, ring.data(), 3200, nullptr), 3200);
    ASSERT_EQ(v.device->StartRender(0), 0);

    ASSERT_EQ(v.backend->Step(480), 480);
    std::vector<std::int16_t> played = v.backend->TakeRecording();
    EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](std::int16_t s) { return s == 0; }));
    EXPECT_EQ(v.device->GetRenderBuffered(0), 3200);

    // One tick mixes the lead ahead; what it took from the ring still counts as buffered, since it
    // is no nearer to being heard.
    v.device->MixRender();
    EXPECT_EQ(v.device->GetRenderBuffered(0), 3200);
    ASSERT_EQ(v.backend->Step(480), 480);
    played = v.backend->TakeRecording();
    EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](std::int16_t s) { return s != 0; }));
    EXPECT_EQ(v.device->GetRenderBuffered(0), 3200 - 320);
}

// A render thread starved on a loaded machine misses ticks while the stream keeps its pace. All that
// the renderer had written before the last tick must still play in order: a gap would stay in the
// latency for as long as the stream lasts.
TEST(AudDevCallbacks, AStalledRenderThreadStillPlaysAllTheRendererWrote) {
    constexpr int kWrittenFrames = 48 * 200;  // a renderer's whole buffer
    VirtualDevice v = VirtualDevice::Make();
    v.device->SetOutputVolume(100);
    const std::vector<std::int16_t> written = RampFrames(1, kWrittenFrames);
    const std::vector<std::uint8_t> bytes = AsBytes(written);
    ASSERT_EQ(v.device->WriteRender(0, bytes.data(), static_cast<int>(bytes.size()), nullptr),
              static_cast<int>(bytes.size()));
    ASSERT_EQ(v.device->StartRender(0), 0);

    v.device->MixRender();
    // The stream's 10-ms periods run on without another tick.
    for (int played = 0; played < kWrittenFrames; played += 480) {
        ASSERT_EQ(v.backend->Step(480), 480);
    }
    const std::vector<std::int16_t> recording = v.backend->TakeRecording();
    ASSERT_EQ(recording.size(), written.size());
    const auto firstZero = std::find(recording.begin(), recording.end(), std::int16_t{0});
    EXPECT_EQ(firstZero - recording.begin(), recording.end() - recording.begin())
        << "silence after " << (firstZero - recording.begin()) / 2 / 48 << " ms";
    EXPECT_TRUE(recording == written) << "every sample in its order";
}

// Stopping the last channel drops what was mixed ahead, so nothing from before the stop plays after
// the next start.
TEST(AudDevCallbacks, StoppingTheLastChannelDropsTheMixedLead) {
    VirtualDevice v = VirtualDevice::Make();
    v.device->SetOutputVolume(100);
    const std::vector<std::uint8_t> ring(19200, 0x10);  // 100 ms at 48 kHz stereo
    ASSERT_EQ(v.device->WriteRender(0, ring.data(), 19200, nullptr), 19200);
    ASSERT_EQ(v.device->StartRender(0), 0);
    v.device->MixRender();
    v.device->StopRender(0);
    EXPECT_EQ(v.device->GetRenderBuffered(0), 0);
    ASSERT_EQ(v.device->StartRender(0), 0);
    ASSERT_EQ(v.backend->Step(480), 480);
    const std::vector<std::int16_t> played = v.backend->TakeRecording();
    EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](std::int16_t s) { return s == 0; }));
}

}  // namespace
