// Feeds arbitrary packets through the whole receive chain (receive processor, demultiplexer,
// unpackers, jitter nodes) with pulls, end-of-speech calls and clock steps in between.
//
// Input: a sequence of records. Each starts with a control byte: low 2 bits pick the action (0 and
// 1 a packet, 2 a pull round, 3 an end of speech), the next bits the sender (1 of 6) and a clock
// step. A packet record continues with a length byte and that many bytes (fewer at the end).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "recvtest/RecvFakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    recv_test::ScopedClock clock;
    auto chain = std::make_unique<recv_test::RecvChain>();
    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t control = data[pos++];
        const std::uint32_t sender = 100u + (control >> 2) % 6u;
        clock.Advance(static_cast<std::uint32_t>(control >> 4) * 7u);
        switch (control & 3) {
            case 0:
            case 1: {
                if (pos >= size) {
                    return 0;
                }
                const std::size_t announced = data[pos++];
                const std::size_t length = std::min(announced, size - pos);
                const std::uint8_t extra[3] = {control, 1, 2};
                chain->recv.Receive(data + pos, static_cast<std::int32_t>(length), sender, 0,
                                    static_cast<std::uint16_t>(pos), control & 1, extra, (control >> 5) & 3);
                pos += length;
                break;
            }
            case 2:
                chain->renderer.bufferedMs = (control >> 3) * 4;
                for (auto& node : chain->jitter) {
                    node.Process(nullptr);
                }
                break;
            default:
                chain->recv.ReceiveEos(sender, static_cast<std::uint16_t>(pos));
                break;
        }
    }
    for (auto& node : chain->jitter) {
        JitterReport report;
        node.GetReport(report);
    }
    return 0;
}
