/*
 * Converts text between UTF-8 and UTF-16, as code units or as little-endian bytes. Decoding from
 * UTF-8 goes through nextCodePoint, which advances the caller's index, so conversion and length
 * count treat malformed input alike. The opposite direction goes through unitsToUtf8, which joins
 * surrogate pairs and hands code points to appendUtf8. Bad input in either direction yields U+FFFD
 * instead of an error.
 */
#include "Utf16.h"

namespace room::detail {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The next code point of the UTF-8 text at i, moving i past it; invalid, overlong, surrogate and
// cut sequences give U+FFFD for their first byte.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    // The caller keeps i below text.size(), since the lead byte is read without a check.
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The lead byte counts too, so extra = 2 needs three bytes left; with two left, 2 <= 2 rejects
    // the sequence before the loop could read past the end.
    if (text.size() - i <= static_cast<std::size_t>(extra)) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
        cp = cp << 6 | (next & 0x3F);
    }
    // Without the minimum, C0 80 would decode as U+0000; here it gives two U+FFFD, as the next
    // call meets 80 as a lead byte.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

template <class UnitAt>
std::string unitsToUtf8(std::size_t count, UnitAt unitAt) {
    std::string out;
    // A single unit takes at most three bytes and a surrogate pair four for its two units, so the
    // result fits this reservation.
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
            const char16_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra ++i steps over the
                // low half.
                appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    return out;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // No UTF-8 sequence gives more units than it has bytes: even four bytes become only two.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = nextCodePoint(text, i);
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view units) {
    return unitsToUtf8(units.size(), [&](std::size_t i) { return units[i]; });
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        units += nextCodePoint(text, i) >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::vector<std::uint8_t> utf16leBytes(std::string_view text) {
    const std::u16string units = utf8ToUtf16(text);
    std::vector<std::uint8_t> out;
    out.reserve(units.size() * 2);
    for (char16_t unit : units) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return out;
}

std::string utf16leToUtf8(std::span<const std::uint8_t> bytes) {
    return unitsToUtf8(bytes.size() / 2, [&](std::size_t i) {
        // The low byte comes first: AC 20 becomes 0x20AC.
        return static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    });
}

}  // namespace room::detail
