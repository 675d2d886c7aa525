#pragma once
// Reading one received frame (start byte to end byte) into a record: inline, since it runs once
// per frame and for small frames the calls around it would cost as much as its work. Shared by the
// TCP and UDP drivers; not for use outside them.

#include <cstdint>
#include <span>

#include "core/ByteStreams.h"
#include "core/ProtocolDelegate.h"
#include "core/Request.h"

namespace core::detail {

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

// Start byte, version, command and sequence before the body, end byte after it.
inline constexpr std::size_t kMinimumFrame = 8;
// Start byte and version, command and sequence, then the body.
inline constexpr std::size_t kBodyAt = 7;

inline bool isFrame(std::span<const std::uint8_t> frame, std::uint8_t header) {
    return frame.size() >= kMinimumFrame && frame.front() == header && frame.back() == kFrameEndByte;
}
inline std::uint16_t frameField(std::span<const std::uint8_t> frame, std::size_t at) {
    return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}

// Parses the frame into message: 0, or -3 for what is not a frame (start or end byte, too short
// for the head), -2 when the codec refused the body. On a failure the message is to be dropped.
// The message may come from an earlier frame: every field is set again, the byte blocks keep
// their storage, so a record used over and over costs no allocation once it has grown.
// watch: the caller's, when the frame lies in memory of the driver that the codec may destroy.
inline int unpackFrame(ProtocolDelegate& codec, std::span<const std::uint8_t> frame, std::uint8_t header,
                       Message& message, const LifeWatch* watch = nullptr) {
    if (!isFrame(frame, header)) {
        return -3;
    }
    message.flag = 0;
    message.subcmd = 0;
    message.dwUin = 0;
    message.dwClientType = 0;
    message.reserved.clear();
    message.payload.clear();
    message.extra.clear();
    message.version = frameField(frame, 1);
    message.command = frameField(frame, 3);
    message.seq = frameField(frame, 5);
    ByteArrayInputStream in(frame.subspan(kBodyAt, frame.size() - kMinimumFrame));
    if (!codec.unpack(in, message)) {
        return -2;
    }
    if (watch != nullptr && watch->gone()) {
        return -2;  // the frame lay in the driver's buffer, which went with the driver
    }
    if (const auto rest = in.remaining(); !rest.empty()) {
        message.extra.assign(rest.begin(), rest.end());
    }
    return 0;
}

}  // namespace core::detail
