/*
 * Turns the frames of four playback channels into one stream by way of byte rings. Process brings
 * each frame to the mixer's current format and queues it in the ring of the channel chosen with
 * SetCurChannel, so that call has to come first. MixEnd then takes whole frames out of the rings,
 * adds them up and hands each sum to link 0. The format, the frame size and the bytes in the rings
 * belong together: when the format changes, the rings are emptied as well.
 */
#include "framework/PlayMix.h"

#include <algorithm>
#include <cstring>

#include "AudioProcess/libAudioDsp/AudioDsp.h"
#include "framework/PcmFormat.h"
#include "libOSCpp/SysLog.h"

namespace {

// As large as the mixing scratch. Process adopts no format whose frame is larger, so FillSilence
// can push m_frameSize bytes from here without reading past the end.
constexpr std::uint8_t kZeroFrame[CPlayMix::kMixScratchBytes] = {};

}  // namespace

// Each ring holds 19200 bytes: 30 frames of 640 bytes at 16000 Hz mono, but only 5 frames of 3840
// bytes at 48000 Hz stereo.
CPlayMix::CPlayMix()
    : TNode(kName),
      m_util(audioutil::GetAudioUtil()),
      m_rings{audioutil::CRingBuf(kRingBytes), audioutil::CRingBuf(kRingBytes),
              audioutil::CRingBuf(kRingBytes), audioutil::CRingBuf(kRingBytes)} {
    ResetSize(kBlockSize);
}

CPlayMix::~CPlayMix() = default;

int CPlayMix::DoCmd(CDatBuf* command) {
    if (GetCmd(command) == nullptr) {
        return -1;
    }
    // Repeats are told by address alone, so EndCommand must run between records: a later record in
    // a reused buffer at the same address would otherwise be dropped as a repeat.
    if (command == m_passedCmd) {
        return 0;
    }
    m_passedCmd = command;
    return PassCmd(command);
}

bool CPlayMix::IsNeedFillData() const {
    ENGINE_ASSERT(IsChannel(m_curChannel));
    return m_rings[static_cast<std::size_t>(m_curChannel)].GetFill() < m_frameSize;
}

std::int32_t CPlayMix::GetRingFill(int channel) const {
    return IsChannel(channel) ? m_rings[static_cast<std::size_t>(channel)].GetFill() : -1;
}

std::int32_t CPlayMix::GetInputRate(int channel) const {
    return IsChannel(channel) ? m_inputRates[static_cast<std::size_t>(channel)] : 0;
}

int CPlayMix::Process(CDatBuf* buffer) {
    AssertOwned();
    if (m_util == nullptr || !IsChannel(m_curChannel)) {
        return -1;
    }
    if (buffer == nullptr) {
        FillSilence(DBF_NODATA);
        return -1;
    }
    const std::uint32_t flags = buffer->GetFlags();
    if (buffer->GetLen() == 0) {
        // An empty buffer stands for a gap and may be filled with silence, unless DBF_NOTNEED says
        // that nothing is wanted for it.
        if ((flags & DBF_NOTNEED) == 0) {
            FillSilence(flags);
        }
        return 0;
    }
    // An end-of-speech buffer never reaches the ring, and its format is not looked at.
    if ((flags & DBF_EOS) != 0) {
        return 0;
    }
    std::int32_t rate = 0;
    std::int32_t channels = 0;
    buffer->GetFormat(&rate, &channels);
    if (m_sampleRate == 0 || m_channels == 0) {
        Adopt(rate, channels);
    }
    m_lastRate = rate;
    m_lastChannels = channels;
    // With the mixer at 16000 Hz mono, a 48000 Hz stereo frame (3840 bytes) is adopted, while a
    // 16000 Hz stereo frame is converted to mono. A 192000 Hz stereo frame would take 15360 bytes,
    // more than the 8192 of the scratch, so it is converted too. A matching frame from any channel
    // restarts the count of conversions.
    if (rate == m_sampleRate && channels == m_channels) {
        m_mismatch = 0;
    } else if (m_sampleRate > rate || rate == kBaseRate || FrameBytes(rate, channels) > kMixScratchBytes ||
               FrameBytes(rate, channels) <= 0) {
        // A format whose frame would not fit the mixing scratch is never adopted: its frames are
        // brought down to the current format instead.
        Convert(buffer, rate, channels);
    } else {
        // The rings still hold bytes of the former format, which would be mixed as if they had the
        // new one; what the other channels had queued is given up.
        ResetRings();
        Adopt(rate, channels);
    }
    const auto ch = static_cast<std::size_t>(m_curChannel);
    m_inputRates[ch] = rate;
    const std::span<std::uint8_t> frame = buffer->View();
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(frame.size(), kRingBytes));
    // A full ring keeps what fits; the rest of the frame is lost.
    static_cast<void>(m_rings[ch].Push(frame.data(), length));
    // The first frame buffer since the last mix is kept as the output buffer of the next one. Its
    // bytes are already copied to the ring, so MixFrames may overwrite them.
    if (!m_held) {
        m_held = CRefPtr<CDatBuf>(buffer);
    }
    m_hasData[ch] = true;
    return 0;
}

