#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/RoomModels.h"
#include "platform/Sqlite.h"
#include "platform/WriteFailureNote.h"

namespace core {

// The rooms one account keeps on the device: recently joined, favourite and own rooms, and the
// sub-rooms visited in each main room, in Documents/<account>/data.db. Numbers are kept as signed
// 32-bit integers (an unsigned value above 2147483647 is stored negative and reads back the
// same); an absent text is stored as NULL and reads back empty.
//
// Used on one thread. A damaged file is moved aside at open (and when a write finds it damaged)
// and an empty database made in its place. A failed write is logged once, naming the file, until
// a write succeeds again; it leaves the tables as they were. A failed read gives the rows gathered
// before the failure. When the file cannot be opened every read is empty and every write does
// nothing.
class DatabaseHelper {
public:
    // Makes the account's folder and opens (or makes) its database with the four tables.
    DatabaseHelper(const std::filesystem::path& documents, std::string account);

    [[nodiscard]] bool isInit() const { return m_database.has_value(); }
    [[nodiscard]] const std::string& account() const { return m_account; }

    [[nodiscard]] std::vector<RoomInfo> selectAllRecentRooms();
    void insertRecentRoom(const RoomInfo& room);
    void insertRecentRooms(const std::vector<RoomInfo>& rooms);
    void updateRecentRooms(const RoomInfo& room);
    void deleteRecentRoom(std::uint32_t roomId, std::int32_t roomtype);
    void deleteAllRecentRoom();

    [[nodiscard]] std::vector<RoomInfo> selectAllFavorRooms();
    void insertFavorRoom(const RoomInfo& room);
    void insertFavorRooms(const std::vector<RoomInfo>& rooms);
    void updateFavorRoom(const RoomInfo& room);
    void deleteFavorRoom(std::uint32_t roomId, std::int32_t roomtype);

    [[nodiscard]] std::vector<RoomInfo> selectAllCreatedRooms();
    void insertCreatedRoom(const RoomInfo& room);
    void insertCreatedRooms(const std::vector<RoomInfo>& rooms);

    // The five most recently visited sub-rooms of the main room, newest first; nothing for 0.
    [[nodiscard]] std::optional<std::vector<RoomInfo>> selectLastVisitSubRooms(std::uint32_t mainRoomId);
    // Records a visited sub-room: updates its row when the pair (sub-room, main room) has one.
    void insertVisitRoom(const RoomInfo& room);
    void updateVisitRoom(const RoomInfo& room);
    void deleteVisitRoomsByMainRoom(std::uint32_t mainRoomId);

private:
    [[nodiscard]] std::vector<RoomInfo> selectRooms(const char* sql, bool withTime);
    void insertListRoom(const char* table, const RoomInfo& room);
    void updateListRoom(const char* table, const RoomInfo& room);
    void deleteListRoom(const char* table, std::uint32_t roomId, std::int32_t roomtype);
    void open();
    void run(const char* sql);
    void step(platform::SqliteStatement& statement);
    void writeFailed(const platform::SqliteError& error);

    std::string m_account;
    std::filesystem::path m_file;
    std::optional<platform::SqliteDb> m_database;
    platform::WriteFailureNote m_writeFailure{"rooms"};
    bool m_replacing = false;
};

}  // namespace core
