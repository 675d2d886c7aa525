/*
 * Reduces interleaved 16-bit audio to one channel at a wanted rate, and passes WAV audio between
 * files and memory. The load path reads a whole file, averages its channels and then resamples in
 * fixed blocks, with an empty optional standing for a failure at any stage. Saving goes through a
 * CWavWriter, either in one call or through WavStream, which keeps the writer open between calls.
 */
#include "SoundFiles.h"

#include <algorithm>

#include "libinterface/AudStreamPath.h"
#include "libinterface/WavFile.h"

namespace soundfiles {

std::optional<std::vector<std::int16_t>> ToStreamMono(std::span<const std::int16_t> interleaved, int channels,
                                                      int rate, int toRate) {
    if (channels <= 0 || rate <= 0 || toRate <= 0) {
        return std::nullopt;
    }
    // The division drops an incomplete last frame: 7 stereo samples give 3 frames.
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    std::vector<std::int16_t> mono(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        // The sum needs more than 16 bits: two samples of 30000 add up to 60000 before the
        // division brings them back to 30000.
        int sum = 0;
        for (int c = 0; c < channels; ++c) {
            sum += interleaved[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        }
        mono[f] = static_cast<std::int16_t>(sum / channels);
    }
    // Equal rates skip the block conversion, so the result keeps its exact length with no padding.
    if (rate == toRate) {
        return mono;
    }
    const int blockMs = StreamBlockMs(rate, toRate);
    if (blockMs == 0) {
        return std::nullopt;
    }
    CBlockConverter converter;
    const int inFrames = rate * blockMs / 1000;
    if (converter.Configure(rate, 1, toRate, 1, inFrames) != 0) {
        return std::nullopt;
    }
    // The tail is padded to a whole block with silence.
    const std::size_t blocks =
        (frames + static_cast<std::size_t>(inFrames) - 1) / static_cast<std::size_t>(inFrames);
    // With 441 frames a block, 1000 frames round up to 3 blocks, so mono grows to 1323. Empty
    // input gives 0 blocks and an empty result, not a failure.
    mono.resize(blocks * static_cast<std::size_t>(inFrames), 0);
    std::vector<std::int16_t> out(blocks * static_cast<std::size_t>(converter.OutSamples()));
    for (std::size_t b = 0; b < blocks; ++b) {
        converter.Convert(mono.data() + b * static_cast<std::size_t>(inFrames),
                          out.data() + b * static_cast<std::size_t>(converter.OutSamples()));
    }
    return out;
}

std::optional<std::vector<std::int16_t>> LoadStreamMono(const std::string& path, int toRate) {
    const std::optional<WavAudio> audio = ReadWavFile(path);
    if (!audio) {
        return std::nullopt;
    }
    return ToStreamMono(audio->samples, audio->channels, audio->sampleRate, toRate);
}

std::optional<WavSound> ReadWav(const std::string& path) {
    auto read = ReadWavFile(path);
    if (!read) {
        return std::nullopt;
    }
    return WavSound{read->sampleRate, read->channels, std::move(read->samples)};
}

bool SaveWav(const std::string& path, std::span<const std::int16_t> interleaved, int channels, int rate) {
    std::unique_ptr<CWavWriter> writer = CWavWriter::Create(path, rate, channels);
    // Flush comes last because it rewrites the header with the final size; a failure in any step
    // makes the whole save fail.
    return writer && writer->Write(interleaved.data(), interleaved.size()) && writer->Flush();
}

struct WavStream::Writer {
    std::unique_ptr<CWavWriter> wav;
};

std::unique_ptr<WavStream> WavStream::Create(const std::string& path, int channels, int rate) {
    auto wav = CWavWriter::Create(path, rate, channels);
    if (!wav) {
        return nullptr;
    }
    // A WavStream is built only around a working writer, so Write and Flush use it without a null
    // check.
    return std::unique_ptr<WavStream>(new WavStream(std::make_unique<Writer>(Writer{std::move(wav)})));
}

WavStream::WavStream(std::unique_ptr<Writer> writer) : m_writer(std::move(writer)) {}

// Defined here because destroying the unique_ptr needs the complete Writer type.
WavStream::~WavStream() = default;

bool WavStream::Write(std::span<const std::int16_t> interleaved) {
    return m_writer->wav->Write(interleaved.data(), interleaved.size());
}

bool WavStream::Flush() {
    return m_writer->wav->Flush();
}

}  // namespace soundfiles
