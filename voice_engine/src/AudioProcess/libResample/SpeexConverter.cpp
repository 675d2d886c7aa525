/*
 * Wraps a mono SpeexDSP resampler so that a successful conversion fills exactly the requested
 * number of output samples. Create hands out an object only around a working state, which the
 * object then owns and destroys, so Convert uses the state without a null check.
 */
#include "AudioProcess/libResample/SpeexConverter.h"

#include <speex/speex_resampler.h>

#include <algorithm>

namespace audiodsp {

void SpeexConverter::Destroy::operator()(SpeexResamplerState_* state) const {
    speex_resampler_destroy(state);
}

std::unique_ptr<SpeexConverter> SpeexConverter::Create(int inRate, int outRate) {
    int error = 0;
    SpeexResamplerState* state = speex_resampler_init(1, static_cast<spx_uint32_t>(inRate),
                                                      static_cast<spx_uint32_t>(outRate), kQuality, &error);
    if (state == nullptr || error != RESAMPLER_ERR_SUCCESS) {
        if (state != nullptr) {
            speex_resampler_destroy(state);
        }
        return nullptr;
    }
    return std::unique_ptr<SpeexConverter>(new SpeexConverter(state));
}

int SpeexConverter::Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) {
    int consumed = 0;
    int produced = 0;
    // SpeexDSP may stop early when its buffer fills; feed the rest while it still makes progress.
    while (consumed < count && produced < outCount) {
        // Both lengths go in as the room left and come back as the samples really consumed and
        // produced, so they are set afresh on each pass.
        auto inLength = static_cast<spx_uint32_t>(count - consumed);
        auto outLength = static_cast<spx_uint32_t>(outCount - produced);
        if (speex_resampler_process_int(m_state.get(), 0, in + consumed, &inLength, out + produced,
                                        &outLength) != RESAMPLER_ERR_SUCCESS) {
            return -1;
        }
        consumed += static_cast<int>(inLength);
        produced += static_cast<int>(outLength);
        // Without this exit, a call that neither reads nor writes would repeat forever.
        if (inLength == 0 && outLength == 0) {
            break;
        }
    }
    // Reached only without an error; a failed call returns above and leaves the tail of out
    // unfilled.
    std::fill(out + produced, out + outCount, std::int16_t{0});
    return 0;
}

}  // namespace audiodsp
