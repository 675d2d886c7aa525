#include "platform/Sqlite.h"

#include <sqlite3.h>

#include <climits>
#include <utility>

#include "StoreFile.h"
#include "platform/Log.h"

namespace platform {

namespace {

SqliteError errorOf(sqlite3* db, int rc) {
    const int primary = rc & 0xff;
    // The connection's message describes its last failure; for a code that did not come from a
    // connection (or none exists) the generic text for the code is all there is.
    const char* message =
        db != nullptr && (sqlite3_errcode(db) & 0xff) == primary ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return SqliteError{primary, message != nullptr ? message : ""};
}

}  // namespace

// --- statement

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_statement);
}

Result<void, SqliteError> SqliteStatement::bindResult(int rc) const {
    if (rc == SQLITE_OK) {
        return {};
    }
    return fail(errorOf(m_statement != nullptr ? sqlite3_db_handle(m_statement) : nullptr, rc));
}

Result<void, SqliteError> SqliteStatement::bindInt32(int index, std::int32_t value) {
    return bindResult(sqlite3_bind_int(m_statement, index, value));
}

Result<void, SqliteError> SqliteStatement::bindInt64(int index, std::int64_t value) {
    return bindResult(sqlite3_bind_int64(m_statement, index, value));
}

Result<void, SqliteError> SqliteStatement::bindText(int index, std::string_view value) {
    if (value.size() > static_cast<std::size_t>(INT_MAX)) {
        return fail(SqliteError{SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG)});
    }
    // A non-null pointer even for the empty text, so that it binds "" and not NULL.
    const char* data = value.data() != nullptr ? value.data() : "";
    return bindResult(
        sqlite3_bind_text(m_statement, index, data, static_cast<int>(value.size()), SQLITE_TRANSIENT));
}

Result<void, SqliteError> SqliteStatement::bindNull(int index) {
    return bindResult(sqlite3_bind_null(m_statement, index));
}

Result<SqliteStatement::Step, SqliteError> SqliteStatement::step() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) {
        return Step::Row;
    }
    if (rc == SQLITE_DONE) {
        return Step::Done;
    }
    return fail(errorOf(sqlite3_db_handle(m_statement), rc));
}

int SqliteStatement::columnCount() const {
    return sqlite3_column_count(m_statement);
}

bool SqliteStatement::columnIsNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int32_t SqliteStatement::columnInt32(int column) const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(sqlite3_column_int64(m_statement, column)));
}

