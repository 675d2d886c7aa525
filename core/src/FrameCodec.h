#pragma once
// The frame head, body and end byte that the TCP and UDP drivers share; the TCP frame adds a
// leading 16-bit length.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "core/ByteStreams.h"
#include "core/FrameUnpack.h"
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

// The records of the frames of one read on their way to the delivery loop: each record's fields,
// then its blocks, laid end to end in one buffer, so that a read costs one allocation however many
// frames it holds. The delivery refills one record for every frame in turn.
class MessageBatch {
public:
    void reserve(std::size_t bytes) { m_bytes.reserve(bytes); }
    // What add() takes of the buffer for this record.
    [[nodiscard]] static std::size_t footprint(const Message& message) {
        return sizeof(Fields) + message.reserved.size() + message.payload.size() + message.extra.size();
    }
    [[nodiscard]] bool empty() const { return m_count == 0; }
    [[nodiscard]] std::size_t size() const { return m_count; }

    void add(const Message& message) {
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + footprint(message));
        std::uint8_t* out = m_bytes.data() + at;
        // Field by field, straight into the buffer: a record assembled on the stack first would be
        // read back before its stores have landed.
        out = put(out, message.flag);
        out = put(out, message.subcmd);
        out = put(out, message.version);
        out = put(out, message.command);
        out = put(out, message.seq);
        out = put(out, message.dwUin);
        out = put(out, message.dwClientType);
        out = put(out, static_cast<std::uint32_t>(message.reserved.size()));
        out = put(out, static_cast<std::uint32_t>(message.payload.size()));
        out = put(out, static_cast<std::uint32_t>(message.extra.size()));
        for (const Bytes* block : {&message.reserved, &message.payload, &message.extra}) {
            if (!block->empty()) {
                std::memcpy(out, block->data(), block->size());
                out += block->size();
            }
        }
        ++m_count;
    }

    // Refills the record for each frame in order and hands it to deliver, until deliver answers
    // false. The record's blocks keep their storage from frame to frame.
    template <class Deliver>
    void forEach(Message& record, Deliver&& deliver) const {
        const std::uint8_t* at = m_bytes.data();
        for (std::size_t i = 0; i < m_count; ++i) {
            Fields fields;
            std::memcpy(&fields, at, sizeof fields);
            at += sizeof fields;
            record.flag = fields.flag;
            record.subcmd = fields.subcmd;
            record.version = fields.version;
            record.command = fields.command;
            record.seq = fields.seq;
            record.dwUin = fields.dwUin;
            record.dwClientType = fields.dwClientType;
            at = refill(record.reserved, at, fields.reserved);
            at = refill(record.payload, at, fields.payload);
            at = refill(record.extra, at, fields.extra);
            if (!deliver(record)) {
                return;
            }
        }
    }

private:
    template <class T>
    static std::uint8_t* put(std::uint8_t* out, T value) {
        std::memcpy(out, &value, sizeof value);
        return out + sizeof value;
    }
    static const std::uint8_t* refill(Bytes& block, const std::uint8_t* at, std::uint32_t size) {
        if (size != 0 || !block.empty()) {
            block.assign(at, at + size);
        }
        return at + size;
    }

    struct Fields {
        std::uint8_t flag;
        std::uint8_t subcmd;
        std::uint16_t version;
        std::uint16_t command;
        std::uint16_t seq;
        std::uint32_t dwUin;
        std::uint32_t dwClientType;
        std::uint32_t reserved;
        std::uint32_t payload;
        std::uint32_t extra;
    };
    // add() writes the fields one after another: no padding may lie between them.
    static_assert(sizeof(Fields) == 28);

    Bytes m_bytes;
    std::size_t m_count = 0;
};

struct FrameHead {
    std::uint8_t header = kDefaultProtocolHeader;
    std::uint16_t version = static_cast<std::uint16_t>(kDefaultProtocolVersion);
};

// The frame's bytes; none when the codec's body and the extra would overflow the 16-bit length
// of a TCP frame (withLength). The sequence is drawn only for a frame that is built.
std::optional<Bytes> buildFrame(ProtocolDelegate& codec, Request& request, const FrameHead& head,
                                SequenceCounter& sequence, bool withLength);

inline constexpr std::size_t kHeadWithLength = 13;

// Length (TCP), start byte, version, command, sequence, uin: the head goes out in one write.
inline std::array<std::uint8_t, kHeadWithLength> headBytes(std::size_t total, const FrameHead& head,
                                                           std::uint16_t command, std::uint16_t seq,
                                                           std::uint32_t uin) {
    return {
        static_cast<std::uint8_t>(total >> 8),
        static_cast<std::uint8_t>(total),
        head.header,
        static_cast<std::uint8_t>(head.version >> 8),
        static_cast<std::uint8_t>(head.version),
        static_cast<std::uint8_t>(command >> 8),
        static_cast<std::uint8_t>(command),
        static_cast<std::uint8_t>(seq >> 8),
        static_cast<std::uint8_t>(seq),
        static_cast<std::uint8_t>(uin >> 24),
        static_cast<std::uint8_t>(uin >> 16),
        static_cast<std::uint8_t>(uin >> 8),
        static_cast<std::uint8_t>(uin),
    };
}

// The same for a codec that reads the body where it lies: 0 with the view filled (its blocks in
// frame), -3 for what is not a frame, 1 when the codec reads this body only through unpack().
int unpackFrameInPlace(ProtocolDelegate& codec, std::span<const std::uint8_t> frame, std::uint8_t header,
                       MessageView& message);

}  // namespace core::detail
