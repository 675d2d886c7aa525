/*
 * Checks the request, keeps one converter per channel for the current format, and runs each block
 * through them. Process calls SetFormat, which only marks the converters stale; build then
 * replaces them, and convert does the work, splitting stereo into halves and interleaving the
 * results. The filter state lives in the converters, so a format change discards it.
 */
#include "AudioProcess/libResample/CLowResample.h"

#include <new>

#include "libOSCpp/SysLog.h"

namespace audiodsp {

int CLowResample::Process(const std::int16_t* in, int inRate, std::int16_t* out, int outRate, int count,
                          int channels, int* outCount) {
    if (!m_enabled) {
        return 0;
    }
    if (outCount == nullptr) {
        return -1;
    }
    SetFormat(inRate, outRate, channels);
    ENGINE_ASSERT(m_sampRate > 0 && m_sampRateOut > 0 && m_numOfChans > 0);
    if (m_stale) {
        m_state[0].reset();
        m_state[1].reset();
        m_ready = false;
        // m_stale stays set when the build fails, so the next call with the same format tries
        // again.
        const int built = build();
        if (built != 0) {
            m_active = false;
            return built;
        }
        m_stale = false;
    }
    if (in == nullptr || out == nullptr || count < 0) {
        m_active = false;
        return -1;
    }
    // The product is widened because outRate * count can pass the int range: at 48000 it does from
    // 44740 samples on. The quotient is rounded down; 441 samples from 44100 to 48000 give 480.
    const int produced = static_cast<int>(static_cast<long long>(outRate) * count / inRate);
    // The caller's capacity bounds what is written.
    if (*outCount < produced) {
        m_active = false;
        return -1;
    }
    *outCount = produced;
    const int result = convert(in, count, out, produced);
    m_active = result == 0;
    return result;
}

void CLowResample::SetFormat(int inRate, int outRate, int channels) {
    if (inRate != m_sampRate || outRate != m_sampRateOut || channels != m_numOfChans) {
        m_sampRate = inRate;
        m_sampRateOut = outRate;
        m_numOfChans = channels;
        m_stale = true;
    }
}

int CLowResample::build() {
    if (m_numOfChans != 1 && m_numOfChans != 2) {
        return -2;
    }
    const int type = SelectConverterType(m_sampRate, m_sampRateOut);
    // Each channel gets its own converter, since a shared filter state would mix left and right.
    for (int c = 0; c < m_numOfChans; ++c) {
        m_state[c] = MakeRateConverter(type, m_sampRate, m_sampRateOut);
        if (m_state[c] == nullptr) {
            m_state[0].reset();
            m_state[1].reset();
            return -2;
        }
    }
    m_type = type;
    m_ready = true;
    return 0;
}

int CLowResample::convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) {
    if (m_numOfChans == 1) {
        return m_state[0]->Convert(in, count, out, outCount);
    }
    const int frames = count / 2;
    const int outFrames = outCount / 2;
    try {
        if (m_splitIn.size() < static_cast<std::size_t>(2 * frames)) {
            m_splitIn.resize(static_cast<std::size_t>(2 * frames));
        }
        if (m_splitOut.size() < static_cast<std::size_t>(2 * outFrames)) {
            m_splitOut.resize(static_cast<std::size_t>(2 * outFrames));
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The halves are placed by this call's frame count, not by the vector's size: the buffers
    // never shrink, so right starts at index frames even when an earlier block was larger.
    std::int16_t* left = m_splitIn.data();
    std::int16_t* right = left + frames;
    for (int i = 0; i < frames; ++i) {
        left[i] = in[2 * i];
        right[i] = in[2 * i + 1];
    }
    std::int16_t* leftOut = m_splitOut.data();
    std::int16_t* rightOut = leftOut + outFrames;
    if (m_state[0]->Convert(left, frames, leftOut, outFrames) != 0 ||
        m_state[1]->Convert(right, frames, rightOut, outFrames) != 0) {
        return -1;
    }
    for (int i = 0; i < outFrames; ++i) {
        out[2 * i] = leftOut[i];
        out[2 * i + 1] = rightOut[i];
    }
    // An odd output count leaves one sample that no frame covers.
    if (outCount > 2 * outFrames) {
        out[outCount - 1] = 0;
    }
    return 0;
}

}  // namespace audiodsp
