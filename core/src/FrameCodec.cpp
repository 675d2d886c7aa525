#include "FrameCodec.h"

#include <array>

namespace core::detail {

namespace {

// Start byte, version, command and sequence before the body, end byte after it.
constexpr std::size_t kMinimumFrame = 8;
constexpr std::size_t kMaxTcpFrame = 0xFFFF;
// Start byte and version, command and sequence, then the body.
constexpr std::size_t kBodyAt = 7;

bool isFrame(std::span<const std::uint8_t> frame, std::uint8_t header) {
    return frame.size() >= kMinimumFrame && frame.front() == header && frame.back() == kFrameEndByte;
}
std::uint16_t frameField(std::span<const std::uint8_t> frame, std::size_t at) {
    return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}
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

int unpackFrameInPlace(ProtocolDelegate& codec, std::span<const std::uint8_t> frame, std::uint8_t header,
                       MessageView& message) {
    if (!isFrame(frame, header)) {
        return -3;
    }
    message = MessageView{};
    message.version = frameField(frame, 1);
    message.command = frameField(frame, 3);
    message.seq = frameField(frame, 5);
    return codec.unpackInPlace(frame.subspan(kBodyAt, frame.size() - kMinimumFrame), message) ? 0 : 1;
}

}  // namespace core::detail
