/*
 * Checks and converts text encodings, counts wrapped lines, and turns IPv4 addresses and bytes
 * into text and back. Malformed input is answered with a fallback: an empty optional, one line, an
 * address of all ones, or a zero in place of a bad digit.
 */
#include "core/TextUtil.h"

#include <cmath>
#include <limits>

#include "platform/TextCodec.h"

namespace core {

namespace TextUtil {

std::optional<std::string> utf8UpToZero(std::string_view bytes) {
    // Without a zero byte find() gives npos, and substr() then takes the whole text.
    return utf8Whole(bytes.substr(0, bytes.find('\0')));
}

std::optional<std::string> utf8Whole(std::string_view bytes) {
    if (!platform::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

double heightForString(std::string_view text, double fontSize, double width,
                       const platform::TextMeasurer& measurer) {
    return measurer.wrappedHeight(text, fontSize, width);
}

std::int32_t linesForString(std::string_view text, double fontSize, double width,
                            const platform::TextMeasurer& measurer) {
    if (text.empty()) {
        return 1;
    }
    const double line = measurer.lineHeight(text, fontSize);
    // A wrapped height of 50 with lines of 20 gives 2.5, counted as 3. The division may run before
    // the check below because a floating division by zero gives an infinity or NaN, which that
    // check catches.
    const double lines = std::ceil(measurer.wrappedHeight(text, fontSize, width) / line);
    // A measurer that answers nonsense (no line height, no finite size) must not make the count so.
    if (!(line > 0) || !std::isfinite(lines) || lines < 1) {
        return 1;
    }
    // Clamped because casting a double beyond the 32-bit range is undefined.
    return lines >= std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                             : static_cast<std::int32_t>(lines);
}

// Encodes and decodes again, so the caller gets text back and not GB18030 bytes. Text that cannot
// be encoded gives nullopt.
std::optional<std::string> utf8_to_gb2312(std::string_view text) {
    const auto bytes = platform::encodeText(text, platform::TextEncoding::Gb18030);
    if (!bytes) {
        return std::nullopt;
    }
    return platform::decodeText(*bytes, platform::TextEncoding::Gb18030);
}

std::optional<std::string> gb2312_to_utf8(std::span<const std::uint8_t> bytes) {
    return platform::decodeText(bytes, platform::TextEncoding::Gb18030);
}

std::optional<std::string> utf8WithGB2312String(std::span<const std::uint8_t> bytes) {
    std::size_t length = 0;
    while (length < bytes.size() && bytes[length] != 0) {
        ++length;
    }
    return gb2312_to_utf8(bytes.first(length));
}

std::string ip2Str(std::uint32_t address) {
    // Network order in memory on a little-endian processor: the first byte is the lowest.
    return std::to_string(address & 0xff) + "." + std::to_string((address >> 8) & 0xff) + "." +
           std::to_string((address >> 16) & 0xff) + "." + std::to_string(address >> 24);
}

std::uint32_t str2Ip(std::string_view text) {
    constexpr std::uint32_t kNone = 0xffffffffu;
    std::uint32_t address = 0;
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') {
                return kNone;
            }
            ++at;
        }
        const std::size_t start = at;
        unsigned value = 0;
        // Takes three digits at most, which keeps value small. A fourth digit is left standing and
        // fails the test for a dot or for the end of the text.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        if (at == start || value > 255) {
            return kNone;
        }
        address |= value << (8 * part);
    }
    return at == text.size() ? address : kNone;
}

}  // namespace TextUtil

std::string hexadecimalString(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xf]);
    }
    return text;
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::vector<std::uint8_t> hexToBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    // Goes by pairs, and an odd last digit is dropped: "abc" gives the one byte ab.
    for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
        const int high = hexDigit(text[at]);
        const int low = hexDigit(text[at + 1]);
        // A bad first digit makes the byte 0 whatever follows, and a bad second one leaves the
        // first digit's value alone: "g4" gives 0 and "4g" gives 4.
        if (high < 0) {
            bytes.push_back(0);
        } else if (low < 0) {
            bytes.push_back(static_cast<std::uint8_t>(high));
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
    }
    return bytes;
}

}  // namespace core
