// The first processing node after a capture source: brings every frame to the engine's sample rate
// and channel count, in place.
//
// A frame it cannot convert goes on in the format it came with; the counters tell how often that
// happened. Owner: the capture graph's thread (the render thread runs it).
#pragma once

#include <cstdint>
#include <vector>

#include "AudioProcess/libAudioDsp/AudioUtil.h"
#include "AudioProcess/libAudioDsp/IDsp.h"
#include "Node.h"

class CResamplePrep final : public TNode {
public:
    static constexpr const char* kName = "ResamplePrep";

    CResamplePrep();
    ~CResamplePrep() override;

    // -1 for null, or without a context with settings; else the frame, converted when it can be,
    // goes on and the result is 0. End-of-stream buffers pass unchanged.
    int Process(CDatBuf* buffer) override;
    // The target format. -1 (target kept) for a rate or channel count the resamplers do not serve;
    // else 0, and a change drops the resampler.
    [[nodiscard]] int SetFormat(std::int32_t rate, std::int32_t channels);

    std::int32_t GetTargetRate() const { return m_rate; }
    std::int32_t GetTargetChannels() const { return m_channels; }
    std::uint32_t GetConverted() const { return m_converted; }
    std::uint32_t GetResampleErrors() const { return m_resampleErrors; }
    std::uint32_t GetSetupFailures() const { return m_setupFailures; }
    std::uint32_t GetUnusable() const { return m_unusable; }

protected:
    int OnCmd(const CommandRecord& record) override;

private:
    // Brings the frame to the target channel count; false when that was refused.
    bool ConvertChannels(CDatBuf& buffer, std::int32_t channels);
    void ConvertRate(CDatBuf& buffer, std::int32_t rate, std::int32_t channels);

    std::int32_t m_rate = 16000;
    std::int32_t m_channels = 1;
    audiodsp::DspPtr<audiodsp::IResample> m_resampler;
    std::vector<std::int16_t> m_in;
    std::vector<std::int16_t> m_scratch;
    audioutil::IAudioUtil* m_util;
    std::uint32_t m_converted = 0;
    std::uint32_t m_resampleErrors = 0;
    std::uint32_t m_setupFailures = 0;
    std::uint32_t m_unusable = 0;
};
