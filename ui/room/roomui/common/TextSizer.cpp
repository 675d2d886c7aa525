/*
 * Splits UTF-8 text by lead bytes alone, without checking the bytes that follow, and counts or
 * measures the pieces.
 */
#include "roomui/common/TextSizer.h"

#include <algorithm>

namespace roomui {

namespace {

std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead >> 5) == 0x6) {
        return 2;
    }
    if ((lead >> 4) == 0xE) {
        return 3;
    }
    if ((lead >> 3) == 0x1E) {
        return 4;
    }
    return 1;
}

}  // namespace

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        // Capping at the bytes left keeps the index inside the text: a three-byte lead with one
        // byte after it advances two and counts once.
        i += std::min(sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
    }
    return count;
}

kit::Size plainTextSize(std::string_view text, double fontSize) {
    double width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto length = std::min(sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        // At font size 10 a one-byte letter adds 5 and a three-byte character adds 10.
        width += length >= 3 ? fontSize : fontSize / 2;
        i += length;
    }
    return {width, fontSize * 1.2};
}

}  // namespace roomui