std::int64_t SqliteStatement::columnInt64(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

std::string SqliteStatement::columnText(int column) const {
    const auto* text = sqlite3_column_text(m_statement, column);
    if (text == nullptr) {
        return {};
    }
    const int size = sqlite3_column_bytes(m_statement, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

void SqliteStatement::reset() {
    sqlite3_reset(m_statement);
}

void SqliteStatement::clearBindings() {
    sqlite3_clear_bindings(m_statement);
}

// --- connection

Result<SqliteDb, SqliteError> SqliteDb::open(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    // Never through a link: the database and its journals would be written wherever it leads.
    const int rc = sqlite3_open_v2(
        path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        SqliteError error = errorOf(db, rc);
        sqlite3_close_v2(db);
        return fail(std::move(error));
    }
    sqlite3_extended_result_codes(db, 0);
    return SqliteDb(db);
}

namespace {

// The files SQLite keeps beside a database, in any journal mode.
constexpr std::pair<const char*, const char*> kCompanions[] = {
    {"-journal", "database journal"},
    {"-wal", "database write-ahead log"},
    {"-shm", "database shared memory index"},
};

// Whether quick_check finds the file sound; an error when the check itself could not run.
Result<bool, SqliteError> quickCheck(SqliteDb& db) {
    auto check = db.prepare("PRAGMA quick_check");
    if (!check.ok()) {
        return fail(check.error());
    }
    auto step = check.value().step();
    if (!step.ok()) {
        return fail(step.error());
    }
    // One row "ok" when sound; else one row per problem found.
    return step.value() == SqliteStatement::Step::Row && check.value().columnText(0) == "ok";
}

}  // namespace

Result<SqliteDb, SqliteError> SqliteDb::openChecked(const std::filesystem::path& path,
                                                    std::string_view component) {
    // A folder, a FIFO (whose reads would wait for ever), a link (wherever it leads) or a file this
    // user may not open: no database can be kept there, so it moves aside before SQLite opens the
    // place, by the rule every file of the home is written by.
    if (const auto reason = detail::misplacedReason(path)) {
        if (!detail::clearMisplaced(path, component, "database")) {
            return fail(SqliteError{SQLITE_CANTOPEN, "database " + path.string() + " is " + *reason});
        }
    }
    // Its companions by the same rule: SQLite opens the journal to see whether it is hot before the
    // first read (a FIFO there would hold the start for ever) and fails the store for anything else
    // it cannot open. A regular file stays: a hot journal is what rolls a crashed transaction back.
    for (const auto& [suffix, what] : kCompanions) {
        std::filesystem::path companion = path;
        companion += suffix;
        if (const auto reason = detail::misplacedReason(companion)) {
            if (!detail::clearMisplaced(companion, component, what)) {
                return fail(SqliteError{SQLITE_CANTOPEN,
                                        std::string(what) + " " + companion.string() + " is " + *reason});
            }
        }
    }
    {
        auto opened = open(path);
        if (!opened.ok()) {
            return opened;
        }
        const auto sound = quickCheck(opened.value());
        if (sound.ok() && sound.value()) {
            return opened;
        }
        if (!sound.ok() && !sound.error().damaged()) {
            return fail(sound.error());
        }
        // The connection closes here, before the file moves.
    }
    if (auto moved = moveDamagedAside(path, component); !moved.ok()) {
        return fail(moved.error());
    }
    return open(path);
}

Result<void, SqliteError> SqliteDb::moveDamagedAside(const std::filesystem::path& path,
                                                     std::string_view component) {
    auto moved = detail::moveAside(path);
    if (!moved.ok()) {
        const std::string reason(describe(moved.error()));
        log(LogLevel::error, component, "damaged database " + path.string() + " not moved aside: " + reason);
        return fail(SqliteError{SQLITE_IOERR, reason});
    }
    // A journal left beside the file belongs to the damaged content, not to the new database.
    std::filesystem::path journal = path;
    journal += "-journal";
    std::filesystem::path movedJournal = moved.value();
    movedJournal += "-journal";
    std::error_code ignored;
    if (std::filesystem::exists(journal, ignored)) {
        std::filesystem::rename(journal, movedJournal, ignored);
    }
    log(LogLevel::warn, component,
        "damaged database " + path.string() + " moved aside to " + moved.value().string() +
            "; starting an empty one");
    return {};
}

SqliteDb::SqliteDb(SqliteDb&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

SqliteDb& SqliteDb::operator=(SqliteDb&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

SqliteDb::~SqliteDb() {
    sqlite3_close_v2(m_db);
}

SqliteError SqliteDb::lastError(int rc) const {
    return errorOf(m_db, rc);
}

Result<void, SqliteError> SqliteDb::exec(std::string_view sql) {
    // sqlite3_exec needs a terminated text.
    const std::string text(sql);
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        return fail(lastError(rc));
    }
    return {};
}

Result<SqliteStatement, SqliteError> SqliteDb::prepare(std::string_view sql) {
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
        return fail(SqliteError{SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG)});
    }
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &statement, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return fail(lastError(rc));
    }
    if (statement == nullptr) {
        return fail(SqliteError{SQLITE_MISUSE, "no statement in the text"});
    }
    SqliteStatement prepared(statement);
    // Anything but blanks and a semicolon after the first statement would never run.
    for (const char* p = tail; p != nullptr && p < sql.data() + sql.size(); ++p) {
        if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';') {
            return fail(SqliteError{SQLITE_MISUSE, "more than one statement in the text"});
        }
    }
    return prepared;
}

void SqliteDb::setBusyTimeout(std::chrono::milliseconds timeout) {
    sqlite3_busy_timeout(m_db, static_cast<int>(timeout.count()));
}

std::int64_t SqliteDb::changes() const {
    return sqlite3_changes64(m_db);
}

std::int64_t SqliteDb::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(m_db);
}

}  // namespace platform
