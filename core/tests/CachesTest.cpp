/*
 * Checks the room list caches and the quick-join history kept on disk: their byte layout, the
 * order of what loads, and what becomes of a file that is damaged, oversized, a link or a FIFO.
 * python3 scripts unpack files the client saved and write files it then loads, so an error shared
 * by the saving and the loading code still shows. The cache objects are given a temporary folder
 * as their root. The default history is shared by the whole process, so the test that uses it
 * resets it between accounts and at its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/CacheFormats.h"
#include "core/Caches.h"
#include "platform/Files.h"
#include "platform/HomeFiles.h"
#include "testsupport/DamagedFiles.h"
#include "testsupport/FifoWatch.h"
#include "testsupport/FolderPlaces.h"
#include "testsupport/LogCapture.h"
#include "testsupport/StorePlaces.h"
#include "testsupport/TempDir.h"

using namespace core;
using testsupport::TempDir;

namespace {

// Runs the body with the file's location in the variable path and returns what it printed, so a
// script that just writes gives an empty string. A failed run turns into a text that matches none
// of the expected outputs.
std::string runPython(const TempDir& dir, const std::string& body, const std::filesystem::path& file) {
    return testsupport::runPython(dir.path(), "import struct, sys\npath = sys.argv[1]\n" + body,
                                  {file.string()})
        .value_or("python failed");
}

// 100000 needs more than 16 bits and the flag has its top bit set, so a field stored too narrow or
// read as signed comes back changed.
RoomCategory category(std::int64_t type, std::uint16_t order, std::string name) {
    RoomCategory c;
    c.type = type;
    c.sub_type = 1;
    c.name = std::move(name);
    c.order_mode = 2;
    c.order = order;
    c.max_room_count = 30;
    c.max_user_count = 100000;
    c.refresh_time = 60;
    c.logo_style = 1;
    c.flag = 0x80000001u;
    return c;
}

RecommendRoomInfo recommended(std::uint64_t id, std::uint64_t order, std::optional<std::string> brief) {
    RecommendRoomInfo room;
    room.ID = id;
    room.shortID = id % 1000;
    room.order = order;
    room.name = "room " + std::to_string(id);
    room.setBrief(std::move(brief));
    room.type = 1;
    room.onlineCount = 42;
    room.logoTimestampType = 1;
    room.logoTimestamp = 1417570200;
    return room;
}

TEST(CacheUtil, InventoryKeepsItsTimeStampInTwoPartsAndLoadsSortedByOrder) {
    TempDir dir;
    CacheUtil cache(dir.path());
    // Starts at 99 so that the 0 expected after a failed load must have been written by the load.
    std::uint32_t lastUpdate = 99;
    EXPECT_FALSE(cache.loadCategoryInventory(&lastUpdate).has_value());
    EXPECT_EQ(lastUpdate, 0u);

    CategoryInventory inventory;
    // The value is too large for 32 bits. Divided by 1000000 it splits into 20141203 and 93000,
    // the two numbers that head the file.
    inventory.timestamp = 20141203093000u;
    // A 64-bit field in a 2-byte place keeps its low 16 bits.
    inventory.categories = {category(0x10005, 3, "three"), category(6, 1, "\xe7\x83\xad"),
                            category(7, 2, "two")};
    ASSERT_TRUE(cache.saveCategoryInventory(inventory));
    const auto file = dir.path() / "cache" / "category" / "rvx.cif";
    // The header is two 4-byte time parts and a 2-byte count; the first record follows with its
    // type and sub type in 2 bytes each, so its name length sits at byte 14 and the name at 15.
    // Type 0x10005 has become 5. The record "three" comes first because saving keeps the given
    // order; sorting happens on loading.
    EXPECT_EQ(runPython(dir,
                        "data = open(path, 'rb').read()\n"
                        "print(struct.unpack_from('>IIHHHB', data))\n"
                        "n = data[14]\n"
                        "print(data[15:15 + n].decode(), struct.unpack_from('>BHHIBBI', data, 15 + n))\n",
                        file),
              "(20141203, 93000, 3, 5, 1, 5)\nthree (2, 3, 30, 100000, 60, 1, 2147483649)\n");

    const auto loaded = cache.loadCategoryInventory(&lastUpdate);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->timestamp, 20141203093000u);
    ASSERT_TRUE(loaded->categories.has_value());
    ASSERT_EQ(loaded->categories->size(), 3u);
    EXPECT_EQ((*loaded->categories)[0].name, "\xe7\x83\xad");
    EXPECT_EQ((*loaded->categories)[1].name, "two");
    EXPECT_EQ((*loaded->categories)[2].name, "three");
    EXPECT_EQ((*loaded->categories)[2].type, 5);
    EXPECT_EQ((*loaded->categories)[2].timestamp, 20141203093000u);
    EXPECT_EQ((*loaded->categories)[2].flag, 0x80000001u);
    // The last update is the file's modification time, not the time stamp stored in it.
    EXPECT_EQ(lastUpdate, static_cast<std::uint32_t>(*platform::modificationTime(file)));
}

// Junk, or a file cut short, once passed for a fresh list made of the records read before the fault
// (a random 3000-byte file showed nine rooms of random numbers and the server was not asked for ten
// minutes). A cache that does not read whole and well-formed to its end is no cache: it is moved
// aside with a line, and the list counts as never fetched (last update 0), so that it is asked of
// the server.
TEST(CacheUtil, ACacheThatDoesNotReadWholeIsMovedAsideAndTakenForNone) {
    TempDir dir;
    CacheUtil cache(dir.path());
    const auto inventory = cache.categoryFolder() / "rvx.cif";
    const auto rooms = cache.categoryFolder() / "1_0.rc";
    ASSERT_TRUE(platform::makeFolders(cache.categoryFolder()).ok());
    // Helpers for the rows' scripts: cat and room pack one record, with zeros in the fields the
    // rows do not look at. The fixed seed makes the random bytes repeatable.
    const std::string records =
        "def cat(order, name):\n"
        "    return struct.pack('>HHB', 1, 1, len(name)) + name + struct.pack('>BHHIBBI', 0, order, 0, 0, 0, "
        "0, "
        "0)\n"
        "def room(order, name, brief):\n"
        "    return struct.pack('>IIIB', order, 0, order, len(name)) + name + bytes([len(brief)]) + brief + "
        "struct.pack('>BIBI', 0, 0, 0, 0)\n"
        "junk = random.Random(7).randbytes(3000)\n";
    // Each fixture is written by python3; the row gives the names that load, in order, or none when
    // the file is no cache.
    const struct {
        const char* name;
        const std::filesystem::path* file;
        const char* python;
        // An empty list and no list differ: a file with count 0 is a whole cache and loads as an
        // empty vector, while nullopt stands for a file that is refused. An empty name also has
        // two meanings: among categories it ends the list, so 'c' is left out though its order 0
        // would sort first, while a room without a name keeps its place and shows as "?".
        std::optional<std::vector<std::string>> names;
    } rows[] = {
        {"categories: an empty name ends the list",
         &inventory,
         "out = struct.pack('>IIH', 1, 2, 3) + cat(5, b'a') + cat(1, b'') + cat(0, b'c')\n",
         {{"a"}}},
        {"categories: none", &inventory, "out = struct.pack('>IIH', 1, 2, 0)\n", std::vector<std::string>{}},
        {"categories: a name that is not UTF-8", &inventory,
         "out = struct.pack('>IIH', 1, 2, 2) + cat(5, b'a') + cat(1, b'\\xff')\n", std::nullopt},
        {"categories: cut inside the last record", &inventory,
         "out = struct.pack('>IIH', 1, 2, 2) + cat(5, b'a') + cat(1, b'b')[:-1]\n", std::nullopt},
        {"categories: a count larger than the records", &inventory,
         "out = struct.pack('>IIH', 1, 2, 9) + cat(5, b'a') + cat(1, b'b')\n", std::nullopt},
        {"categories: bytes after the last record", &inventory,
         "out = struct.pack('>IIH', 1, 2, 1) + cat(5, b'a') + b'\\x00'\n", std::nullopt},
        {"categories: no count", &inventory, "out = struct.pack('>II', 1, 2)\n", std::nullopt},
        {"categories: 3000 random bytes", &inventory, "out = junk\n", std::nullopt},
        {"rooms: an empty name and brief kept absent",
         &rooms,
         "out = struct.pack('>IH', 9, 2) + room(2, b'b', b'') + room(1, b'', b'x')\n",
         {{"?", "b"}}},
        {"rooms: none", &rooms, "out = struct.pack('>IH', 9, 0)\n", std::vector<std::string>{}},
        {"rooms: cut inside the last record", &rooms,
         "out = struct.pack('>IH', 9, 2) + room(1, b'a', b'') + room(2, b'b', b'')[:-1]\n", std::nullopt},
        {"rooms: a count larger than the records", &rooms,
         "out = struct.pack('>IH', 9, 3) + room(1, b'a', b'')\n", std::nullopt},
        {"rooms: a brief that is not UTF-8", &rooms,
         "out = struct.pack('>IH', 9, 1) + room(1, b'a', b'\\xc3')\n", std::nullopt},
        {"rooms: bytes after the last record", &rooms,
         "out = struct.pack('>IH', 9, 1) + room(1, b'a', b'') + b'\\x00\\x00'\n", std::nullopt},
        {"rooms: one byte", &rooms, "out = b'x'\n", std::nullopt},
        {"rooms: 3000 random bytes", &rooms, "out = junk\n", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto& file = *row.file;
        // Starting from an empty folder keeps a file moved aside by an earlier row out of this
        // row's count.
        std::filesystem::remove_all(cache.categoryFolder());
        ASSERT_TRUE(platform::makeFolders(cache.categoryFolder()).ok());
        ASSERT_EQ(testsupport::runPython(dir.path(),
                                         "import random, struct, sys\npath = sys.argv[1]\n" + records +
                                             row.python + "open(path, 'wb').write(out)\n",
                                         {file.string()}),
                  "");
        const std::string bytes = testsupport::fileContent(file);
        testsupport::LogCapture lines(platform::LogLevel::warn);
        std::uint32_t lastUpdate = 99;
        std::optional<std::vector<std::string>> names;
        // Rows point at one of two paths, so comparing addresses picks the loader. In both
        // branches emplace comes before the loop, so that a cache without records still counts as
        // loaded.
        if (&file == &inventory) {
            if (const auto loaded = cache.loadCategoryInventory(&lastUpdate)) {
                names.emplace();
                for (const auto& c : loaded->categories.value_or(std::vector<RoomCategory>{})) {
                    names->push_back(c.name.value_or("?"));
                }
            }
        } else if (const auto loaded = cache.loadCategory(1, 0, &lastUpdate)) {
            names.emplace();
            for (const auto& r : loaded->rooms) {
                names->push_back(r.name.value_or("?"));
            }
        }
        EXPECT_EQ(names, row.names);
        const auto kept = testsupport::keptAside(file);
        // Tests whether the file is expected to load, not whether it holds names: the rows with an
        // empty list also take this branch and need a last update and no file moved aside.
        if (row.names) {
            EXPECT_GT(lastUpdate, 0u);
            EXPECT_TRUE(kept.empty());
            continue;
        }
        EXPECT_EQ(lastUpdate, 0u) << "a cache that does not load taken for a fresh one";
        ASSERT_EQ(kept.size(), 1u) << "moved aside";
        EXPECT_EQ(testsupport::fileContent(kept[0]), bytes) << "kept as it was";
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(lines
                      .matching("core", "room list cache " + file.string() +
                                            " was not a whole room list "
                                            "cache: moved aside to " +
                                            kept[0].string())
                      .size(),
                  1u);
    }
}

// A link in the place of a cache, or of the folder it lies in, once had its target read as a cache:
// never replaced, it kept the list from being asked of the server for good. The link is moved aside
// as a write would move it, nothing outside is read or written, and the list saved anew.
TEST(CacheUtil, ALinkInACachesPlaceIsMovedAsideAndTheListSavedAnew) {
    // One pass over the three caches: nothing may load at first, then all three are saved and must
    // load again. The && chain stops at the first failure, so saving starts only when none had
    // loaded, and the result of loadCategory is dereferenced only after its save succeeded. The
    // last step uses a new QuickHistory, so its record must come from the file.
    const auto saveAndLoad = [](const std::filesystem::path& caches) {
        CacheUtil cache(caches);
        QuickHistory history(caches, 7);
        std::uint32_t lastUpdate = 99;
        const bool none = !cache.loadCategory(6, 1, &lastUpdate) && lastUpdate == 0 &&
                          !cache.loadCategoryInventory() && !history.load();
        history.addRecord(30001);
        return none && cache.saveCategory(6, 1, 5, {recommended(30001, 1, std::nullopt)}) &&
               cache.saveCategoryInventory(CategoryInventory{}) && history.save() &&
               cache.loadCategory(6, 1)->rooms.size() == 1 && cache.loadCategoryInventory() &&
               QuickHistory(caches, 7).load();
    };
    // The paths follow from the lambda's arguments: 6_1.rc from 6 and 1, and folder 7 from the
    // history's uin. Changing one side without the other would damage a place the lambda does not
    // use.
    for (const auto& [name, place] : std::vector<std::pair<const char*, std::filesystem::path>>{
             {"a category's rooms", std::filesystem::path("cache") / "category" / "6_1.rc"},
             {"the categories", std::filesystem::path("cache") / "category" / "rvx.cif"},
             {"the quick-join history", std::filesystem::path("cache") / "7" / "quick.history"}}) {
        SCOPED_TRACE(name);
        testsupport::checkEveryPlaceDamage([&](const auto& home) { return home / place; }, saveAndLoad);
    }
    for (const auto& [name, folder] : std::vector<std::pair<const char*, std::filesystem::path>>{
             {"the categories' folder", std::filesystem::path("cache") / "category"},
             {"the account's folder", std::filesystem::path("cache") / "7"},
             {"the caches' own folder", std::filesystem::path("cache")}}) {
        SCOPED_TRACE(name);
        testsupport::checkEveryFolderDamage([&](const auto& root) { return root / folder; }, saveAndLoad);
    }
}

TEST(CacheUtil, CategoryRoomsKeepTheirLayoutAndLoadSortedByOrder) {
    TempDir dir;
    CacheUtil cache(dir.path());
    std::uint32_t lastUpdate = 7;
    EXPECT_FALSE(cache.loadCategory(3, 4, &lastUpdate).has_value());
    EXPECT_EQ(lastUpdate, 0u);
    // Saved as 5000, 6000, 7000 with orders 2, 1, 2; loading sorts them to 6000, 5000, 7000.
    ASSERT_TRUE(cache.saveCategory(3, 4, 1417570200u,
                                   {recommended(5000, 2, "brief"), recommended(6000, 1, std::nullopt),
                                    recommended(7000, 2, "same order, later")}));
    const auto file = dir.path() / "cache" / "category" / "3_4.rc";
    // Time and count take 6 bytes and the id, short id and order 12, so the name length is at byte
    // 18. The brief, with its own length byte, follows the name. The 0 after 5000 is the short id,
    // 5000 % 1000.
    EXPECT_EQ(runPython(dir,
                        "data = open(path, 'rb').read()\n"
                        "print(struct.unpack_from('>IHIII', data))\n"
                        "at = 18 + 1 + data[18]\n"
                        "print(data[19:at].decode(), data[at + 1:at + 1 + data[at]].decode())\n"
                        "at += 1 + data[at]\n"
                        "print(struct.unpack_from('>BIBI', data, at))\n",
                        file),
              "(1417570200, 3, 5000, 0, 2)\nroom 5000 brief\n(1, 42, 1, 1417570200)\n");

    const auto loaded = cache.loadCategory(3, 4, &lastUpdate);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->timestamp, 1417570200u);
    ASSERT_EQ(loaded->rooms.size(), 3u);
    EXPECT_EQ(loaded->rooms[0].ID, 6000u);
    EXPECT_FALSE(loaded->rooms[0].brief().has_value());
    EXPECT_EQ(loaded->rooms[1].ID, 5000u);  // equal orders keep the file's order
    EXPECT_EQ(loaded->rooms[2].ID, 7000u);
    EXPECT_EQ(loaded->rooms[1].brief(), "brief");
    EXPECT_EQ(loaded->rooms[1].lines(), 1);
    EXPECT_EQ(loaded->rooms[1].onlineCount, 42u);
    EXPECT_GT(lastUpdate, 0u);
}

// A FIFO in place of a room list cache is moved aside unread, as its write would move it, and a file
// larger than any the client writes (a 1.5-GB category list once took 1.95 GB of memory and 16 s to
// refuse) is refused before it is read, each with a line that names it; the list is then fetched as
// if there were no cache.
TEST(CacheUtil, AFifoOrAnOversizedCacheIsNotReadNamingIt) {
    TempDir dir;
    CacheUtil cache(dir.path());
    struct Row {
        const char* name;
        std::filesystem::path file;
        std::function<bool()> loads;
    };
    struct RowWithName {
        Row row;
        std::string what;
    };
    const RowWithName rows[] = {
        {{"the categories", cache.categoryFolder() / "rvx.cif",
          [&] { return cache.loadCategoryInventory().has_value(); }},
         "room list cache"},
        {{"a category's rooms", cache.categoryFolder() / "3_4.rc",
          [&] { return cache.loadCategory(3, 4).has_value(); }},
         "room list cache"},
        {{"the quick-join history", dir.path() / "cache" / "7" / "quick.history",
          [&] {
              QuickHistory fresh(dir.path(), 7);
              return fresh.load();
          }},
         "quick-join history"},
    };
    constexpr std::uintmax_t kReportedSize = std::uintmax_t{1536} << 20;
    for (const auto& [row, what] : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(platform::makeFolders(row.file.parent_path()).ok());
        for (const bool fifo : {true, false}) {
            // Both the cache and what an earlier round moved aside are cleared, so the counts
            // below belong to this round.
            std::filesystem::remove(row.file);
            for (const auto& kept : testsupport::keptAside(row.file)) {
                std::filesystem::remove(kept);
            }
            if (fifo) {
                ASSERT_EQ(::mkfifo(row.file.c_str(), 0600), 0);
            } else {
                // Sparse: it takes no disk space.
                std::ofstream(row.file).put('\0');
                std::filesystem::resize_file(row.file, kReportedSize);
            }
            testsupport::LogCapture lines;
            // Opening a FIFO to read normally waits for a writer, so a load that did so would
            // hang. The watch is set before the load, and finish answers true if the load was held
            // up.
            testsupport::FifoWatch watch({row.file});
            EXPECT_FALSE(row.loads());
            EXPECT_FALSE(watch.finish()) << "held up by the FIFO";
            if (fifo) {
                EXPECT_EQ(
                    lines.matching("core", what + " " + row.file.string() + " was a FIFO: moved aside to ")
                        .size(),
                    1u);
                EXPECT_EQ(testsupport::keptAside(row.file).size(), 1u);
            } else {
                // The refusal is logged under "files", not "core", and says "room list cache" for
                // the history as well, so the row's own wording is not used here.
                EXPECT_EQ(
                    lines.matching("files", "room list cache " + row.file.string() + " refused: ").size(),
                    1u);
            }
        }
        std::filesystem::remove(row.file);
    }
}

// The limit of the room list caches is the largest file the client writes: a category of 65535
// rooms, each with a name and a brief as long as their length byte allows.
TEST(CacheUtil, TheLargestCacheTheClientWritesIsWithinTheLimit) {
    RecommendRoomInfo room = recommended(1, 1, std::string(255, 'b'));
    room.name = std::string(255, 'n');
    const std::vector<RecommendRoomInfo> rooms(65535, room);
    // A room takes 12 bytes of numbers, 256 each for name and brief with their length bytes, and
    // 10 more: 534. Times 65535, the largest 2-byte count, plus the 6-byte header this is
    // 34995696. The test asks for equality, so a change of the record layout needs the limit
    // changed with it.
    EXPECT_EQ(encodeCategoryRooms(1, rooms).size(), platform::homefile::kRoomListCache.limit);
}

class QuickHistoryTest : public ::testing::Test {
protected:
    TempDir dir;
    // The initializer reads dir, so dir has to stay declared above it. The number is past the
    // signed 32-bit range.
    std::filesystem::path file = dir.path() / "cache" / "3000000000" / "quick.history";

    // Unpacks the file without the client's code: a 2-byte version and a 2-byte count, then for a
    // record a 4-byte id, a length byte and the name. A record without a name prints as ''.
    std::string readWithPython() {
        return runPython(dir,
                         "data = open(path, 'rb').read()\n"
                         "version, n = struct.unpack_from('>HH', data)\n"
                         "at, out = 4, []\n"
                         "for i in range(n):\n"
                         "    (rid,) = struct.unpack_from('>I', data, at)\n"
                         "    size = data[at + 4]\n"
                         "    out.append((rid, data[at + 5:at + 5 + size].decode()))\n"
                         "    at += 5 + size\n"
                         "print(version, out)\n",
                         file);
    }
    // The body must leave the file's bytes in out. The folder is made first because no save has
    // made it.
    void writeWithPython(const std::string& body) {
        ASSERT_TRUE(platform::makeFolders(file.parent_path()).ok());
        ASSERT_EQ(runPython(dir, body + "open(path, 'wb').write(out)\n", file), "");
    }
};

TEST_F(QuickHistoryTest, KeepsTheNineNewestNumbersAndWritesOnlyWhenARoomIsNamed) {
    QuickHistory history(dir.path(), 3000000000u);  // "%u": no sign in the folder name
    EXPECT_FALSE(history.load());
    // New numbers go to the front, so after ten additions the oldest, 1, has dropped off the end.
    for (std::uint32_t n = 1; n <= 10; ++n) {
        history.addRecord(n);
    }
    history.addRecord(5);  // known: stays where it is
    std::vector<std::uint64_t> ids;
    for (const auto& r : history.records()) {
        ids.push_back(r.ID);
    }
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{10, 9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_FALSE(std::filesystem::exists(file));

    history.setRecordWithShortId(777, 888, "nowhere");  // in no record, but the list is saved
    EXPECT_EQ(readWithPython(),
              "1 [(10, ''), (9, ''), (8, ''), (7, ''), (6, ''), (5, ''), (4, ''), (3, ''), (2, '')]\n");

    // The short id 5 matches a record, which gets the name and moves to the front, ahead of 10.
    history.setRecordWithShortId(5, 6, "\xe6\x88\xbf\xe9\x97\xb4");
    EXPECT_EQ(history.records().front().ID, 5u);
    QuickHistory reread(dir.path(), 3000000000u);
    EXPECT_TRUE(reread.load());
    EXPECT_EQ(reread.records(), history.records());
    EXPECT_EQ(reread.records().front().name, "\xe6\x88\xbf\xe9\x97\xb4");
}

TEST_F(QuickHistoryTest, TheShortIdNamesItsRecordBeforeTheLongId) {
    struct Listener : QuickHistoryListener {
        void onChanged(QuickHistory&) override { ++changes; }
        int changes = 0;
    };
    auto listener = std::make_shared<Listener>();
    QuickHistory history(dir.path(), 3000000000u);
    history.setDelegate(listener);
    history.addRecord(100);
    history.addRecord(5000);
    // Both ids are in the list. The short id 100 wins, so 100 gets the name and 5000 stays without
    // one; 100 also moves ahead of the newer 5000. The listener hears of this change but not of
    // the two additions before it.
    history.setRecordWithShortId(100, 5000, "named");
    EXPECT_EQ(history.records()[0], (QuickRoomInfo{100, "named"}));
    EXPECT_EQ(history.records()[1], (QuickRoomInfo{5000, std::nullopt}));
    EXPECT_EQ(listener->changes, 1);
    history.setRecordWithShortId(100, 5000, "named");  // the same name: no change
    history.setRecordWithShortId(100, 5000, std::nullopt);
    EXPECT_EQ(listener->changes, 1);
    history.clear();
    EXPECT_EQ(listener->changes, 2);
    // Clearing also saves: the file now holds version 1 and a count of 0.
    EXPECT_EQ(readWithPython(), "1 []\n");
}

TEST_F(QuickHistoryTest, FilesOfOtherVersionsAndRecordsOfRoomZeroAreIgnored) {
    const struct {
        const char* name;
        const char* python;
        // Unlike the room lists, a history that breaks off keeps what was read before the break,
        // so a count of 5 with one record gives that one record. Version 0 is still read, with
        // room 0 skipped and an empty name loaded as absent, while version 2 yields nothing.
        std::vector<QuickRoomInfo> expected;
    } rows[] = {
        {"version 0, a record of ID 0 skipped",
         "out = struct.pack('>HH', 0, 3) + struct.pack('>IB', 0, 1) + b'z' + struct.pack('>IB', 7, 1) + b'a' "
         "+ "
         "struct.pack('>IB', 8, 0)\n",
         {{7, "a"}, {8, std::nullopt}}},
        {"version 2", "out = struct.pack('>HH', 2, 1) + struct.pack('>IB', 7, 0)\n", {}},
        {"no records", "out = struct.pack('>HH', 1, 0)\n", {}},
        {"count past the records",
         "out = struct.pack('>HH', 1, 5) + struct.pack('>IB', 7, 0)\n",
         {{7, std::nullopt}}},
        {"four bytes of ID only",
         "out = struct.pack('>HH', 1, 2) + struct.pack('>IB', 7, 0) + b'\\x00\\x00'\n",
         {{7, std::nullopt}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeWithPython(row.python);
        // A new object per row, so records of the row before cannot pass for loaded ones.
        QuickHistory history(dir.path(), 3000000000u);
        history.load();
        EXPECT_EQ(history.records(), row.expected);
    }
}

TEST_F(QuickHistoryTest, TheDefaultHistoryBelongsToTheAccountOfItsFirstUse) {
    // The first call fixes the account for the process; the next two calls name account 2 but
    // still get account 1's history with its record 11.
    QuickHistory::defaultHistory(dir.path(), 1).addRecord(11);
    EXPECT_EQ(QuickHistory::defaultHistory(dir.path(), 2).uin(), 1u);
    EXPECT_EQ(QuickHistory::defaultHistory(dir.path(), 2).records().size(), 1u);
    // After the reset the next call creates the history anew, now for account 2, which has no
    // records.
    QuickHistory::reset();
    EXPECT_EQ(QuickHistory::defaultHistory(dir.path(), 2).uin(), 2u);
    EXPECT_TRUE(QuickHistory::defaultHistory(dir.path(), 2).records().empty());
    // Leaves no history bound to this test's temporary folder for a later test in the same
    // process.
    QuickHistory::reset();
}

}  // namespace
