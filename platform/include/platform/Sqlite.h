#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// A failed SQLite call: the library's primary result code and its message.
struct SqliteError {
    int code = 0;
    std::string message;

    static constexpr int kBusy = 5;
    static constexpr int kCorrupt = 11;
    static constexpr int kNotADatabase = 26;
    static constexpr int kMisuse = 21;

    // The file holds something that is not a usable database: the owner may throw it away.
    [[nodiscard]] bool damaged() const { return code == kCorrupt || code == kNotADatabase; }
};

// One prepared statement. Move-only; it finalizes itself. Parameter indexes start at 1, column
// indexes at 0, as in SQLite. A statement belongs to the thread that uses its connection.
class SqliteStatement {
public:
    enum class Step { Row, Done };

    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    [[nodiscard]] Result<void, SqliteError> bindInt32(int index, std::int32_t value);
    [[nodiscard]] Result<void, SqliteError> bindInt64(int index, std::int64_t value);
    // The text is copied.
    [[nodiscard]] Result<void, SqliteError> bindText(int index, std::string_view value);
    [[nodiscard]] Result<void, SqliteError> bindNull(int index);

    [[nodiscard]] Result<Step, SqliteError> step();

    [[nodiscard]] int columnCount() const;
    [[nodiscard]] bool columnIsNull(int column) const;
    // Integer columns read as SQLite converts them; a NULL reads 0, an out-of-range int32 keeps
    // the low 32 bits.
    [[nodiscard]] std::int32_t columnInt32(int column) const;
    [[nodiscard]] std::int64_t columnInt64(int column) const;
    // A NULL reads as the empty text.
    [[nodiscard]] std::string columnText(int column) const;

    // Makes the statement ready to run again; bindings stay until clearBindings.
    void reset();
    void clearBindings();

private:
    friend class SqliteDb;
    explicit SqliteStatement(sqlite3_stmt* statement) : m_statement(statement) {}
    [[nodiscard]] Result<void, SqliteError> bindResult(int rc) const;

    sqlite3_stmt* m_statement = nullptr;
};

// One connection to a database file. Move-only; closing waits for nothing: statements that
// outlive the connection keep it open until they are finalized.
class SqliteDb {
public:
    // Opens the file for reading and writing, creating it when absent. A file that is not a
    // database opens; the first statement that reads it fails with kNotADatabase.
    [[nodiscard]] static Result<SqliteDb, SqliteError> open(const std::filesystem::path& path);
    // Opens as open() does and checks the file (PRAGMA quick_check). A file that is not a sound
    // database is moved aside and an empty one opened in its place; the caller makes its tables.
    // So is whatever stands in the file's place that no database can be read from: a folder, a
    // FIFO, a link that loops or leads nowhere, a file this user may not open. A file that cannot
    // be checked for another reason (busy, the disk) is left as it is and the error answered.
    [[nodiscard]] static Result<SqliteDb, SqliteError> openChecked(const std::filesystem::path& path,
                                                                   std::string_view component);
    // Moves a damaged database (and its journal) to "<file>.damaged-<time>", keeping it for
    // whoever wants to recover it, with one warning of the component naming both files. No
    // connection to the file may be open.
    [[nodiscard]] static Result<void, SqliteError> moveDamagedAside(const std::filesystem::path& path,
                                                                    std::string_view component);

    SqliteDb(SqliteDb&& other) noexcept;
    SqliteDb& operator=(SqliteDb&& other) noexcept;
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;
    ~SqliteDb();

    // Runs one or more statements that take no parameters (schema, transactions).
    [[nodiscard]] Result<void, SqliteError> exec(std::string_view sql);
    // One statement; text after it is refused rather than silently ignored.
    [[nodiscard]] Result<SqliteStatement, SqliteError> prepare(std::string_view sql);

    // How long a statement waits for another connection's lock before failing with kBusy.
    void setBusyTimeout(std::chrono::milliseconds timeout);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    [[nodiscard]] std::int64_t changes() const;
    [[nodiscard]] std::int64_t lastInsertRowId() const;

private:
    explicit SqliteDb(sqlite3* db) : m_db(db) {}
    [[nodiscard]] SqliteError lastError(int rc) const;

    sqlite3* m_db = nullptr;
};

}  // namespace platform
