// Received Opus payloads through the engine's Opus decoder. The input is a sequence of payloads, each
// behind a little-endian u16 length; the length 0xFFFF marks a lost packet.
#include <array>
#include <cstddef>
#include <cstdint>

#include "audiocodec/libopus/OpusCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte picks the format the engine runs Opus at.
    const bool narrowband = (data[0] & 1) != 0;
    audiocodec::COpusDec decoder;
    if (!decoder.Init(narrowband ? 8000 : 16000, 18000, 1, 16)) {
        return 0;
    }
    std::array<std::uint8_t, 10240> pcm{};
    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::size_t length = data[at] | (static_cast<std::size_t>(data[at + 1]) << 8);
        at += 2;
        int pcmLength = static_cast<int>(pcm.size());
        if (length == 0xFFFF) {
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
