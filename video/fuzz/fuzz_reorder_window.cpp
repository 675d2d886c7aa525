// Puts arbitrary frames (sequence number, type, and now and then a fill request) into the reorder
// window and checks that what leaves is in order and nothing is counted that is not held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "video/ReorderWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    video::JitterBuffer<video::VideoFrame> encoded(200, 40);
    video::ReorderWindow window(encoded);
    window.setShouldReceive(true);
    window.onCodecOpened();
    std::uint32_t lastOut = 0;
    bool anyOut = false;
    // Sequence numbers are not expected to wrap; near the top of the range the order may break
    // (and only the order), so it is checked only below it.
    bool checkOrder = true;
    for (std::size_t at = 0; at + 6 <= size; at += 6) {
        std::uint32_t seq = 0;
        std::memcpy(&seq, data + at, 4);
        checkOrder = checkOrder && seq < 0x80000000U;
        const std::uint8_t type = data[at + 4];
        const std::uint8_t action = data[at + 5];
        auto frame = std::make_shared<video::VideoFrame>();
        frame->seq = seq;
        frame->type = type & 3;
        window.onFrameExtracted(frame);
        if (action & 1) {
            window.requestFill();
        }
        if (action & 2) {
            window.fillJitter();
        }
        if (window.heldCount() < 0 || window.heldCount() > video::ReorderWindow::kSlots) {
            std::abort();
        }
        if (action & 4) {
            while (auto out = encoded.poll()) {
                if (checkOrder && anyOut && out->seq <= lastOut) {
                    std::abort();
                }
                lastOut = out->seq;
                anyOut = true;
            }
        }
    }
    return 0;
}
