/*
 * Holds the text checks and the counted codecs that the record classes build on. A counted read
 * takes the count, then a view of that many bytes, and only then stores them, so a short part
 * leaves its target untouched. Texts go through assignText, which empties the target when the
 * bytes do not match the encoding.
 */
#include "tlv/TlvFields.h"

#include <algorithm>

namespace login::tlv {

bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07u;
        } else {
            return false;
        }
        // The lead byte and its continuation bytes must all be there: a four-byte form has extra
        // 3, so with 3 bytes left it is refused before the loop could read past the end.
        if (bytes.size() - i <= extra) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const std::uint8_t b = bytes[i + k];
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = cp << 6 | (b & 0x3Fu);
        }
        // Indexed by the number of continuation bytes. C0 80 decodes to 0, below the 0x80 of its
        // length, so it is refused.
        static constexpr std::uint32_t kMinForLength[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinForLength[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

bool isAscii(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
}

void assignText(std::string& out, std::span<const std::uint8_t> bytes, TextKind kind) {
    const bool valid = kind == TextKind::Ascii ? isAscii(bytes) : isValidUtf8(bytes);
    if (valid) {
        out.assign(bytes.begin(), bytes.end());
    } else {
        out.clear();
    }
}

namespace {

template <typename Count>
bool readCounted(ReadCursor& v, std::span<const std::uint8_t>& bytes) {
    Count count = 0;
    // The count must be read before take uses it. The result is a view, so callers that keep the
    // data copy it.
    return readField(v, count) && v.take(count, bytes);
}

}  // namespace

bool readField(ReadCursor& v, Text16<std::string> f) {
    std::span<const std::uint8_t> bytes;
    if (!readCounted<std::uint16_t>(v, bytes)) {
        return false;
    }
    assignText(f.s, bytes, f.kind);
    return true;
}

bool readField(ReadCursor& v, Text8<std::string> f) {
    std::span<const std::uint8_t> bytes;
    if (!readCounted<std::uint8_t>(v, bytes)) {
        return false;
    }
    assignText(f.s, bytes, f.kind);
    return true;
}

bool readField(ReadCursor& v, Bytes16<std::vector<std::uint8_t>> f) {
    std::span<const std::uint8_t> bytes;
    if (!readCounted<std::uint16_t>(v, bytes)) {
        return false;
    }
    f.b.assign(bytes.begin(), bytes.end());
    return true;
}

bool readField(ReadCursor& v, Reserved16) {
    std::uint16_t ignored = 0;
    return readField(v, ignored);
}

bool readField(ReadCursor& v, SkippedBytes16) {
    std::span<const std::uint8_t> ignored;
    return readCounted<std::uint16_t>(v, ignored);
}

bool writeCounted16(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    // Checked before anything is appended: 65535 bytes fit, while 65536 are refused and add
    // nothing.
    if (bytes.size() > std::numeric_limits<std::uint16_t>::max()) {
        return false;
    }
    put_u16(out, static_cast<std::uint16_t>(bytes.size()));
    put_bytes(out, bytes);
    return true;
}

}  // namespace login::tlv
