/*
 * Carries 16-bit audio between the device's rings and the hardware stream in fixed blocks. For
 * output, an engine thread pulls one refill block per active channel into that channel's queue,
 * sums 10 ms from the queues, applies the volume and writes the result to the stream ring, which
 * Render empties on the audio thread. For input, Push fills a raw ring and Convert drains it block
 * by block into the capture ring. Both directions share one block converter. A format must be
 * accepted before anything is mixed or converted: until then the block size is zero and the
 * engine-side loops do nothing.
 */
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

// Frames per step of the mono-stereo loops: a loop of a fixed count is turned into vector
// instructions, one counted at run time is not. The frames left over go one at a time.
constexpr int kStepFrames = 16;

// The buffers of a block converter never overlap.
void MonoToStereoFrames(const std::int16_t* __restrict in, std::int16_t* __restrict out, int frames) {
    for (int i = 0; i < frames; ++i) {
        out[2 * i] = in[i];
        out[2 * i + 1] = in[i];
    }
}

// The samples are added as int, so 32767 + 32767 = 65534 halves to 32767 without overflow. The
// division rounds toward zero: -3 and 0 give -1.
void StereoToMonoFrames(const std::int16_t* __restrict in, std::int16_t* __restrict out, int frames) {
    for (int i = 0; i < frames; ++i) {
        out[i] = static_cast<std::int16_t>((in[2 * i] + in[2 * i + 1]) / 2);
    }
}

void MonoToStereo(const std::int16_t* in, std::int16_t* out, int frames) {
    int k = 0;
    for (; k + kStepFrames <= frames; k += kStepFrames) {
        MonoToStereoFrames(in + k, out + 2 * k, kStepFrames);
    }
    // Converts what the full steps leave: 441 frames are 27 steps of 16 (432 frames) and 9 more
    // here. With nothing left the call does no work.
    MonoToStereoFrames(in + k, out + 2 * k, frames - k);
}

void StereoToMono(const std::int16_t* in, std::int16_t* out, int frames) {
    int k = 0;
    for (; k + kStepFrames <= frames; k += kStepFrames) {
        StereoToMonoFrames(in + 2 * k, out + k, kStepFrames);
    }
    StereoToMonoFrames(in + 2 * k, out + k, frames - k);
}

void ConvertChannels(const std::int16_t* in, int inChannels, int frames, std::int16_t* out, int outChannels) {
    // The two conversions of every talking period, done here in vectorised steps; they give what
    // the shared helper gives.
    if (inChannels == 1 && outChannels == 2) {
        MonoToStereo(in, out, frames);
        return;
    }
    if (inChannels == 2 && outChannels == 1) {
        StereoToMono(in, out, frames);
        return;
    }
    // Sizes are passed in bytes, two per sample: 480 frames of six channels are 5760 bytes in, and
    // 1920 out for stereo.
    int outBytes = frames * outChannels * 2;
    const int result = audioutil::GetAudioUtil()->convertChannels(in, inChannels, frames * inChannels * 2,
                                                                  out, &outBytes, outChannels);
    static_cast<void>(result);  // the pairs were checked by Configure
}

}  // namespace

// 44100 with 48000 fits 10 ms (441 and 480 frames); 22050 would give 220.5 frames there and needs
// 20 ms; 11025 needs 40 ms. The product is 64-bit because callers pass rates here before their
// upper limit is checked.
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

