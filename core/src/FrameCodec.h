#pragma once
// The frame head, body and end byte that the TCP and UDP drivers share; the TCP frame adds a
// leading 16-bit length.

#include <cstdint>
#include <optional>
#include <span>

#include "core/ProtocolDelegate.h"

namespace core::detail {

// Stamps 1, 2, ..., 65534, 0, 1, ...: the counter's value modulo 65535, then one more.
class SequenceCounter {
public:
    std::uint16_t next() {
        const std::uint16_t value = m_value;
        m_value = static_cast<std::uint16_t>((m_value + 1) % 65535);
        return value;
    }

private:
    std::uint16_t m_value = 1;
};

struct FrameHead {
    std::uint8_t header = kDefaultProtocolHeader;
    std::uint16_t version = static_cast<std::uint16_t>(kDefaultProtocolVersion);
};

// The frame's bytes; none when the codec's body and the extra would overflow the 16-bit length
// of a TCP frame (withLength). The sequence is drawn only for a frame that is built.
std::optional<Bytes> buildFrame(ProtocolDelegate& codec, Request& request, const FrameHead& head,
                                SequenceCounter& sequence, bool withLength);

// Parses the frame into message: 0, or -3 for what is not a frame (start or end byte, too short
// for the head), -2 when the codec refused the body. On a failure the message is to be dropped.
int unpackFrame(ProtocolDelegate& codec, std::span<const std::uint8_t> frame, std::uint8_t header,
                Message& message);

}  // namespace core::detail
