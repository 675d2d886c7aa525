// Where packets that the engine makes for itself enter its receive path: the network sink's
// loop-back sends its packets there as if the network had delivered them.
//
// The engine connects its receive processor here; the caller's thread runs the whole receive chain
// inside the call.
#pragma once

#include <cstdint>

class IPacketTarget {
public:
    IPacketTarget() = default;
    IPacketTarget(const IPacketTarget&) = delete;
    IPacketTarget& operator=(const IPacketTarget&) = delete;

    // One received packet from the sender (uidLow, uidHigh) with its 16-bit sequence, and up to 7
    // extra bytes (none when extra is null). The result of the receive processor.
    virtual int Receive(const std::uint8_t* bytes, std::int32_t length, std::uint32_t uidLow,
                        std::uint32_t uidHigh, std::uint16_t sequence, bool resend, const std::uint8_t* extra,
                        std::int32_t extraCount) = 0;

protected:
    virtual ~IPacketTarget() = default;
};
