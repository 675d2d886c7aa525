/*
 * Converts bytes to hex, dump and Base64 text, turns hex and Base64 text back into bytes, and
 * draws random keys and strings from a RandomSource. The hex writers cut their output at fixed
 * field sizes without telling the caller, while the parsers and random functions answer nothing on
 * text they reject or a failed source. The functions share no state beyond the constant alphabets.
 */
#include "login/PloginText.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace login {
namespace {

constexpr std::size_t kHexStringField = 4096;
constexpr std::size_t kHexDumpField = 10240;
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-";
constexpr char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890";
constexpr char kDigits[] = "1234567890";

void appendHexByte(std::string& out, std::uint8_t b) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0xF]);
}

int hexValue(char c) {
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

int base64UrlValue(char c) {
    if (c == ' ') {
        c = '*';
    }
    const char* end = kBase64Url + 64;
    const char* at = std::find(kBase64Url, end, c);
    return at == end ? -1 : static_cast<int>(at - kBase64Url);
}

}  // namespace

std::string hex_string(std::span<const std::uint8_t> data, std::size_t offset, std::size_t count) {
    if (offset >= data.size()) {
        return {};
    }
    // At most (4096 - 1) / 2 = 2047 bytes are shown, as 4094 characters; a count that reaches past
    // the data stops at its end.
    count = std::min({count, data.size() - offset, (kHexStringField - 1) / 2});
    std::string out;
    out.reserve(count * 2);
    for (std::uint8_t b : data.subspan(offset, count)) {
        appendHexByte(out, b);
    }
    return out;
}

std::string hex_dump(std::span<const std::uint8_t> data) {
    std::string out;
    // A full row is 60 characters: a 6-character offset, 32 digits and 22 of separators. The limit
    // therefore ends the dump in its 171st row, and the final resize cuts what the last step added
    // beyond it.
    for (std::size_t i = 0; i < data.size() && out.size() < kHexDumpField - 1; ++i) {
        const std::size_t column = i % 16;
        if (column == 0) {
            std::array<char, 8> offset{};
            std::snprintf(offset.data(), offset.size(), "%04hX: ", static_cast<unsigned short>(i));
            out += offset.data();
        }
        appendHexByte(out, data[i]);
        if (column == 3 || column == 11) {
            out += " - ";
        } else if (column == 7) {
            out += " | ";
        } else if (column == 15) {
            out += '\n';
        } else {
            out += ' ';
        }
    }
    if (out.size() > kHexDumpField - 1) {
        out.resize(kHexDumpField - 1);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> hex_to_bytes(std::string_view text, std::size_t maxCount) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    // Parsing stops at maxCount bytes and digits behind that point are not checked, though the
    // odd-length test above covers the whole text.
    for (std::size_t i = 0; i + 1 < text.size() && out.size() < maxCount; i += 2) {
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::string base64_encode(std::span<const std::uint8_t> data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, data.size() - i);
        std::uint32_t group = static_cast<std::uint32_t>(data[i]) << 16;
        if (n > 1) {
            group |= static_cast<std::uint32_t>(data[i + 1]) << 8;
        }
        if (n > 2) {
            group |= data[i + 2];
        }
        for (std::size_t c = 0; c < 4; ++c) {
            // n input bytes give n + 1 symbols and padding for the rest: the single byte 0x4D
            // becomes "TQ==". base64_decode_url reads '*' and '-' in place of '+' and '/', so it
            // is not the inverse of this function.
            out.push_back(c <= n ? kBase64[(group >> (18 - 6 * c)) & 0x3F] : '=');
        }
    }
    return out;
}

// A NUL or '_' ends the text, and a character outside the alphabet, '=' among them, is skipped
// rather than rejected. Text without a usable character gives an empty vector, not a failure.
std::optional<std::vector<std::uint8_t>> base64_decode_url(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::uint32_t group = 0;
    std::size_t inGroup = 0;
    for (char c : text) {
        if (c == '\0' || c == '_') {
            break;
        }
        const int value = base64UrlValue(c);
        if (value < 0) {
            continue;
        }
        group = group << 6 | static_cast<std::uint32_t>(value);
        if (++inGroup == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            inGroup = 0;
        }
    }
    // A final group of two or three characters carries one or two whole bytes; one character
    // carries none and is malformed.
    if (inGroup == 1) {
        return std::nullopt;
    }
    if (inGroup > 1) {
        // The short group is shifted up so that its bytes sit where a full group has them: "TWE"
        // collects 79236, which shifted by 6 bits is 0x4D6100, and 0x4D and 0x61 are kept.
        group <<= 6 * (4 - inGroup);
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (inGroup == 3) {
            out.push_back(static_cast<std::uint8_t>(group >> 8));
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> random_key_bytes(RandomSource& random, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    if (!random.fill(out)) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> random_alnum_string(RandomSource& random, std::size_t n) {
    auto bytes = random_key_bytes(random, n);
    if (!bytes) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(n);
    for (std::uint8_t b : *bytes) {
        const std::size_t position = b % 63u;
        // There are 63 positions for 62 symbols: position 62 would read the array's terminating
        // NUL, so it gives '1' instead, as position 52 does. Byte 125, for example, lands there,
        // since 125 % 63 = 62.
        out.push_back(position == 62 ? '1' : kAlnum[position]);
    }
    return out;
}

std::optional<std::string> random_digit_string(RandomSource& random, std::size_t n) {
    std::vector<std::uint8_t> bytes(n * 4);
    if (!random.fill(bytes)) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A 31-bit r picks position floor(10 * r / 2^31), as the digit alphabet is laid out for.
        const std::uint64_t r = (static_cast<std::uint64_t>(bytes[4 * i]) << 24 | bytes[4 * i + 1] << 16 |
                                 bytes[4 * i + 2] << 8 | bytes[4 * i + 3]) >>
                                1;
        // r is below 2^31, so the position stays within 0 to 9. The bytes 80 00 00 00 give r =
        // 2^30 and position 5, the digit '6'.
        out.push_back(kDigits[(10 * r) >> 31]);
    }
    return out;
}

}  // namespace login
