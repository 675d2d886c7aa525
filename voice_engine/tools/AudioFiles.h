// Sound files for voicelab and the engine's end-to-end tests: any 16-bit PCM WAV brought to the
// virtual device's 48000 Hz mono, and what an engine played written back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace voicelab {

// The audio mixed to mono and converted to 48000 Hz; nullopt for a rate the converters do not
// serve (8000, 11025, 16000, 22050, 24000, 32000, 44100 and 48000 Hz are served).
[[nodiscard]] std::optional<std::vector<std::int16_t>> ToStreamMono(std::span<const std::int16_t> interleaved,
                                                                    int channels, int rate);
// ReadWavFile and ToStreamMono; nullopt when either fails.
[[nodiscard]] std::optional<std::vector<std::int16_t>> LoadStreamMono(const std::string& path);
// Writes interleaved samples as a WAV file; false when it cannot.
[[nodiscard]] bool SaveWav(const std::string& path, std::span<const std::int16_t> interleaved, int channels,
                           int rate);

}  // namespace voicelab
