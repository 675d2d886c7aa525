/*
 * Translates the small rate and codec numbers of a packet head into sample rates and codec ids,
 * and back from id to type. The lookups are pure reads of constant tables, and out-of-range input
 * is masked or given a fallback, so no call indexes past a table.
 */
#include "format/Format.h"

#include <array>

#include "format/Codecs.h"

namespace {

constexpr std::array<std::int32_t, 8> kRates = {8000, 0, 16000, 0, 24000, 0, 32000, 48000};

constexpr int kExtraRows = 12;  // codec types
constexpr int kExtraCols = 8;   // rate indexes

constexpr auto MakeDefaultExtra() {
    std::array<std::array<std::uint8_t, kExtraCols>, kExtraRows> table{};
    for (auto& row : table) {
        row.fill(1);
    }
    return table;
}
constexpr auto kDefaultExtra = MakeDefaultExtra();

}  // namespace

std::int32_t fmt_rate_from_index(std::uint32_t index) {
    // The mask makes index 10 read entry 2, 16000 Hz.
    return kRates[index & 0x07u];
}

std::int32_t fmt_codec_id_from_type(std::uint32_t codecType) {
    const std::uint32_t type = codecType & 0x0Fu;
    return type < kCodecTable.size() ? kCodecTable[type].id : 0;
}

int fmt_codec_type_from_id(std::int32_t codecId) {
    const CodecInfo* row = FindCodec(codecId);
    return row != nullptr ? row->wireType : -1;
}

std::uint8_t fmt_default_extra(std::uint32_t codecType, std::uint32_t rateIndex) {
    // An out-of-range row or column falls back to 0 on its own, without wrapping as the rate
    // lookup does.
    const std::uint32_t row = codecType < kExtraRows ? codecType : 0;
    const std::uint32_t col = rateIndex < kExtraCols ? rateIndex : 0;
    return kDefaultExtra[row][col];
}
