// Feeds arbitrary bytes to the voice packet reader: every result must be a defined one, every frame
// must lie inside the packet, and the frame calls must come to an end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "format/Format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> packet(data, size);
    FmtDecState state;
    const int head = fmt_dec_head(packet, state);
    if (head != 0 && head != -2 && head != -3 && head != -4) {
        std::abort();
    }
    std::span<const std::uint8_t> frame;
    for (std::size_t calls = 0;; ++calls) {
        if (calls > size + 2) {
            std::abort();
        }
        const int result = fmt_dec_frame(state, frame);
        if (result < -4 || result > 1) {
            std::abort();
        }
        if (!frame.empty() &&
            (result != 0 || frame.data() < data || frame.data() + frame.size() > data + size)) {
            std::abort();
        }
        if (result != 0) {
            break;
        }
    }
    volatile bool media = fmt_is_media(state);
    volatile bool eos = fmt_is_eos(state);
    volatile std::int64_t ts = fmt_ts_to_100ns(state, state.nSeq);
    (void)media;
    (void)eos;
    (void)ts;
    return 0;
}
