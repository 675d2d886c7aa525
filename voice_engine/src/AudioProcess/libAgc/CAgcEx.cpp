/*
 * Cuts blocks of any length into the 20-ms frames CAgc needs. Each call pushes its bytes into m_in
 * and takes equally many finished bytes from m_out, running CAgc whenever a frame fills up.
 * Between successful calls the two fills add up to kRingBytes, so m_out cannot run dry.
 */
#include "AudioProcess/libAgc/CAgcEx.h"

#include <algorithm>

namespace audiodsp {

CAgcEx::CAgcEx() {
    Flush();
}

// The delay is fixed in bytes, not time: at 8000 Hz mono, 3840 bytes are 1920 samples, or 240 ms.
void CAgcEx::Flush() {
    m_in.Reset();
    m_out.Reset();
    const std::array<std::uint8_t, kRingBytes> silence{};
    // The output ring starts one frame ahead; an empty ring of its size always takes it.
    static_cast<void>(m_out.Push(silence.data(), kRingBytes));
    CAgc::Flush();
}

int CAgcEx::Process(std::int16_t* data, int rate, int channels, int samples) {
    if (!m_initialised) {
        return -1;
    }
    if (!m_enabled) {
        return 0;
    }
    // The frame must be one CAgc serves; a larger frame would not fit the rings.
    if (data == nullptr || samples < 1 || !isServedFormat(rate, channels)) {
        return -1;
    }
    // A format change must flush the rings before any byte is stored; CAgc::Process then finds the
    // format unchanged and does not flush mid-block.
    SetFormat(rate, channels);
    auto* bytes = reinterpret_cast<std::uint8_t*>(data);
    int remaining = channels * 2 * samples;
    const int frameBytes = channels * 2 * (rate * 20 / 1000);
    while (remaining > 0) {
        // True while the block leaves the frame incomplete. With 960-byte blocks at 48000 Hz mono
        // (1920-byte frames), the first is only stored and the second completes the frame.
        if (m_in.GetFill() < frameBytes - remaining) {
            if (m_in.Push(bytes, remaining) != remaining || m_out.Pop(bytes, remaining) != remaining) {
                return -1;
            }
            return 0;
        }
        const int rest = frameBytes - m_in.GetFill();
        if (m_in.Push(bytes, rest) != rest || m_out.Pop(bytes, rest) != rest ||
            m_in.Pop(reinterpret_cast<std::uint8_t*>(m_frame.data()), frameBytes) != frameBytes) {
            return -1;
        }
        if (CAgc::Process(m_frame.data(), rate, channels, rate * 20 / 1000) != 0 ||
            m_out.Push(reinterpret_cast<const std::uint8_t*>(m_frame.data()), frameBytes) != frameBytes) {
            return -1;
        }
        bytes += rest;
        remaining -= rest;
    }
    return 0;
}

int CAgcEx::Process(const std::int16_t* in, int rate, int channels, int samples, std::int16_t* out,
                    int* count) {
    if (in == nullptr || out == nullptr || count == nullptr || samples < 1 || *count < samples ||
        (channels != 1 && channels != 2)) {
        return -1;
    }
    // Copying first means out holds the input even when the stage is disabled.
    if (in != out) {
        std::copy_n(in, samples * channels, out);
    }
    *count = samples;
    return Process(out, rate, channels, samples);
}

}  // namespace audiodsp
