#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Image.h"
#include "core/RVXBuffer.h"
#include "platform/TextMeasurer.h"

namespace core {

// One room or sub-room of a list, filled from server replies and the per-user database.
struct RoomInfo {
    std::uint32_t roomId = 0;
    std::uint32_t parentRoomId = 0;  // the main room of a sub-room
    std::uint32_t roomtype = 0;      // kept with list rows; 0 for rooms the client adds itself
    std::uint32_t roomShortId = 0;
    std::optional<std::string> shortId;  // the short number as shown
    std::optional<std::string> name;
    std::uint32_t roomNum = 0;   // users online
    std::uint32_t roomLogo = 0;  // time stamp of the logo image; 0: no logo
    ImageHandle logo;
    bool favor = false;
    std::uint32_t lastAccessTime = 0;  // seconds since 1970 of the last join or list change
    std::uint32_t defaultRoomId = 0;
    std::uint32_t score = 0;
    std::uint32_t usertype = 0;
};

// A parsed room-list reply (command 380, sub-command 1).
struct Protocol_Response_17c_01 {
    std::int8_t cResult = 0;                  // 0: success
    std::uint32_t dwNextRoomId = 0;           // where a following page would start; kept, not used
    std::int8_t cType = 0;                    // the list asked for: 3 favourites, 100 recent rooms
    std::vector<std::vector<TLV>> rooomTLVS;  // one list per room, in reply order
};

// One room of a recommendation list. The brief keeps the number of lines it takes in the list
// cells (font size 15 within 288 points).
class RecommendRoomInfo {
public:
    static constexpr double kBriefFontSize = 15.0;
    static constexpr double kBriefWidth = 288.0;

    std::uint64_t ID = 0;
    std::uint64_t shortID = 0;
    std::uint64_t order = 0;
    std::optional<std::string> name;
    std::uint64_t logoTimestamp = 0;
    std::int64_t logoTimestampType = 0;  // 0 recommendation logo, 1 room logo
    std::int64_t type = 0;               // room mode
    std::uint64_t onlineCount = 0;
    ImageHandle logoImage;

    [[nodiscard]] const std::optional<std::string>& brief() const { return m_brief; }
    [[nodiscard]] std::int64_t lines() const { return m_lines; }
    void setBrief(std::optional<std::string> brief,
                  const platform::TextMeasurer& measurer = platform::installedTextMeasurer());

private:
    std::optional<std::string> m_brief;
    std::int64_t m_lines = 0;
};

// One recommendation category.
struct RoomCategory {
    std::uint64_t timestamp = 0;  // the inventory's
    std::int64_t type = 0;
    std::int64_t sub_type = 0;
    std::optional<std::string> name;
    std::int64_t order_mode = 0;
    std::uint16_t order = 0;
    std::uint16_t max_room_count = 0;
    std::uint64_t max_user_count = 0;
    std::int64_t refresh_time = 0;
    std::int64_t logo_style = 0;  // kept by the category cache only
    std::uint64_t flag = 0;
};

// The list of recommendation categories, ascending by order.
struct CategoryInventory {
    std::uint64_t timestamp = 0;  // version of the list; sent back with the next query
    std::optional<std::vector<RoomCategory>> categories;  // absent when the reply held none
};

}  // namespace core