// Ready is cleared first and set last, so a failure at any step leaves the converter not ready,
// even when the format fields have already changed. Callers act on the return value, since Convert
// does not test the flag itself.
int CBlockConverter::Configure(int inRate, int inChannels, int outRate, int outChannels, int inFrames) {
    m_ready = false;
    if (inRate <= 0 || outRate <= 0 || inRate > kMaxRate || outRate > kMaxRate || inFrames <= 0 ||
        inFrames > kMaxRate || !IsInputChannelCount(inChannels) || (outChannels != 1 && outChannels != 2)) {
        return -1;
    }
    const long long outFrames = static_cast<long long>(inFrames) * outRate / inRate;
    // A rounded block would lose part of a frame each time. 441 frames from 44100 to 16000 give
    // exactly 160 and pass; 220 frames from 22050 to 48000 would give 478.9 and are refused.
    if (outFrames * inRate != static_cast<long long>(inFrames) * outRate) {
        return -1;
    }
    m_inRate = inRate;
    m_inChannels = inChannels;
    m_outRate = outRate;
    m_outChannels = outChannels;
    m_midChannels = std::min(inChannels, outChannels);
    m_inFrames = inFrames;
    m_outFrames = static_cast<int>(outFrames);
    try {
        // Only a fold from more than two channels to mono needs this buffer. Convert takes its
        // being non-empty as the sign to fold in two steps, so it must be emptied for all other
        // formats, also after an earlier configuration filled it.
        m_pair.assign(inChannels > 2 && outChannels == 1 ? static_cast<std::size_t>(inFrames) * 2 : 0, 0);
        m_mid.assign(static_cast<std::size_t>(inFrames) * m_midChannels, 0);
        m_resampled.assign(static_cast<std::size_t>(m_outFrames) * m_midChannels, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Convert resamples whenever this pointer is set, so one left from an earlier configuration
    // would be run on equal rates too.
    m_resampler.reset();
    if (inRate != outRate) {
        m_resampler = audiodsp::CreateDsp<audiodsp::IResample>(audiodsp::kDspLowResample);
        if (!m_resampler) {
            return -1;
        }
        // The first block builds the converter and sizes its buffers, so that no later block
        // allocates on the audio thread.
        int capacity = static_cast<int>(m_resampled.size());
        if (m_resampler->Process(m_mid.data(), inRate, m_resampled.data(), outRate,
                                 static_cast<int>(m_mid.size()), m_midChannels, &capacity) != 0) {
            m_resampler.reset();
            return -1;
        }
    }
    m_ready = true;
    return 0;
}

// Folds channels down, resamples, then spreads channels, skipping the stages the format does not
// need. Six channels at 48000 to mono at 16000, 480 frames: 960 samples in m_pair, 480 in m_mid,
// 160 in m_resampled, then copied out. Equal formats are a plain copy. The two buffers must not
// overlap.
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
            // A failed block becomes silence of the full length, so the caller's sample counts and
            // timing still hold.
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

CRenderPath::CRenderPath(CSafeRingBuf* rings, StreamFormat stream)
    : m_rings(rings), m_streamFormat(stream), m_minLeadFrames(stream.rate / 1000 * kMinLeadMs) {
    for (int i = 0; i < kChannels; ++i) {
        m_rates[i] = kStreamRate;
        m_channelCounts[i] = kStreamChannels;
        m_bytesPerSecond[i].store(kStreamRate * kStreamChannels * 2, std::memory_order_relaxed);
        m_frameBytes[i].store(kStreamChannels * 2, std::memory_order_relaxed);
    }
    // Room for the longest lead: twice the largest callback a backend makes, and some blocks more.
    static_cast<void>(m_stream.Create(static_cast<std::uint32_t>(StreamBytesPerSecond(stream))));
}

// The block size is zeroed first, so each early return leaves mixing switched off. It is set again
// before the channel loop because ConfigureChannel refuses to work while it is zero. A -1 from the
// loop means only that some channel is unsupported; the others still play. Reconfiguring drops the
// channel queues but not the stream ring, whose audio is in the unchanged stream format.
int CRenderPath::SetOutputFormat(int rate, int channels) {
    m_outRate = rate;
    m_outChannels = channels;
    m_blockSamples = 0;
    const int blockFrames = rate / 100;
    // Ten milliseconds must be a whole number of frames: 44100 gives 441, while 22050 is refused
    // as an output rate although a channel may have it.
    if (rate <= 0 || rate % 100 != 0 || (channels != 1 && channels != 2)) {
        return -1;
    }
    try {
        m_sum.assign(static_cast<std::size_t>(blockFrames) * channels, 0);
        m_mixed.assign(m_sum.size(), 0);
        m_streamBlock.assign(static_cast<std::size_t>(m_streamFormat.rate / 100) * m_streamFormat.channels,
                             0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const bool same = StreamFormat{rate, channels} == m_streamFormat;
    if (!same && m_toStream.Configure(rate, channels, m_streamFormat.rate, m_streamFormat.channels,
                                      blockFrames) != 0) {
        return -1;
    }
    m_blockSamples = blockFrames * channels;
    int result = 0;
    for (int i = 0; i < kChannels; ++i) {
        if (ConfigureChannel(i) != 0) {
            result = -1;
        }
    }
    return result;
}

// The format is stored even when it is refused, so a later SetOutputFormat tries it again. The
// index is not checked here and must be 0 to 3. A byte rate out of bounds is stored as 0, which
// makes MixedAheadBytes report nothing for the channel.
int CRenderPath::SetChannelFormat(int index, int rate, int channels) {
    m_rates[index] = rate;
    m_channelCounts[index] = channels;
    const long long bytesPerSecond = static_cast<long long>(rate) * channels * 2;
    // Eight channels at the card's rate bound every format a channel may have.
    m_bytesPerSecond[index].store(bytesPerSecond > 0 && bytesPerSecond <= 8 * StreamBytesPerSecond({})
                                      ? static_cast<int>(bytesPerSecond)
                                      : 0,
                                  std::memory_order_relaxed);
    // The fallback is 2 and not 0 because MixedAheadBytes takes a remainder by this value.
    m_frameBytes[index].store(channels > 0 && channels <= 8 ? channels * 2 : 2, std::memory_order_relaxed);
    return ConfigureChannel(index);
}

// Sizes one refill for the channel's ring format. A 22050 mono ring mixed at 48000 stereo uses
// 20-ms blocks: 882 bytes are read and become 1920 samples, which feed two mixed blocks of 960.
int CRenderPath::ConfigureChannel(int index) {
    Channel& channel = m_channel[index];
    channel.ready = false;
    channel.queued = 0;
    if (m_blockSamples == 0) {
        return -1;
    }
    const int rate = m_rates[index];
    const int channels = m_channelCounts[index];
    const int blockMs = StreamBlockMs(rate, m_outRate);
    if (blockMs == 0 || channels <= 0) {
        return -1;
    }
    const int inFrames = static_cast<int>(static_cast<long long>(rate) * blockMs / 1000);
    if (channel.converter.Configure(rate, channels, m_outRate, m_outChannels, inFrames) != 0) {
        return -1;
    }
    try {
        channel.readBytes = channel.converter.InSamples() * 2;
        channel.readBuf.assign(static_cast<std::size_t>(channel.readBytes), 0);
        // A refill happens only while fewer than m_blockSamples are queued, so one block plus one
        // converted refill is enough room. In the example above that is 960 + 1920 = 2880 samples.
        channel.queue.assign(static_cast<std::size_t>(m_blockSamples + channel.converter.OutSamples()), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    channel.ready = true;
    return 0;
}

void CRenderPath::Reset() {
    for (Channel& channel : m_channel) {
        channel.queued = 0;
    }
    m_stream.Reset();
}

// The epoch is raised before the release store of the flag, so a mixer that sees the channel
// active also sees the new epoch and drops the old queue. The queue itself is left alone here.
// Activating a channel that is already active drops its queue as well.
void CRenderPath::Activate(int index) {
    m_epoch[index].fetch_add(1, std::memory_order_relaxed);
    m_active[index].store(true, std::memory_order_release);
}

void CRenderPath::Deactivate(int index) {
    m_active[index].store(false, std::memory_order_release);
}

// On a 48000 stream the minimum is 14400 frames. Callbacks of up to 3600 frames leave it there;
// one of 4800 raises the lead to 7200 + 9600 = 16800.
int CRenderPath::LeadFrames() const {
    const int largest = m_largestCallback.load(std::memory_order_relaxed);
    return std::max(m_minLeadFrames, m_minLeadFrames / 2 + 2 * largest);
}

// The stream ring holds one mix of all channels, so its length in time is translated into each
// channel's own bytes: 4800 frames at 48000 are 3200 bytes for a 16000 mono channel.
int CRenderPath::MixedAheadBytes(int index) const {
    if (!IsActive(index)) {
        return 0;
    }
    const long long frames = m_stream.GetUsed() / (m_streamFormat.channels * 2);
    const long long bytes =
        frames * m_bytesPerSecond[index].load(std::memory_order_relaxed) / m_streamFormat.rate;
    // Whole sample frames of the channel's format.
    const int frameBytes = m_frameBytes[index].load(std::memory_order_relaxed);
    // At 22050 mono, 100 stream frames give 45 bytes, which are cut to 44 so that no sample is
    // split.
    return static_cast<int>(bytes - bytes % frameBytes);
}

// A negative lead counts as 0 and mixes nothing. Blocks are whole, so the ring may end up to one
// block above the lead.
int CRenderPath::MixAhead(int leadFrames) {
    const std::uint32_t leadBytes = static_cast<std::uint32_t>(std::max(0, leadFrames)) *
                                    static_cast<std::uint32_t>(m_streamFormat.channels) * 2;
    int blocks = 0;
    // The block size has to be tested here: after a refused output format the channels can still
    // be marked ready from the previous one.
    while (m_blockSamples != 0 && m_stream.GetUsed() < leadBytes && AnyChannelHasABlock()) {
        MixBlock();
        // When the stream ring refuses a block, mixing stops so that no more audio is taken from
        // the channel rings.
        if (m_stream.Write(m_streamBlock.data(),
                           static_cast<std::uint32_t>(m_streamBlock.size() * sizeof(std::int16_t))) == 0) {
            break;
        }
        ++blocks;
    }
    return blocks;
}

bool CRenderPath::AnyChannelHasABlock() {
    for (int i = 0; i < kChannels; ++i) {
        Channel& channel = m_channel[i];
        if (!m_active[i].load(std::memory_order_acquire) || !channel.ready) {
            continue;
        }
        // After a new activation the queued samples are about to be dropped by MixBlock, so only
        // the ring counts. Counting the queue would start a block that then has nothing but zeros
        // to play for this channel.
        const bool fresh = m_epoch[i].load(std::memory_order_relaxed) != channel.seenEpoch;
        if ((!fresh && channel.queued >= m_blockSamples) ||
            m_rings[i].GetUsed() >= static_cast<std::uint32_t>(channel.readBytes)) {
            return true;
        }
    }
    return false;
}

void CRenderPath::Render(std::int16_t* out, int frames) {
    // A separate load and store are enough because only the audio thread writes this value;
    // LeadFrames reads it on the engine side.
    if (frames > m_largestCallback.load(std::memory_order_relaxed)) {
        m_largestCallback.store(frames, std::memory_order_relaxed);
    }
    const auto frameBytes = static_cast<std::uint32_t>(m_streamFormat.channels) * 2;
    const std::uint32_t want = static_cast<std::uint32_t>(frames) * frameBytes;
    // The mixer only adds to the ring, so what it holds now can all be taken.
    const std::uint32_t held = m_stream.GetUsed() / frameBytes * frameBytes;
    const std::uint32_t take = std::min(want, held);
    std::uint32_t got = 0;
    if (take == 0 || m_stream.Read(out, take, &got) == 0) {
        got = 0;
    }
    // The counts are bytes and the pointers step in samples. With 2048 bytes wanted and 1200 read,
    // samples 600 to 1023 are zeroed. If the ring was reset after its level was taken, the read
    // may fail and the whole callback is silent.
    std::fill(out + got / 2, out + want / 2, std::int16_t{0});
}

// Appends one converted block behind the samples already queued. The caller must have fewer than
// m_blockSamples queued, or the block would run past the end of the queue.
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
    // The first channel's block is copied aside; a second one starts the sum. One channel at unity
    // volume is its own mix (each sample times 1.0 and clamped is the sample), so its block goes to
    // the stream as it is.
    const std::size_t blockSamples = static_cast<std::size_t>(m_blockSamples);
    int mixedChannels = 0;
    for (int i = 0; i < kChannels; ++i) {
        if (!m_active[i].load(std::memory_order_acquire)) {
            continue;
        }
        Channel& channel = m_channel[i];
        const std::uint32_t epoch = m_epoch[i].load(std::memory_order_relaxed);
        // Compared before the ready test, so the old queue is dropped before any of it can be
        // mixed.
        if (epoch != channel.seenEpoch) {
            channel.seenEpoch = epoch;
            channel.queued = 0;
        }
        if (!channel.ready) {
            continue;
        }
        // A refill covers 10, 20 or 40 ms and a mixed block 10 ms, so one refill is enough; a
        // channel with 40-ms blocks reads its ring on one pass in four.
        while (channel.queued < m_blockSamples) {
            Refill(channel, m_rings[i]);
        }
        if (mixedChannels == 0) {
            std::memcpy(m_mixed.data(), channel.queue.data(), sizeof(std::int16_t) * blockSamples);
        } else {
            // The first channel was only copied to m_mixed, so it must enter the sum before the
            // second is added; later channels just add. Four full-scale samples come to about
            // 131000, well within 32 bits.
            if (mixedChannels == 1) {
                std::copy_n(m_mixed.begin(), blockSamples, m_sum.begin());
            }
            for (std::size_t k = 0; k < blockSamples; ++k) {
                m_sum[k] += channel.queue[k];
            }
        }
        ++mixedChannels;
        channel.queued -= m_blockSamples;
        // The samples that stay behind can be longer than the block removed, so source and target
        // may overlap and memcpy would not do.
        std::memmove(channel.queue.data(), channel.queue.data() + m_blockSamples,
                     sizeof(std::int16_t) * static_cast<std::size_t>(channel.queued));
    }
    if (mixedChannels != 1 || m_volume != 100) {
        // Without this fill, a pass that mixed no channel would repeat the sum of an earlier
        // block.
        if (mixedChannels == 0) {
            std::fill(m_sum.begin(), m_sum.end(), 0);
        } else if (mixedChannels == 1) {
            std::copy_n(m_mixed.begin(), blockSamples, m_sum.begin());
        }
        const float gain = static_cast<float>(std::max(0, m_volume)) / 100.0f;
        for (std::size_t k = 0; k < blockSamples; ++k) {
            // Clamping comes after the gain, so a loud sum that the volume brings back into range
            // is not clipped: 30000 + 10000 at 50 percent gives 20000, but 32767 at 100 percent.
            m_mixed[k] = audioutil::SaturateToInt16(static_cast<float>(m_sum[k]) * gain);
        }
    }
    // This must stay the same test as in SetOutputFormat, which configures m_toStream only when
    // the formats differ.
    if (StreamFormat{m_outRate, m_outChannels} == m_streamFormat) {
        std::memcpy(m_streamBlock.data(), m_mixed.data(), sizeof(std::int16_t) * m_mixed.size());
    } else {
        m_toStream.Convert(m_mixed.data(), m_streamBlock.data());
    }
}

CCapturePath::CCapturePath(CSafeRingBuf* ring, StreamFormat stream) : m_ring(ring), m_streamFormat(stream) {
    static_cast<void>(m_raw.Create(static_cast<std::uint32_t>(StreamBytesPerSecond(stream))));
}

// Waiting input is dropped first, and the zero block size keeps Convert and PendingBytes idle if a
// later step fails. From a 48000 stream to 22050 the block is 20 ms: 960 frames in, 441 out.
int CCapturePath::SetFormat(int rate, int channels) {
    m_raw.Reset();
    m_blockFrames = 0;
    const int blockMs = StreamBlockMs(m_streamFormat.rate, rate);
    if (blockMs == 0 || (channels != 1 && channels != 2)) {
        return -1;
    }
    const int blockFrames = m_streamFormat.rate / 1000 * blockMs;
    if (m_converter.Configure(m_streamFormat.rate, m_streamFormat.channels, rate, channels, blockFrames) !=
        0) {
        return -1;
    }
    try {
        m_block.assign(static_cast<std::size_t>(blockFrames) * m_streamFormat.channels, 0);
        m_converted.assign(static_cast<std::size_t>(m_converter.OutSamples()), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    m_blockFrames = blockFrames;
    return 0;
}

void CCapturePath::Convert(int wantBytes) {
    if (m_blockFrames == 0) {
        return;
    }
    const auto blockBytes = static_cast<std::uint32_t>(m_block.size() * sizeof(std::int16_t));
    const auto want = static_cast<std::uint32_t>(std::max(0, wantBytes));
    std::uint32_t got = 0;
    // The capture ring is checked first, so input is taken only while more is wanted. At 16000
    // mono a 10-ms block gives 320 bytes, so a request for 400 converts two blocks. The loop ends
    // even if the capture ring stays full, because each pass uses up raw input.
    while (m_ring->GetUsed() < want && m_raw.Read(m_block.data(), blockBytes, &got) != 0) {
        m_converter.Convert(m_block.data(), m_converted.data());
        // A full ring drops the whole block.
        static_cast<void>(m_ring->Write(
            m_converted.data(), static_cast<std::uint32_t>(m_converted.size() * sizeof(std::int16_t))));
    }
}

int CCapturePath::PendingBytes() const {
    // An unset format may have an empty block, and the division below would then be by zero.
    if (m_blockFrames == 0) {
        return 0;
    }
    const auto blockBytes = static_cast<std::uint32_t>(m_block.size() * sizeof(std::int16_t));
    // The division comes first and discards an incomplete block: 4000 raw bytes of 48000 stereo
    // hold two blocks of 1920, which give 640 bytes at 16000 mono.
    return static_cast<int>(m_raw.GetUsed() / blockBytes * m_converted.size() * sizeof(std::int16_t));
}

void CCapturePath::Push(const std::int16_t* in, int frames) {
    // A negative count would turn into a huge unsigned size in the cast below.
    if (frames > 0) {
        static_cast<void>(m_raw.Write(in, static_cast<std::uint32_t>(frames) *
                                              static_cast<std::uint32_t>(m_streamFormat.channels) * 2));
    }
}