// Sets the frame size along with the format it derives from: 16000 Hz mono gives 16000 x 1 x 40 /
// 1000 = 640 bytes, which is 20 ms of 16-bit samples. It leaves the rings alone; a caller whose
// rings hold another format empties them itself.
void CPlayMix::Adopt(std::int32_t rate, std::int32_t channels) {
    m_sampleRate = rate;
    m_channels = channels;
    m_frameSize = FrameBytes(rate, channels);
}

void CPlayMix::ResetRings() {
    for (audioutil::CRingBuf& ring : m_rings) {
        ring.Reset();
    }
}

// Counts the frame before checking it, so frames that cannot be converted also push the mixer
// towards its base format. Channels go first because ConvertRate hands the resampler m_channels as
// the frame's channel count.
int CPlayMix::Convert(CDatBuf* buffer, std::int32_t rate, std::int32_t channels) {
    ++m_mismatch;
    if (channels <= 0 || channels > 8 || !IsUsablePcmRate(rate)) {
        return -1;
    }
    if (channels != m_channels && ConvertChannels(buffer, channels) != 0) {
        return -1;
    }
    if (rate != m_sampleRate && ConvertRate(buffer, rate) != 0) {
        return -1;
    }
    return 0;
}

int CPlayMix::ConvertChannels(CDatBuf* buffer, std::int32_t channels) {
    if (!IsConvertibleChannelPair(channels, m_channels)) {
        return -1;
    }
    const std::span<std::uint8_t> frame = buffer->View();
    const std::size_t inSamples = frame.size() / 2;
    const std::size_t outSamples =
        inSamples * static_cast<std::size_t>(m_channels) / static_cast<std::size_t>(channels);
    // The work vectors only grow here, so steady traffic soon stops allocating. The samples are
    // copied out because the converter takes 16-bit samples, and because the result goes back into
    // the same buffer.
    m_convIn.resize(std::max(m_convIn.size(), inSamples));
    m_convOut.resize(std::max(m_convOut.size(), outSamples));
    std::memcpy(m_convIn.data(), frame.data(), inSamples * 2);
    // Goes in as the room of m_convOut in bytes and comes back as the bytes written.
    int outBytes = static_cast<int>(m_convOut.size() * 2);
    if (m_util->convertChannels(m_convIn.data(), channels, static_cast<int>(frame.size()), m_convOut.data(),
                                &outBytes, m_channels) != 0 ||
        outBytes > buffer->GetMaxLen()) {
        return -1;
    }
    std::memcpy(buffer->Room().data(), m_convOut.data(), static_cast<std::size_t>(outBytes));
    buffer->SetLen(outBytes);
    std::int32_t rate = 0;
    buffer->GetFormat(&rate, nullptr);
    buffer->SetFormat(rate, m_channels);
    return 0;
}

int CPlayMix::ConvertRate(CDatBuf* buffer, std::int32_t rate) {
    const auto ch = static_cast<std::size_t>(m_curChannel);
    const std::span<std::uint8_t> frame = buffer->View();
    const auto inSamples = static_cast<std::int64_t>(frame.size() / 2);
    // Counts the samples of all channels together, in 64 bits until the division: 320 samples at
    // 16000 Hz become 320 x 48000 / 16000 = 960 at 48000 Hz.
    const auto outSamples = static_cast<std::int32_t>(inSamples * m_sampleRate / rate);
    if (2 * outSamples > buffer->GetMaxLen()) {
        return -1;
    }
    if (!m_resamplers[ch]) {
        m_resamplers[ch] = audiodsp::CreateDsp<audiodsp::IResample>(audiodsp::kDspLowResample);
        if (!m_resamplers[ch]) {
            return -1;
        }
    }
    // The output room is at least one mixer frame, even when the incoming frame is shorter.
    const std::size_t least = std::max<std::size_t>(static_cast<std::size_t>(outSamples),
                                                    static_cast<std::size_t>(m_frameSize / 2));
    m_convIn.resize(std::max(m_convIn.size(), static_cast<std::size_t>(inSamples)));
    m_convOut.resize(std::max(m_convOut.size(), least));
    std::memcpy(m_convIn.data(), frame.data(), static_cast<std::size_t>(inSamples) * 2);
    int produced = static_cast<int>(m_convOut.size());
    if (m_resamplers[ch]->Process(m_convIn.data(), rate, m_convOut.data(), m_sampleRate,
                                  static_cast<int>(inSamples), m_channels, &produced) != 0) {
        return -1;
    }
    std::memcpy(buffer->Room().data(), m_convOut.data(), static_cast<std::size_t>(outSamples) * 2);
    buffer->SetLen(2 * outSamples);
    buffer->SetFormat(m_sampleRate, m_channels);
    return 0;
}

