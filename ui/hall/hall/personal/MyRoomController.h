#pragma once
// The personal centre's own-room table: one row per own room, a tap joins the room. Main loop only.

#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/RoomModels.h"
#include "core/UserInfo.h"
#include "hall/personal/PersonalStats.h"
#include "kit/ImageCodec.h"
#include "kit/Screens.h"

namespace kit {
class AsyncImageCallback;
}  // namespace kit

namespace hall {

class ListLogos;

// The own-room table: one row per own room, a tap joins the room.
struct MyRoomRow {
    std::string name;
    std::string number;
    std::string online;
    std::optional<std::string> head;  // a picture name; none when the room's logo is loaded
    kit::PictureHandle logo;          // the room's own head, once loaded
    std::optional<std::string> vest;
    std::string background;
    std::string backgroundPressed;
};

// The vest icon of a user type and sex (1 male, anything else female); none for an unknown type.
[[nodiscard]] std::optional<std::string> vestIcon(std::uint32_t userType, std::int32_t sex);
// The head shown until the user's own head image is loaded: the girl's for sex 2, else the boy's.
[[nodiscard]] std::string defaultHeadImage(std::int32_t sex);
// The background of a row by its position among count rows.
[[nodiscard]] std::string myRoomBackground(std::size_t row, std::size_t count);

class MyRoomController {
public:
    // heads: where the rooms' own heads come from; none: every row shows the default head.
    MyRoomController(kit::Navigator& navigator, PersonalStats& stats, const core::UserInfo& self,
                     ListLogos* heads = nullptr);

    void setRooms(std::vector<core::RoomInfo> rooms) { m_rooms = std::move(rooms); }
    [[nodiscard]] const std::vector<core::RoomInfo>& rooms() const { return m_rooms; }
    // The row to show. The head of a room with a logo stamp is asked for once per stamp; a download
    // answers the interest, tagged with the room id, and goes to onImageLoaded.
    [[nodiscard]] std::optional<MyRoomRow> row(std::size_t index,
                                               const std::weak_ptr<kit::AsyncImageCallback>& interest = {});
    void onImageLoaded(const kit::PictureHandle& image, const std::any& tag);
    // A tap on a row; a stale index does nothing.
    void select(std::size_t index);

private:
    struct Head {
        std::uint32_t stamp = 0;
        kit::PictureHandle picture;
    };

    kit::Navigator& m_navigator;
    PersonalStats& m_stats;
    const core::UserInfo& m_self;
    ListLogos* m_heads;
    std::vector<core::RoomInfo> m_rooms;
    // By room id: kept across reloads of the rooms, so that a head is asked for once per stamp.
    std::map<std::uint32_t, Head> m_loaded;
};

}  // namespace hall
