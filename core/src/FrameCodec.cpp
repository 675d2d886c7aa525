#include "FrameCodec.h"

#include "core/StreamUtil.h"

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
    ByteArrayOutputStream out(total);
    if (withLength) {
        StreamUtil::writeShort(out, total, kBigEndian);
    }
    out.write(head.header);
    StreamUtil::writeShort(out, head.version, kBigEndian);
    StreamUtil::writeShort(out, request.commond, kBigEndian);
    StreamUtil::writeShort(out, request.needSequenceNumber ? sequence.next() : 0, kBigEndian);
    StreamUtil::writeInt32(out, request.uin, kBigEndian);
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

Unpacked unpackFrame(ProtocolDelegate& codec, std::span<const std::uint8_t> frame, std::uint8_t header) {
    if (frame.size() < kMinimumFrame || frame.front() != header || frame.back() != kFrameEndByte) {
        return {std::nullopt, -3};
    }
    ByteArrayInputStream in(frame.subspan(1, frame.size() - 2));
    Message message;
    message.version = static_cast<std::uint16_t>(StreamUtil::readShort(in, kBigEndian));
    message.command = static_cast<std::uint16_t>(StreamUtil::readShort(in, kBigEndian));
    message.seq = static_cast<std::uint16_t>(StreamUtil::readShort(in, kBigEndian));
    if (!codec.unpack(in, message)) {
        return {std::nullopt, -2};
    }
    const auto rest = in.remaining();
    message.extra.assign(rest.begin(), rest.end());
    return {std::move(message), 0};
}

}  // namespace core::detail
