// The engine's codec interfaces: every speech codec is an IAudioEnc or IAudioDec, deleted through its
// second interface IDestroy.
//
// Calling order, as the encoder and decoder nodes use it: create, Init(rate, bit rate, channels, 16),
// then one Encode or Decode per frame, Uninit, Destroy. Changing the format or the bit rate means a new
// codec. A codec object belongs to the thread of the node that owns it; nothing here is locked.
//
// PCM is signed 16-bit little-endian, interleaved, passed as bytes because the engine's buffers are
// byte blocks without alignment guarantees. Lengths are in bytes; an "in/out" length carries the
// capacity in and the produced byte count out.
#pragma once

#include <cstdint>

namespace audiocodec {

// Codec type numbers of the engine's codec factories.
inline constexpr int kCodecTypeOpus = 6;
inline constexpr int kCodecTypeAacPlus = 9;
inline constexpr int kCodecTypeG718 = 10;

// Every codec works on 20-ms frames.
inline constexpr int kFrameMs = 20;

class IDestroy {
public:
    // Deletes the whole object.
    virtual void Destroy() = 0;

protected:
    virtual ~IDestroy() = default;
};

// Null-safe Destroy, for owners that hold a codec that may not have been created.
inline void DestroyCodec(IDestroy* codec) {
    if (codec != nullptr) {
        codec->Destroy();
    }
}

class IAudioDec {
public:
    virtual ~IAudioDec() = default;

    // True when Decode without data produces a concealment frame.
    virtual bool CanConceal() = 0;
    [[nodiscard]] virtual bool Init(int sampleRate, int bitRate, int channels, int bits) = 0;
    virtual void Uninit() = 0;
    // Bytes of PCM in one frame.
    virtual int GetFrameSize() = 0;
    // Decodes one packet payload, or conceals a lost packet when data is null or length is 0.
    [[nodiscard]] virtual bool Decode(const std::uint8_t* data, int length, std::uint8_t* pcm,
                                      int* pcmLength) = 0;
    // Bytes held inside the codec.
    virtual int GetDataSize() = 0;
    virtual void Flush() = 0;
};

class IAudioEnc {
public:
    virtual ~IAudioEnc() = default;

    virtual bool IsDtxEnabled() = 0;
    [[nodiscard]] virtual bool Init(int sampleRate, int bitRate, int channels, int bits) = 0;
    virtual void Uninit() = 0;
    virtual int GetFrameSize() = 0;
    // Encodes PCM into out; an out length of 0 on success means the codec produced no packet yet.
    [[nodiscard]] virtual bool Encode(const std::uint8_t* pcm, int length, std::uint8_t* out,
                                      int* outLength) = 0;
    virtual int GetDataSize() = 0;
    virtual void Flush() = 0;
    // 0 for a known parameter id, -1 otherwise.
    virtual int SetParam(int id, int value) = 0;
};

class CDestroy : public IDestroy {
public:
    void Destroy() override { delete this; }
};

// Bytes of 20 ms of PCM.
[[nodiscard]] constexpr int PcmFrameBytes(int sampleRate, int channels, int bits) {
    return sampleRate * channels * (bits / 8) * kFrameMs / 1000;
}

// The stream format every codec keeps, and the default of every operation.
class CAudioCodecFormat {
public:
    int SampleRate() const { return m_sampleRate; }
    int Channels() const { return m_channels; }
    int BitsPerSample() const { return m_bitsPerSample; }
    int BitRate() const { return m_bitRate; }
    bool IsInitialised() const { return m_initialised; }

protected:
    void StoreFormat(int sampleRate, int bitRate, int channels, int bits) {
        m_sampleRate = sampleRate;
        m_bitRate = bitRate;
        m_channels = channels;
        m_bitsPerSample = bits;
    }

    int m_sampleRate = 0;
    int m_channels = 0;
    int m_bitsPerSample = 0;
    int m_bitRate = 0;
    bool m_initialised = false;
    // Decoders set it: they can conceal. Encoders clear it, and Opus passes it as its DTX switch.
    bool m_conceal = false;
};

class CAudioDec : public IAudioDec, public CDestroy, public CAudioCodecFormat {
public:
    CAudioDec() = default;
    CAudioDec(const CAudioDec&) = delete;
    CAudioDec& operator=(const CAudioDec&) = delete;

    bool CanConceal() override { return m_conceal; }
    [[nodiscard]] bool Init(int sampleRate, int bitRate, int channels, int bits) override;
    void Uninit() override {}
    int GetFrameSize() override { return PcmFrameBytes(m_sampleRate, m_channels, m_bitsPerSample); }
    [[nodiscard]] bool Decode(const std::uint8_t*, int, std::uint8_t*, int*) override { return true; }
    int GetDataSize() override { return 0; }
    void Flush() override {}
};

class CAudioEnc : public IAudioEnc, public CDestroy, public CAudioCodecFormat {
public:
    CAudioEnc() = default;
    CAudioEnc(const CAudioEnc&) = delete;
    CAudioEnc& operator=(const CAudioEnc&) = delete;

    bool IsDtxEnabled() override { return m_conceal; }
    [[nodiscard]] bool Init(int sampleRate, int bitRate, int channels, int bits) override;
    void Uninit() override {}
    int GetFrameSize() override { return PcmFrameBytes(m_sampleRate, m_channels, m_bitsPerSample); }
    [[nodiscard]] bool Encode(const std::uint8_t*, int, std::uint8_t*, int*) override { return true; }
    int GetDataSize() override { return 0; }
    void Flush() override {}
    int SetParam(int, int) override { return 0; }
};

}  // namespace audiocodec
