// Received AAC+ payloads through the engine's AAC+ decoder. The input is cut into payloads at every
// ADTS sync word, so a recorded ADTS stream is a good seed; an empty payload (two syncs in a row at
// the start) stands for a lost access unit.
#include <array>
#include <cstddef>
#include <cstdint>

#include "audiocodec/libaacplus/EaacplusDec.h"

namespace {

bool SyncAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
    return at + 1 < size && data[at] == 0xFF && (data[at + 1] & 0xF6) == 0xF0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    audiocodec::CEaacplusDecIOS decoder;
    if (!decoder.Init(48000, 32000, 2, 16)) {
        return 0;
    }
    std::array<std::uint8_t, 8192> pcm{};
    std::size_t start = 0;
    while (start < size) {
        std::size_t end = start + 1;
        while (end < size && !SyncAt(data, size, end)) {
            ++end;
        }
        int pcmLength = static_cast<int>(pcm.size());
        const bool lost = end - start == 2 && SyncAt(data, size, start) && SyncAt(data, size, end);
        (void)decoder.Decode(lost ? nullptr : data + start, lost ? 0 : static_cast<int>(end - start),
                             pcm.data(), &pcmLength);
        start = end;
    }
    decoder.Flush();
    decoder.Uninit();
    return 0;
}
