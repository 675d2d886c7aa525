/*
 * Converts audio blocks with libswresample while keeping an exact count of output frames. Convert
 * rebuilds the resampler through Configure whenever the input format changes, appends what it
 * produces to m_held, and gives out the number of frames due by the running totals. Those totals,
 * the held frames and the resampler describe one stretch of input in one format, so Reset clears
 * them together.
 */
#include "audiocodec/libaacplus/PcmBlockConverter.h"

#include <algorithm>
#include <array>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace audiocodec {
namespace {

// A frame is dropped from the front when more than this many are held, so a stream whose blocks
// convert to more than the caller takes cannot grow memory.
constexpr int kMaxHeldFrames = 8192;
constexpr int kMaxInputChannels = 64;

}  // namespace

PcmBlockConverter::PcmBlockConverter(AVSampleFormat outFormat, int outRate, int outChannels)
    : m_outFormat(outFormat),
      m_outRate(outRate),
      m_outChannels(outChannels),
      m_outFrameBytes(av_get_bytes_per_sample(outFormat) * outChannels) {
    m_held.reserve(static_cast<std::size_t>(m_outFrameBytes) * kMaxHeldFrames);
}

void PcmBlockConverter::Reset() {
    m_resampler.reset();
    m_input = InputFormat{};
    m_held.clear();
    m_inputFrames = 0;
    m_outputFrames = 0;
}

bool PcmBlockConverter::Configure(const InputFormat& input) {
    // Comes first so that a failure below leaves no resampler, and the next Convert tries again.
    Reset();
    AVChannelLayout inLayout{};
    if (input.mask != 0) {
        av_channel_layout_from_mask(&inLayout, input.mask);
    } else {
        av_channel_layout_default(&inLayout, input.channels);
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, m_outChannels);
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &outLayout, m_outFormat, m_outRate, &inLayout, input.format, input.rate, 0,
                            nullptr) < 0 ||
        raw == nullptr) {
        swr_free(&raw);
        return false;
    }
    ResamplerHandle resampler(raw);
    // One row per output channel and one column per input channel: {1, 1} is two rows for mono to
    // stereo, {0.5, 0.5} one row for stereo to mono. Other combinations use the library's own mix.
    // The matrix must be set before swr_init, which builds the mixing from it.
    std::array<double, 2> matrix{};
    bool customMatrix = false;
    if (input.channels == 1 && m_outChannels == 2) {
        matrix = {1.0, 1.0};
        customMatrix = true;
    } else if (input.channels == 2 && m_outChannels == 1) {
        matrix = {0.5, 0.5};
        customMatrix = true;
    }
    if (customMatrix && swr_set_matrix(resampler.get(), matrix.data(), input.channels) < 0) {
        return false;
    }
    if (swr_init(resampler.get()) < 0) {
        return false;
    }
    m_resampler = std::move(resampler);
    m_input = input;
    return true;
}

int PcmBlockConverter::Convert(const std::uint8_t* const* planes, int frames, AVSampleFormat format,
                               const AVChannelLayout& layout, int rate, std::uint8_t* out, int maxFrames) {
    if (planes == nullptr || frames <= 0 || rate <= 0 || layout.nb_channels <= 0 ||
        layout.nb_channels > kMaxInputChannels || format <= AV_SAMPLE_FMT_NONE ||
        format >= AV_SAMPLE_FMT_NB) {
        return -1;
    }
    // Only a native-order layout stores its channels as a mask; for others 0 makes Configure fall
    // back to the default layout for the channel count.
    const InputFormat input{format, layout.nb_channels,
                            layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0, rate};
    if (!m_resampler || !(input == m_input)) {
        if (!Configure(input)) {
            return -1;
        }
    }
    const int room = swr_get_out_samples(m_resampler->get(), frames);
    if (room < 0) {
        return -1;
    }
    // The estimate is an upper bound that includes samples the resampler has buffered. The extra
    // frame keeps the scratch pointer valid when the estimate is 0.
    m_scratch.resize(static_cast<std::size_t>(room + 1) * static_cast<std::size_t>(m_outFrameBytes));
    std::uint8_t* scratch = m_scratch.data();
    const int converted =
        swr_convert(m_resampler->get(), &scratch, room + 1, const_cast<const std::uint8_t**>(planes), frames);
    if (converted < 0) {
        return -1;
    }
    m_held.insert(m_held.end(), m_scratch.begin(),
                  m_scratch.begin() + static_cast<std::ptrdiff_t>(converted) * m_outFrameBytes);

    m_inputFrames += frames;
    // Computed from the totals so that rounding does not add up: from 44100 to 48000 Hz, blocks of
    // 1024 frames give 1114, then 2229 - 1114 = 1115.
    const std::int64_t due = m_inputFrames * m_outRate / m_input.rate - m_outputFrames;
    const std::int64_t held = static_cast<std::int64_t>(m_held.size()) / m_outFrameBytes;
    if (held < due) {
        // Zero bytes are silence in both 16-bit and float. With 1024 frames due and 1008 held, 16
        // go in front.
        m_held.insert(m_held.begin(), static_cast<std::size_t>((due - held) * m_outFrameBytes), 0);
    }
    const int given = static_cast<int>(std::min<std::int64_t>(due, std::max(maxFrames, 0)));
    std::copy_n(m_held.begin(), static_cast<std::ptrdiff_t>(given) * m_outFrameBytes, out);
    // Removes all due frames, not just those given, so frames beyond maxFrames are lost and later
    // blocks stay on time.
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(due) * m_outFrameBytes);
    m_outputFrames += due;
    const std::size_t limit =
        static_cast<std::size_t>(kMaxHeldFrames) * static_cast<std::size_t>(m_outFrameBytes);
    if (m_held.size() > limit) {
        // Keeps the newest frames and drops the oldest.
        m_held.erase(m_held.begin(), m_held.end() - static_cast<std::ptrdiff_t>(limit));
    }
    return given;
}

}  // namespace audiocodec
