#pragma once
// The outgoing and the received frame records that every channel and service builds and reads.

#include <cstdint>

#include "core/ByteStreams.h"

namespace core {

struct Request {
    // Bit 0 asks the proxy body for the enciphered payload.
    std::uint8_t flag = 0;
    // Asks the driver to stamp its next sequence number into the head; otherwise the field is 0.
    bool needSequenceNumber = false;
    std::uint8_t subcmd = 0;
    std::uint16_t commond = 0;
    std::uint32_t uin = 0;
    // Reserved block of the proxy body, written behind a 16-bit length.
    Bytes reserver;
    // The proxy channel replaces it by its enciphered form while the frame is built.
    Bytes payload;
    // Plain bytes after the body.
    Bytes extra;
};

struct Message {
    // Member-wise, without zeroing the whole record first: one is made per received frame.
    Message() noexcept {}

    std::uint8_t flag = 0;
    std::uint8_t subcmd = 0;
    std::uint16_t version = 0;
    std::uint16_t command = 0;
    std::uint16_t seq = 0;
    std::uint32_t dwUin = 0;
    std::uint32_t dwClientType = 0;
    Bytes reserved;
    // Plain: deciphered when it came enciphered.
    Bytes payload;
    // What the body codec left unread before the end byte.
    Bytes extra;
};

}  // namespace core
