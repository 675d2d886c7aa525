/*
 * Holds the table of gift counts and looks it up by row; an index outside the table gives 0 or an
 * empty caption.
 */
#include "roomui/video/GiftCountDescription.h"

#include <array>

namespace roomui {

namespace {

struct CountRow {
    std::int32_t count;
    std::string_view caption;
};
// Keep the counts ascending: callers use the number of affordable rows as an index bound, so those
// rows must come first.
constexpr std::array<CountRow, 7> kCountRows{{
    {1, "一心一意"},
    {10, "十全十美"},
    {33, "想要亲亲"},
    {66, "顺顺利利"},
    {199, "长长久久"},
    {521, "真的爱你"},
    {1314, "一生一世"},
}};

}  // namespace

std::int32_t GiftCountDescription::getCountCount() {
    return static_cast<std::int32_t>(kCountRows.size());
}

// At price 100, 66 gifts cost 6600 and 199 cost 19900, so four rows are offered.
std::int32_t GiftCountDescription::getCountCountByPrice(std::int64_t price) {
    std::int32_t rows = 0;
    for (const auto& row : kCountRows) {
        if (row.count * price < kPriceLimit) {
            ++rows;
        }
    }
    return rows;
}

std::int32_t GiftCountDescription::getCountByIndex(std::int32_t index) {
    return index >= 0 && index < getCountCount() ? kCountRows[static_cast<std::size_t>(index)].count : 0;
}

std::string_view GiftCountDescription::getDescriptionByIndex(std::int32_t index) {
    return index >= 0 && index < getCountCount() ? kCountRows[static_cast<std::size_t>(index)].caption
                                                 : std::string_view{};
}

}  // namespace roomui
