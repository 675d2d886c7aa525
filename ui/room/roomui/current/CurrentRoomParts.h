#pragma once
// What the current-room button and panel share. Main loop only.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "roomui/common/RoomServices.h"

namespace roomui {

// Counts a use of the button or the panel, when the statistics are there.
inline void trackCurrentRoom(
    InterfaceManagerPort& services, const std::string& event,
    std::optional<std::vector<std::pair<std::string, std::string>>> properties = std::nullopt) {
    if (auto* dva = services.dva()) {
        dva->trackCustomKeyValueEvent(event, properties);
    }
}

}  // namespace roomui
