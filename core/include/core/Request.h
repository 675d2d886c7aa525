#pragma once
// The outgoing and the received frame records that every channel and service builds and reads.

#include <cstdint>
#include <span>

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

// A received frame read where it lies: the fields of a Message, its blocks viewing the datagram.
// Valid while the datagram lives; a consumer that keeps a block copies it.
struct MessageView {
    using Block = std::span<const std::uint8_t>;

    std::uint8_t flag = 0;
    std::uint8_t subcmd = 0;
    std::uint16_t version = 0;
    std::uint16_t command = 0;
    std::uint16_t seq = 0;
    std::uint32_t dwUin = 0;
    std::uint32_t dwClientType = 0;
    Block reserved;
    Block payload;
    Block extra;

    [[nodiscard]] static MessageView of(const Message& message) {
        return {message.flag,  message.subcmd,       message.version,  message.command, message.seq,
                message.dwUin, message.dwClientType, message.reserved, message.payload, message.extra};
    }
    [[nodiscard]] Message toMessage() const {
        Message message;
        message.flag = flag;
        message.subcmd = subcmd;
        message.version = version;
        message.command = command;
        message.seq = seq;
        message.dwUin = dwUin;
        message.dwClientType = dwClientType;
        message.reserved.assign(reserved.begin(), reserved.end());
        message.payload.assign(payload.begin(), payload.end());
        message.extra.assign(extra.begin(), extra.end());
        return message;
    }
};

}  // namespace core
