// Shared set-up of the device and device-node tests: an engine's audio device on a virtual
// backend that the test steps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "libinterface/AudDevIOS.h"
#include "libinterface/VirtualAudioBackend.h"

struct VirtualDevice {
    CVirtualAudioBackend* backend = nullptr;  // owned by the device
    std::unique_ptr<CAudDevIOS> device;

    // A device with its session up; built (CreateGraph) unless told otherwise.
    static VirtualDevice Make(CVirtualAudioBackend::Options options = {}, bool build = true) {
        VirtualDevice made;
        std::unique_ptr<CVirtualAudioBackend> backend = CVirtualAudioBackend::Create(std::move(options));
        EXPECT_NE(backend, nullptr);
        made.backend = backend.get();
        made.device = std::make_unique<CAudDevIOS>(std::move(backend));
        made.device->InitSession();
        if (build) {
            EXPECT_EQ(made.device->CreateGraph(), 0);
        }
        return made;
    }
};

// Interleaved 16-bit samples as the little-endian bytes the rings carry.
inline std::vector<std::uint8_t> AsBytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto u = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(u);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return bytes;
}

inline std::vector<std::int16_t> AsSamples(const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::int16_t> samples(count / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return samples;
}

// frames of the virtual backend's ramp: frame n is (n, -n) from `first` on.
inline std::vector<std::int16_t> RampFrames(int first, int frames) {
    std::vector<std::int16_t> samples;
    for (int n = first; n < first + frames; ++n) {
        samples.push_back(static_cast<std::int16_t>(n));
        samples.push_back(static_cast<std::int16_t>(-n));
    }
    return samples;
}

// A constant tone-free signal: every sample `value`.
inline std::vector<std::int16_t> Constant(std::int16_t value, std::size_t samples) {
    return std::vector<std::int16_t>(samples, value);
}
