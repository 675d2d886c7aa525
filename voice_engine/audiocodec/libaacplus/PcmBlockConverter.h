// Converts blocks of audio of any FFmpeg sample format, channel layout and rate to one packed output
// format, giving out exactly as many frames as the input stands for since the last format change.
//
// The resampler holds back a few frames at start; they are paid for with leading silence instead of
// a short first block, because the codec contracts above count frames per access unit. Mono input
// becomes stereo at unity gain in both channels and stereo input becomes mono as (L + R) / 2, so that
// levels survive a round trip.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "audiocodec/libaacplus/FfmpegHandles.h"

namespace audiocodec {

class PcmBlockConverter {
public:
    // outFormat is a packed format (AV_SAMPLE_FMT_S16 or AV_SAMPLE_FMT_FLT).
    PcmBlockConverter(AVSampleFormat outFormat, int outRate, int outChannels);

    // Converts `frames` frames laid out as FFmpeg lays out `format` (one plane per channel for planar
    // formats). Writes at most maxFrames frames to out and returns their count; frames beyond
    // maxFrames are dropped. -1 when the input cannot be converted.
    [[nodiscard]] int Convert(const std::uint8_t* const* planes, int frames, AVSampleFormat format,
                              const AVChannelLayout& layout, int rate, std::uint8_t* out, int maxFrames);
    // Forgets the resampler's history and any held frames.
    void Reset();

private:
    struct InputFormat {
        AVSampleFormat format = AV_SAMPLE_FMT_NONE;
        int channels = 0;
        std::uint64_t mask = 0;
        int rate = 0;
        bool operator==(const InputFormat&) const = default;
    };

    bool Configure(const InputFormat& input);

    AVSampleFormat m_outFormat;
    int m_outRate;
    int m_outChannels;
    int m_outFrameBytes;
    InputFormat m_input;
    std::optional<ResamplerHandle> m_resampler;
    std::int64_t m_inputFrames = 0;   // since the last format change
    std::int64_t m_outputFrames = 0;  // since the last format change
    std::vector<std::uint8_t> m_scratch;
    std::vector<std::uint8_t> m_held;  // converted frames not yet given out
};

}  // namespace audiocodec
