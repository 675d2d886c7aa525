// Sound files at the virtual device's rate: any 16-bit PCM WAV brought to mono at the device's
// rate (the card's 48000 Hz unless another is asked for), and samples written back as a WAV file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace soundfiles {

// The audio mixed to mono and converted to toRate; nullopt for a pair of rates the converters do
// not serve (8000, 11025, 16000, 22050, 24000, 32000, 44100 and 48000 Hz are served).
[[nodiscard]] std::optional<std::vector<std::int16_t>> ToStreamMono(std::span<const std::int16_t> interleaved,
                                                                    int channels, int rate,
                                                                    int toRate = 48000);
// A 16-bit PCM WAV file through ToStreamMono; nullopt when either the file or the conversion fails.
[[nodiscard]] std::optional<std::vector<std::int16_t>> LoadStreamMono(const std::string& path,
                                                                      int toRate = 48000);
// A 16-bit PCM WAV file as it is: its rate, its channel count and its interleaved samples.
struct WavSound {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
};
// nullopt for anything but a whole 16-bit PCM WAV file.
[[nodiscard]] std::optional<WavSound> ReadWav(const std::string& path);
// Writes interleaved samples as a WAV file; false when it cannot.
[[nodiscard]] bool SaveWav(const std::string& path, std::span<const std::int16_t> interleaved, int channels,
                           int rate);

// A WAV file written as its samples come: after each Flush the file on disk is a whole WAV file of
// every sample written so far.
class WavStream {
public:
    // A stream into a new file at path (replacing one that exists), or null when it cannot be made.
    [[nodiscard]] static std::unique_ptr<WavStream> Create(const std::string& path, int channels, int rate);
    ~WavStream();
    WavStream(const WavStream&) = delete;
    WavStream& operator=(const WavStream&) = delete;

    // False when the file could not take them.
    [[nodiscard]] bool Write(std::span<const std::int16_t> interleaved);
    // Brings the header's sizes up to date and hands the file to the system; false when that failed.
    [[nodiscard]] bool Flush();

private:
    struct Writer;
    explicit WavStream(std::unique_ptr<Writer> writer);
    std::unique_ptr<Writer> m_writer;
};

}  // namespace soundfiles
