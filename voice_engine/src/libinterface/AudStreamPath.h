// The sample paths between the device's rings and the fixed hardware stream: what the platform's
// converters and mixer did, done in fixed blocks so that any callback size works.
//
// Owner: the audio device. The configuration calls allocate and must run only while no callback
// runs (the device stops the stream around them); the callback calls allocate nothing and take no
// lock but a ring's. The activity flags, epochs and volume are atomics that the device may change
// while callbacks run.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "AudioProcess/libAudioDsp/IDsp.h"
#include "libinterface/AudioBackend.h"
#include "libinterface/SafeRingBuf.h"

// The shortest of 10, 20 and 40 ms that is a whole number of frames at both rates, in ms; 0 when
// none is (or a rate is not positive). The engine's rates all fit 10 ms; the 44.1-kHz family needs
// the longer blocks.
[[nodiscard]] int StreamBlockMs(int rateA, int rateB);

// Converts blocks of a fixed frame count between two formats: channel counts 1, 2, 4, 6 or 8 in and
// 1 or 2 out, any rates whose block ratio is whole.
class CBlockConverter {
public:
    CBlockConverter() = default;
    CBlockConverter(const CBlockConverter&) = delete;
    CBlockConverter& operator=(const CBlockConverter&) = delete;

    // Prepares the conversion of blocks of inFrames; the resampler is built and its buffers sized
    // here. False (and not ready) for a format it cannot convert or when memory is short.
    [[nodiscard]] bool Configure(int inRate, int inChannels, int outRate, int outChannels, int inFrames);
    [[nodiscard]] bool IsReady() const { return m_ready; }
    [[nodiscard]] int InSamples() const { return m_inFrames * m_inChannels; }
    [[nodiscard]] int OutSamples() const { return m_outFrames * m_outChannels; }

    // Converts one block: InSamples() from in to OutSamples() at out. Only when ready.
    void Convert(const std::int16_t* in, std::int16_t* out);

private:
    bool m_ready = false;
    int m_inRate = 0;
    int m_inChannels = 0;
    int m_outRate = 0;
    int m_outChannels = 0;
    int m_midChannels = 0;  // channels while resampling: the smaller of in and out
    int m_inFrames = 0;
    int m_outFrames = 0;
    audiodsp::DspPtr<audiodsp::IResample> m_resampler;  // null for equal rates
    std::vector<std::int16_t> m_pair;                   // many channels folded to two
    std::vector<std::int16_t> m_mid;                    // before resampling
    std::vector<std::int16_t> m_resampled;              // after resampling
};

// Pulls the active render channels from their rings, converts each to the output format, sums
// them, applies the volume with a clamp and delivers the stream format.
class CRenderPath {
public:
    static constexpr int kChannels = 4;

    // rings: the device's kChannels render rings, which outlive the path.
    explicit CRenderPath(CSafeRingBuf* rings);

    // Configuration: only while no callback runs.
    // The format the channels are mixed at (16000 mono or 48000 stereo). False when unsupported.
    [[nodiscard]] bool SetOutputFormat(int rate, int channels);
    // A channel's ring format. False when unsupported: the channel then plays silence and its
    // ring is not read.
    [[nodiscard]] bool SetChannelFormat(int index, int rate, int channels);
    // Drops every sample queued inside the path.
    void Reset();

    // Any thread.
    void Activate(int index);
    void Deactivate(int index);
    [[nodiscard]] bool IsActive(int index) const { return m_active[index].load(std::memory_order_acquire); }
    // Volume in percent: 100 is unity; negative counts as 0.
    void SetVolume(int percent) { m_volume.store(percent, std::memory_order_relaxed); }

    // Audio thread: fills frames of stream output.
    void Render(std::int16_t* out, int frames);

private:
    struct Channel {
        bool ready = false;
        int readBytes = 0;                  // one refill block at the ring's format
        std::vector<std::uint8_t> readBuf;  // the block read from the ring
        CBlockConverter converter;          // ring format -> output format
        std::vector<std::int16_t> queue;    // converted samples waiting to be mixed
        int queued = 0;
        std::uint32_t seenEpoch = 0;  // audio thread only
    };

    bool ConfigureChannel(int index);
    void MixBlock();
    void Refill(Channel& channel, CSafeRingBuf& ring);

    CSafeRingBuf* m_rings;
    int m_outRate = kStreamRate;
    int m_outChannels = kStreamChannels;
    int m_blockSamples = 0;  // 10 ms at the output format
    int m_rates[kChannels] = {};
    int m_channelCounts[kChannels] = {};
    Channel m_channel[kChannels];
    std::vector<std::int32_t> m_sum;
    std::vector<std::int16_t> m_mixed;
    CBlockConverter m_toStream;  // output format -> stream format, when they differ
    std::vector<std::int16_t> m_streamBlock;
    int m_streamPos = 0;
    int m_streamLen = 0;

    std::atomic<bool> m_active[kChannels] = {};
    // Raised by each activation; the audio thread drops a channel's queue when it sees a new value,
    // so audio from before a stop never plays after the next start.
    std::atomic<std::uint32_t> m_epoch[kChannels] = {};
    std::atomic<int> m_volume{100};
};

// Collects stream input into blocks, converts them to the capture format and writes each whole
// block to the capture ring; a block the ring cannot take is dropped.
class CCapturePath {
public:
    // ring: the device's capture ring, which outlives the path.
    explicit CCapturePath(CSafeRingBuf* ring) : m_ring(ring) {}

    // Configuration: only while no callback runs. False when unsupported: input is then dropped.
    [[nodiscard]] bool SetFormat(int rate, int channels);
    void Reset() { m_collected = 0; }

    // Any thread: the next push drops the frames collected so far, so that a capture restarted
    // while the stream runs carries nothing from before its stop.
    void Restart() { m_epoch.fetch_add(1, std::memory_order_release); }

    // Audio thread.
    void Push(const std::int16_t* in, int frames);

private:
    CSafeRingBuf* m_ring;
    CBlockConverter m_converter;
    std::vector<std::int16_t> m_block;  // stream frames being collected
    std::vector<std::int16_t> m_converted;
    int m_blockFrames = 0;
    int m_collected = 0;                    // frames in m_block
    std::atomic<std::uint32_t> m_epoch{0};  // raised by Restart
    std::uint32_t m_seenEpoch = 0;          // audio thread only
};
