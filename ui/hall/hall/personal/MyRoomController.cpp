/*
 * Builds the rows of the own-room table and turns a tap on one into a join route. setRooms hands
 * over the list; row then derives each line from it and from the user's record, asking for a head
 * picture where needed. A picture that arrives later goes through onImageLoaded into a map by room
 * id, so it shows only when row is called again. Both row and select check the index against the
 * current list, which a reload may have shortened.
 */
#include "hall/personal/MyRoomController.h"

#include "hall/HallRoutes.h"
#include "hall/lists/ListServices.h"
#include "room/RoomRecords.h"
#include "stats/RVDva.h"

namespace hall {

namespace {

constexpr std::int32_t kMyRoomJoinCounter = 2;
// The size a room's head is asked for in.
constexpr std::int32_t kMyRoomHeadSize = 90;

struct Vest {
    std::uint32_t type;
    const char* boy;
    const char* girl;
};

// A type without an entry, such as 3, gets no vest; 6 and 7 share the red pictures.
constexpr Vest kVests[] = {
    {0, "online_white_boy", "online_white_girl"}, {1, "online_blue_boy", "online_blue_girl"},
    {2, "online_green_boy", "online_green_girl"}, {6, "online_red_boy", "online_red_girl"},
    {7, "online_red_boy", "online_red_girl"},     {8, "online_yellow_boy", "online_yellow_girl"},
    {9, "online_zise_boy", "online_zise_girl"},   {13, "online_orange_boy", "online_orange_girl"},
};

}  // namespace

std::optional<std::string> vestIcon(std::uint32_t userType, std::int32_t sex) {
    for (const Vest& vest : kVests) {
        if (vest.type == userType) {
            return std::string(sex == 1 ? vest.boy : vest.girl);
        }
    }
    return std::nullopt;
}

std::string defaultHeadImage(std::int32_t sex) {
    return sex == 2 ? "default_head_girl" : "default_head_boy";
}

std::string myRoomBackground(std::size_t row, std::size_t count) {
    // A lone row is both first and last, so this test comes before the other two. With three rows,
    // 0 is top, 1 middle and 2 bottom.
    if (count <= 1) {
        return "personal_myroom_single";
    }
    if (row == 0) {
        return "personal_myroom_top";
    }
    if (row + 1 == count) {
        return "personal_myroom_bottom";
    }
    return "personal_myroom_middle";
}

MyRoomController::MyRoomController(kit::Navigator& navigator, PersonalStats& stats,
                                   const core::UserInfo& self, ListLogos* heads)
    : m_navigator(navigator), m_stats(stats), m_self(self), m_heads(heads) {}

std::optional<MyRoomRow> MyRoomController::row(std::size_t index,
                                               const std::weak_ptr<kit::AsyncImageCallback>& interest) {
    if (index >= m_rooms.size()) {
        return std::nullopt;
    }
    const core::RoomInfo& room = m_rooms[index];
    MyRoomRow row;
    row.name = room.name.value_or("");
    row.number = room.shortId && !room.shortId->empty() ? *room.shortId : std::to_string(room.roomId);
    row.online = std::to_string(room.roomNum);
    if (room.roomLogo != 0 && m_heads != nullptr) {
        Head& head = m_loaded[room.roomId];
        // A new entry has stamp 0, which cannot equal the logo stamp here, so the first call asks.
        // The stamp is stored even if no picture comes back yet, which keeps later calls from
        // asking again.
        if (head.stamp != room.roomLogo) {
            head = {room.roomLogo, m_heads->loadRoomHead(room.roomId, kMyRoomHeadSize, room.roomLogo,
                                                         interest, room.roomId)};
        }
        row.logo = head.picture;
    }
    if (!row.logo) {
        row.head = "roomlist_default_roomhead";
    }
    row.vest = vestIcon(room.usertype, m_self.sex);
    row.background = myRoomBackground(index, m_rooms.size());
    row.backgroundPressed = row.background + "_pressed";
    return row;
}

void MyRoomController::onImageLoaded(const kit::PictureHandle& image, const std::any& tag) {
    // The cast accepts the exact type only, so the tag made in row must hold an unsigned 32-bit
    // room id. An empty picture is dropped and leaves the stored one in place.
    const auto* roomId = std::any_cast<std::uint32_t>(&tag);
    if (roomId == nullptr || !image) {
        return;
    }
    if (auto found = m_loaded.find(*roomId); found != m_loaded.end()) {
        found->second.picture = image;
    }
}

void MyRoomController::select(std::size_t index) {
    if (index >= m_rooms.size()) {
        return;
    }
    room::OperationBundle bundle;
    bundle.op = room::OperationBundle::kJoinById;
    bundle.value = static_cast<std::int32_t>(m_rooms[index].roomId);
    m_stats.event("进房方式", {{"enter_type", "我的房间"}, {"uid", stats::eventUid(m_self.uin)}});
    m_stats.joinCounter(kMyRoomJoinCounter);
    m_navigator.push(RoomRoute{bundle});
}

}  // namespace hall
