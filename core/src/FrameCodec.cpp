#include "FrameCodec.h"

#include <array>

namespace core::detail {

namespace {

// Start byte, version, command and sequence before the body, end byte after it.
constexpr std::size_t kMinimumFrame = 8;
constexpr std::size_t kMaxTcpFrame = 0xFFFF;
}  // namespace

std::optional<Bytes> buildFrame(ProtocolDelegate& codec, Request& request, const FrameHead& head,
                                SequenceCounter& sequence, bool withLength) {
    const std::size_t bodyLength = codec.length(request);
    const std::size_t total = bodyLength + request.extra.size() + (withLength ? 14 : 12);
    if (withLength && total > kMaxTcpFrame) {
        return std::nullopt;
    }
    const std::uint16_t seq = request.needSequenceNumber ? sequence.next() : 0;
    const auto headOut = headBytes(total, head, request.commond, seq, request.uin);
    const std::size_t skip = withLength ? 0 : 2;
    ByteArrayOutputStream out(total);
    out.write(headOut.data() + skip, static_cast<std::int64_t>(headOut.size() - skip));
    codec.pack(request, out);
    out.writeData(request.extra);
    out.write(kFrameEndByte);
    Bytes frame = out.take();
    if (withLength) {
        // The length the body really took, so a codec whose length() was wrong cannot desynchronise
        // the stream.
        if (frame.size() > kMaxTcpFrame) {
            return std::nullopt;
        }
        frame[0] = static_cast<std::uint8_t>(frame.size() >> 8);
        frame[1] = static_cast<std::uint8_t>(frame.size());
    }
    return frame;
}

int unpackFrame(ProtocolDelegate& codec, std::span<const std::uint8_t> frame, std::uint8_t header,
                Message& message, const LifeWatch* watch) {
    if (frame.size() < kMinimumFrame || frame.front() != header || frame.back() != kFrameEndByte) {
        return -3;
    }
    auto field = [&](std::size_t at) { return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]); };
    message.flag = 0;
    message.subcmd = 0;
    message.dwUin = 0;
    message.dwClientType = 0;
    message.reserved.clear();
    message.payload.clear();
    message.extra.clear();
    message.version = field(1);
    message.command = field(3);
    message.seq = field(5);
    ByteArrayInputStream in(frame.subspan(7, frame.size() - 8));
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
