// The play mixer: joins the four playback channels into one stream for the renderer.
//
// Each channel's decoder pushes its frames into Process while the render thread has made that
// channel current; the mixer converts a frame to its own format and keeps it in the channel's ring.
// MixEnd then mixes equal 20-ms frames of the channels that hold data and hands each sum to the
// renderer (link 0). The mixer's format follows the decoded streams: it rises to the highest rate a
// channel delivers (16000 Hz frames are always converted), taking that stream's channel count and
// emptying the rings, and falls back to 16000 Hz mono when conversions dominate.
//
// Owner: the render thread; every entry runs there, so nothing locks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "AudioProcess/libAudioDsp/AudioUtil.h"
#include "AudioProcess/libAudioDsp/IDsp.h"
#include "AudioProcess/libAudioDsp/RingBuf.h"
#include "Node.h"

class CPlayMix final : public TNode {
public:
    static constexpr const char* kName = "PlayMix";
    static constexpr std::int32_t kBlockSize = 8192;
    static constexpr int kChannelCount = 4;
    static constexpr std::int32_t kRingBytes = 19200;
    static constexpr std::int32_t kMixScratchBytes = 8192;
    // Converted frames in a row after which the mixer returns to its base format.
    static constexpr int kFallbackAfter = 40;
    static constexpr std::int32_t kBaseRate = 16000;
    static constexpr std::int32_t kBaseChannels = 1;

    CPlayMix();
    ~CPlayMix() override;

    // A frame of the current channel. -1 without the audio utility or a current channel, and for a
    // null buffer (which fills silence as a missing frame); else 0.
    int Process(CDatBuf* buffer) override;
    // Acts on no command; passes each record on to the renderer once: the render thread hands every
    // record to all four channels, whose chains all end here, so the same record arrives four times.
    int DoCmd(CDatBuf* command) override;
    // The render thread is done with the record that last passed: the next one passes again.
    void EndCommand() { m_passedCmd = nullptr; }

    // The channel whose frames come next: -1, or 0 to 3.
    void SetCurChannel(int channel) { m_curChannel = channel; }
    int GetCurChannel() const { return m_curChannel; }
    // Whether the current channel holds less than one frame. The current channel must be 0 to 3.
    bool IsNeedFillData() const;
    // Mixes what all channels hold in whole frames, then returns to the base format when more than
    // kFallbackAfter frames in a row needed conversion.
    void MixEnd();
    // Base format, every ring and counter cleared, conversion helpers dropped; a held output
    // buffer is kept, emptied.
    void Reset();

    std::int32_t GetSampleRate() const { return m_sampleRate; }
    std::int32_t GetChannels() const { return m_channels; }
    std::int32_t GetFrameSize() const { return m_frameSize; }
    int GetMismatchCount() const { return m_mismatch; }
    // Bytes the ring of channel holds; -1 for a channel outside 0 to 3.
    std::int32_t GetRingFill(int channel) const;
    // The rate of the last frame channel delivered (0 before one came).
    std::int32_t GetInputRate(int channel) const;
    // The buffer that will carry the next mixed frame, or null.
    const CDatBuf* GetHeldBuffer() const { return m_held.Get(); }

private:
    static bool IsChannel(int channel) { return channel >= 0 && channel < kChannelCount; }
    static std::int32_t FrameBytes(std::int32_t rate, std::int32_t channels) {
        return rate * channels * 40 / 1000;
    }
    void Adopt(std::int32_t rate, std::int32_t channels);
    void ResetRings();
    // Brings a frame to the mixer's format in place; -1 (frame unchanged or half converted) when
    // its format or its room does not allow it.
    int Convert(CDatBuf* buffer, std::int32_t rate, std::int32_t channels);
    int ConvertChannels(CDatBuf* buffer, std::int32_t channels);
    int ConvertRate(CDatBuf* buffer, std::int32_t rate);
    // One frame of zero bytes into the current channel's ring when it runs short and is playing.
    void FillSilence(std::uint32_t flags);
    void MixFrames();

    CRefPtr<CDatBuf> m_held;
    const CDatBuf* m_passedCmd = nullptr;  // compared only, never used: the render thread holds it
    std::int32_t m_sampleRate = kBaseRate;
    std::int32_t m_channels = kBaseChannels;
    // One converter per channel: each keeps the filter state of its own talker's stream.
    std::array<audiodsp::DspPtr<audiodsp::IResample>, kChannelCount> m_resamplers;
    std::vector<std::int16_t> m_convIn;
    std::vector<std::int16_t> m_convOut;
    audioutil::IAudioUtil* m_util;
    int m_mismatch = 0;
    std::int32_t m_lastRate = 0;
    std::int32_t m_lastChannels = 0;
    std::array<audioutil::CRingBuf, kChannelCount> m_rings;
    std::array<bool, kChannelCount> m_hasData{};
    std::array<std::int32_t, kChannelCount> m_inputRates{};
    int m_curChannel = -1;
    std::int32_t m_frameSize = FrameBytes(kBaseRate, kBaseChannels);
    std::array<std::int16_t, kMixScratchBytes / 2> m_mixIn{};
    std::array<std::int16_t, kMixScratchBytes / 2> m_mixOut{};
};
