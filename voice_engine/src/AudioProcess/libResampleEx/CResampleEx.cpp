/*
 * Converts mono or stereo blocks between two rates with a pair of mono SpeexDSP resamplers that
 * keep their filter state from block to block. A call first rebuilds the pair if the rates
 * changed, then splits stereo into channels, converts each through its own resampler and joins the
 * results. Output is gathered in member buffers and reaches the caller only once the whole block
 * has succeeded.
 */
#include "AudioProcess/libResampleEx/CResampleEx.h"

#include <speex/speex_resampler.h>

#include <algorithm>

#include "libOSCpp/SysLog.h"

namespace audiodsp {

void CResampleEx::Destroy::operator()(SpeexResamplerState_* state) const {
    speex_resampler_destroy(state);
}

CResampleEx::CResampleEx()
    : m_left(kMaxSamplesPerChannel),
      m_right(kMaxSamplesPerChannel),
      m_joint(2 * kMaxSamplesPerChannel),
      m_util(audioutil::GetAudioUtil()) {
    m_sampRate = m_inRate;
    m_numOfChans = 2;
    m_initialised = reset(m_inRate, m_outRate);
}

// Leaves either two working resamplers or none. Process tests only the first for null, so clearing
// both on a failure makes the next call try again even when the rates are unchanged.
bool CResampleEx::reset(int inRate, int outRate) {
    for (Resampler& resampler : m_resampler) {
        int error = 0;
        resampler.reset(speex_resampler_init(1, static_cast<spx_uint32_t>(inRate),
                                             static_cast<spx_uint32_t>(outRate), kQuality, &error));
        if (resampler == nullptr || error != RESAMPLER_ERR_SUCCESS) {
            m_resampler[0].reset();
            m_resampler[1].reset();
            return false;
        }
    }
    return true;
}

int CResampleEx::run(int channel, const std::int16_t* in, int samples, std::int16_t* out, int capacity) {
    auto inLength = static_cast<spx_uint32_t>(samples);
    auto outLength = static_cast<spx_uint32_t>(capacity);
    if (speex_resampler_process_int(m_resampler[channel].get(), 0, in, &inLength, out, &outLength) !=
        RESAMPLER_ERR_SUCCESS) {
        return -1;
    }
    // Input left over means the output did not fit.
    if (inLength != static_cast<spx_uint32_t>(samples)) {
        return -1;
    }
    return static_cast<int>(outLength);
}

int CResampleEx::Process(const std::int16_t* in, int inRate, std::int16_t* out, int outRate, int samples,
                         int channels, int* outCount) {
    ENGINE_ASSERT(m_initialised);
    ENGINE_ASSERT(channels == 1 || channels == 2);
    if (in == nullptr || out == nullptr || outCount == nullptr || inRate <= 0 || outRate <= 0) {
        return -1;
    }
    // New resamplers start with empty filter history, so a rate change breaks continuity with the
    // previous block.
    if (inRate != m_inRate || outRate != m_outRate || m_resampler[0] == nullptr) {
        m_inRate = inRate;
        m_outRate = outRate;
        m_sampRate = inRate;
        if (!reset(inRate, outRate)) {
            return -1;
        }
    }
    // The work buffers hold one block of at most kMaxSamplesPerChannel per channel.
    if (samples <= 0 || samples > kMaxSamplesPerChannel) {
        return -1;
    }
    const int capacity = std::min(*outCount, kMaxSamplesPerChannel);
    if (channels == 1) {
        // Zero samples produced counts as a failure too, so a successful call always delivers
        // output.
        const int produced = run(0, in, samples, m_left.data(), capacity);
        if (produced <= 0) {
            return -1;
        }
        std::copy_n(m_left.data(), produced, out);
        *outCount = produced;
        return 0;
    }
    m_util->Deinterleave(in, m_left.data(), m_right.data(), samples);
    std::int16_t* scratch = m_joint.data();
    // Each channel is converted into the joint buffer and copied back, because the resampler
    // should not write over the input it is still reading.
    const int left = run(0, m_left.data(), samples, scratch, kMaxSamplesPerChannel);
    if (left <= 0) {
        return -1;
    }
    std::copy_n(scratch, left, m_left.data());
    const int right = run(1, m_right.data(), samples, scratch, kMaxSamplesPerChannel);
    if (right <= 0) {
        return -1;
    }
    std::copy_n(scratch, right, m_right.data());
    // Interleaving needs a pair for each position, so a surplus sample in the longer channel is
    // dropped.
    const int produced = std::min(left, right);
    // A result the caller cannot hold is an error rather than a count of samples never written.
    if (produced > *outCount) {
        return -1;
    }
    m_util->Interleave(m_right.data(), m_left.data(), m_joint.data(), produced);
    // The count is per channel, so out must have room for twice that many samples.
    std::copy_n(m_joint.data(), 2 * produced, out);
    *outCount = produced;
    return 0;
}

}  // namespace audiodsp
