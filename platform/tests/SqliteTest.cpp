/*
 * Checks the SQLite wrapper against real database files in temporary folders: values bound through
 * prepared statements, columns read back, error codes, locking between connections and the
 * handling of damaged files. The tests open a connection, run SQL through exec or a prepared
 * statement, and compare the results, the log lines or the folder's content afterwards. Several
 * close their connection by ending a scope before something else reads or overwrites the file, so
 * that order matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "TempDir.h"
#include "platform/Sqlite.h"
#include "testsupport/DamagedFiles.h"
#include "testsupport/LogCapture.h"

using namespace platform;
using storagetest::TempDir;

namespace {

// Aborts when the open fails, since there is no connection to return and a fatal assertion cannot
// be used in a function that returns a value.
SqliteDb openOrDie(const std::filesystem::path& path) {
    auto db = SqliteDb::open(path);
    if (!db.ok()) {
        ADD_FAILURE() << db.error().message;
        std::abort();
    }
    return std::move(db).value();
}

// A negative offset creates or empties the file and writes from its start; any other offset
// overwrites bytes in place and keeps the rest, so the file must already exist. A failed assertion
// leaves only this helper, and the calling test goes on.
void writeBytes(const std::filesystem::path& path, const std::string& bytes, long offset = -1) {
    FILE* out = std::fopen(path.c_str(), offset < 0 ? "wb" : "r+b");
    ASSERT_NE(out, nullptr);
    if (offset >= 0) {
        std::fseek(out, offset, SEEK_SET);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

TEST(Sqlite, BoundValuesReachTheFileAsPythonReadsThem) {
    TempDir dir;
    const auto path = dir.path() / "data.db";
    {
        auto db = openOrDie(path);
        ASSERT_TRUE(db.exec("CREATE TABLE t (a INTEGER, b INTEGER, c TEXT, d TEXT);").ok());
        auto insert = db.prepare("INSERT INTO t VALUES (?, ?, ?, ?)");
        ASSERT_TRUE(insert.ok());
        auto& statement = insert.value();
        // One statement reused: reset keeps the bindings until they are cleared.
        ASSERT_TRUE(statement.bindInt32(1, -1294967296).ok());
        ASSERT_TRUE(statement.bindInt64(2, 5000000000LL).ok());
        ASSERT_TRUE(statement.bindText(3, "it's \"quoted\"; DROP TABLE t; --").ok());
        ASSERT_TRUE(statement.bindText(4, "").ok());
        ASSERT_EQ(statement.step().value(), SqliteStatement::Step::Done);
        EXPECT_EQ(db.changes(), 1);
        statement.reset();
        // Only parameter 3 is bound again, so the second row repeats the first row's numbers and
        // empty text.
        ASSERT_TRUE(statement.bindText(3, "\xe6\x88\xbf\xe9\x97\xb4").ok());  // "房间"
        ASSERT_EQ(statement.step().value(), SqliteStatement::Step::Done);
        statement.reset();
        statement.clearBindings();
        // After clearBindings every parameter is NULL, including the three not bound here, which
        // is why the third row reads as four None values.
        ASSERT_TRUE(statement.bindNull(3).ok());
        ASSERT_EQ(statement.step().value(), SqliteStatement::Step::Done);
        EXPECT_EQ(db.lastInsertRowId(), 3);
    }
    const auto answer =
        storagetest::runPython(dir.path(),
                               "import sqlite3, sys\n"
                               "db = sqlite3.connect(sys.argv[1])\n"
                               "for row in db.execute('select a, b, c, d from t order by rowid'):\n"
                               "    print(repr(row))\n",
                               {path.string()});
    // repr tells '' from None, so this also proves that empty text is stored as text and not as
    // NULL.
    EXPECT_EQ(answer,
              "(-1294967296, 5000000000, 'it\\'s \"quoted\"; DROP TABLE t; --', '')\n"
              "(-1294967296, 5000000000, '\xe6\x88\xbf\xe9\x97\xb4', '')\n"
              "(None, None, None, None)\n");
}

TEST(Sqlite, ColumnsReadWithATestForNull) {
    TempDir dir;
    auto db = openOrDie(dir.path() / "data.db");
    ASSERT_TRUE(db.exec("CREATE TABLE t (n INTEGER, s TEXT);"
                        "INSERT INTO t VALUES (3000000000, NULL);"
                        "INSERT INTO t VALUES (NULL, NULL);")
                    .ok());
    {
        auto update = db.prepare("UPDATE t SET s = ? WHERE rowid = 1");
        ASSERT_TRUE(update.ok());
        // The explicit length keeps the zero byte and the b after it; built from a plain C string,
        // the value would end after the a.
        ASSERT_TRUE(update.value().bindText(1, std::string("a\0b", 3)).ok());
        ASSERT_EQ(update.value().step().value(), SqliteStatement::Step::Done);
    }
    auto select = db.prepare("SELECT n, s, length(s) FROM t ORDER BY rowid;");
    ASSERT_TRUE(select.ok());
    auto& statement = select.value();
    EXPECT_EQ(statement.columnCount(), 3);

    ASSERT_EQ(statement.step().value(), SqliteStatement::Step::Row);
    EXPECT_FALSE(statement.columnIsNull(0));
    EXPECT_EQ(statement.columnInt64(0), 3000000000LL);
    // 3000000000 - 4294967296 = -1294967296.
    EXPECT_EQ(statement.columnInt32(0), -1294967296);  // the low 32 bits, as a signed number
    EXPECT_EQ(statement.columnText(1), std::string("a\0b", 3));

    ASSERT_EQ(statement.step().value(), SqliteStatement::Step::Row);
    EXPECT_TRUE(statement.columnIsNull(0));
    EXPECT_TRUE(statement.columnIsNull(1));
    // NULL reads as 0 and as empty text, the same as real values of that kind, so a caller that
    // must tell them apart has to ask columnIsNull.
    EXPECT_EQ(statement.columnInt32(0), 0);
    EXPECT_EQ(statement.columnText(1), "");

    ASSERT_EQ(statement.step().value(), SqliteStatement::Step::Done);
    statement.reset();
    EXPECT_EQ(statement.step().value(), SqliteStatement::Step::Row);
}

TEST(Sqlite, ErrorsCarrySqlitesCode) {
    TempDir dir;
    struct Row {
        const char* name;
        std::string content;  // the file's bytes before it is opened; empty: no file
        const char* sql;
        int code;
    };
    const Row rows[] = {
        {"garbage bytes are not a database", std::string(4096, 'x'), "SELECT * FROM sqlite_master", 26},
        {"syntax error", "", "SELEC 1", 1},
        {"missing table", "", "SELECT * FROM nowhere", 1},
        {"two statements in one text", "", "SELECT 1; SELECT 2", 21},
        {"no statement", "", "  ", 21},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = dir.path() / ("db" + std::to_string(n++));
        if (!row.content.empty()) {
            writeBytes(path, row.content);
        }
        // Opening succeeds even on garbage, because SQLite does not read the file's header until a
        // statement needs it; the error therefore shows up in prepare.
        auto db = openOrDie(path);
        auto statement = db.prepare(row.sql);
        ASSERT_FALSE(statement.ok());
        EXPECT_EQ(statement.error().code, row.code);
        EXPECT_FALSE(statement.error().message.empty());
        EXPECT_EQ(statement.error().damaged(), row.code == 26);
        const auto exec = db.exec(row.sql);
        // The rows with code 21 concern prepare, which takes exactly one statement; exec accepts
        // several in one text, so its result is not checked for them.
        if (row.code != 21) {
            ASSERT_FALSE(exec.ok());
            EXPECT_EQ(exec.error().code, row.code);
        }
    }
}

TEST(Sqlite, ADamagedPageReportsCorruption) {
    TempDir dir;
    const auto path = dir.path() / "data.db";
    {
        auto db = openOrDie(path);
        // The page size has to be set before the first table is written, as it is fixed from then
        // on; the damage below counts on pages of 1024 bytes.
        ASSERT_TRUE(db.exec("PRAGMA page_size = 1024; CREATE TABLE t (s TEXT);").ok());
        auto insert = db.prepare("INSERT INTO t VALUES (?)");
        ASSERT_TRUE(insert.ok());
        for (int i = 0; i < 50; ++i) {
            // A statement that has been stepped must be reset before SQLite lets it be bound
            // again.
            insert.value().reset();
            ASSERT_TRUE(insert.value().bindText(1, std::string(100, static_cast<char>('a' + i % 26))).ok());
            ASSERT_EQ(insert.value().step().value(), SqliteStatement::Step::Done);
        }
    }
    // Page 2 is the table's root page: its header becomes nonsense.
    writeBytes(path, std::string(64, '\xff'), 1024);
    auto db = openOrDie(path);
    auto select = db.prepare("SELECT count(*), max(s) FROM t");
    ASSERT_TRUE(select.ok());
    const auto step = select.value().step();
    ASSERT_FALSE(step.ok());
    EXPECT_EQ(step.error().code, SqliteError::kCorrupt);
    EXPECT_TRUE(step.error().damaged());
}

TEST(Sqlite, AWriterBlockedByAnotherConnectionGetsBusy) {
    TempDir dir;
    const auto path = dir.path() / "data.db";
    auto first = openOrDie(path);
    auto second = openOrDie(path);
    // BEGIN IMMEDIATE takes the write lock at once and holds it until the COMMIT below.
    ASSERT_TRUE(first.exec("CREATE TABLE t (n INTEGER); BEGIN IMMEDIATE; INSERT INTO t VALUES (1);").ok());
    const auto blocked = second.exec("INSERT INTO t VALUES (2)");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().code, SqliteError::kBusy);
    ASSERT_TRUE(first.exec("COMMIT").ok());
    // The same insert now succeeds, so a busy result leaves the second connection usable.
    EXPECT_TRUE(second.exec("INSERT INTO t VALUES (2)").ok());
}

TEST(Sqlite, AStatementMayOutliveItsConnectionObject) {
    TempDir dir;
    auto db = openOrDie(dir.path() / "data.db");
    auto statement = db.prepare("SELECT 7");
    ASSERT_TRUE(statement.ok());
    // The connection passes through two moves and its last owner is destroyed before the first
    // step, so the statement itself has to keep the connection usable.
    SqliteDb moved = std::move(db);
    { SqliteDb gone = std::move(moved); }
    ASSERT_EQ(statement.value().step().value(), SqliteStatement::Step::Row);
    EXPECT_EQ(statement.value().columnInt32(0), 7);
}

// A database of several pages: the header page, the table's root and its leaves.
void makeSmallDatabase(const std::filesystem::path& path) {
    auto db = openOrDie(path);
    ASSERT_TRUE(db.exec("CREATE TABLE t (s TEXT);").ok());
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (printf('%.100c', 'a'))").ok());
    }
}

TEST(Sqlite, ADamagedFileIsMovedAsideAtOpenAndAnEmptyOneMade) {
    auto rows = testsupport::databaseDamages();
    // The control case: its apply changes nothing, so the open must log nothing, move nothing and
    // keep table t.
    rows.push_back({"sound", [](const auto&) {}});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const bool damaged = std::string_view(row.name) != "sound";
        TempDir dir;
        const auto path = dir.path() / "data.db";
        makeSmallDatabase(path);
        row.apply(path);
        // Read after the damage is applied, so that the file kept aside is compared with the
        // damaged bytes, not the sound ones.
        const std::string before = testsupport::fileContent(path);
        testsupport::LogCapture lines;
        auto db = SqliteDb::openChecked(path, "test");
        ASSERT_TRUE(db.ok()) << db.error().message;
        const auto named = lines.matching("test", path.string());
        const auto kept = testsupport::keptAside(path);
        if (!damaged) {
            EXPECT_TRUE(named.empty());
            EXPECT_TRUE(kept.empty());
            EXPECT_TRUE(db.value().exec("INSERT INTO t VALUES ('more')").ok());
            continue;
        }
        ASSERT_EQ(named.size(), 1u);
        EXPECT_EQ(named[0].level, LogLevel::warn);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(testsupport::fileContent(kept[0]), before) << "the damaged file is kept whole";
        EXPECT_NE(named[0].message.find(kept[0].string()), std::string::npos);
        // Creating t again succeeds only if the new database is empty; a leftover table of that
        // name would make it fail.
        EXPECT_TRUE(db.value().exec("CREATE TABLE t (s TEXT); INSERT INTO t VALUES ('new')").ok());
    }
}

TEST(Sqlite, AFileThatCannotBeCheckedIsLeftInPlace) {
    TempDir dir;
    const auto path = dir.path() / "data.db";
    makeSmallDatabase(path);
    auto holder = openOrDie(path);
    // The exclusive lock keeps other connections from reading, so the check cannot tell whether
    // the file is damaged. That must come back as busy and not as a reason to move a sound file
    // aside.
    ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE; INSERT INTO t VALUES ('held')").ok());
    const auto opened = SqliteDb::openChecked(path, "test");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, SqliteError::kBusy);
    ASSERT_TRUE(holder.exec("COMMIT").ok());
    // Counted after the commit, because an open transaction may keep a journal beside the
    // database; what remains is the database alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "nothing moved";
}

}  // namespace
