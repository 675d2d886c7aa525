/*
 * Checks UTF-8 text and converts it to and from the byte form of a chosen encoding. Both
 * directions answer with nothing instead of replacing or skipping what they cannot convert. UTF-8
 * and ASCII are checked and copied by hand, while GB 18030 goes through iconv with a descriptor
 * opened for that one call. One sequence scanner underlies validation and the cutting of prefixes,
 * so both agree on where a character ends.
 */
#include "platform/TextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when none starts there.
std::size_t utf8SequenceLength(std::span<const std::uint8_t> bytes, std::size_t i) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    // These bounds apply to the second byte only, the one place where overlong forms, surrogates
    // and values above U+10FFFF show. E0 80 80 has the right shape, but its 0x80 lies below the
    // 0xA0 set for lead E0, so the answer is 0.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // C0 and C1 are left out because they could only spell values below U+0080, which have a
    // one-byte form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;  // overlong below U+0800
        } else if (lead == 0xED) {
            high = 0x9F;  // surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;  // overlong below U+10000
        } else if (lead == 0xF4) {
            high = 0x8F;  // above U+10FFFF
        }
    } else {
        return 0;
    }
    // Must come before the reads below, which go up to bytes[i + length - 1]. The subtraction
    // cannot wrap as long as the caller keeps i below the size.
    if (bytes.size() - i < length) {
        return 0;
    }
    if (bytes[i + 1] < low || bytes[i + 1] > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One conversion descriptor of glibc's iconv, closed when done. A descriptor keeps shift state, so
// each conversion opens its own: the codec is then safe on any thread.
class Iconv {
public:
    // iconv_open takes the target encoding first and the source second.
    Iconv(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid()) {
            iconv_close(m_handle);
        }
    }
    // A copy would close the same descriptor a second time.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    [[nodiscard]] bool valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }

    // Converts all of the input; none on an invalid or incomplete sequence.
    std::optional<std::vector<std::uint8_t>> convert(std::span<const std::uint8_t> input) {
        if (!valid()) {
            return std::nullopt;
        }
        // A first guess at the room, 36 bytes for 10 of input. The added 16 keeps the buffer from
        // being empty, so that doubling it always gains room.
        std::vector<std::uint8_t> out(input.size() * 2 + 16);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
        std::size_t inLeft = input.size();
        std::size_t used = 0;
        while (true) {
            // Worked out anew each round, since a resize may have moved the buffer.
            char* outPtr = reinterpret_cast<char*>(out.data() + used);
            std::size_t outLeft = out.size() - used;
            // With no input left the pointer is null, which iconv takes as a request to return to
            // its initial state. Empty input therefore succeeds and gives an empty vector.
            const std::size_t rc = iconv(m_handle, inLeft > 0 ? &in : nullptr, &inLeft, &outPtr, &outLeft);
            used = out.size() - outLeft;
            if (rc != static_cast<std::size_t>(-1)) {
                if (inLeft == 0) {
                    break;
                }
                continue;
            }
            // The output is full, but iconv has already moved in and inLeft past what it converted
            // and used counts what it wrote, so the next round goes on from there.
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            return std::nullopt;  // EILSEQ or EINVAL: not valid in the source encoding
        }
        out.resize(used);
        return out;
    }

private:
    iconv_t m_handle;
};

}  // namespace

bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

bool isValidUtf8(std::string_view text) {
    return isValidUtf8(asBytes(text));
}

// Stops before the first character that is invalid or would pass maxBytes, so a character is never
// cut. For the three bytes of "aé" and a limit of 2 the answer is 1.
std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes) {
    const auto bytes = asBytes(text);
    std::size_t end = 0;
    while (end < bytes.size()) {
        const std::size_t length = utf8SequenceLength(bytes, end);
        if (length == 0 || end + length > maxBytes) {
            break;
        }
        end += length;
    }
    return end;
}

std::optional<std::vector<std::uint8_t>> encodeText(std::string_view text, TextEncoding encoding) {
    const auto bytes = asBytes(text);
    // Checked for each encoding, so malformed text is refused before any bytes are made.
    if (!isValidUtf8(bytes)) {
        return std::nullopt;
    }
    switch (encoding) {
        case TextEncoding::Utf8:
            return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        case TextEncoding::Ascii:
            for (std::uint8_t b : bytes) {
                if (b >= 0x80) {
                    return std::nullopt;
                }
            }
            return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        case TextEncoding::Gb18030: {
            // If iconv cannot provide this conversion, convert() gives nothing, just as for input
            // it cannot convert.
            Iconv codec("GB18030", "UTF-8");
            return codec.convert(bytes);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> encodeTextPrefix(std::string_view text, TextEncoding encoding,
                                                          std::size_t maxBytes) {
    // The whole text must be encodable, even the part that would be cut off. Success also proves
    // the text valid UTF-8, which the loop below relies on.
    auto whole = encodeText(text, encoding);
    if (!whole || whole->size() <= maxBytes) {
        return whole;
    }
    if (encoding != TextEncoding::Gb18030) {
        // UTF-8 and ASCII bytes are the text's own bytes.
        whole->resize(utf8PrefixLength(text, maxBytes));
        return whole;
    }
    // GB 18030 is stateless, so the characters' encodings simply follow one another.
    std::vector<std::uint8_t> out;
    const auto bytes = asBytes(text);
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Never 0 here, because the text was validated above and i stays on character boundaries;
        // a 0 would keep the loop from advancing.
        const std::size_t length = utf8SequenceLength(bytes, i);
        auto one = encodeText(text.substr(i, length), encoding);
        // Ends at the first character that does not fit, even if a later, shorter one would. With
        // two-byte characters and a limit of 3, one character is kept.
        if (!one || out.size() + one->size() > maxBytes) {
            break;
        }
        out.insert(out.end(), one->begin(), one->end());
        i += length;
    }
    return out;
}

std::optional<std::string> decodeText(std::span<const std::uint8_t> bytes, TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8:
            if (!isValidUtf8(bytes)) {
                return std::nullopt;
            }
            return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        case TextEncoding::Ascii:
            // Bytes below 0x80 mean the same in ASCII and UTF-8, so after this check they can be
            // copied unchanged.
            for (std::uint8_t b : bytes) {
                if (b >= 0x80) {
                    return std::nullopt;
                }
            }
            return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        case TextEncoding::Gb18030: {
            Iconv codec("UTF-8", "GB18030");
            auto out = codec.convert(bytes);
            if (!out) {
                return std::nullopt;
            }
            return std::string(reinterpret_cast<const char*>(out->data()), out->size());
        }
    }
    return std::nullopt;
}

}  // namespace platform
