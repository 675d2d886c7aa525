#pragma once
// What the fake login services share: cutting login frames (0x02, u16 length of the whole frame,
// ..., 0x03) off a TCP byte stream, the client version they answer with, the A1 block layout, and
// byte reads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "login/PloginBytes.h"

namespace peers {

inline constexpr std::uint16_t kClientVersion = 8001;

// The remembered-password block (A1): its size, and where the uin and the key sit in it.
inline constexpr std::size_t kA1BlockSize = 96;
inline constexpr std::size_t kA1UinOffset = 18;
inline constexpr std::size_t kA1KeyOffset = 51;

// Copies the next n bytes of the cursor into out; false if fewer are left.
inline bool readBytes(login::ReadCursor& cursor, std::size_t n, std::vector<std::uint8_t>& out) {
    std::span<const std::uint8_t> span;
    if (!cursor.take(n, span)) {
        return false;
    }
    out.assign(span.begin(), span.end());
    return true;
}

enum class FrameCut { NeedMore, Bad, Frame };

// Moves one whole frame from the front of `pending` into `frame`. `Bad` (a length below the
// frame's own head) empties `pending`.
inline FrameCut cutLoginFrame(std::vector<std::uint8_t>& pending, std::vector<std::uint8_t>& frame) {
    if (pending.size() < 3) {
        return FrameCut::NeedMore;
    }
    const std::size_t length = static_cast<std::size_t>(pending[1]) << 8 | pending[2];
    if (length < 3) {
        pending.clear();
        return FrameCut::Bad;
    }
    if (pending.size() < length) {
        return FrameCut::NeedMore;
    }
    frame.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
    return FrameCut::Frame;
}

}  // namespace peers