void CPlayMix::FillSilence(std::uint32_t flags) {
    const auto ch = static_cast<std::size_t>(m_curChannel);
    // A channel counts as playing from its first frame until Reset, or when the flags announce
    // prefetch or silence. Topping it up matters to the others: a ring left with 200 bytes would
    // hold MixFrames at zero frames, while 200 + 640 = 840 bytes allow one.
    const bool playing = m_hasData[ch] || (flags & (DBF_PREFETCH | DBF_SILENCE)) != 0;
    if (playing && m_rings[ch].GetFill() < m_frameSize) {
        static_cast<void>(m_rings[ch].Push(kZeroFrame, m_frameSize));
    }
}

void CPlayMix::MixEnd() {
    if (m_sampleRate == 0) {
        return;
    }
    // Mixing comes before the fallback, because returning to the base format empties the rings.
    // The fallback needs a 41st conversion in a row.
    MixFrames();
    if (m_mismatch > kFallbackAfter && m_sampleRate != kBaseRate) {
        ResetRings();
        Adopt(kBaseRate, kBaseChannels);
        m_mismatch = 0;
    }
}

void CPlayMix::MixFrames() {
    // The least filled ring that is not empty sets the number of frames. Fills of 1280, 640 and 0
    // bytes at 640 per frame give one frame, and the first ring keeps 640 bytes for the next call.
    std::int32_t smallest = 0;
    for (const audioutil::CRingBuf& ring : m_rings) {
        const std::int32_t fill = ring.GetFill();
        if (fill > 0 && (smallest == 0 || fill < smallest)) {
            smallest = fill;
        }
    }
    const std::int32_t frames = m_frameSize > 0 ? smallest / m_frameSize : 0;
    const auto frameBytes = static_cast<std::size_t>(m_frameSize);
    for (std::int32_t i = 0; i < frames; ++i) {
        CRefPtr<CDatBuf> output = std::move(m_held);
        if (output && output->GetMaxLen() < m_frameSize) {
            output.Reset();
        }
        // Nothing has been popped for this frame yet, so without a buffer the data stays in the
        // rings for the next MixEnd.
        if (!output && GetBuf(output) != 0) {
            return;
        }
        output->SetFlags(0);
        output->SetLen(0);
        bool contributed = false;
        for (audioutil::CRingBuf& ring : m_rings) {
            const std::int32_t fill = ring.GetFill();
            if (fill <= 0) {
                continue;
            }
            // The first contributor is the mix so far; later ones are added to it.
            std::int16_t* const target = contributed ? m_mixIn.data() : m_mixOut.data();
            const int popped = ring.Pop(reinterpret_cast<std::uint8_t*>(target), std::min(fill, m_frameSize));
            if (popped <= 0) {
                continue;
            }
            // A short ring leaves the tail of its frame silent.
            std::memset(reinterpret_cast<std::uint8_t*>(target) + popped, 0,
                        frameBytes - static_cast<std::size_t>(popped));
            if (contributed) {
                m_util->MixSamples(m_mixOut.data(), m_mixIn.data(), m_frameSize);
            }
            contributed = true;
        }
        std::memcpy(output->Room().data(), m_mixOut.data(), frameBytes);
        output->SetLen(m_frameSize);
        output->SetFormat(m_sampleRate, m_channels);
        output->SetFlags(DBF_TSO);
        if (contributed) {
            if (TNode* next = GetLink(0)) {
                next->Process(output.Get());
            }
        }
    }
}

void CPlayMix::Reset() {
    if (m_held) {
        m_held->SetLen(0);
    }
    Adopt(kBaseRate, kBaseChannels);
    m_mismatch = 0;
    m_lastRate = 0;
    m_lastChannels = 0;
    ResetRings();
    m_hasData.fill(false);
    m_inputRates.fill(0);
    // Filter state from the old streams must not run into the next ones; ConvertRate creates a
    // resampler again when a channel needs it.
    for (auto& resampler : m_resamplers) {
        resampler.reset();
    }
    m_convIn = {};
    m_convOut = {};
}
