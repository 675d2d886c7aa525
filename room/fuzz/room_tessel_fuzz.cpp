// Rich chat messages from other members: the decoder, then the plain text and a new encoding of
// what was decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "room/Tessel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first two bytes give the announced length, which need not match what arrived.
    const std::int64_t announced = data[0] << 8 | data[1];
    room::TesselMessage message;
    const int result = message.decodeFrom(std::span(data + 2, size - 2), announced);
    if (result != 0 && result != -1 && result != -2) {
        std::abort();
    }
    (void)message.description();
    if (const auto bytes = message.encode()) {
        if (bytes->size() != message.length()) {
            std::abort();
        }
    }
    return 0;
}
