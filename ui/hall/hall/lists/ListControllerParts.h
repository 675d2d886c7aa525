#pragma once
// What the list controllers share: their timer tags, the join event's name and the ways they write
// ids, and the cards as the cache keeps them. Main loop only, like the controllers.

#include <cstdint>
#include <string>
#include <vector>

#include "hall/lists/CardList.h"

namespace hall::listcontrol {

inline constexpr const char* kTimerRefresh = "refresh";
inline constexpr const char* kTimerSpinner = "spinner";
inline constexpr const char* kEnterEvent = "进房方式";

// The 32-bit room id a 64-bit field or key carries.
inline std::uint32_t roomId32(std::uint64_t id) {
    return static_cast<std::uint32_t>(id);
}

inline std::string signedText(std::uint32_t value) {
    return std::to_string(static_cast<std::int32_t>(value));
}

// The cards as the cache keeps them, without their logos, and back.
inline std::vector<core::RecommendRoomInfo> infosOf(const std::vector<RoomCard>& cards) {
    std::vector<core::RecommendRoomInfo> infos;
    infos.reserve(cards.size());
    for (const auto& card : cards) {
        infos.push_back(card.info);
    }
    return infos;
}

inline std::vector<RoomCard> cardsOf(const std::vector<core::RecommendRoomInfo>& infos) {
    std::vector<RoomCard> cards;
    cards.reserve(infos.size());
    for (const auto& info : infos) {
        cards.push_back(RoomCard{info, nullptr});
    }
    return cards;
}

}  // namespace hall::listcontrol
