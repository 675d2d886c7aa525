// Scripted-input WAV files come from disk: the parser must survive any bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "libinterface/WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto audio = ParseWav(std::span<const std::uint8_t>(data, size));
    if (audio && audio->samples.size() % static_cast<std::size_t>(audio->channels) != 0) {
        __builtin_trap();
    }
    return 0;
}
