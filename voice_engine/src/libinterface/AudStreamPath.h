// The sample paths between the device's rings and the hardware stream of a fixed format: what the platform's
// converters and mixer did, done in fixed blocks so that any callback size works.
//
// Each path is split at a ring of stream-format audio. The audio thread's side (CRenderPath::Render,
// CCapturePath::Push) only copies out of or into that ring: it allocates nothing and takes no lock
// but the ring's. Everything else (block collection, channel and rate conversion, mixing, volume)
// runs on an engine thread, under a lock its owner holds, and allocates only while configuring.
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

// One second of a stream of the format: the size of each path's stream-format ring.
[[nodiscard]] constexpr int StreamBytesPerSecond(StreamFormat format) {
    return format.rate * format.channels * 2;
}

// Converts blocks of a fixed frame count between two formats: channel counts 1, 2, 4, 6 or 8 in and
// 1 or 2 out, any rates whose block ratio is whole.
class CBlockConverter {
public:
    CBlockConverter() = default;
    CBlockConverter(const CBlockConverter&) = delete;
    CBlockConverter& operator=(const CBlockConverter&) = delete;

    // Prepares the conversion of blocks of inFrames; the resampler is built and its buffers sized
    // here. 0, or -1 (and not ready) for a format it cannot convert or when memory is short.
    [[nodiscard]] int Configure(int inRate, int inChannels, int outRate, int outChannels, int inFrames);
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

// Mixes the active render channels ahead of the stream: takes blocks from their rings, converts
// each to the output format, sums them, applies the volume with a clamp and queues the result at
// the stream format in the stream ring, from which the audio thread copies.
//
// Owner: the device. Everything but Render runs on engine threads under the device mutex; Render
// runs on the audio thread.
class CRenderPath {
public:
    static constexpr int kChannels = 4;
    // The least audio mixed ahead of the stream: more than a renderer ever holds (200 ms and the
    // frame that crosses it), so each tick mixes all that was written. A render thread starved on
    // a loaded machine must not leave the stream dry while the rings still hold audio: each such
    // gap would stay in the latency. It adds no latency: the renderer counts what was mixed ahead
    // as buffered and writes that much less.
    static constexpr int kMinLeadMs = 300;

    // rings: the device's kChannels render rings, which outlive the path; stream: the hardware
    // stream's format (IsStreamFormat).
    CRenderPath(CSafeRingBuf* rings, StreamFormat stream);

    // Configuration. The format the channels are mixed at (16000 mono, 48000 stereo or the
    // stream's). 0, or -1 when unsupported.
    [[nodiscard]] int SetOutputFormat(int rate, int channels);
    // A channel's ring format. 0, or -1 when unsupported: the channel then plays silence and its
    // ring is not read.
    [[nodiscard]] int SetChannelFormat(int index, int rate, int channels);
    // Drops every sample queued inside the path, the mixed ones included.
    void Reset();
    // Drops the mixed samples the stream has not taken yet.
    void ResetStream() { m_stream.Reset(); }

    void Activate(int index);
    void Deactivate(int index);
    [[nodiscard]] bool IsActive(int index) const { return m_active[index].load(std::memory_order_acquire); }
    // Volume in percent: 100 is unity; negative counts as 0.
    void SetVolume(int percent) { m_volume = percent; }

    // Mixes 10-ms blocks until the stream ring holds at least leadFrames, as long as some active
    // channel has a whole block to give; a channel that has none plays zeros in the block and keeps
    // its bytes. The blocks mixed.
    int MixAhead(int leadFrames);
    // How far ahead to mix: kMinLeadMs, or more once the stream has asked for large callbacks.
    [[nodiscard]] int LeadFrames() const;

    // Any thread: what a channel has queued beyond its ring, as bytes of its own format (the mixed
    // stream frames not played yet); 0 for an inactive channel.
    [[nodiscard]] int MixedAheadBytes(int index) const;

    // Audio thread: fills frames of stream output from the stream ring, zeros for what it lacks.
    void Render(std::int16_t* out, int frames);

private:
    struct Channel {
        bool ready = false;
        int readBytes = 0;                  // one refill block at the ring's format
        std::vector<std::uint8_t> readBuf;  // the block read from the ring
        CBlockConverter converter;          // ring format -> output format
        std::vector<std::int16_t> queue;    // converted samples waiting to be mixed
        int queued = 0;
        std::uint32_t seenEpoch = 0;
    };

    int ConfigureChannel(int index);
    bool AnyChannelHasABlock();
    void MixBlock();
    void Refill(Channel& channel, CSafeRingBuf& ring);

    CSafeRingBuf* m_rings;
    const StreamFormat m_streamFormat;
    const int m_minLeadFrames;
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
    int m_volume = 100;

    // The mixed stream-format audio the audio thread copies out of.
    CSafeRingBuf m_stream;
    // The largest callback the stream has asked for, in frames: written by the audio thread.
    std::atomic<int> m_largestCallback{0};
    // Each channel's ring bytes per second and per sample frame, for MixedAheadBytes on any thread.
    std::atomic<int> m_bytesPerSecond[kChannels] = {};
    std::atomic<int> m_frameBytes[kChannels] = {};
    std::atomic<bool> m_active[kChannels] = {};
    // Raised by each activation; the mixer drops a channel's queue when it sees a new value, so
    // audio from before a stop never plays after the next start.
    std::atomic<std::uint32_t> m_epoch[kChannels] = {};
};

// Carries stream input to the capture ring: the audio thread copies whole callbacks into a ring at
// the stream format; an engine thread collects them into blocks, converts the blocks to the
// capture format and writes them to the capture ring.
//
// Owner: the device. Everything but Push runs on engine threads under the device's capture lock;
// Push runs on the audio thread.
class CCapturePath {
public:
    // ring: the device's capture ring, which outlives the path; stream: the hardware stream's format
    // (IsStreamFormat).
    CCapturePath(CSafeRingBuf* ring, StreamFormat stream);

    // 0, or -1 when unsupported: input is then dropped.
    [[nodiscard]] int SetFormat(int rate, int channels);
    // Drops the stream input not converted yet.
    void Reset() { m_raw.Reset(); }

    // Converts whole blocks until the capture ring holds at least wantBytes or no whole block of
    // input is left.
    void Convert(int wantBytes);
    // The capture-format bytes the whole blocks waiting at the stream format will give.
    [[nodiscard]] int PendingBytes() const;

    // Audio thread: a callback's input that the ring cannot take is dropped whole.
    void Push(const std::int16_t* in, int frames);

private:
    CSafeRingBuf* m_ring;
    const StreamFormat m_streamFormat;
    CSafeRingBuf m_raw;  // stream input not converted yet
    CBlockConverter m_converter;
    std::vector<std::int16_t> m_block;  // one block of stream input
    std::vector<std::int16_t> m_converted;
    int m_blockFrames = 0;
};
