// CAgc for blocks of any length (factory type 7).
//
// Blocks collect in an input ring until a 20-ms frame is complete; processed frames wait in an
// output ring that starts with 3840 zero bytes, so the output lags the input by 3840 bytes (20 ms
// of 48-kHz stereo).
#pragma once

#include "AudioProcess/libAgc/CAgc.h"
#include "AudioProcess/libAudioDsp/RingBuf.h"

namespace audiodsp {

class CAgcEx final : public CAgc {
public:
    static constexpr int kRingBytes = 3840;

    CAgcEx();

    // Empties both rings, primes the output ring with silence and flushes CAgc.
    void Flush() override;
    // In place; samples counts one channel, any positive number.
    int Process(std::int16_t* data, int rate, int channels, int samples) override;
    // Copies in to out and processes out in place; *count must hold at least samples (per channel).
    int Process(const std::int16_t* in, int rate, int channels, int samples, std::int16_t* out,
                int* count) override;
    int Process(const std::int16_t*, int, std::int16_t*, int, int, int, int*) override { return -1; }

private:
    audioutil::CRingBuf m_in{kRingBytes};
    audioutil::CRingBuf m_out{kRingBytes};
    std::array<std::int16_t, kRingBytes / 2> m_frame{};
};

}  // namespace audiodsp
