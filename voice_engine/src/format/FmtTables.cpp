#include "format/Format.h"

#include <array>

namespace {

constexpr std::array<std::int32_t, 8> kRates = {8000, 0, 16000, 0, 24000, 0, 32000, 48000};

// Index = codec type; 4097 sits at type 4.
constexpr std::array<std::int32_t, 12> kCodecIds = {4098, 4099, 4100, 4101, 4097, 4102,
                                                    4103, 4104, 4105, 4106, 4107, 4108};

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
    return kRates[index & 0x07u];
}

std::int32_t fmt_codec_id_from_type(std::uint32_t codecType) {
    const std::uint32_t type = codecType & 0x0Fu;
    return type < kCodecIds.size() ? kCodecIds[type] : 0;
}

int fmt_codec_type_from_id(std::int32_t codecId) {
    for (std::size_t type = 0; type < kCodecIds.size(); ++type) {
        if (kCodecIds[type] == codecId) {
            return static_cast<int>(type);
        }
    }
    return -1;
}

std::uint8_t fmt_default_extra(std::uint32_t codecType, std::uint32_t rateIndex) {
    const std::uint32_t row = codecType < kExtraRows ? codecType : 0;
    const std::uint32_t col = rateIndex < kExtraCols ? rateIndex : 0;
    return kDefaultExtra[row][col];
}
