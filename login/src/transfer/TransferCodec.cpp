/*
 * Lays out transfer requests and takes replies apart, keeping no state between calls. A request is
 * built from the inside out: buildPayload, then buildTransferBody, then either buildPlainFrame or
 * wrapBody followed by buildEcdhFrame. A reply goes through decipherReply and parseReplyBody, and
 * ecdhBackSigFrom searches the raw data of a refusal. Sizes are checked before they are narrowed
 * to their length fields in the body and frame builders, and a part that does not fit or cannot be
 * read gives no value.
 */
#include "login/transfer/TransferCodec.h"

#include <limits>
#include <string>

#include "login/PloginBytes.h"

namespace login::transfer {

namespace {

// Largest number a two-byte length field can hold.
constexpr std::size_t kU16Max = std::numeric_limits<std::uint16_t>::max();
// Start byte, length, client head, frame key, end byte.
constexpr std::size_t kPlainFrameOverhead = 1 + 2 + kClientHeadSize + 16 + 1;
// Start byte, length, client head, end byte.
constexpr std::size_t kEcdhFrameOverhead = 1 + 2 + kClientHeadSize + 1;

// A field whose u32 length counts itself.
void putCounted(Bytes& out, std::span<const std::uint8_t> bytes) {
    // Three bytes are written with length 7, no bytes with length 4.
    put_u32(out, static_cast<std::uint32_t>(bytes.size() + 4));
    put_bytes(out, bytes);
}

// Overwrites four bytes already in the buffer, high byte first, so at + 3 must lie inside it.
void patchU32(Bytes& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 24);
    out[at + 1] = static_cast<std::uint8_t>(value >> 16);
    out[at + 2] = static_cast<std::uint8_t>(value >> 8);
    out[at + 3] = static_cast<std::uint8_t>(value);
}

Bytes timeAndData(std::uint32_t svrTime, std::span<const std::uint8_t> data) {
    Bytes out;
    out.reserve(data.size() + 4);
    put_u32(out, svrTime);
    put_bytes(out, data);
    return out;
}

}  // namespace

// Writes two lengths as zeros and patches them once the sizes are known. Both count themselves:
// the head length runs through the guid, the total through the data, and svrTime lies outside
// both. With uin 10001, no a2, a 16-byte guid and 10 data bytes, the uin field takes 4 + 5 bytes,
// the head length is 90, the total is 4 + 90 + 14 = 108 and the block has 112 bytes.
Bytes buildA1Block(const A1Fields& fields) {
    Bytes out;
    put_u32(out, fields.svrTime);
    const std::size_t totalAt = out.size();
    put_u32(out, 0);
    const std::size_t headAt = out.size();
    put_u32(out, 0);
    put_u32(out, 0);
    putCounted(out, asBytes(std::to_string(fields.uin)));
    put_u32(out, fields.hostVersion);
    put_u32(out, fields.appid);
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, 0);
    putCounted(out, fields.a2.value_or(std::span<const std::uint8_t>{}));
    // 8 is what putCounted would write for the four role bytes; 16 below likewise equals itself
    // plus the three zero words.
    put_u32(out, 8);
    put_u32(out, fields.role);
    put_u32(out, 16);
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, 0);
    put_u8(out, 1);
    put_u32(out, 0);
    putCounted(out, fields.guid);
    patchU32(out, headAt, static_cast<std::uint32_t>(out.size() - headAt));
    putCounted(out, fields.data);
    patchU32(out, totalAt, static_cast<std::uint32_t>(out.size() - totalAt));
    return out;
}

