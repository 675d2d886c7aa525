#include "libinterface/AudStreamPath.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "AudioProcess/libAudioDsp/AudioDsp.h"
#include "AudioProcess/libAudioDsp/AudioUtil.h"

namespace {

// Rates above this are no audio format the engine meets; refusing them bounds every buffer.
constexpr int kMaxRate = 192000;

bool IsInputChannelCount(int channels) {
    return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 8;
}

void ConvertChannels(const std::int16_t* in, int inChannels, int frames, std::int16_t* out, int outChannels) {
    int outBytes = frames * outChannels * 2;
    const int result = audioutil::GetAudioUtil()->convertChannels(in, inChannels, frames * inChannels * 2,
                                                                  out, &outBytes, outChannels);
    static_cast<void>(result);  // the pairs were checked by Configure
}

}  // namespace

int StreamBlockMs(int rateA, int rateB) {
    if (rateA <= 0 || rateB <= 0) {
        return 0;
    }
    for (int ms : {10, 20, 40}) {
        if (static_cast<long long>(rateA) * ms % 1000 == 0 &&
            static_cast<long long>(rateB) * ms % 1000 == 0) {
            return ms;
        }
    }
    return 0;
}

bool CBlockConverter::Configure(int inRate, int inChannels, int outRate, int outChannels, int inFrames) {
    m_ready = false;
    if (inRate <= 0 || outRate <= 0 || inRate > kMaxRate || outRate > kMaxRate || inFrames <= 0 ||
        inFrames > kMaxRate || !IsInputChannelCount(inChannels) || (outChannels != 1 && outChannels != 2)) {
        return false;
    }
    const long long outFrames = static_cast<long long>(inFrames) * outRate / inRate;
    if (outFrames * inRate != static_cast<long long>(inFrames) * outRate) {
        return false;
    }
    m_inRate = inRate;
    m_inChannels = inChannels;
    m_outRate = outRate;
    m_outChannels = outChannels;
    m_midChannels = std::min(inChannels, outChannels);
    m_inFrames = inFrames;
    m_outFrames = static_cast<int>(outFrames);
    try {
        m_pair.assign(inChannels > 2 && outChannels == 1 ? static_cast<std::size_t>(inFrames) * 2 : 0, 0);
        m_mid.assign(static_cast<std::size_t>(inFrames) * m_midChannels, 0);
        m_resampled.assign(static_cast<std::size_t>(m_outFrames) * m_midChannels, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_resampler.reset();
    if (inRate != outRate) {
        m_resampler = audiodsp::CreateDsp<audiodsp::IResample>(audiodsp::kDspLowResample);
        if (!m_resampler) {
            return false;
        }
        // The first block builds the converter and sizes its buffers, so that no later block
        // allocates on the audio thread.
        int capacity = static_cast<int>(m_resampled.size());
        if (m_resampler->Process(m_mid.data(), inRate, m_resampled.data(), outRate,
                                 static_cast<int>(m_mid.size()), m_midChannels, &capacity) != 0) {
            m_resampler.reset();
            return false;
        }
    }
    m_ready = true;
    return true;
}

void CBlockConverter::Convert(const std::int16_t* in, std::int16_t* out) {
    // Fewer channels first, so that the resampler works on as few as possible.
    const std::int16_t* mid = in;
    if (m_inChannels != m_midChannels) {
        if (!m_pair.empty()) {
            ConvertChannels(in, m_inChannels, m_inFrames, m_pair.data(), 2);
            ConvertChannels(m_pair.data(), 2, m_inFrames, m_mid.data(), 1);
        } else {
            ConvertChannels(in, m_inChannels, m_inFrames, m_mid.data(), m_midChannels);
        }
        mid = m_mid.data();
    }
    const std::int16_t* resampled = mid;
    if (m_resampler) {
        int capacity = static_cast<int>(m_resampled.size());
        if (m_resampler->Process(mid, m_inRate, m_resampled.data(), m_outRate, m_inFrames * m_midChannels,
                                 m_midChannels, &capacity) != 0) {
            std::fill(m_resampled.begin(), m_resampled.end(), std::int16_t{0});
        }
        resampled = m_resampled.data();
    }
    if (m_midChannels != m_outChannels) {
        ConvertChannels(resampled, m_midChannels, m_outFrames, out, m_outChannels);
    } else {
        std::memcpy(out, resampled, sizeof(std::int16_t) * static_cast<std::size_t>(OutSamples()));
    }
}

CRenderPath::CRenderPath(CSafeRingBuf* rings) : m_rings(rings) {
    for (int i = 0; i < kChannels; ++i) {
        m_rates[i] = kStreamRate;
        m_channelCounts[i] = kStreamChannels;
    }
}

bool CRenderPath::SetOutputFormat(int rate, int channels) {
    m_outRate = rate;
    m_outChannels = channels;
    m_blockSamples = 0;
    m_streamPos = 0;
    m_streamLen = 0;
    const int blockFrames = rate / 100;
    if (rate <= 0 || rate % 100 != 0 || (channels != 1 && channels != 2)) {
        return false;
    }
    try {
        m_sum.assign(static_cast<std::size_t>(blockFrames) * channels, 0);
        m_mixed.assign(m_sum.size(), 0);
        m_streamBlock.assign(static_cast<std::size_t>(kStreamRate / 100) * kStreamChannels, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const bool same = rate == kStreamRate && channels == kStreamChannels;
    if (!same && !m_toStream.Configure(rate, channels, kStreamRate, kStreamChannels, blockFrames)) {
        return false;
    }
    m_blockSamples = blockFrames * channels;
    bool all = true;
    for (int i = 0; i < kChannels; ++i) {
        all = ConfigureChannel(i) && all;
    }
    return all;
}

bool CRenderPath::SetChannelFormat(int index, int rate, int channels) {
    m_rates[index] = rate;
    m_channelCounts[index] = channels;
    return ConfigureChannel(index);
}

bool CRenderPath::ConfigureChannel(int index) {
    Channel& channel = m_channel[index];
    channel.ready = false;
    channel.queued = 0;
    if (m_blockSamples == 0) {
        return false;
    }
    const int rate = m_rates[index];
    const int channels = m_channelCounts[index];
    const int blockMs = StreamBlockMs(rate, m_outRate);
    if (blockMs == 0 || channels <= 0) {
        return false;
    }
    const int inFrames = static_cast<int>(static_cast<long long>(rate) * blockMs / 1000);
    if (!channel.converter.Configure(rate, channels, m_outRate, m_outChannels, inFrames)) {
        return false;
    }
    try {
        channel.readBytes = channel.converter.InSamples() * 2;
        channel.readBuf.assign(static_cast<std::size_t>(channel.readBytes), 0);
        channel.queue.assign(static_cast<std::size_t>(m_blockSamples + channel.converter.OutSamples()), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    channel.ready = true;
    return true;
}

void CRenderPath::Reset() {
    for (Channel& channel : m_channel) {
        channel.queued = 0;
    }
    m_streamPos = 0;
    m_streamLen = 0;
}

void CRenderPath::Activate(int index) {
    m_epoch[index].fetch_add(1, std::memory_order_relaxed);
    m_active[index].store(true, std::memory_order_release);
}

void CRenderPath::Deactivate(int index) {
    m_active[index].store(false, std::memory_order_release);
}

void CRenderPath::Render(std::int16_t* out, int frames) {
    std::int16_t* next = out;
    int remaining = frames * kStreamChannels;
    while (remaining > 0) {
        if (m_streamPos == m_streamLen) {
            MixBlock();
            if (m_streamLen == 0) {
                std::fill(next, next + remaining, std::int16_t{0});
                return;
            }
        }
        const int n = std::min(remaining, m_streamLen - m_streamPos);
        std::memcpy(next, m_streamBlock.data() + m_streamPos,
                    sizeof(std::int16_t) * static_cast<std::size_t>(n));
        m_streamPos += n;
        next += n;
        remaining -= n;
    }
}

void CRenderPath::Refill(Channel& channel, CSafeRingBuf& ring) {
    std::uint32_t got = 0;
    // A ring that cannot serve a whole block plays zeros and keeps its bytes for the next one.
    if (ring.Read(channel.readBuf.data(), static_cast<std::uint32_t>(channel.readBytes), &got) == 0) {
        std::fill(channel.readBuf.begin(), channel.readBuf.end(), std::uint8_t{0});
    }
    // The ring holds little-endian 16-bit samples, which is this machine's order.
    channel.converter.Convert(reinterpret_cast<const std::int16_t*>(channel.readBuf.data()),
                              channel.queue.data() + channel.queued);
    channel.queued += channel.converter.OutSamples();
}

void CRenderPath::MixBlock() {
    m_streamPos = 0;
    m_streamLen = 0;
    if (m_blockSamples == 0) {
        return;
    }
    std::fill(m_sum.begin(), m_sum.end(), 0);
    for (int i = 0; i < kChannels; ++i) {
        if (!m_active[i].load(std::memory_order_acquire)) {
            continue;
        }
        Channel& channel = m_channel[i];
        const std::uint32_t epoch = m_epoch[i].load(std::memory_order_relaxed);
        if (epoch != channel.seenEpoch) {
            channel.seenEpoch = epoch;
            channel.queued = 0;
        }
        if (!channel.ready) {
            continue;
        }
        while (channel.queued < m_blockSamples) {
            Refill(channel, m_rings[i]);
        }
        for (int k = 0; k < m_blockSamples; ++k) {
            m_sum[static_cast<std::size_t>(k)] += channel.queue[static_cast<std::size_t>(k)];
        }
        channel.queued -= m_blockSamples;
        std::memmove(channel.queue.data(), channel.queue.data() + m_blockSamples,
                     sizeof(std::int16_t) * static_cast<std::size_t>(channel.queued));
    }
    const int percent = std::max(0, m_volume.load(std::memory_order_relaxed));
    const float gain = static_cast<float>(percent) / 100.0f;
    for (std::size_t k = 0; k < m_sum.size(); ++k) {
        m_mixed[k] = audioutil::SaturateToInt16(static_cast<float>(m_sum[k]) * gain);
    }
    if (m_outRate == kStreamRate && m_outChannels == kStreamChannels) {
        std::memcpy(m_streamBlock.data(), m_mixed.data(), sizeof(std::int16_t) * m_mixed.size());
    } else {
        m_toStream.Convert(m_mixed.data(), m_streamBlock.data());
    }
    m_streamLen = static_cast<int>(m_streamBlock.size());
}

bool CCapturePath::SetFormat(int rate, int channels) {
    m_collected = 0;
    m_blockFrames = 0;
    const int blockMs = StreamBlockMs(kStreamRate, rate);
    if (blockMs == 0 || (channels != 1 && channels != 2)) {
        return false;
    }
    const int blockFrames = kStreamRate / 1000 * blockMs;
    if (!m_converter.Configure(kStreamRate, kStreamChannels, rate, channels, blockFrames)) {
        return false;
    }
    try {
        m_block.assign(static_cast<std::size_t>(blockFrames) * kStreamChannels, 0);
        m_converted.assign(static_cast<std::size_t>(m_converter.OutSamples()), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_blockFrames = blockFrames;
    return true;
}

void CCapturePath::Push(const std::int16_t* in, int frames) {
    const std::uint32_t epoch = m_epoch.load(std::memory_order_acquire);
    if (epoch != m_seenEpoch) {
        m_seenEpoch = epoch;
        m_collected = 0;
    }
    if (m_blockFrames == 0) {
        return;
    }
    while (frames > 0) {
        const int n = std::min(frames, m_blockFrames - m_collected);
        std::memcpy(m_block.data() + static_cast<std::size_t>(m_collected) * kStreamChannels, in,
                    sizeof(std::int16_t) * static_cast<std::size_t>(n) * kStreamChannels);
        m_collected += n;
        in += static_cast<std::ptrdiff_t>(n) * kStreamChannels;
        frames -= n;
        if (m_collected == m_blockFrames) {
            m_converter.Convert(m_block.data(), m_converted.data());
            // A full ring drops the whole block.
            static_cast<void>(m_ring->Write(
                m_converted.data(), static_cast<std::uint32_t>(m_converted.size() * sizeof(std::int16_t))));
            m_collected = 0;
        }
    }
}
