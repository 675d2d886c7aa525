/*
 * Scans UTF-8 byte by byte to validate, count, cut and trim text. Everything but validation finds
 * character borders by telling continuation bytes from the rest, and neither decodes nor checks
 * the text, so counting and cutting give true characters only for valid input.
 */
#include "client/Utf8.h"

#include <cstdint>

namespace login::client {

namespace {

// Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the blank that starts at i, 0 when none.
std::size_t blankAt(std::string_view text, std::size_t i) {
    // Plain char may be signed, and a negative value would never equal 0xC2 or the other lead
    // bytes below.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        return 1;
    }
    // Reads 0 beyond the end, so a sequence cut short matches no blank and nothing outside the
    // text is touched.
    auto at = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
    };
    if (c == 0xC2 && at(1) == 0xA0) {
        return 2;  // no-break space
    }
    if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) {
        return 3;  // ideographic space
    }
    if (c == 0xE2 && at(1) == 0x80 && at(2) >= 0x80 && at(2) <= 0x8A) {
        return 3;  // en quad .. hair space
    }
    return 0;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a character cut off at the end is
        // refused without an overrun.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (!isContinuation(next)) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by sequence length, this refuses overlong forms: C0 80 decodes to 0, below the
        // 0x80 that two bytes require. Surrogates and codes above 0x10FFFF are refused as well,
        // while E2 82 AC gives 0x20AC and passes.
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::size_t codePointCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if (!isContinuation(static_cast<unsigned char>(c))) {
            ++count;
        }
    }
    return count;
}

// Walks back from the end and counts a character on reaching its first byte. For the bytes 61 C3
// A9 and a count of 1 it passes A9, stops at C3 and returns two bytes. A count beyond the length
// returns the whole text, and 0 returns an empty one.
std::string lastCodePoints(std::string_view text, std::size_t count) {
    std::size_t start = text.size();
    std::size_t taken = 0;
    while (start > 0 && taken < count) {
        --start;
        if (!isContinuation(static_cast<unsigned char>(text[start]))) {
            ++taken;
        }
    }
    return std::string(text.substr(start));
}

std::string trimBlanks(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = blankAt(text, begin);
        if (n == 0) {
            break;
        }
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Find the start of the last character and test it.
        std::size_t last = end - 1;
        while (last > begin && isContinuation(static_cast<unsigned char>(text[last]))) {
            --last;
        }
        const std::size_t n = blankAt(text, last);
        // The blank must reach exactly to the current end; otherwise stray continuation bytes
        // after a space would be trimmed along with it.
        if (n == 0 || last + n != end) {
            break;
        }
        end = last;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace login::client