// With a key the result is enciphered: the A1 block for type 2, time and data for other types.
// Without one it stays plain: the A1 block without a2 for type 3, time and data otherwise.
std::optional<Bytes> buildPayload(std::int32_t tranType, const std::optional<TeaKeyView>& stKey,
                                  const A1Fields& fields, RandomSource& random) {
    if (stKey) {
        if (tranType == 2) {
            const Bytes block = buildA1Block(fields);
            if (block.size() > kPayloadArea) {
                return std::nullopt;
            }
            return tea_encrypt(block, *stKey, random, kPayloadArea);
        }
        if (fields.data.size() > kPayloadArea) {
            return std::nullopt;
        }
        return tea_encrypt(timeAndData(fields.svrTime, fields.data), *stKey, random, kPayloadArea);
    }
    if (tranType == 3) {
        A1Fields noA2 = fields;
        // Done on a copy, as fields is const. The block keeps the a2 field, with length 4 and no
        // bytes.
        noA2.a2.reset();
        Bytes block = buildA1Block(noA2);
        if (block.size() > kPayloadArea) {
            return std::nullopt;
        }
        return block;
    }
    // The four time bytes count towards the area, so data may have at most kPayloadArea - 4 bytes.
    if (fields.data.size() + 4 > kPayloadArea) {
        return std::nullopt;
    }
    return timeAndData(fields.svrTime, fields.data);
}

std::optional<Bytes> buildTransferBody(const BodyFields& fields) {
    // Both sizes are narrowed to two bytes below; a larger one would be cut and the body misread.
    if (fields.payload.size() > kU16Max || fields.stSig.size() > kU16Max) {
        return std::nullopt;
    }
    Bytes extension;
    if (fields.ecdhBackSig) {
        // Count, tag, length and the signature: the whole must fit the one-byte extension length.
        if (fields.ecdhBackSig->size() + 6 > std::numeric_limits<std::uint8_t>::max()) {
            return std::nullopt;
        }
        put_u16(extension, 1);
        put_u16(extension, kEcdhBackTag);
        put_u16(extension, static_cast<std::uint16_t>(fields.ecdhBackSig->size()));
        put_bytes(extension, *fields.ecdhBackSig);
    }
    Bytes out;
    // 14 is the fixed part: 1 + 2 + 4 + 4 + 2 + 1.
    out.reserve(14 + fields.stSig.size() + extension.size() + fields.payload.size());
    put_u8(out, fields.tranType);
    put_u16(out, static_cast<std::uint16_t>(fields.payload.size()));
    put_u32(out, fields.appid);
    put_u32(out, fields.role);
    put_u16(out, static_cast<std::uint16_t>(fields.stSig.size()));
    put_bytes(out, fields.stSig);
    // Without a signature this is 0 and the payload follows directly.
    put_u8(out, static_cast<std::uint8_t>(extension.size()));
    put_bytes(out, extension);
    put_bytes(out, fields.payload);
    return out;
}

std::optional<Bytes> wrapBody(bool ecdh, std::span<const std::uint8_t, 16> frameKey,
                              std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> shareKey,
                              std::span<const std::uint8_t> body, RandomSource& random) {
    // The key view below takes 16 bytes whatever the span holds, so another size has to be refused
    // first.
    if (ecdh && (shareKey.size() != 16 || publicKey.empty() || publicKey.size() > kU16Max)) {
        return std::nullopt;
    }
    const TeaKeyView key = ecdh ? TeaKeyView(shareKey.data(), 16) : TeaKeyView(frameKey);
    const auto cipher = tea_encrypt(body, key, random, kWrapArea);
    if (!cipher) {
        return std::nullopt;
    }
    Bytes out;
    put_u8(out, 0x01);
    put_u8(out, ecdh ? kKeyModeEcdh : kKeyModePlain);
    // Written in both modes. Without agreement it is also the key of the cipher text, so the
    // receiver takes it from here.
    put_bytes(out, frameKey);
    put_u8(out, 0x01);
    put_u8(out, 0x02);
    if (ecdh) {
        put_u16(out, static_cast<std::uint16_t>(publicKey.size()));
        put_bytes(out, publicKey);
    } else {
        // A zero length stands in for the public key, so the cipher text follows at a place the
        // reader can work out in both modes.
        put_u16(out, 0);
    }
    put_bytes(out, *cipher);
    return out;
}

