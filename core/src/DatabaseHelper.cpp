/*
 * Keeps the recent, created, favourite and visited rooms in a SQLite file in the account's folder.
 * The constructor opens it and makes the tables; without an open database, reads give no rooms and
 * writes do nothing. A write is prepared, bound by bindAll and run by step, and a failure to
 * prepare or run it goes to writeFailed, which may once move a damaged file aside and open the
 * path again. Reads of whole rooms use select * and take columns by position, so they depend on
 * the column order in kCreateStatements.
 */
#include "core/DatabaseHelper.h"

#include <string_view>
#include <variant>

#include "core/AccountFolder.h"
#include "platform/Files.h"
#include "platform/Log.h"

namespace core {

namespace {

using platform::SqliteStatement;

constexpr const char* kComponent = "rooms";

// Run at each open, and a table that exists is left as it is, so a column added here does not
// reach files already made. A column put in the middle would shift those after it for the reads.
// Only id is unique: a room inserted twice in recent, favor or myroom has two rows, and an update
// or delete by its keys touches both.
constexpr const char* kCreateStatements[] = {
    "create table if not exists recent(    id integer primary key autoincrement,    roomtype integer,    "
    "roomid "
    "unsigned integer,    roomname varchar(255),    shortid varchar(255),    roomlogo unsigned integer,    "
    "lasttimestamp unsigned integer    )",
    "create table if not exists myroom(    id integer primary key autoincrement,    roomtype integer,    "
    "roomid "
    "unsigned integer,    roomname varchar(255),    shortid varchar(255),    roomlogo unsigned integer    )",
    "create table if not exists favor(    id integer primary key autoincrement,    roomtype integer,    "
    "roomid "
    "unsigned integer,    roomname varchar(255),    shortid varchar(255),    roomlogo unsigned integer,    "
    "lasttimestamp unsigned integer    )",
    "create table if not exists visit(    id integer primary key autoincrement,    roomtype integer,    "
    "subid "
    "unsigned integer,    mainid unsigned integer,    roomname varchar(255),    shortid varchar(255),    "
    "roomlogo unsigned integer,    lasttimestamp unsigned integer    )",
};

// A parameter: a number bound as a signed 32-bit integer, or a text that may be absent (NULL).
using Parameter = std::variant<std::int32_t, const std::optional<std::string>*>;

// Keeps the bits: 4000000000 is bound as -294967296, and unsignedColumn turns it back into
// 4000000000. Keys in a where clause go through the same cast, so they match what was stored.
std::int32_t asInt32(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

// The order of the list is the order of the ? marks, counted from 1 as SQLite does. It stops at
// the first failure, and callers then leave the statement unrun.
bool bindAll(SqliteStatement& statement, std::initializer_list<Parameter> parameters) {
    int index = 1;
    for (const auto& parameter : parameters) {
        bool ok;
        if (const auto* number = std::get_if<std::int32_t>(&parameter)) {
            ok = statement.bindInt32(index, *number).ok();
        } else {
            const auto* text = std::get<const std::optional<std::string>*>(parameter);
            // An absent text is stored as NULL, which SQLite keeps apart from an empty one.
            ok = *text ? statement.bindText(index, **text).ok() : statement.bindNull(index).ok();
        }
        if (!ok) {
            return false;
        }
        ++index;
    }
    return true;
}

std::uint32_t unsignedColumn(const SqliteStatement& statement, int column) {
    return static_cast<std::uint32_t>(statement.columnInt32(column));
}

}  // namespace

DatabaseHelper::DatabaseHelper(const std::filesystem::path& documents, std::string account)
    : m_account(std::move(account)) {
    const auto folder = accountFolder(documents, m_account);
    if (!folder || !platform::makeFolders(*folder).ok()) {
        return;
    }
    m_file = *folder / "data.db";
    open();
}

void DatabaseHelper::open() {
    auto database = platform::SqliteDb::openChecked(m_file, kComponent);
    if (!database.ok()) {
        platform::log(platform::LogLevel::error, kComponent,
                      "cannot open " + m_file.string() + ": " + database.error().message);
        return;
    }
    m_database.emplace(std::move(database).value());
    // Each runs on its own: one failing does not keep the others from being made.
    for (const char* sql : kCreateStatements) {
        // run() can find damage and replace the database in the middle of this loop. The nested
        // open() then makes the tables, and the statements left here find them already there.
        run(sql);
    }
}

void DatabaseHelper::run(const char* sql) {
    if (!m_database) {
        return;
    }
    auto statement = m_database->prepare(sql);
    if (!statement.ok()) {
        writeFailed(statement.error());
        return;
    }
    step(statement.value());
}

void DatabaseHelper::step(SqliteStatement& statement) {
    const auto stepped = statement.step();
    if (stepped.ok()) {
        m_writeFailure.succeeded();
    } else {
        writeFailed(stepped.error());
    }
}

// Notes the failure and, if the error means damage, starts over with the file moved out of the
// way. The write that failed is not repeated.
void DatabaseHelper::writeFailed(const platform::SqliteError& error) {
    m_writeFailure.failed(m_file, error.message);
    // m_replacing is not cleared here again. It also ends the recursion when a create statement
    // fails on the reopened file, since open(), run() and writeFailed() call one another.
    if (!error.damaged() || m_replacing) {
        return;
    }
    // Damage found after the open check: the same rule, at most once for this helper, so that a
    // file that keeps failing is not moved again at every write.
    m_replacing = true;
    // The database is let go before its file is moved. If the move fails it is not opened again,
    // and later calls find m_database empty.
    m_database.reset();
    if (platform::SqliteDb::moveDamagedAside(m_file, kComponent).ok()) {
        open();
    }
}

// withTime may be true only for a table with lasttimestamp as its seventh column; otherwise
// lastAccessTime keeps its default. The queries passed in have no order by, so the order of the
// rooms is up to SQLite.
std::vector<RoomInfo> DatabaseHelper::selectRooms(const char* sql, bool withTime) {
    std::vector<RoomInfo> rooms;
    if (!m_database) {
        return rooms;
    }
    auto statement = m_database->prepare(sql);
    if (!statement.ok()) {
        return rooms;
    }
    auto& select = statement.value();
    for (;;) {
        const auto step = select.step();
        // An error ends the list just as the last row does: the rooms read so far are returned,
        // and the caller sees no difference.
        if (!step.ok() || step.value() != SqliteStatement::Step::Row) {
            return rooms;
        }
        // Columns by position: id, roomtype, roomid, roomname, shortid, roomlogo[, lasttimestamp].
        RoomInfo room;
        room.roomtype = unsignedColumn(select, 1);
        room.roomId = unsignedColumn(select, 2);
        room.name = select.columnText(3);
        room.shortId = select.columnText(4);
        room.roomLogo = unsignedColumn(select, 5);
        if (withTime) {
            room.lastAccessTime = unsignedColumn(select, 6);
        }
        rooms.push_back(std::move(room));
    }
}

// Shared by recent and favor, whose columns are the same. The statement must have six ? marks in
// the order roomtype, roomid, roomname, shortid, roomlogo, lasttimestamp.
void DatabaseHelper::insertListRoom(const char* sql, const RoomInfo& room) {
    if (!m_database) {
        return;
    }
    auto statement = m_database->prepare(sql);
    if (!statement.ok()) {
        writeFailed(statement.error());
    } else if (bindAll(statement.value(),
                       {asInt32(room.roomtype), asInt32(room.roomId), &room.name, &room.shortId,
                        asInt32(room.roomLogo), asInt32(room.lastAccessTime)})) {
        step(statement.value());
    }
}

// Binds the four new values first and the keys roomtype and roomid last, as the where clause ends
// the statement. When no row matches, nothing is changed and it still counts as a success.
void DatabaseHelper::updateListRoom(const char* sql, const RoomInfo& room) {
    if (!m_database) {
        return;
    }
    auto statement = m_database->prepare(sql);
    if (!statement.ok()) {
        writeFailed(statement.error());
    } else if (bindAll(statement.value(),
                       {&room.name, &room.shortId, asInt32(room.roomLogo), asInt32(room.lastAccessTime),
                        asInt32(room.roomtype), asInt32(room.roomId)})) {
        step(statement.value());
    }
}

// The room type is bound first although it is passed last, because the statements name it first.
void DatabaseHelper::deleteListRoom(const char* sql, std::uint32_t roomId, std::int32_t roomtype) {
    if (!m_database) {
        return;
    }
    auto statement = m_database->prepare(sql);
    if (!statement.ok()) {
        writeFailed(statement.error());
    } else if (bindAll(statement.value(), {roomtype, asInt32(roomId)})) {
        step(statement.value());
    }
}

std::vector<RoomInfo> DatabaseHelper::selectAllRecentRooms() {
    return selectRooms("select * from recent", true);
}

void DatabaseHelper::insertRecentRoom(const RoomInfo& room) {
    insertListRoom(
        "insert into recent(roomtype,roomid,roomname,shortid,roomlogo,lasttimestamp) values(?,?,?,?,?,?)",
        room);
}

// Each room is a write of its own, with no transaction opened around them: one that fails does not
// stop the rest or undo those before it.
void DatabaseHelper::insertRecentRooms(const std::vector<RoomInfo>& rooms) {
    for (const auto& room : rooms) {
        insertRecentRoom(room);
    }
}

void DatabaseHelper::updateRecentRooms(const RoomInfo& room) {
    updateListRoom(
        "update recent set roomname = ?, shortid = ?, roomlogo = ?,lasttimestamp = ? where roomtype = ? and "
        "roomid = ?",
        room);
}

void DatabaseHelper::deleteRecentRoom(std::uint32_t roomId, std::int32_t roomtype) {
    deleteListRoom("delete from recent where roomtype = ? and roomid = ?", roomId, roomtype);
}

void DatabaseHelper::deleteAllRecentRoom() {
    run("delete from recent");
}

std::vector<RoomInfo> DatabaseHelper::selectAllFavorRooms() {
    return selectRooms("select * from favor", true);
}

void DatabaseHelper::insertFavorRoom(const RoomInfo& room) {
    insertListRoom(
        "insert into favor(roomtype,roomid,roomname,shortid,roomlogo,lasttimestamp) values(?,?,?,?,?,?)",
        room);
}

void DatabaseHelper::insertFavorRooms(const std::vector<RoomInfo>& rooms) {
    for (const auto& room : rooms) {
        insertFavorRoom(room);
    }
}

void DatabaseHelper::updateFavorRoom(const RoomInfo& room) {
    updateListRoom(
        "update favor set roomname = ?, shortid = ?, roomlogo = ?,lasttimestamp = ? where roomtype = ? and "
        "roomid "
        "= ?",
        room);
}

void DatabaseHelper::deleteFavorRoom(std::uint32_t roomId, std::int32_t roomtype) {
    deleteListRoom("delete from favor where roomtype = ? and roomid = ?", roomId, roomtype);
}

std::vector<RoomInfo> DatabaseHelper::selectAllCreatedRooms() {
    return selectRooms("select * from myroom", false);
}

// Has its own statement because myroom has no lasttimestamp: insertListRoom would bind a sixth
// value that finds no place.
void DatabaseHelper::insertCreatedRoom(const RoomInfo& room) {
    if (!m_database) {
        return;
    }
    auto statement = m_database->prepare(
        "insert into myroom(roomtype,roomid,roomname,shortid,roomlogo) values(?,?,?,?,?)");
    if (!statement.ok()) {
        writeFailed(statement.error());
    } else if (bindAll(statement.value(), {asInt32(room.roomtype), asInt32(room.roomId), &room.name,
                                           &room.shortId, asInt32(room.roomLogo)})) {
        step(statement.value());
    }
}

void DatabaseHelper::insertCreatedRooms(const std::vector<RoomInfo>& rooms) {
    for (const auto& room : rooms) {
        insertCreatedRoom(room);
    }
}

// Gives up to five visits, highest lasttimestamp first. A main room of 0 gives no list at all,
// while a database that is closed or fails gives a list that is empty or holds the rows read so
// far.
std::optional<std::vector<RoomInfo>> DatabaseHelper::selectLastVisitSubRooms(std::uint32_t mainRoomId) {
    if (mainRoomId == 0) {
        return std::nullopt;
    }
    std::vector<RoomInfo> rooms;
    if (!m_database) {
        return rooms;
    }
    auto statement =
        m_database->prepare("select * from visit where mainid = ? order by lasttimestamp desc limit 5");
    if (!statement.ok() || !bindAll(statement.value(), {asInt32(mainRoomId)})) {
        return rooms;
    }
    auto& select = statement.value();
    for (;;) {
        const auto step = select.step();
        if (!step.ok() || step.value() != SqliteStatement::Step::Row) {
            return rooms;
        }
        // Columns by position: id, roomtype, subid, mainid, roomname, shortid, roomlogo, lasttimestamp.
        RoomInfo room;
        room.roomtype = unsignedColumn(select, 1);
        room.roomId = unsignedColumn(select, 2);
        // mainid stands before the name, so the columns from here on are one place further than in
        // selectRooms.
        room.parentRoomId = unsignedColumn(select, 3);
        room.name = select.columnText(4);
        room.shortId = select.columnText(5);
        room.roomLogo = unsignedColumn(select, 6);
        room.lastAccessTime = unsignedColumn(select, 7);
        rooms.push_back(std::move(room));
    }
}

// Avoids a second row for the same sub room and main room: the pair is looked up first, and a
// known one goes to updateVisitRoom instead of being inserted.
void DatabaseHelper::insertVisitRoom(const RoomInfo& room) {
    if (!m_database || room.parentRoomId == 0 || room.roomId == 0) {
        return;
    }
    auto existing = m_database->prepare("select id from visit where subid = ? and mainid = ?");
    // When the lookup fails the room is dropped, since inserting it could make a second row for
    // the pair.
    if (!existing.ok() || !bindAll(existing.value(), {asInt32(room.roomId), asInt32(room.parentRoomId)})) {
        return;
    }
    const auto found = existing.value().step();
    if (!found.ok()) {
        return;
    }
    if (found.value() == SqliteStatement::Step::Row) {
        updateVisitRoom(room);
        return;
    }
    auto insert = m_database->prepare(
        "insert into visit(roomtype, subid, mainid, roomname,shortid,roomlogo,lasttimestamp) "
        "values(?,?,?,?,?,?,?)");
    if (!insert.ok()) {
        writeFailed(insert.error());
    } else if (bindAll(insert.value(),
                       {asInt32(room.roomtype), asInt32(room.roomId), asInt32(room.parentRoomId), &room.name,
                        &room.shortId, asInt32(room.roomLogo), asInt32(room.lastAccessTime)})) {
        step(insert.value());
    }
}

// Binds the four new values before the three keys. A row must match in roomtype, subid and mainid
// to be changed.
void DatabaseHelper::updateVisitRoom(const RoomInfo& room) {
    if (!m_database || room.parentRoomId == 0 || room.roomId == 0) {
        return;
    }
    auto statement = m_database->prepare(
        "update visit set roomname = ?, shortid = ?, roomlogo = ?, lasttimestamp = ? where roomtype = ? and "
        "subid = "
        "? and mainid = ?");
    if (!statement.ok()) {
        writeFailed(statement.error());
    } else if (bindAll(statement.value(),
                       {&room.name, &room.shortId, asInt32(room.roomLogo), asInt32(room.lastAccessTime),
                        asInt32(room.roomtype), asInt32(room.roomId), asInt32(room.parentRoomId)})) {
        step(statement.value());
    }
}

// Removes the visits to all sub rooms of one main room. 0 is ignored, as insertVisitRoom does not
// store it as a main room.
void DatabaseHelper::deleteVisitRoomsByMainRoom(std::uint32_t mainRoomId) {
    if (!m_database || mainRoomId == 0) {
        return;
    }
    auto statement = m_database->prepare("delete from visit where mainid = ?");
    if (!statement.ok()) {
        writeFailed(statement.error());
    } else if (bindAll(statement.value(), {asInt32(mainRoomId)})) {
        step(statement.value());
    }
}

}  // namespace core
