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

// Tells a driver's code that called out to its codec whether the codec destroyed the driver
// meanwhile. A watch stands on the stack for the length of the call; the driver's destructor marks
// every watch standing. Plain stores on the owning loop: the frame path pays no reference count.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// The driver holds the watch's address only while the watch stands: the destructor takes it back.
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
class LifeWatch {
public:
    explicit LifeWatch(LifeWatch*& top) : m_top(&top), m_outer(top) { top = this; }
    ~LifeWatch() {
        if (!m_gone) {
            *m_top = m_outer;  // the driver is still there to be told
        }
    }
    LifeWatch(const LifeWatch&) = delete;
    LifeWatch& operator=(const LifeWatch&) = delete;

    [[nodiscard]] bool gone() const { return m_gone; }
    // From the driver's destructor.
    static void markAll(LifeWatch* top) {
        for (; top != nullptr; top = top->m_outer) {
            top->m_gone = true;
        }
    }

private:
    LifeWatch** m_top;
    LifeWatch* m_outer;
    bool m_gone = false;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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
// The message may come from an earlier frame: every field is set again, the byte blocks keep
// their storage, so a record used over and over costs no allocation once it has grown.
int unpackFrame(ProtocolDelegate& codec, std::span<const std::uint8_t> frame, std::uint8_t header,
                Message& message);

}  // namespace core::detail