std::optional<Bytes> buildPlainFrame(const PloginPkgHead& head, std::span<const std::uint8_t, 16> frameKey,
                                     std::span<const std::uint8_t> body, RandomSource& random) {
    const auto cipher = tea_encrypt(body, TeaKeyView(frameKey), random, kPlainBodyArea);
    // Checked after enciphering, because the length field counts the cipher text and the whole
    // frame around it, from start byte to end byte.
    if (!cipher || cipher->size() + kPlainFrameOverhead > kU16Max) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(cipher->size() + kPlainFrameOverhead);
    put_u8(out, kFrameStart);
    put_u16(out, static_cast<std::uint16_t>(cipher->size() + kPlainFrameOverhead));
    // Has to write exactly kClientHeadSize bytes, or the length just written would be wrong.
    head.encode(out);
    put_bytes(out, frameKey);
    put_bytes(out, *cipher);
    put_u8(out, kFrameEnd);
    return out;
}

// The wrapped body already carries the frame key, so the overhead is 16 bytes less than for a
// plain frame.
std::optional<Bytes> buildEcdhFrame(const PloginPkgHead& head, std::span<const std::uint8_t> wrapped) {
    if (wrapped.size() + kEcdhFrameOverhead > kU16Max) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(wrapped.size() + kEcdhFrameOverhead);
    put_u8(out, kFrameStart);
    put_u16(out, static_cast<std::uint16_t>(wrapped.size() + kEcdhFrameOverhead));
    head.encode(out);
    put_bytes(out, wrapped);
    put_u8(out, kFrameEnd);
    return out;
}

std::optional<Bytes> decipherReply(std::span<const std::uint8_t> rest, std::span<const std::uint8_t> frameKey,
                                   std::span<const std::uint8_t> shareKey) {
    // back() needs at least one byte, so the empty case is tested first.
    if (rest.empty() || rest.back() != kFrameEnd) {
        return std::nullopt;
    }
    const auto cipher = rest.first(rest.size() - 1);
    // The frame key is tried first and the first key that deciphers wins. A key of another size,
    // such as an empty shared key, is passed over.
    for (const auto key : {frameKey, shareKey}) {
        if (key.size() != 16) {
            continue;
        }
        if (auto plain = tea_decrypt(cipher, TeaKeyView(key.data(), 16))) {
            return plain;
        }
    }
    return std::nullopt;
}

std::optional<TransferReply> parseReplyBody(std::span<const std::uint8_t> plain,
                                            std::span<const std::uint8_t, 16> stKey) {
    ReadCursor cursor(plain);
    TransferReply reply;
    std::uint16_t dataLength = 0;
    std::uint8_t reservedLength = 0;
    if (buf_read_u8(cursor, reply.code) != 0 || buf_read_u8(cursor, reply.subCmd) != 0 ||
        buf_read_u16(cursor, dataLength) != 0 || buf_read_u8(cursor, reservedLength) != 0 ||
        !cursor.skip(reservedLength)) {
        return std::nullopt;
    }
    const auto rest = cursor.rest();
    // Kept as received, because ecdhBackSigFrom reads the list in a refusal from here.
    reply.rawData.assign(rest.begin(), rest.end());
    // For these two the data was enciphered with the caller's key; if it cannot be deciphered the
    // whole reply is given up.
    if (reply.subCmd == 1 || reply.subCmd == 2) {
        auto data = tea_decrypt(rest, TeaKeyView(stKey));
        if (!data) {
            return std::nullopt;
        }
        reply.data = std::move(*data);
    } else {
        reply.data = reply.rawData;
    }
    return reply;
}

// Reads a count and then tag, length and value entries, the layout buildTransferBody uses for its
// extension. A value of 51 52 under kEcdhBackTag comes back as those two bytes.
std::optional<Bytes> ecdhBackSigFrom(std::span<const std::uint8_t> data) {
    ReadCursor cursor(data);
    std::uint16_t count = 0;
    if (buf_read_u16(cursor, count) != 0) {
        return std::nullopt;
    }
    std::optional<Bytes> found;
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t tag = 0;
        std::uint16_t length = 0;
        std::span<const std::uint8_t> value;
        if (buf_read_u16(cursor, tag) != 0 || buf_read_u16(cursor, length) != 0 ||
            !cursor.take(length, value)) {
            // An entry cut short ends the search but keeps a signature found before it.
            break;
        }
        if (tag == kEcdhBackTag) {
            // A later entry with the same tag replaces an earlier one.
            found = Bytes(value.begin(), value.end());
        }
    }
    return found;
}

}  // namespace login::transfer
