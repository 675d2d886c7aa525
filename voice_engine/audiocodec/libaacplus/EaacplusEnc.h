// AAC+ encoder of the engine (codec type 9; codec id 4106 at 48000 Hz stereo, 32 kbit/s). It gathers
// 20-ms calls into access units of 2048 stereo frames and emits each one as an ADTS frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "audiocodec/AudioCodec.h"
#include "audiocodec/libaacplus/AacPlatform.h"

namespace audiocodec {

// ADTS header bytes, and the largest payload and frame the encoder writes.
inline constexpr int kAdtsHeaderBytes = 7;
inline constexpr int kAacMaxPayloadBytes = 1536;
inline constexpr int kAacMaxFrameBytes = kAdtsHeaderBytes + kAacMaxPayloadBytes;

// The AAC core rate for a mono core under spectral band replication at this bit rate and input rate,
// or 0 when no such setting exists.
[[nodiscard]] int AacPlusCoreRate(int bitRate, int coreChannels, int inputRate);
// The ADTS sampling-frequency index of a core rate: the first table entry the rate reaches within
// 1000 Hz; rates below 7000 Hz get index 12.
[[nodiscard]] int AdtsFrequencyIndex(int coreRate);

class CEaacplusEnc final : public CAudioEnc {
public:
    explicit CEaacplusEnc(AacCoreEncoderFactory factory);
    CEaacplusEnc();

    // Asserts 16 bits, 2 channels and a bit rate of 16000..48000. False when no core rate exists for
    // the bit rate and input rate, or the platform encoder cannot be opened.
    [[nodiscard]] bool Init(int sampleRate, int bitRate, int channels, int bits) override;
    void Uninit() override;
    // Takes exactly 20 ms of stereo PCM (by the integer test (length / 4) * 1000 / rate == 20, at most
    // 8192 bytes) and an out capacity of at least kAacMaxFrameBytes. The out length is the ADTS frame
    // of an access unit completed by this call, or 0. False when the access unit failed; its PCM is lost.
    [[nodiscard]] bool Encode(const std::uint8_t* pcm, int length, std::uint8_t* out,
                              int* outLength) override;
    int GetFrameSize() override;
    int GetDataSize() override;
    void Flush() override;
    int SetParam(int, int) override { return 0; }

private:
    bool EncodeAccessUnit(std::uint8_t* out, int* outLength);

    AacCoreEncoderFactory m_factory;
    std::unique_ptr<IAacCoreEncoder> m_core;
    std::array<std::int16_t, kAacAccessUnitFrames * 2> m_gathered{};
    int m_gatheredBytes = 0;
    std::array<std::uint8_t, kAdtsHeaderBytes> m_adtsTemplate{};
    std::array<std::uint8_t, kAacMaxFrameBytes> m_frame{};
};

}  // namespace audiocodec
