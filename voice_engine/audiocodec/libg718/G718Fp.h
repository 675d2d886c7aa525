// The G.718 codecs the engine's factories create.
//
// Stand-in: no G.718 implementation exists on this host, so the hooks run AMR-NB at 7.95 kbit/s
// (159 bits per 20 ms at 8000 Hz), carried in the 160-bit G.192 frame of 8 kbit/s with one zero pad
// bit. Only 8000 Hz at 8000 bit/s is served; every other format fails in Init. Peers running real
// G.718 cannot decode these frames, nor these decoders theirs.
#pragma once

#include <optional>

#include "audiocodec/CodecHandle.h"
#include "audiocodec/libg718/G718Codec.h"

namespace audiocodec {

void ReleaseAmrEncoder(void* state);
void ReleaseAmrDecoder(void* state);
using AmrEncoderHandle = CodecHandle<void, ReleaseAmrEncoder>;
using AmrDecoderHandle = CodecHandle<void, ReleaseAmrDecoder>;

// Bits of the stand-in frame in the G.192 buffer.
inline constexpr int kG718StandInBits = 160;

class CG718EncFp final : public CG718Enc {
protected:
    int CodecCreate() override;
    int CodecInit(int rateKhz, int bitRate) override;
    int CodecFrame(std::span<const std::int16_t> pcm, G192Frame& frame) override;
    int CodecReset() override { return 0; }
    int CodecFree() override;

private:
    std::optional<AmrEncoderHandle> m_state;
};

class CG718DecFp final : public CG718Dec {
protected:
    int CodecCreate() override;
    int CodecInit(int rateKhz, int bitRate) override;
    // A frame marked bad, or one whose bit count is not the stand-in's, is concealed.
    int CodecFrame(const G192Frame& frame, std::span<std::int16_t> pcm) override;
    int CodecReset() override { return 0; }
    int CodecFree() override;

private:
    std::optional<AmrDecoderHandle> m_state;
};

}  // namespace audiocodec
