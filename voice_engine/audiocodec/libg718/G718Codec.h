// G.718 encoder and decoder of the engine (codec type 10; codec id 4108 at 8000 Hz mono, 8 kbit/s).
//
// The wrappers own the format checks, the bit-serial G.192 frame and its compact payload; the codec
// itself runs behind five hooks (create, init, code frame, reset, free) that subclasses fill. In
// these base classes every hook fails, so they never initialise.
//
// Payload: u16 sync word, u16 bit count N (both little-endian), then the N bits eight to a byte,
// least significant bit first.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "audiocodec/AudioCodec.h"

namespace audiocodec {

inline constexpr std::uint16_t kG192SyncGood = 0x6B21;
inline constexpr std::uint16_t kG192SyncBad = 0x6B20;
inline constexpr std::uint16_t kG192BitZero = 0x007F;
inline constexpr std::uint16_t kG192BitOne = 0x0081;
// Sync word, bit count and up to 832 bit words.
inline constexpr int kG192FrameWords = 834;
inline constexpr int kG192MaxBits = kG192FrameWords - 2;
inline constexpr int kG718PayloadHeaderBytes = 4;
// Encode refuses an out capacity of this many bytes or fewer.
inline constexpr int kG718MinOutCapacity = 104;

using G192Frame = std::array<std::uint16_t, kG192FrameWords>;

// The hooks and set-up that encoder and decoder share. Each hook returns 0 on success; here every
// one fails.
class CG718Hooks {
public:
    virtual ~CG718Hooks() = default;

protected:
    virtual int CodecCreate() { return -1; }
    virtual int CodecInit(int /*rateKhz*/, int /*bitRate*/) { return -1; }
    virtual int CodecReset() { return -1; }
    virtual int CodecFree() { return -1; }

    // Asserts a supported format, then create and init; a failed init frees what create made.
    [[nodiscard]] bool OpenCodec(int sampleRate, int bitRate, int channels, int bits);
    // Reset and free.
    void CloseCodec();
};

class CG718Enc : public CAudioEnc, protected CG718Hooks {
public:
    CG718Enc() = default;
    ~CG718Enc() override = default;

    // Asserts 16 bits, rate 8000 or 16000, bit rate 8000/12000/16000/24000/32000, mono. False when
    // the codec hooks cannot serve the format.
    [[nodiscard]] bool Init(int sampleRate, int bitRate, int channels, int bits) override;
    void Uninit() override;
    // False when uninitialised, for missing buffers, an out capacity of 103 bytes or less or too small
    // for the payload, PCM that is not 20 ms, or a failing codec; the out length is then unchanged.
    [[nodiscard]] bool Encode(const std::uint8_t* pcm, int length, std::uint8_t* out,
                              int* outLength) override;

protected:
    // Encodes 20 ms of PCM into a G.192 frame; 0 on success.
    virtual int CodecFrame(std::span<const std::int16_t> /*pcm*/, G192Frame& /*frame*/) { return -1; }

private:
    G192Frame m_frame{};
    std::array<std::int16_t, 320> m_samples{};  // 20 ms at 16000 Hz
};

class CG718Dec : public CAudioDec, protected CG718Hooks {
public:
    CG718Dec() { m_conceal = true; }
    ~CG718Dec() override = default;

    // As the encoder.
    [[nodiscard]] bool Init(int sampleRate, int bitRate, int channels, int bits) override;
    void Uninit() override;
    // With data: a payload whose sizes do not agree (shorter than 4 bytes, N above 832, longer than
    // 5 + N / 8 bytes, or shorter than 5 bytes while N is not 0) is handled as a lost frame. Without
    // data: conceals, which needs a frame decoded since Init or Flush. The pcm capacity must hold
    // 20 ms. False when uninitialised, for missing pointers, with nothing to conceal from, or a
    // failing codec; the pcm length is then unchanged.
    [[nodiscard]] bool Decode(const std::uint8_t* data, int length, std::uint8_t* pcm,
                              int* pcmLength) override;
    // Forgets the decoded frame, so the next loss is not concealed.
    void Flush() override { m_frameDecoded = false; }

protected:
    // Decodes a G.192 frame (sync word 0x6B20: conceal) into 20 ms of PCM; 0 on success.
    virtual int CodecFrame(const G192Frame& /*frame*/, std::span<std::int16_t> /*pcm*/) { return -1; }

private:
    // Expands a payload into m_frame; false when its sizes do not agree.
    bool Unpack(const std::uint8_t* data, int length);

    G192Frame m_frame{};
    std::array<std::int16_t, 320> m_samples{};
    bool m_frameDecoded = false;
};

}  // namespace audiocodec
