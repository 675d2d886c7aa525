// The stream callbacks only move samples: they allocate nothing and wait for no lock of the device.
//
// The allocation count comes from a replacement of the global operator new that counts calls made
// on a thread while that thread has counting switched on; every other allocation of the test
// binary passes straight through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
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
            v.backend->Step(i % 2 == 0 ? 441 : 512);
        }
        allocations = count.Count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(v.device->GetCaptureBuffered(), 0);
}

TEST(AudDevCallbacks, NeverWaitForTheDeviceMutex) {
    VirtualDevice v = BusyDevice();
    std::unique_lock held(v.device->DeviceMutexForTest());
    std::future<int> stepped = std::async(std::launch::async, [&] { return v.backend->Step(4410); });
    // A callback that took the device mutex would still be waiting when the time is up.
    const bool done = stepped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    held.unlock();
    EXPECT_TRUE(done);
    EXPECT_EQ(stepped.get(), 4410);
}

}  // namespace
