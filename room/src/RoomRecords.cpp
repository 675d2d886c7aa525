/*
 * Unpacks the flag words of room records into separate booleans and keeps small rules of the room
 * tree, such as that a node given a child stops being a leaf. The flag setters remember the last
 * word and do nothing when it is repeated.
 */
#include "room/RoomRecords.h"

namespace room {

namespace {
constexpr bool recordBit(std::uint32_t value, int bit) {
    return ((value >> bit) & 1U) != 0;
}
}  // namespace

void RoomStateInfo::setFlag(std::uint32_t flag) {
    if (flag == m_flag) {
        return;
    }
    m_flag = flag;
    // Bits count from 0: 0x1002 has bits 1 and 12, so it sets the ban and the ticket ban and
    // clears the other two.
    tourist_ban = recordBit(flag, 1);
    tourist_ticket_ban = recordBit(flag, 12);
    tourist_text_ban = recordBit(flag, 3);
    tourist_voice_ban = recordBit(flag, 4);
}

void RoomStateInfo::setUser_flag(std::uint32_t flag) {
    if (flag == m_userFlag) {
        return;
    }
    m_userFlag = flag;
    user_text_ban = recordBit(flag, 1);
    user_voice_ban = recordBit(flag, 2);
    // This bit is inverted: when set, the user does not receive voice.
    user_receive_voice = !recordBit(flag, 4);
}

void RoomTopoInfo::addChild(std::shared_ptr<RoomTopoInfo> child) {
    // The child list is created on first use.
    if (!m_rooms) {
        m_rooms.emplace();
    }
    m_isLeaf = false;
    m_rooms->push_back(std::move(child));
}

void RoomTopoInfo::setFlag(std::uint32_t flag) {
    if (flag == m_flag) {
        return;
    }
    m_flag = flag;
    m_locked = recordBit(flag, 0);
}

void RoomTopoInfo::setLocked(bool locked) {
    if (locked == m_locked) {
        return;
    }
    m_locked = locked;
    // Unlocking discards the password; locking leaves it alone.
    if (!locked) {
        password.reset();
    }
}

SubRoomInfo SubRoomInfo::initWithInfo(const core::RoomInfo& info) {
    SubRoomInfo sub;
    sub.name = info.name;
    sub.roomId = info.roomId;
    return sub;
}

}  // namespace room
