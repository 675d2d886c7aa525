// What stands in a store's place that no store can be kept in (a folder, a FIFO, a link wherever it
// leads, a file this user may not read) is moved aside to "<file>.damaged-<time>", with a line
// naming both, and the store is made anew; nothing else beside it is touched, nothing outside the
// home is written, and nothing waits on a FIFO.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "StoreFile.h"
#include "platform/Keychain.h"
#include "platform/Pasteboard.h"
#include "platform/Plist.h"
#include "platform/Sqlite.h"
#include "platform/UserDefaults.h"
#include "testsupport/StorePlaces.h"

using namespace platform;

namespace storeplace {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kBoard = "com.example.board";

// One store in a folder: its place (the file whose place is taken) and one change that must
// succeed and read back.
struct Store {
    const char* name;
    std::function<std::filesystem::path(const std::filesystem::path& folder)> place;
    std::function<bool(const std::filesystem::path& folder)> changeAndReadBack;
};

std::vector<Store> stores() {
    const auto defaultsFile = [](const std::filesystem::path& folder) { return folder / "prefs.plist"; };
    const auto changeDefaults = [=](const std::filesystem::path& folder) {
        UserDefaults defaults(defaultsFile(folder), DamagedFile::MoveAside);
        return defaults.set("volume", PlistValue(std::int64_t{7})).ok() &&
               UserDefaults(defaultsFile(folder)).integer("volume") == 7;
    };
    const auto boardFile = [](const std::filesystem::path& folder) {
        return folder / (Pasteboards::fileNameOf(kBoard) + ".plist");
    };
    const auto changeBoard = [](const std::filesystem::path& folder) {
        Pasteboards boards(folder, DamagedFile::MoveAside);
        return boards.setData(kBoard, "guids", Bytes{1, 2}).ok() &&
               boards.data(kBoard, "guids") == Bytes{1, 2};
    };
    return {
        {"preferences", defaultsFile, changeDefaults},
        {"the preferences' lock",
         [=](const auto& folder) { return detail::lockFileOf(defaultsFile(folder)); }, changeDefaults},
        {"keychain", [](const auto& folder) { return Keychain(folder).file(); },
         [](const std::filesystem::path& folder) {
             Keychain keychain(folder);
             const GenericPassword item{{}, {9}, "label", "description"};
             return keychain.store("id", "group", item).ok() && keychain.find("id", "group") == item;
         }},
        {"pasteboard", boardFile, changeBoard},
        {"the pasteboard's lock", [=](const auto& folder) { return detail::lockFileOf(boardFile(folder)); },
         changeBoard},
        {"database", [](const auto& folder) { return folder / "data.db"; },
         [](const std::filesystem::path& folder) {
             auto db = SqliteDb::openChecked(folder / "data.db", "test");
             if (!db.ok() || !db.value().exec("create table t (v integer); insert into t values (5);").ok()) {
                 return false;
             }
             auto read = db.value().prepare("select v from t");
             return read.ok() && read.value().step().ok() && read.value().columnInt64(0) == 5;
         }},
        {"a log appended to", [](const auto& folder) { return folder / "day.log"; },
         [](const std::filesystem::path& folder) {
             const std::string line = "a line\n";
             for (int i = 0; i < 2; ++i) {
                 auto log = openForWriting(folder / "day.log", WriteMode::Append, 0600, {"test", "log"});
                 if (!log.ok() || ::write(log.value().fd(), line.data(), line.size()) !=
                                      static_cast<ssize_t>(line.size())) {
                     return false;
                 }
             }
             return testsupport::fileContent(folder / "day.log") == line + line;
         }},
        {"a file written whole", [](const auto& folder) { return folder / "config.plist"; },
         [](const std::filesystem::path& folder) {
             const auto file = folder / "config.plist";
             PlistDict items;
             items.emplace("tab", PlistValue(std::int64_t{2}));
             if (!writePlist(file, PlistValue(items)).ok()) {
                 return false;
             }
             const auto read = readPlistDict(file);
             return read.ok() && read.value().count("tab") == 1;
         }},
    };
}

}  // namespace

TEST(StorePlace, WhatNoStoreCanBeIsMovedAsideNamedAndTheStoreMadeAnew) {
    for (const Store& store : stores()) {
        SCOPED_TRACE(store.name);
        testsupport::checkEveryPlaceDamage(
            [&](const std::filesystem::path& home) { return store.place(home); },
            [&](const std::filesystem::path& home) { return store.changeAndReadBack(home); });
    }
}

// SQLite opens a database's journal before its first read, to roll back a crashed transaction: a FIFO
// there held the start for ever, and anything else it cannot open killed the store. Each companion
// takes the database's own place rules.
TEST(StorePlace, WhatStandsInADatabaseCompanionsPlaceIsMovedAsideAndTheStoreWorks) {
    const auto useDatabase = [](const std::filesystem::path& home) {
        auto db = SqliteDb::openChecked(home / "data.db", "test");
        if (!db.ok() || !db.value().exec("create table t (v integer); insert into t values (5);").ok()) {
            return false;
        }
        auto read = db.value().prepare("select v from t");
        return read.ok() && read.value().step().ok() && read.value().columnInt64(0) == 5;
    };
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
        SCOPED_TRACE(companion);
        testsupport::checkEveryPlaceDamage(
            [&](const auto& home) { return home / ("data.db" + std::string(companion)); }, useDatabase,
            testsupport::PlaceAfter::Anything);
    }
}

// A hot journal is a regular file and stays where it is: it is what undoes the half of a
// transaction that a killed process left in the file.
TEST(StorePlace, AHotJournalStaysAndRollsTheCrashedTransactionBack) {
    testsupport::TempDir dir;
    const auto file = dir.path() / "data.db";
    {
        auto db = SqliteDb::open(file);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db.value().exec("create table t (v blob); insert into t values (zeroblob(100));").ok());
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A cache of a few pages spills the transaction into the file before it commits.
        auto db = SqliteDb::open(file);
        const bool spilled =
            db.ok() &&
            db.value()
                .exec(
                    "pragma cache_size = 2; begin; "
                    "with recursive n(i) as (select 1 union all select i + 1 from n where i < 500) "
                    "insert into t select randomblob(1000) from n;")
                .ok();
        ::_exit(spilled ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto journal = dir.path() / "data.db-journal";
    ASSERT_TRUE(std::filesystem::is_regular_file(journal)) << "no hot journal left";
    ASSERT_GT(std::filesystem::file_size(journal), 0u);

    testsupport::LogCapture lines;
    auto db = SqliteDb::openChecked(file, "test");
    ASSERT_TRUE(db.ok()) << db.error().message;
    auto count = db.value().prepare("select count(*) from t");
    ASSERT_TRUE(count.ok() && count.value().step().ok());
    EXPECT_EQ(count.value().columnInt64(0), 1) << "the crashed transaction rolled back";
    EXPECT_TRUE(testsupport::keptAside(journal).empty());
    EXPECT_TRUE(testsupport::keptAside(file).empty());
}

}  // namespace storeplace
