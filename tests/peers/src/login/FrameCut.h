#pragma once
// Cutting login frames (0x02, u16 length of the whole frame, ..., 0x03) off a TCP byte stream.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace peers {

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
