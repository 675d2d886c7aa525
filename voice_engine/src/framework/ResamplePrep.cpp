/*
 * Brings PCM frames to the format that the engine settings ask for and passes them on to link 0.
 * Each frame has its channels converted first and its rate second, both in place through scratch
 * vectors. A frame that cannot be converted is counted and still goes on, in the format it has
 * reached. The resampler is kept from frame to frame and dropped when the target format changes.
 */
#include "framework/ResamplePrep.h"

#include <algorithm>
#include <cstring>

#include "AudioProcess/libAudioDsp/AudioDsp.h"
#include "framework/AudDevCmd.h"
#include "framework/EngineContext.h"
#include "framework/PcmFormat.h"

CResamplePrep::CResamplePrep() : TNode(kName), m_util(audioutil::GetAudioUtil()) {}

CResamplePrep::~CResamplePrep() = default;

int CResamplePrep::SetFormat(std::int32_t rate, std::int32_t channels) {
    if (!IsUsablePcmFormat(rate, channels)) {
        return -1;
    }
    // Process calls this for each audio frame, so an unchanged format must leave the resampler
    // alone; dropping it each time would lose its filter state between frames.
    if (rate != m_rate || channels != m_channels) {
        m_rate = rate;
        m_channels = channels;
        m_resampler.reset();
        m_scratch = {};
    }
    return 0;
}

int CResamplePrep::Process(CDatBuf* buffer) {
    AssertOwned();
    const EngineSettings* settings = GetContext() != nullptr ? GetContext()->GetSettings() : nullptr;
    if (buffer == nullptr || settings == nullptr) {
        return -1;
    }
    // End-of-speech buffers go on untouched.
    if ((buffer->GetFlags() & DBF_EOS) == 0) {
        // Settings that no resampler serves leave the target as it was.
        const AudioFormat format = settings->format.load(std::memory_order_relaxed);
        static_cast<void>(SetFormat(format.rate, format.channels));
        std::int32_t rate = 0;
        std::int32_t channels = 0;
        buffer->GetFormat(&rate, &channels);
        // A 20-ms frame of 48000 Hz stereo (3840 bytes) bound for 16000 Hz mono first becomes 1920
        // bytes of mono, then 960 x 16000 / 48000 = 320 samples, or 640 bytes. If the channel step
        // fails, the rate step is skipped.
        if (rate != m_rate || channels != m_channels) {
            if (!IsUsablePcmFormat(rate, channels)) {
                ++m_unusable;
            } else if (channels == m_channels || ConvertChannels(*buffer, channels)) {
                if (rate != m_rate) {
                    ConvertRate(*buffer, rate, m_channels);
                }
            }
        }
    }
    if (TNode* next = GetLink(0)) {
        next->Process(buffer);
    }
    return 0;
}

bool CResamplePrep::ConvertChannels(CDatBuf& buffer, std::int32_t channels) {
    // Only direct pairs are served: 6 channels to 1 is refused, although 6 to 2 and 2 to 1 would
    // each work.
    if (!IsConvertibleChannelPair(channels, m_channels)) {
        ++m_unusable;
        return false;
    }
    const std::span<std::uint8_t> pcm = buffer.View();
    const std::size_t outBytes =
        pcm.size() * static_cast<std::size_t>(m_channels) / static_cast<std::size_t>(channels);
    // Going from mono to stereo doubles the bytes, so the room is checked before anything is
    // written.
    if (outBytes > static_cast<std::size_t>(buffer.GetMaxLen())) {
        ++m_setupFailures;
        return false;
    }
    m_in.resize(std::max(m_in.size(), pcm.size() / 2));
    m_scratch.resize(std::max(m_scratch.size(), outBytes / 2));
    std::memcpy(m_in.data(), pcm.data(), pcm.size() / 2 * 2);
    int written = static_cast<int>(m_scratch.size() * 2);
    if (m_util->convertChannels(m_in.data(), channels, static_cast<int>(pcm.size()), m_scratch.data(),
                                &written, m_channels) != 0) {
        ++m_setupFailures;
        return false;
    }
    std::memcpy(buffer.Room().data(), m_scratch.data(), static_cast<std::size_t>(written));
    buffer.SetLen(written);
    // The rate is read back and kept: only the channel count has changed so far, and ConvertRate
    // sets the new rate later.
    std::int32_t rate = 0;
    buffer.GetFormat(&rate, nullptr);
    buffer.SetFormat(rate, m_channels);
    return true;
}

void CResamplePrep::ConvertRate(CDatBuf& buffer, std::int32_t rate, std::int32_t channels) {
    const std::span<std::uint8_t> pcm = buffer.View();
    const auto inSamples = static_cast<std::int64_t>(pcm.size() / 2);
    // Samples of all channels together, multiplied before dividing: 882 samples at 44100 Hz give
    // 882 x 16000 / 44100 = 320.
    const auto outSamples = static_cast<std::size_t>(inSamples * m_rate / rate);
    // Created when first needed. If that fails, the frame is left as it is and the next one tries
    // again.
    if (!m_resampler) {
        m_resampler = audiodsp::CreateDsp<audiodsp::IResample>(audiodsp::kDspLowResample);
    }
    if (!m_resampler || 2 * outSamples > static_cast<std::size_t>(buffer.GetMaxLen())) {
        ++m_setupFailures;
        return;
    }
    // One 20-ms target frame in samples, for example 16000 x 1 x 40 / 1000 / 2 = 320. The scratch
    // has at least this room, even for a shorter input.
    const std::size_t least =
        static_cast<std::size_t>(m_rate) * static_cast<std::size_t>(channels) * 40 / 1000 / 2;
    m_in.resize(std::max(m_in.size(), static_cast<std::size_t>(inSamples)));
    m_scratch.resize(std::max({m_scratch.size(), outSamples, least}));
    std::memcpy(m_in.data(), pcm.data(), static_cast<std::size_t>(inSamples) * 2);
    int produced = static_cast<int>(m_scratch.size());
    if (m_resampler->Process(m_in.data(), rate, m_scratch.data(), m_rate, static_cast<int>(inSamples),
                             channels, &produced) != 0) {
        // The frame still goes on at the target format; silence rather than stale samples.
        ++m_resampleErrors;
        std::fill_n(m_scratch.begin(), outSamples, std::int16_t{0});
    }
    std::memcpy(buffer.Room().data(), m_scratch.data(), 2 * outSamples);
    // The length follows the computed sample count, not the count the resampler reports.
    buffer.SetLen(static_cast<std::int32_t>(2 * outSamples));
    buffer.SetFormat(m_rate, channels);
    // A frame replaced by silence counts here as well as in m_resampleErrors.
    ++m_converted;
}

// Answers 0 to a format command even when its parameter cannot be read or used; the target then
// stays as it was. Process applies the settings again before its next audio frame, so a usable
// format there replaces the one set here.
int CResamplePrep::OnCmd(const CommandRecord& record) {
    if (record.CmdId() != ENG_EVT_SET_FORMAT) {
        return -1;
    }
    std::int32_t rate = 0;
    std::int32_t channels = 0;
    if (ReadFormatParam(record, &rate, &channels)) {
        static_cast<void>(SetFormat(rate, channels));
    }
    return 0;
}
