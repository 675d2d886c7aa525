// Received G.718 payloads through the engine's G.718 decoder (over its codec stand-in). The input is a
// sequence of payloads, each behind a one-byte length; the length 0xFF marks a lost frame.
#include <array>
#include <cstddef>
#include <cstdint>

#include "audiocodec/libg718/G718Fp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    audiocodec::CG718DecFp decoder;
    if (!decoder.Init(8000, 8000, 1, 16)) {
        return 0;
    }
    std::array<std::uint8_t, 640> pcm{};
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = data[at++];
        int pcmLength = static_cast<int>(pcm.size());
        if (length == 0xFF) {
            (void)decoder.Decode(nullptr, 0, pcm.data(), &pcmLength);
            continue;
        }
        const std::size_t take = length < size - at ? length : size - at;
        (void)decoder.Decode(data + at, static_cast<int>(take), pcm.data(), &pcmLength);
        at += take;
    }
    decoder.Uninit();
    return 0;
}
