/*
 * Checks the per-account room database by writing through DatabaseHelper and reading back, either
 * through a helper or, where the stored form matters, through Python's sqlite3 on the same file.
 * The fixture gives each test its own folder and fixes the path Documents/10001/data.db. Helpers
 * are often scoped or made twice, because what counts is what reached the file and not what one
 * object remembers. The later tests spoil the file, its journal's place or its permissions, then
 * check what is stored and what is logged.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/DatabaseHelper.h"
#include "core/Utilities.h"
#include "testsupport/DamagedFiles.h"
#include "testsupport/LogCapture.h"
#include "testsupport/StorePlaces.h"
#include "testsupport/TempDir.h"

using namespace core;
using testsupport::TempDir;

namespace {

// Builds a room with every field a table can store. The short id is the last five digits without
// leading zeros, so 3000000000 gives "0" and 12 gives "12". An absent name is passed on as absent,
// not as an empty text.
RoomInfo room(std::uint32_t id, std::optional<std::string> name, std::uint32_t time, std::uint32_t type = 0) {
    RoomInfo info;
    info.roomId = id;
    info.roomtype = type;
    info.name = std::move(name);
    info.shortId = std::to_string(id % 100000);
    info.roomLogo = 7;
    info.lastAccessTime = time;
    return info;
}

// The sub-room's number goes into roomId and the main room's into parentRoomId. The defaults "sub"
// and type 0 matter to the visit test, which checks that a row still has them.
RoomInfo subRoom(std::uint32_t sub, std::uint32_t main, std::uint32_t time, std::string name = "sub",
                 std::uint32_t type = 0) {
    RoomInfo info = room(sub, std::move(name), time, type);
    info.parentRoomId = main;
    return info;
}

// Keeps the order of the rows, so comparing the result also checks how a select sorts them.
std::vector<std::uint32_t> idsOf(const std::vector<RoomInfo>& rooms) {
    std::vector<std::uint32_t> ids;
    for (const auto& r : rooms) {
        ids.push_back(r.roomId);
    }
    return ids;
}

class DatabaseHelperTest : public ::testing::Test {
protected:
    // Must stay the first member: documents and file are built from its path, and members are
    // initialised in the order they are declared.
    TempDir dir;
    std::filesystem::path documents = dir.path() / "Documents";
    std::filesystem::path file = documents / "10001" / "data.db";

    // Runs the body with db already connected to the account's file and returns what the script
    // printed. If the script cannot run, the text "python failed" comes back, so the comparison
    // fails with a readable reason.
    std::string python(const std::string& body) {
        return testsupport::runPython(dir.path(),
                                      "import sqlite3, sys\n"
                                      "db = sqlite3.connect(sys.argv[1])\n" +
                                          body,
                                      {file.string()})
            .value_or("python failed");
    }
};

TEST_F(DatabaseHelperTest, MakesTheFourTablesWithTheirExactStatements) {
    DatabaseHelper helper(documents, "10001");
    ASSERT_TRUE(helper.isInit());
    // SQLite keeps a statement from "create table if not exists" on as "CREATE TABLE " + the rest.
    const std::string expected =
        "recent|CREATE TABLE recent(    id integer primary key autoincrement,    roomtype integer,    roomid "
        "unsigned integer,    roomname varchar(255),    shortid varchar(255),    roomlogo unsigned integer,  "
        "  "
        "lasttimestamp unsigned integer    )\n"
        "myroom|CREATE TABLE myroom(    id integer primary key autoincrement,    roomtype integer,    roomid "
        "unsigned integer,    roomname varchar(255),    shortid varchar(255),    roomlogo unsigned integer   "
        " )\n"
        "favor|CREATE TABLE favor(    id integer primary key autoincrement,    roomtype integer,    roomid "
        "unsigned integer,    roomname varchar(255),    shortid varchar(255),    roomlogo unsigned integer,  "
        "  "
        "lasttimestamp unsigned integer    )\n"
        "visit|CREATE TABLE visit(    id integer primary key autoincrement,    roomtype integer,    subid "
        "unsigned "
        "integer,    mainid unsigned integer,    roomname varchar(255),    shortid varchar(255),    roomlogo "
        "unsigned integer,    lasttimestamp unsigned integer    )\n";
    // SQLite makes sqlite_sequence itself for the autoincrement columns, so it is left out.
    // Ordering by rowid lists the tables as they were created, which is the order of the expected
    // text.
    EXPECT_EQ(python("for name, sql in db.execute(\"select name, sql from sqlite_master where type = 'table' "
                     "and name != 'sqlite_sequence' order by rowid\"):\n"
                     "    print(name + '|' + sql)\n"),
              expected);
}

TEST_F(DatabaseHelperTest, NumbersAreSigned32BitAndAbsentTextsAreNull) {
    {
        // Scoped so that the helper is gone before Python opens the same file.
        DatabaseHelper helper(documents, "10001");
        // Both numbers are above 2147483647 and wrap when stored: 3000000000 - 4294967296 =
        // -1294967296 and 4000000000 - 4294967296 = -294967296. Reading must undo this to give the
        // unsigned values back.
        helper.insertRecentRoom(room(3000000000u, std::nullopt, 4000000000u, 2));
        helper.insertFavorRoom(room(12, "\xe6\x88\xbf\xe9\x97\xb4", 100));  // "房间"
    }
    EXPECT_EQ(
        python("print(list(db.execute('select roomtype, roomid, roomname, lasttimestamp from recent')))\n"
               "print(list(db.execute('select roomname from favor')))\n"),
        "[(2, -1294967296, None, -294967296)]\n[('\xe6\x88\xbf\xe9\x97\xb4',)]\n");
    // A second helper for the same account opens the same file; the rows survive.
    DatabaseHelper again(documents, "10001");
    const auto recent = again.selectAllRecentRooms();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].roomId, 3000000000u);
    EXPECT_EQ(recent[0].lastAccessTime, 4000000000u);
    EXPECT_EQ(recent[0].roomtype, 2u);
    // A stored NULL comes back as an empty text, so after a round trip an absent name can no
    // longer be told from an empty one.
    EXPECT_EQ(recent[0].name, "");
    EXPECT_EQ(recent[0].roomLogo, 7u);
    EXPECT_EQ(again.selectAllFavorRooms().at(0).name, "\xe6\x88\xbf\xe9\x97\xb4");
    // Both open at once: what one writes the other reads.
    DatabaseHelper third(documents, "10001");
    third.insertRecentRoom(room(5, "five", 1));
    // This helper has read the table once already; the count of 2 shows that it asks the file
    // again and does not answer from a kept list.
    EXPECT_EQ(again.selectAllRecentRooms().size(), 2u);
}

TEST_F(DatabaseHelperTest, ListChangesAreKeyedByTypeAndRoom) {
    DatabaseHelper helper(documents, "10001");
    // Room 2 stands in the list twice, with types 0 and 5. Every change below must hit just one of
    // the two, and the checks by index rely on the rows coming back in the order they were
    // inserted, with an update leaving its row in place.
    helper.insertRecentRooms({room(1, "one", 10, 0), room(2, "two", 20, 0), room(2, "two typed", 30, 5)});
    RoomInfo renamed = room(2, "renamed", 40, 0);
    helper.updateRecentRooms(renamed);
    helper.deleteRecentRoom(1, 5);  // no row of that type: nothing goes
    auto recent = helper.selectAllRecentRooms();
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[1].name, "renamed");
    EXPECT_EQ(recent[1].lastAccessTime, 40u);
    EXPECT_EQ(recent[2].name, "two typed");
    // Takes away only the row of room 2 with type 5; the one with type 0 stays, so the ids left
    // are 1 and 2.
    helper.deleteRecentRoom(2, 5);
    EXPECT_EQ(idsOf(helper.selectAllRecentRooms()), (std::vector<std::uint32_t>{1, 2}));
    helper.deleteAllRecentRoom();
    EXPECT_TRUE(helper.selectAllRecentRooms().empty());

    helper.insertFavorRooms({room(8, "eight", 1), room(9, "nine", 2)});
    helper.updateFavorRoom(room(9, "nine again", 3));
    helper.deleteFavorRoom(8, 0);
    const auto favor = helper.selectAllFavorRooms();
    ASSERT_EQ(favor.size(), 1u);
    EXPECT_EQ(favor[0].name, "nine again");

    helper.insertCreatedRooms({room(5, "mine", 0, 1)});
    const auto mine = helper.selectAllCreatedRooms();
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].roomId, 5u);
    EXPECT_EQ(mine[0].roomtype, 1u);
    // The myroom table has no lasttimestamp column, so there is no stored time to read back and
    // the field is 0.
    EXPECT_EQ(mine[0].lastAccessTime, 0u);
}

TEST_F(DatabaseHelperTest, VisitedSubRoomsKeepOneRowPerPairAndShowTheFiveNewest) {
    DatabaseHelper helper(documents, "10001");
    // Two different answers: main room 0 is no valid question and gives no list at all, while a
    // real main room without visits gives an empty list.
    EXPECT_FALSE(helper.selectLastVisitSubRooms(0).has_value());
    ASSERT_TRUE(helper.selectLastVisitSubRooms(100).has_value());
    EXPECT_TRUE(helper.selectLastVisitSubRooms(100)->empty());
    // Sub-rooms 1 to 7 get the times 1001 to 1007. Only the five newest are shown, newest first,
    // so 7, 6, 5, 4, 3 are expected and 2 and 1 stay stored but unseen.
    for (std::uint32_t i = 1; i <= 7; ++i) {
        helper.insertVisitRoom(subRoom(i, 100, 1000 + i));
    }
    helper.insertVisitRoom(subRoom(50, 200, 5000));  // another main room
    helper.insertVisitRoom(subRoom(0, 100, 9000));   // no sub-room: ignored
    helper.insertVisitRoom(subRoom(51, 0, 9000));    // no main room: ignored
    auto shown = helper.selectLastVisitSubRooms(100);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(idsOf(*shown), (std::vector<std::uint32_t>{7, 6, 5, 4, 3}));
    EXPECT_EQ(shown->front().parentRoomId, 100u);

    // A second visit updates the row; it comes first now.
    helper.insertVisitRoom(subRoom(2, 100, 2000, "visited again"));
    shown = helper.selectLastVisitSubRooms(100);
    // The time of sub-room 2 went from 1002 to 2000, past the 1007 of sub-room 7, so it leads and
    // sub-room 3 drops off the end.
    EXPECT_EQ(idsOf(*shown), (std::vector<std::uint32_t>{2, 7, 6, 5, 4}));
    EXPECT_EQ(shown->front().name, "visited again");

    // A record of another room type is found by the existence check but not changed by the
    // update: no second row, the old one keeps its values.
    helper.insertVisitRoom(subRoom(7, 100, 3000, "other type", 9));
    shown = helper.selectLastVisitSubRooms(100);
    EXPECT_EQ(idsOf(*shown), (std::vector<std::uint32_t>{2, 7, 6, 5, 4}));
    // Index 1 is sub-room 7, still with its time 1007. Had the visit with time 3000 been written,
    // it would stand first and carry the other name.
    EXPECT_EQ((*shown)[1].name, "sub");
    // Seven rows for main room 100 and one for 200. The two ignored visits, the repeated one and
    // the one of another type added none.
    EXPECT_EQ(python("print(db.execute('select count(*) from visit').fetchone()[0])\n"), "8\n");

    // Removes the hidden rows as well as the five shown, but only those of main room 100; the
    // visit stored for 200 must survive.
    helper.deleteVisitRoomsByMainRoom(100);
    EXPECT_TRUE(helper.selectLastVisitSubRooms(100)->empty());
    EXPECT_EQ(helper.selectLastVisitSubRooms(200)->size(), 1u);
}

// The account text becomes a folder name, so it has to be a whole number. A helper that opened
// nothing must still take calls: the insert has no effect and the select gives an empty list.
TEST_F(DatabaseHelperTest, AnAccountTextThatIsNotANumberOpensNothing) {
    for (const char* account : {"../10001", "", "-", "10001/..", "1 2"}) {
        SCOPED_TRACE(account);
        DatabaseHelper helper(documents, account);
        EXPECT_FALSE(helper.isInit());
        helper.insertRecentRoom(room(1, "x", 1));
        EXPECT_TRUE(helper.selectAllRecentRooms().empty());
    }
    // "../10001" joined to the Documents folder would end up beside it, so that is where a stray
    // folder would show.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "10001"));
    // A leading minus sign is accepted when digits follow it, unlike the lone "-" above.
    EXPECT_TRUE(DatabaseHelper(documents, "-5").isInit());
}

TEST_F(DatabaseHelperTest, ADamagedFileIsKeptAsideAndRecentRoomsAreRecordedAgain) {
    for (const auto& damage : testsupport::databaseDamages()) {
        SCOPED_TRACE(damage.name);
        // Every kind of damage starts from a new database, so files kept aside in an earlier round
        // cannot be counted in this one.
        std::filesystem::remove_all(documents);
        {
            DatabaseHelper helper(documents, "10001");
            helper.insertRecentRoom(room(1, "old", 10));
        }
        damage.apply(file);
        // Read after the damage and before the next open, because the file kept aside has to match
        // these bytes exactly.
        const std::string damaged = testsupport::fileContent(file);
        // Capturing starts only now, so the lines counted below come from the open and the writes
        // on the damaged file.
        testsupport::LogCapture lines;
        DatabaseHelper helper(documents, "10001");
        ASSERT_TRUE(helper.isInit());
        helper.insertRecentRoom(room(2, "new", 20));
        // Only the new room is there: the old row is not carried over into the fresh file, it
        // stays in the one kept aside.
        EXPECT_EQ(idsOf(helper.selectAllRecentRooms()), std::vector<std::uint32_t>{2});
        const auto named = lines.matching("rooms", file.string());
        const auto kept = testsupport::keptAside(file);
        ASSERT_EQ(named.size(), 1u);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(testsupport::fileContent(kept[0]), damaged);
        // The single line has to name the file it was moved to as well, so that a reader of the
        // log can find the old data.
        EXPECT_NE(named[0].message.find(kept[0].string()), std::string::npos);
    }
}

// What stands in the place of a database's journal as the client starts (a FIFO held the start for
// ever in SQLite's check for a hot journal; a link, a folder or an unreadable file killed the store on
// every launch) is moved aside with a line, and the account's rooms and the model store work.
TEST(AccountDatabases, WhatStandsInAJournalsPlaceIsMovedAsideAndTheStoreWorks) {
    const struct {
        const char* name;
        const char* file;
        std::function<bool(const std::filesystem::path& documents)> works;
    } rows[] = {
        {"the account's rooms", "data.db",
         [](const std::filesystem::path& documents) {
             { DatabaseHelper(documents, "10001").insertRecentRoom(room(1, "kept", 10)); }
             // A second helper does the reading, after the one that wrote is gone, so the row must
             // really have reached the file.
             return idsOf(DatabaseHelper(documents, "10001").selectAllRecentRooms()) ==
                    std::vector<std::uint32_t>{1};
         }},
        {"the model store", "RVXModel.sqlite",
         [](const std::filesystem::path& documents) {
             ModelManager models(documents, 10001);
             auto* store = models.store();
             // Opening alone would not show that the journal's place is usable again; creating a
             // table and inserting into it makes the store write.
             return store != nullptr &&
                    store->exec("create table t (v integer); insert into t values (5)").ok();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::checkEveryPlaceDamage(
            [&](const std::filesystem::path& documents) {
                // SQLite names a rollback journal after its database with "-journal" added, so the
                // first row's place is 10001/data.db-journal.
                return documents / "10001" / (std::string(row.file) + "-journal");
            },
            row.works, testsupport::PlaceAfter::Anything);
    }
}

// The writing happens in a child process that reports through its exit code: the number of log
// lines naming the file, plus 10 if any room was stored. Three failed inserts that log one line
// give 1; a stored room would give 11 or more.
TEST_F(DatabaseHelperTest, FailedWritesAreLoggedOnceNamingTheFile) {
    struct Row {
        const char* name;
        bool readOnly;  // else a folder stands where the journal goes
    };
    for (const Row& row : {Row{"a folder in place of the journal", false}, Row{"a read-only file", true}}) {
        SCOPED_TRACE(row.name);
        // Starts over, then the helper made next creates a valid database, so that only the later
        // writes can fail.
        std::filesystem::remove_all(documents);
        { DatabaseHelper helper(documents, "10001"); }
        const bool root = ::geteuid() == 0;
        if (row.readOnly) {
            // As root the writer drops to nobody, for whom root's file and folders are read-only.
            ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
            // For an ordinary user the owner's own write bit is gone now. Root would pass over
            // that, which is why the child gives up root first.
            ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
        }
        // A separate process, because giving up root cannot be undone and the parent still needs
        // its rights. The child leaves through _exit, which skips destructors and exit handlers,
        // so it neither removes the shared folder nor reports test results of its own.
        const pid_t pid = ::fork();
        if (pid == 0) {
            constexpr uid_t kNobody = 65534;
            // The group has to change before the user: once the process is no longer root it may
            // not change its group. A failure here exits with 99, which cannot be taken for the
            // expected 1.
            if (row.readOnly && root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                ::_exit(99);
            }
            testsupport::LogCapture lines;
            DatabaseHelper helper(documents, "10001");
            if (!row.readOnly) {
                // After the open, which moves what stands there aside.
                std::filesystem::create_directory(file.string() + "-journal");
            }
            // Three writes, so that a line logged for each failure would show up as 3 and not 1.
            for (std::uint32_t id = 1; id <= 3; ++id) {
                helper.insertRecentRoom(room(id, "x", id));
            }
            const bool stored = !helper.selectAllRecentRooms().empty();
            ::_exit(static_cast<int>(lines.matching("rooms", file.string()).size()) + (stored ? 10 : 0));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child ended by a signal has no exit code and counts as -1, so a crash cannot pass as
        // the expected result.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1)
            << "exit: lines naming the file, +10 if stored";
    }
}

}  // namespace
