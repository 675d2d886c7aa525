// Decoder adapters: each holds one codec for a fixed format and the frame to decode next, turns a
// frame or a concealment request into one frame of PCM, and can rebuild its codec.
//
// An adapter whose codec could not be created or rebuilt is broken (state -1) and produces silence
// until a later Reset succeeds. Owner: one decoder node, on the render thread.
#pragma once

#include <cstdint>
#include <memory>

#include "DatBuf.h"
#include "framework/CodecFactory.h"

class IDecBase {
public:
    static constexpr int kStateUsable = 0;
    static constexpr int kStateBroken = -1;

    virtual ~IDecBase();
    IDecBase(const IDecBase&) = delete;
    IDecBase& operator=(const IDecBase&) = delete;

    // Holds the frame (another reference) for the next GetFrame; -1 for null. Holding a second
    // frame is a caller error.
    virtual int Decode(CDatBuf* frame);
    // Decodes the held frame, or conceals when it carries DBF_LOST, into out (cleared first), and
    // lets the frame go; the PCM length.
    virtual int GetFrame(std::uint8_t* out, int outSize) = 0;
    // Destroys the codec and builds a fresh one with the adapter's format: 0, or -1 and broken.
    virtual int Reset();

    int GetState() const { return m_state; }
    bool IsBroken() const { return m_state != kStateUsable; }
    int SampleRate() const { return m_sampleRate; }
    int Channels() const { return m_channels; }
    int BitRate() const { return m_bitRate; }
    // Bytes of one decoded frame: the length of the silence a failed frame plays as.
    virtual int FrameBytes() const = 0;

protected:
    // Builds the codec at once; a codec that cannot be made leaves the adapter broken.
    IDecBase(int codecType, int sampleRate, int channels, int bitRate, DecoderFactory factory);

    audiocodec::IAudioDec* Codec() const { return m_codec.get(); }
    CDatBuf* Held() const { return m_held.Get(); }
    void ReleaseHeld() { m_held.Reset(); }

private:
    const int m_codecType;
    const int m_sampleRate;
    const int m_channels;
    const int m_bitRate;
    int m_state = kStateBroken;
    DecoderFactory m_factory;
    DecoderPtr m_codec;
    CRefPtr<CDatBuf> m_held;
};

// The 20-ms decoders (Opus and G.718): every call yields exactly one frame of rate / 50 samples per
// channel. A codec that delivers exactly 4 bytes short has the last 4 bytes repeated; any other
// shortfall leaves the rest silent, and a failed decode or a broken adapter gives a silent frame.
class CFrameDecBase : public IDecBase {
public:
    // out must hold one frame; the result is always FrameBytes().
    int GetFrame(std::uint8_t* out, int outSize) override;
    int FrameBytes() const override { return m_samplesPerChannel * Channels() * 2; }

protected:
    CFrameDecBase(int codecType, int sampleRate, int channels, int bitRate, DecoderFactory factory);

private:
    const int m_samplesPerChannel;
};

class COPUSDec final : public CFrameDecBase {
public:
    // An adapter for this format; a codec that cannot be made leaves it broken.
    static std::unique_ptr<COPUSDec> CreateDec(int sampleRate, int channels, int bitRate,
                                               DecoderFactory factory = CreateAudioDecoder);

private:
    COPUSDec(int sampleRate, int channels, int bitRate, DecoderFactory factory);
};

class CITUG718Dec final : public CFrameDecBase {
public:
    static std::unique_ptr<CITUG718Dec> CreateDec(int sampleRate, int channels, int bitRate,
                                                  DecoderFactory factory = CreateAudioDecoder);

private:
    CITUG718Dec(int sampleRate, int channels, int bitRate, DecoderFactory factory);
};

// The AAC+ decoder: one access unit of 8192 bytes per decoded frame. DBF_FIRST rebuilds the codec
// first; a failed decode rebuilds it (up to three tries) and gives 0, and 1 when no rebuild worked.
// The decoder node plays silence for any result that is not whole samples.
class CEAACPLUSDec final : public IDecBase {
public:
    static constexpr int kFrameBytes = 8192;
    static constexpr int kRebuildTries = 3;
    static constexpr int kResultNotRebuilt = 1;

    static std::unique_ptr<CEAACPLUSDec> CreateDec(int sampleRate, int channels, int bitRate,
                                                   DecoderFactory factory = CreateAudioDecoder);

    // out must hold 8192 bytes.
    int GetFrame(std::uint8_t* out, int outSize) override;
    int FrameBytes() const override { return kFrameBytes; }

private:
    CEAACPLUSDec(int sampleRate, int channels, int bitRate, DecoderFactory factory);

    // The flag-driven codec call; false when it failed. failure names the case for the log.
    bool DecodeByFlags(std::uint32_t flags, std::uint8_t* out, int* pcmLength, const char** failure);
};
