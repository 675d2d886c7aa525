/*
 * Writes and reads the length-prefixed fields of registration packets. The writers note a value
 * too long for its prefix in m_ok instead of returning an error, so callers chain fields and test
 * ok() once before using the bytes. The readers return 0 or -1 and set their output only on
 * success.
 */
#include "register/RegisterWire.h"

#include "client/Utf8.h"

namespace login::reg {

// A value over 255 bytes is left out entirely, prefix included. Later fields are still appended,
// so the buffer is meaningless once ok() is false.
void BodyWriter::bytes8(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > 0xFF) {
        m_ok = false;
        return;
    }
    u8(static_cast<std::uint8_t>(bytes.size()));
    raw(bytes);
}

void BodyWriter::bytes16(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > 0xFFFF) {
        m_ok = false;
        return;
    }
    u16(static_cast<std::uint16_t>(bytes.size()));
    raw(bytes);
}

void BodyWriter::tlv8(std::uint16_t tag, std::span<const std::uint8_t> value) {
    // The tag has one byte on the wire, so its upper eight bits are dropped: 0x0105 goes out as 5.
    u8(static_cast<std::uint8_t>(tag & 0xFF));
    bytes8(value);
}

namespace {

int readCounted(ReadCursor& cur, std::size_t length, std::vector<std::uint8_t>& out) {
    std::span<const std::uint8_t> bytes;
    if (!cur.take(length, bytes)) {
        return -1;
    }
    out.assign(bytes.begin(), bytes.end());
    return 0;
}

}  // namespace

int readBytes8(ReadCursor& cur, std::vector<std::uint8_t>& out) {
    std::uint8_t length = 0;
    if (buf_read_u8(cur, length) != 0) {
        return -1;
    }
    return readCounted(cur, length, out);
}

int readBytes16(ReadCursor& cur, std::vector<std::uint8_t>& out) {
    std::uint16_t length = 0;
    if (buf_read_u16(cur, length) != 0) {
        return -1;
    }
    return readCounted(cur, length, out);
}

std::string utf8OrEmpty(std::span<const std::uint8_t> bytes) {
    std::string text(bytes.begin(), bytes.end());
    return client::isValidUtf8(text) ? text : std::string();
}

int readText8(ReadCursor& cur, std::string& out) {
    std::vector<std::uint8_t> bytes;
    if (readBytes8(cur, bytes) != 0) {
        return -1;
    }
    // Text that is not valid UTF-8 becomes empty and still counts as read, so the cursor stays in
    // step for the next field.
    out = utf8OrEmpty(bytes);
    return 0;
}

int readText16(ReadCursor& cur, std::string& out) {
    std::vector<std::uint8_t> bytes;
    if (readBytes16(cur, bytes) != 0) {
        return -1;
    }
    out = utf8OrEmpty(bytes);
    return 0;
}

std::optional<Md5Digest> md5Of(std::string_view text) {
    return md5_digest(asBytes(text));
}

}  // namespace login::reg
