/*
 * Builds and reads the frames around a codec's body. Building asks the codec for the body's
 * length, which may also rewrite the request, then writes head, body and end byte; reading checks
 * the frame, copies the head fields into a view and lets the codec read the body in place.
 */
#include "FrameCodec.h"

#include <array>

namespace core::detail {

namespace {

constexpr std::size_t kMaxTcpFrame = 0xFFFF;

}  // namespace

std::optional<Bytes> buildFrame(ProtocolDelegate& codec, Request& request, const FrameHead& head,
                                SequenceCounter& sequence, bool withLength) {
    const std::size_t bodyLength = codec.length(request);
    // Thirteen head bytes and the end byte make 14; without the two length bytes it is 12. A frame
    // refused on this total draws no sequence number.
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

int unpackFrameInPlace(ProtocolDelegate& codec, std::span<const std::uint8_t> frame, std::uint8_t header,
                       MessageView& message) {
    if (!isFrame(frame, header)) {
        return -3;
    }
    // Clears what an earlier frame left in the view. Offsets count from the start byte at 0, so
    // the version lies at 1, the command at 3 and the sequence at 5.
    message = MessageView{};
    message.version = frameField(frame, 1);
    message.command = frameField(frame, 3);
    message.seq = frameField(frame, 5);
    return codec.unpackInPlace(frame.subspan(kBodyAt, frame.size() - kMinimumFrame), message) ? 0 : 1;
}

}  // namespace core::detail
