/*
 * Turns the voice channel's messages into bytes and back, one free function per message, with no
 * state kept between calls. Builders chain fields into a Writer in wire order and give nullopt
 * where a variable-length field doesn't fit its length prefix. Readers take fields from a Reader
 * in the same strict order and test ok() before a result goes out, so a payload cut short yields
 * nullopt instead of half-filled fields. Bytes left over after the last expected field are
 * ignored.
 */
#include "room/VoicePayloads.h"

#include "WireCursor.h"

namespace room {

using detail::Reader;
using detail::Writer;
namespace sc = voice_subcmd;

Bytes buildHello(std::uint32_t uin, std::uint32_t subRoomId) {
    // Connect time, forward-error-correction sequence and lost count are always 0.
    return Writer().u32(uin).u32(subRoomId).u32(0).u8(8).u32(0).u32(0).take();
}

// The order of the fields is the format: moving one shifts all that follow it. On nullopt the
// session sends no join for that try, but its retry timer still runs.
std::optional<Bytes> buildJoin(const JoinFields& fields) {
    Writer inner;
    if (!inner.clen(fields.bufKey)) {
        return std::nullopt;
    }
    // The key is wrapped twice: its own length and bytes, then a zero u32, and the whole goes out
    // as one counted block. A 16-byte key makes a block of 1 + 16 + 4 = 21 bytes.
    const Bytes block = inner.u32(0).take();
    Writer out;
    out.u32(fields.subRoomId).u8(fields.sttype);
    if (!out.clen(fields.strsig)) {
        return std::nullopt;
    }
    out.u8(fields.userType).u32(fields.privilege).u8(0);
    // Can fail although the key passed above: a 251-byte key fits its own prefix but makes a block
    // of 256 bytes.
    if (!out.clen(block)) {
        return std::nullopt;
    }
    return out.take();
}

std::optional<Bytes> buildJoinExtra(ByteView stSig) {
    Writer out;
    // The outer length also counts the inner one-byte length, hence the + 1: a 16-byte signature
    // gives 17, an empty one 1. A size too big for the cast is refused by clen() below.
    out.u16(static_cast<std::uint16_t>(stSig.size() + 1));
    if (!out.clen(stSig)) {
        return std::nullopt;
    }
    return out.take();
}

Bytes buildExit(std::uint32_t subRoomId, std::uint8_t userType, std::uint32_t privilege) {
    return Writer().u32(subRoomId).u8(0).u8(0).u8(userType).u32(privilege).u32(0).u8(0).take();
}

// Nothing here varies from packet to packet, so the session builds it once and reuses it; the
// audio travels in the extra part.
Bytes buildVoice(std::uint32_t subRoomId) {
    return Writer(5).u32(subRoomId).u8(0).take();
}

std::optional<Bytes> buildVoiceExtra(ByteView packet) {
    Bytes extra;
    if (!writeVoiceExtra(extra, packet)) {
        return std::nullopt;
    }
    return extra;
}

// Reuses the caller's buffer, since clear() normally keeps its capacity. On false the buffer is
// left empty. The packet must not view that same buffer, which is cleared before the copy.
bool writeVoiceExtra(Bytes& extra, ByteView packet) {
    extra.clear();
    if (packet.size() > 0xFFFF) {
        return false;
    }
    extra.reserve(packet.size() + 2);
    // High byte first: 300 bytes are written as 0x01 0x2C, for 302 bytes in all.
    extra.push_back(static_cast<std::uint8_t>(packet.size() >> 8));
    extra.push_back(static_cast<std::uint8_t>(packet.size()));
    extra.insert(extra.end(), packet.begin(), packet.end());
    return true;
}

Bytes buildEndOfSpeech(std::uint32_t uin, std::uint32_t subRoomId) {
    return Writer().u32(uin).u32(subRoomId).u8(0).take();
}

Bytes buildRetransmitRequest(std::uint32_t uin, std::uint32_t subRoomId, std::uint32_t seq) {
    return Writer().u32(uin).u32(subRoomId).u32(seq).u8(0).take();
}

Bytes buildProbe(std::uint32_t index, std::uint32_t address, std::uint32_t sendTime,
                 std::string_view marker) {
    Writer out;
    out.u32(index).u32(address).u32(sendTime);
    // The marker is cut to 255 bytes, the most its length prefix can carry, so a long one is
    // shortened and not refused.
    const auto* text = reinterpret_cast<const std::uint8_t*>(marker.data());
    (void)out.clen({text, marker.size() > 0xFF ? 0xFF : marker.size()});
    return out.u8(0).take();
}

std::optional<Bytes> buildProbeExtra(ByteView stSig, std::int32_t type) {
    Writer out;
    if (!out.clen(stSig)) {
        return std::nullopt;
    }
    // A negative type keeps its bit pattern: -1 is sent as 0xFFFFFFFF.
    return out.u32(static_cast<std::uint32_t>(type)).take();
}

std::optional<HelloReply> readHelloReply(ByteView payload) {
    Reader in(payload);
    HelloReply reply{in.u8()};
    if (!in.ok()) {
        return std::nullopt;
    }
    return reply;
}

std::optional<JoinReply> readJoinReply(ByteView payload) {
    Reader in(payload);
    JoinReply reply;
    reply.result = in.u8();
    // The result decides the layout of the rest: values on success, a reason text on refusal. A
    // refusal is still a well-formed reply, so it is returned and not turned into nullopt.
    if (reply.result == 0) {
        const auto block = in.clen();
        reply.block.assign(block.begin(), block.end());
        reply.value1 = in.u32();
        reply.value2 = in.u32();
        reply.value3 = in.u16();
        reply.value4 = in.u16();
    } else {
        reply.reason = in.cstring();
    }
    if (!in.ok()) {
        return std::nullopt;
    }
    return reply;
}

namespace {
// Sub-room, speaker, sequence, skipped block, packet: the voice layout, also kind 0 of a
// retransmit reply.
bool readVoiceBody(Reader& in, std::uint32_t& subRoomId, std::uint32_t& speaker, std::uint32_t& seq,
                   ByteView& packet) {
    subRoomId = in.u32();
    speaker = in.u32();
    seq = in.u32();
    (void)in.clen();
    // A view into the payload, not a copy. It is valid only while the payload's bytes are.
    packet = in.wlen();
    return in.ok();
}
}  // namespace

std::optional<VoiceIn> readVoice(ByteView payload) {
    Reader in(payload);
    VoiceIn voice;
    if (!readVoiceBody(in, voice.subRoomId, voice.speaker, voice.seq, voice.packet)) {
        return std::nullopt;
    }
    return voice;
}

std::optional<EndOfSpeechIn> readEndOfSpeech(ByteView payload) {
    Reader in(payload);
    EndOfSpeechIn end;
    // Speaker first, then sub-room: the reverse of a voice message, but the same order as
    // buildEndOfSpeech.
    end.speaker = in.u32();
    end.subRoomId = in.u32();
    if (!in.ok()) {
        return std::nullopt;
    }
    return end;
}

std::optional<RetransmitReply> readRetransmitReply(ByteView payload) {
    Reader in(payload);
    RetransmitReply reply;
    reply.kind = in.u8();
    switch (reply.kind) {
        case RetransmitReply::kPacket: {
            ByteView packet;
            if (!readVoiceBody(in, reply.subRoomId, reply.uin, reply.seq, packet)) {
                return std::nullopt;
            }
            // Copied, so unlike the result of readVoice this reply may outlive the payload.
            reply.packet.assign(packet.begin(), packet.end());
            return reply;
        }
        // Both kinds carry only the three numbers, and the packet stays empty.
        case RetransmitReply::kAskAgain:
        case RetransmitReply::kNotAvailable:
            reply.subRoomId = in.u32();
            reply.uin = in.u32();
            reply.seq = in.u32();
            if (!in.ok()) {
                return std::nullopt;
            }
            return reply;
        default:
            return std::nullopt;
    }
}

std::optional<OldVoice> readOldVoice(ByteView payload) {
    constexpr std::uint8_t kSpeakerAttribute = 18;
    Reader in(payload);
    OldVoice voice;
    voice.packetCount = in.u8();
    voice.subRoomId = in.u32();
    (void)in.u32();
    const auto block = in.clen();
    if (!in.ok()) {
        return std::nullopt;
    }
    if (!block.empty()) {
        Reader attributes(block);
        const std::uint8_t count = attributes.u8();
        // Attributes of other types are stepped over by their length. If the speaker comes twice,
        // the last one counts; if it never comes, it stays unset.
        for (std::uint8_t i = 0; i < count && attributes.ok(); ++i) {
            const std::uint8_t type = attributes.u8();
            const auto value = attributes.wlen();
            if (!attributes.ok()) {
                break;
            }
            if (type == kSpeakerAttribute) {
                Reader number(value);
                const std::uint32_t speaker = number.u32();
                if (!number.ok()) {
                    // A speaker value shorter than four bytes rejects the whole message, not just
                    // the attribute.
                    return std::nullopt;
                }
                voice.speaker = speaker;
            }
        }
        if (!attributes.ok()) {
            return std::nullopt;
        }
    }
    // Fewer packets than announced are accepted if the payload ends between two of them: a count
    // of 3 with two packets gives two. One cut off in the middle rejects the message.
    for (std::uint8_t i = 0; i < voice.packetCount && in.left() > 0; ++i) {
        const auto packet = in.wlen();
        if (!in.ok()) {
            return std::nullopt;
        }
        voice.packets.emplace_back(packet.begin(), packet.end());
    }
    return voice;
}

std::optional<ProbeReply> readProbeReply(ByteView payload) {
    Reader in(payload);
    ProbeReply reply;
    reply.index = in.u32();
    reply.address = in.u32();
    reply.sendTime = in.u32();
    reply.marker = in.cstring();
    if (!in.ok()) {
        return std::nullopt;
    }
    return reply;
}

}  // namespace room
