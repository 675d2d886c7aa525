/*
 * Fills the codec hooks of the base classes with the opencore AMR-NB library, one library state
 * per object. The encoder turns 160 samples into a 21-byte AMR frame and spreads its bits over the
 * 16-bit words of a G.192 frame; the decoder packs those words back into bytes and synthesises the
 * samples. Create must succeed before the init and frame hooks, which return -1 without a state.
 */
#include "audiocodec/libg718/G718Fp.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <array>

namespace audiocodec {
namespace {

constexpr int kStandInRateKhz = 8;
constexpr int kStandInBitRate = 8000;
constexpr int kStandInSamples = 160;
// AMR-NB 7.95 kbit/s in the one-byte-header storage format: mode 5, quality bit set, 159 bits.
constexpr int kAmrMode795 = 5;
constexpr std::uint8_t kAmrHeader795 = (kAmrMode795 << 3) | 0x04;
constexpr int kAmrBits795 = 159;
constexpr int kAmrFrameBytes = 1 + (kAmrBits795 + 7) / 8;

}  // namespace

void ReleaseAmrEncoder(void* state) {
    Encoder_Interface_exit(state);
}
void ReleaseAmrDecoder(void* state) {
    Decoder_Interface_exit(state);
}

int CG718EncFp::CodecCreate() {
    void* state = Encoder_Interface_init(0);
    if (state == nullptr) {
        return -1;
    }
    m_state.emplace(state);
    return 0;
}

int CG718EncFp::CodecInit(int rateKhz, int bitRate) {
    return rateKhz == kStandInRateKhz && bitRate == kStandInBitRate && m_state ? 0 : -1;
}

int CG718EncFp::CodecFrame(std::span<const std::int16_t> pcm, G192Frame& frame) {
    if (!m_state || pcm.size() != kStandInSamples) {
        return -1;
    }
    std::array<std::uint8_t, 64> amr{};
    const int bytes = Encoder_Interface_Encode(m_state->get(), MR795, pcm.data(), amr.data(), 0);
    // Only a frame of exactly 21 bytes, 1 + (159 + 7) / 8, with header 0x2C, (5 << 3) | 4, is
    // accepted, because the loop below reads 159 bits at fixed places.
    if (bytes != kAmrFrameBytes || amr[0] != kAmrHeader795) {
        return -1;
    }
    frame[0] = kG192SyncGood;
    frame[1] = kG718StandInBits;
    for (int i = 0; i < kAmrBits795; ++i) {
        // Speech bits run from the most significant end of each byte: bit 10 is in amr[2], shifted
        // right by 5, and goes to frame[12].
        const unsigned bit = (amr[1 + static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1u;
        frame[2 + static_cast<std::size_t>(i)] = bit != 0 ? kG192BitOne : kG192BitZero;
    }
    frame[2 + kAmrBits795] = kG192BitZero;
    return 0;
}

int CG718EncFp::CodecFree() {
    m_state.reset();
    return 0;
}

int CG718DecFp::CodecCreate() {
    void* state = Decoder_Interface_init();
    if (state == nullptr) {
        return -1;
    }
    m_state.emplace(state);
    return 0;
}

int CG718DecFp::CodecInit(int rateKhz, int bitRate) {
    return rateKhz == kStandInRateKhz && bitRate == kStandInBitRate && m_state ? 0 : -1;
}

int CG718DecFp::CodecFrame(const G192Frame& frame, std::span<std::int16_t> pcm) {
    if (!m_state || pcm.size() != kStandInSamples) {
        return -1;
    }
    std::array<std::uint8_t, kAmrFrameBytes> amr{};
    amr[0] = kAmrHeader795;
    // A bad frame leaves the speech bits zero and sets the library's bad-frame flag below, so the
    // library conceals from its own history.
    const bool good = frame[0] == kG192SyncGood && frame[1] == kG718StandInBits;
    if (good) {
        for (int i = 0; i < kAmrBits795; ++i) {
            if (frame[2 + static_cast<std::size_t>(i)] == kG192BitOne) {
                amr[1 + static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
            }
        }
    }
    Decoder_Interface_Decode(m_state->get(), amr.data(), pcm.data(), good ? 0 : 1);
    return 0;
}

int CG718DecFp::CodecFree() {
    m_state.reset();
    return 0;
}

}  // namespace audiocodec
