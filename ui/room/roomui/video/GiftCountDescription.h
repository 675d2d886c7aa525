#pragma once
// The fixed counts a gift can be given in, with their captions. Plain C++.

#include <cstdint>
#include <string_view>

namespace roomui {

// The fixed counts a gift can be given in, each with its caption.
class GiftCountDescription {
public:
    // A whole order of gifts is kept below this many currency units.
    static constexpr std::int64_t kPriceLimit = 15000;

    [[nodiscard]] static std::int32_t getCountCount();
    // The rows offered for a price: the counts whose total stays below the limit. The totals are
    // taken in 64 bits: a large price must not wrap round to a small total.
    [[nodiscard]] static std::int32_t getCountCountByPrice(std::int64_t price);
    [[nodiscard]] static std::int32_t getCountByIndex(std::int32_t index);
    [[nodiscard]] static std::string_view getDescriptionByIndex(std::int32_t index);
};

}  // namespace roomui
