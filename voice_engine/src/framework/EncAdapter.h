// Encoder adapters: each holds one codec for a fixed format, keeps the last PCM frame given to it,
// and can rebuild its codec.
//
// An adapter whose codec could not be created or rebuilt is broken (state -1): it encodes nothing
// until a later Reset succeeds. Owner: the encoder node, on the capture thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "DatBuf.h"
#include "framework/CodecFactory.h"

class IEncBase {
public:
    static constexpr int kStateUsable = 0;
    static constexpr int kStateBroken = -1;
    // Bytes of the block that holds the last PCM frame.
    static constexpr int kInputBlockSize = 8192;

    virtual ~IEncBase();
    IEncBase(const IEncBase&) = delete;
    IEncBase& operator=(const IEncBase&) = delete;

    // Keeps a copy of the PCM frame and its properties for GetEncoded. -1 for null and for a frame
    // larger than the input block (nothing is kept), else 0.
    virtual int EncodeFrame(const CDatBuf* pcm);
    // Encodes the kept frame into out (cleared first); the encoded bytes, or 0 when the codec
    // produced no packet, failed, or the adapter is broken. The kept frame is used up.
    virtual int GetEncoded(std::uint8_t* out, int outSize) = 0;
    // Destroys the codec and builds a fresh one with the adapter's format: 0, or -1 and broken.
    virtual int Reset();
    virtual int SetBitRate(int bitRate) = 0;
    virtual int EnableFEC(bool /*on*/) { return 0; }
    virtual int SetLossRate(int /*value*/) { return 0; }

    int GetState() const { return m_state; }
    bool IsBroken() const { return m_state != kStateUsable; }
    int SampleRate() const { return m_sampleRate; }
    int Channels() const { return m_channels; }
    int BitRate() const { return m_bitRate; }
    int CodecId() const { return m_codecId; }
    // The format of the frames this adapter makes; shared with every output buffer.
    CParStrmType* StrmType() const { return m_strmType.Get(); }

protected:
    // Builds the codec at once; a codec that cannot be made leaves the adapter broken.
    IEncBase(int codecType, int sampleRate, int channels, int frameDuration, int codecId, int bitRate,
             int maxEncoded, EncoderFactory factory);

    // Destroys the codec and builds a new one of the adapter's type and format: 0, or -1 and broken.
    int Rebuild();
    // Rebuild with a new bit rate; when that fails the adapter is broken but keeps its old rate.
    int ChangeBitRate(int bitRate);
    audiocodec::IAudioEnc* Codec() const { return m_codec.get(); }
    // The kept PCM frame (empty when none).
    std::span<const std::uint8_t> HeldPcm() const;
    void DropHeld();
    // The common GetEncoded of Opus and G.718: out must hold the largest encoded frame.
    int EncodeHeld(std::uint8_t* out, int outSize);

private:
    int m_sampleRate;
    int m_channels;
    int m_bitRate;
    const int m_codecType;
    const int m_codecId;
    const int m_maxEncoded;
    int m_state = kStateBroken;
    EncoderFactory m_factory;
    EncoderPtr m_codec;
    CRefPtr<CDatBuf> m_input;
    CRefPtr<CParStrmType> m_strmType;
};

class COPUSEnc final : public IEncBase {
public:
    static constexpr int kMaxEncoded = 420;
    static constexpr int kMaxLossRate = 50;

    // An adapter for this format; a codec that cannot be made leaves it broken.
    static std::unique_ptr<COPUSEnc> CreateEnc(int sampleRate, int channels, int frameDuration, int codecId,
                                               int bitRate, EncoderFactory factory = CreateAudioEncoder);
    // Encodes only a kept frame that is a whole number of 20-ms frames, up to the codec's 120 ms.
    int GetEncoded(std::uint8_t* out, int outSize) override;
    // Rebuilds when the rate differs and the adapter is usable; 0, or -1 when the rebuild failed.
    int SetBitRate(int bitRate) override;
    // -1 while broken.
    int EnableFEC(bool on) override;
    // Values outside 0..50 change nothing.
    int SetLossRate(int value) override;

private:
    COPUSEnc(int sampleRate, int channels, int frameDuration, int codecId, int bitRate,
             EncoderFactory factory);
};

class CEAACPLUSEnc final : public IEncBase {
public:
    // The AAC+ codec writes its ADTS frame into a buffer of at least this size.
    static constexpr int kMaxEncoded = 1543;

    // An adapter for this format; a codec that cannot be made leaves it broken.
    static std::unique_ptr<CEAACPLUSEnc> CreateEnc(int sampleRate, int channels, int frameDuration,
                                                   int codecId, int bitRate,
                                                   EncoderFactory factory = CreateAudioEncoder);
    // Takes exactly 20 ms of PCM. A failed encode rebuilds the codec and tries once more; a failed
    // rebuild leaves the adapter broken.
    int GetEncoded(std::uint8_t* out, int outSize) override;
    int SetBitRate(int bitRate) override;

private:
    CEAACPLUSEnc(int sampleRate, int channels, int frameDuration, int codecId, int bitRate,
                 EncoderFactory factory);

    const int m_frameBytes;  // 20 ms of 16-bit PCM in the adapter's format
};

class CITUG718Enc final : public IEncBase {
public:
    static constexpr int kMaxEncoded = 420;

    // An adapter for this format; a codec that cannot be made leaves it broken.
    static std::unique_ptr<CITUG718Enc> CreateEnc(int sampleRate, int channels, int frameDuration,
                                                  int codecId, int bitRate,
                                                  EncoderFactory factory = CreateAudioEncoder);
    int GetEncoded(std::uint8_t* out, int outSize) override;
    // Only 8000 or 12000, different from the current rate, while usable; else 0x80000002. -1 when
    // the rebuild failed.
    int SetBitRate(int bitRate) override;

private:
    CITUG718Enc(int sampleRate, int channels, int frameDuration, int codecId, int bitRate,
                EncoderFactory factory);
};
