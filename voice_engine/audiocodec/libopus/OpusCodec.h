// Opus encoder and decoder of the engine (codec type 6): mono voice at 16000 and 8000 Hz, 24 kbit/s,
// with in-band FEC and a one-packet decoder delay so that one lost packet is rebuilt from the FEC
// data of the next one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "audiocodec/AudioCodec.h"
#include "audiocodec/CodecHandle.h"

// The library's state types, declared here so that users of the wrappers need not see its headers.
struct OpusEncoder;
struct OpusDecoder;

namespace audiocodec {

void ReleaseOpusEncoder(OpusEncoder* encoder);
void ReleaseOpusDecoder(OpusDecoder* decoder);
using OpusEncoderHandle = CodecHandle<OpusEncoder, ReleaseOpusEncoder>;
using OpusDecoderHandle = CodecHandle<OpusDecoder, ReleaseOpusDecoder>;

// Empty when the library refuses the format.
[[nodiscard]] std::optional<OpusEncoderHandle> MakeOpusEncoder(int sampleRate, int channels, int application);
[[nodiscard]] std::optional<OpusDecoderHandle> MakeOpusDecoder(int sampleRate, int channels);

// The bit rate every Opus encoder of the engine uses, whatever the caller asks for.
inline constexpr int kOpusBitRate = 24000;
inline constexpr int kOpusExpectedLossPercent = 5;
// One Opus packet covers at most 120 ms.
inline constexpr int kOpusMaxPacketMs = 120;

class COpusEnc final : public CAudioEnc {
public:
    static constexpr int kParamFec = 0;
    static constexpr int kParamLossRate = 1;

    COpusEnc() = default;

    // Asserts rate 8000/12000/16000/32000/48000, bit rate 8000..64000, 1-2 channels, 16 bits. False when
    // the library refuses the format (32000 Hz) or a setting.
    [[nodiscard]] bool Init(int sampleRate, int bitRate, int channels, int bits) override;
    void Uninit() override;
    // length must be a whole number of 20-ms frames (at most 120 ms). A one-byte packet carries no
    // audio worth sending and is reported as length 0.
    [[nodiscard]] bool Encode(const std::uint8_t* pcm, int length, std::uint8_t* out,
                              int* outLength) override;
    // kParamFec: the FEC switch, applied on the next Encode. kParamLossRate: recorded only.
    int SetParam(int id, int value) override;

    int LossRate() const { return m_lossRate; }

private:
    std::optional<OpusEncoderHandle> m_encoder;
    std::vector<std::int16_t> m_samples;  // aligned copy of the caller's PCM, sized in Init
    int m_fec = 0;
    int m_lossRate = 0;
};

class COpusDec final : public CAudioDec {
public:
    static constexpr int kSlotSize = 256;

    COpusDec() { m_conceal = true; }

    // The same argument checks as the encoder. False when the library refuses the format.
    [[nodiscard]] bool Init(int sampleRate, int bitRate, int channels, int bits) override;
    void Uninit() override;
    // Returns the audio of the packet given one call earlier; without data (or with a packet larger
    // than a slot) the packet counts as lost. The pcm capacity must hold one 20-ms frame. False for a
    // loss before anything was decoded and for a packet the library rejects.
    [[nodiscard]] bool Decode(const std::uint8_t* data, int length, std::uint8_t* pcm,
                              int* pcmLength) override;

private:
    struct Slot {
        std::array<std::uint8_t, kSlotSize> bytes{};
        int length = 0;
    };

    void ClearSlots();

    std::optional<OpusDecoderHandle> m_decoder;
    std::array<Slot, 2> m_slots;
    int m_current = 0;
    bool m_previousLost = false;
    bool m_nothingDecoded = true;
    std::vector<std::int16_t> m_samples;  // aligned decode target, sized in Init
};

}  // namespace audiocodec
