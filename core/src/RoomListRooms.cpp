// The recent, favourite, own and belonging room lists, mirrored in the per-user database.

#include <algorithm>
#include <array>

#include "core/DatabaseHelper.h"
#include "core/InterfaceManager.h"
#include "core/RoomList.h"
#include "core/RoomWireIds.h"
#include "core/Settings.h"

namespace core {

namespace {

// Rank of user types 0 to 13, highest first in the belonging-room list.
constexpr std::array<int, 14> kUserTypeRank = {0, 2, 1, 0, 0, 0, 3, 4, 5, 7, 8, 9, 10, 6};

// List may be const or not, so the same search serves the const getters and the methods that
// change the room found. It gives end() when no room has the id.
template <class List>
auto findRoom(List& list, std::uint32_t roomId) {
    return std::find_if(list.begin(), list.end(),
                        [&](const RoomInfo& room) { return room.roomId == roomId; });
}

}  // namespace

// A higher rank sorts earlier: type 12 ranks 10 and type 1 ranks 2. Types beyond the table, such
// as 20, get 0, the same as type 0.
int belongRoomRank(std::uint32_t usertype) {
    return usertype < kUserTypeRank.size() ? kUserTypeRank[usertype] : 0;
}

// Keeps the list newest first and ignores a room whose id is already there, without refreshing the
// held entry.
void addRoomInfoToList(std::vector<RoomInfo>& list, const RoomInfo& room) {
    if (findRoom(list, room.roomId) != list.end()) {
        return;
    }
    // Only a strictly older entry is passed in front of, so equal times keep their arrival order:
    // a room with time 20 joining 30, 20, 10 lands between 20 and 10.
    const auto before = std::find_if(list.begin(), list.end(), [&](const RoomInfo& held) {
        return held.lastAccessTime < room.lastAccessTime;
    });
    list.insert(before, room);
}

// Fills the three lists from the database and leaves them alone when there is none. It adds to
// what is held, and created rooms are appended without a duplicate check, so the lists should be
// empty beforehand.
void RoomList::loadCacheFromDB() {
    DatabaseHelper* database = m_manager.datebase();
    if (database == nullptr) {
        return;
    }
    for (auto room : database->selectAllFavorRooms()) {
        room.favor = true;
        addRoomInfoToList(m_favorRooms, room);
    }
    for (const auto& room : database->selectAllRecentRooms()) {
        addRoomInfoToList(m_historyRooms, room);
    }
    for (auto& room : database->selectAllCreatedRooms()) {
        m_myRooms.push_back(std::move(room));
    }
}

// Drops rooms past kRecentRoomLimit from the list and the database. Each pass removes the first
// room beyond the limit, so with two too many the same index is erased twice.
void RoomList::trimHistory() {
    DatabaseHelper* database = m_manager.datebase();
    while (m_historyRooms.size() > kRecentRoomLimit) {
        // A reference into the list, so the database row has to be deleted before the erase below.
        const RoomInfo& last = m_historyRooms[kRecentRoomLimit];
        if (database != nullptr) {
            database->deleteRecentRoom(last.roomId, static_cast<std::int32_t>(last.roomtype));
        }
        m_historyRooms.erase(m_historyRooms.begin() + static_cast<std::ptrdiff_t>(kRecentRoomLimit));
    }
}

// Moves the joined room to the front of the one list that holds it, checking favourites first; an
// unknown room becomes the newest recent one. A missing database only skips the saving.
void RoomList::onJoinRoom(std::uint32_t roomId) {
    DatabaseHelper* database = m_manager.datebase();
    const std::uint32_t time = now();
    if (auto found = findRoom(m_favorRooms, roomId); found != m_favorRooms.end()) {
        found->lastAccessTime = time;
        if (database != nullptr) {
            database->updateFavorRoom(*found);
        }
        // Brings the room to the front and shifts the earlier ones back by one, keeping their
        // order. Afterwards found refers to the front slot's old neighbourhood, not the joined
        // room, so the database update comes first.
        std::rotate(m_favorRooms.begin(), found, found + 1);
        return;
    }
    if (auto found = findRoom(m_historyRooms, roomId); found != m_historyRooms.end()) {
        found->lastAccessTime = time;
        if (database != nullptr) {
            database->updateRecentRooms(*found);
        }
        std::rotate(m_historyRooms.begin(), found, found + 1);
        return;
    }
    RoomInfo room;
    room.roomId = roomId;
    room.lastAccessTime = time;
    m_historyRooms.insert(m_historyRooms.begin(), room);
    if (database != nullptr) {
        database->insertRecentRoom(room);
    }
    trimHistory();
}

// Replaces the recent list and its table with the server's rooms. Favourites are left out, so a
// room isn't shown in both lists, and of repeated ids the first counts.
void RoomList::processRecentRooms(const std::vector<RoomInfo>& rooms) {
    DatabaseHelper* database = m_manager.datebase();
    m_historyRooms.clear();
    if (database != nullptr) {
        database->deleteAllRecentRoom();
    }
    const std::uint32_t time = now();
    for (auto room : rooms) {
        if (findRoom(m_favorRooms, room.roomId) != m_favorRooms.end() ||
            findRoom(m_historyRooms, room.roomId) != m_historyRooms.end()) {
            continue;
        }
        // The server's list is capped like the local one: the newest rooms come first.
        if (m_historyRooms.size() >= kRecentRoomLimit) {
            break;
        }
        // All rooms get the same time, so their order in memory comes from the order of appending,
        // not from the times.
        room.lastAccessTime = time;
        m_historyRooms.push_back(room);
        if (database != nullptr) {
            database->insertRecentRoom(room);
        }
    }
}

void RoomList::deleteRoomFromHistoryIfExist(std::uint32_t roomId) {
    auto found = findRoom(m_historyRooms, roomId);
    if (found == m_historyRooms.end()) {
        return;
    }
    // The row is deleted by id and room type, both read from the held entry, so this must happen
    // before the erase.
    if (DatabaseHelper* database = m_manager.datebase()) {
        database->deleteRecentRoom(found->roomId, static_cast<std::int32_t>(found->roomtype));
    }
    m_historyRooms.erase(found);
}

// Brings the favourites in line with the server. With 1 and 2 held and 2 and 3 received, 2 is
// refreshed, 3 is appended and leaves the recent list, and 1 moves back to it. An empty reply
// moves them all back.
void RoomList::processFavorRooms(const std::vector<RoomInfo>& rooms) {
    DatabaseHelper* database = m_manager.datebase();
    for (const auto& room : rooms) {
        if (auto held = findRoom(m_favorRooms, room.roomId); held != m_favorRooms.end()) {
            // Only these three fields are taken over, so the local access time and the position in
            // the list stay.
            held->shortId = room.shortId;
            held->name = room.name;
            held->roomLogo = room.roomLogo;
            continue;
        }
        m_favorRooms.push_back(room);
        m_favorRooms.back().favor = true;
        if (database != nullptr) {
            database->insertFavorRoom(room);
        }
        deleteRoomFromHistoryIfExist(room.roomId);
    }
    // Favourites the server no longer holds go back to the recent list of this login only: the
    // recent table is left as it is.
    for (auto it = m_favorRooms.begin(); it != m_favorRooms.end();) {
        if (findRoom(rooms, it->roomId) != rooms.end()) {
            ++it;
            continue;
        }
        // Copied because the erase destroys the entry, while its id and type are still needed for
        // the database and the recent list.
        RoomInfo dropped = *it;
        dropped.favor = false;
        it = m_favorRooms.erase(it);
        if (database != nullptr) {
            database->deleteFavorRoom(dropped.roomId, static_cast<std::int32_t>(dropped.roomtype));
        }
        addRoomInfoToList(m_historyRooms, dropped);
    }
}

// Sends the change and updates the local lists at once, without waiting for a reply or checking
// whether the request was sent. The result is true on every path.
bool RoomList::setRoomFavor(std::uint32_t roomId, bool favor) {
    DatabaseHelper* database = m_manager.datebase();
    if (favor) {
        (void)doFavor(1, roomId);
        if (auto found = findRoom(m_historyRooms, roomId); found != m_historyRooms.end()) {
            RoomInfo room = *found;
            room.favor = true;
            addRoomInfoToList(m_favorRooms, room);
            if (database != nullptr) {
                database->insertFavorRoom(room);
                database->deleteRecentRoom(room.roomId, static_cast<std::int32_t>(room.roomtype));
            }
            m_historyRooms.erase(findRoom(m_historyRooms, roomId));
        } else {
            // A room not in the recent list is known only by its id, so its properties are asked
            // for after it is stored.
            RoomInfo room;
            room.roomId = roomId;
            room.lastAccessTime = now();
            room.favor = true;
            addRoomInfoToList(m_favorRooms, room);
            if (database != nullptr) {
                database->insertFavorRoom(room);
            }
            (void)queryRoomInfo(roomId, room_tlv::kMainRoomQuery);
        }
    } else {
        auto found = findRoom(m_favorRooms, roomId);
        // Nothing to undo for a room that isn't a favourite: no request is sent and the lists stay
        // as they are.
        if (found == m_favorRooms.end()) {
            return true;
        }
        (void)doFavor(2, roomId);
        RoomInfo room = *found;
        room.favor = false;
        const std::uint32_t time = now();
        // A room already in the recent list just gets a new time; otherwise the former favourite
        // is inserted there with the current time.
        if (auto recent = findRoom(m_historyRooms, roomId); recent != m_historyRooms.end()) {
            recent->lastAccessTime = time;
            if (database != nullptr) {
                database->updateRecentRooms(*recent);
            }
        } else {
            room.lastAccessTime = time;
            addRoomInfoToList(m_historyRooms, room);
            if (database != nullptr) {
                database->insertRecentRoom(room);
            }
        }
        m_favorRooms.erase(findRoom(m_favorRooms, roomId));
        if (database != nullptr) {
            database->deleteFavorRoom(room.roomId, static_cast<std::int32_t>(room.roomtype));
        }
        // The room moved back may push the recent list over its limit.
        trimHistory();
    }
    markMyRoom(roomId, favor);
    return true;
}

void RoomList::markMyRoom(std::uint32_t roomId, bool favor) {
    if (auto mine = findRoom(m_myRooms, roomId); mine != m_myRooms.end()) {
        mine->favor = favor;
    }
}

// Takes the room out of the favourites, telling the server, and out of the recent list. A room in
// neither list sends nothing and still gives true.
bool RoomList::deleteMineRoom(std::uint32_t roomId) {
    DatabaseHelper* database = m_manager.datebase();
    if (auto found = findRoom(m_favorRooms, roomId); found != m_favorRooms.end()) {
        (void)doFavor(2, roomId);
        if (database != nullptr) {
            database->deleteFavorRoom(found->roomId, static_cast<std::int32_t>(found->roomtype));
        }
        m_favorRooms.erase(found);
    }
    deleteRoomFromHistoryIfExist(roomId);
    return true;
}

// Favourites are searched first and the recent list only if there is no match, so a single entry
// is changed and saved. An empty optional overwrites the held name or short id.
void RoomList::updateRoomInfo(std::uint32_t roomId, const std::optional<std::string>& shortId,
                              const std::optional<std::string>& name, std::uint32_t logoTimestamp) {
    DatabaseHelper* database = m_manager.datebase();
    if (auto found = findRoom(m_favorRooms, roomId); found != m_favorRooms.end()) {
        found->shortId = shortId;
        found->name = name;
        found->roomLogo = logoTimestamp;
        if (database != nullptr) {
            database->updateFavorRoom(*found);
        }
    } else if (auto recent = findRoom(m_historyRooms, roomId); recent != m_historyRooms.end()) {
        recent->shortId = shortId;
        recent->name = name;
        recent->roomLogo = logoTimestamp;
        if (database != nullptr) {
            database->updateRecentRooms(*recent);
        }
    }
}

// Same search order as the other overload, but the logo is left as it is.
void RoomList::updateRoomInfo(const RoomInfo& room) {
    DatabaseHelper* database = m_manager.datebase();
    if (auto found = findRoom(m_favorRooms, room.roomId); found != m_favorRooms.end()) {
        found->shortId = room.shortId;
        found->name = room.name;
        if (database != nullptr) {
            database->updateFavorRoom(*found);
        }
    } else if (auto recent = findRoom(m_historyRooms, room.roomId); recent != m_historyRooms.end()) {
        recent->shortId = room.shortId;
        recent->name = room.name;
        if (database != nullptr) {
            database->updateRecentRooms(*recent);
        }
    }
}

bool RoomList::getMineRoom() {
    if (UserConfig* config = m_manager.userConfig()) {
        // The recent list is requested only while this key is unset; setting it here makes later
        // calls ask just for the favourites. Without a config the recent list isn't requested.
        if (!config->getValue("UserFirstUse").has_value()) {
            config->setValue(platform::PlistValue{std::string("no")}, "UserFirstUse");
            (void)queryRooms(0, kListRecent);
        }
    }
    (void)queryRooms(0, kListFavourite);
    return true;
}

bool RoomList::getCreatedRoom() {
    (void)queryRooms(0, kListCreated);
    return true;
}

// Favourites come first, followed by recent rooms not among them, so for an id in both lists the
// favourite entry is returned.
std::vector<RoomInfo> RoomList::getAllRecentAndFavorRooms() const {
    std::vector<RoomInfo> all = m_favorRooms;
    for (const auto& room : m_historyRooms) {
        if (findRoom(all, room.roomId) == all.end()) {
            all.push_back(room);
        }
    }
    return all;
}

bool RoomList::isRoomKeeped(std::uint32_t roomId) const {
    return findRoom(m_favorRooms, roomId) != m_favorRooms.end();
}

// Gives nullptr for an index past the end. The pointer refers to an element of m_myRooms and is
// valid only until that list changes.
const RoomInfo* RoomList::getMyRoomInfo(std::size_t index) const {
    return index < m_myRooms.size() ? &m_myRooms[index] : nullptr;
}

// Keeps higher ranks first and equal ranks in arrival order: with ranks 10, 4, 4 held, a room of
// type 8, rank 5, goes in before the first 4.
void RoomList::addBelongRoomInfo(const RoomInfo& room) {
    const int rank = belongRoomRank(room.usertype);
    for (auto it = m_userRooms.begin(); it != m_userRooms.end(); ++it) {
        if (belongRoomRank(it->usertype) < rank) {
            m_userRooms.insert(it, room);
            return;
        }
        if (it->roomId == room.roomId) {
            return;
        }
    }
    m_userRooms.push_back(room);
}

void RoomList::setRoomOnlineNum(std::uint32_t count, std::uint32_t roomId) {
    // Covers the belonging rooms only and doesn't stop at the first match. An id that isn't held
    // changes nothing.
    for (auto& room : m_userRooms) {
        if (room.roomId == roomId) {
            room.roomNum = count;
        }
    }
}

}  // namespace core
