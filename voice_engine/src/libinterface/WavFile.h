// 16-bit PCM WAV files: the virtual device reads its scripted input from them and writes what it
// plays into them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct WavAudio {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;  // interleaved
};

// Reads a RIFF/WAVE file of 16-bit linear PCM. nullopt for anything else: a truncated or malformed
// file, another sample format, 0 or more than 8 channels, no data chunk.
[[nodiscard]] std::optional<WavAudio> ParseWav(std::span<const std::uint8_t> bytes);
// ParseWav of a whole file; nullopt also when it cannot be read.
[[nodiscard]] std::optional<WavAudio> ReadWavFile(const std::string& path);

// Writes a WAV file as samples arrive; the header's sizes are brought up to date by Flush and by
// the destructor.
class CWavWriter {
public:
    // A writer on a new file at path (replacing one that exists), or null when it cannot be made.
    [[nodiscard]] static std::unique_ptr<CWavWriter> Create(const std::string& path, int sampleRate,
                                                            int channels);
    ~CWavWriter();
    CWavWriter(const CWavWriter&) = delete;
    CWavWriter& operator=(const CWavWriter&) = delete;

    // False when the file could not take them (the file then stays as far as it got).
    [[nodiscard]] bool Write(const std::int16_t* samples, std::size_t count);
    // Rewrites the header's sizes; false when that failed.
    bool Flush();
    [[nodiscard]] std::uint64_t SamplesWritten() const { return m_samples; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    CWavWriter(std::FILE* file, int sampleRate, int channels);
    bool WriteHeader();

    std::unique_ptr<std::FILE, FileCloser> m_file;
    int m_sampleRate;
    int m_channels;
    std::uint64_t m_samples = 0;
};
