/*
 * Keeps events, the user and configurations in one SQLite file and passes stored events to the
 * batch sender. Most writes are posted to the store's loop, and m_lock guards the connection and
 * its prepared statements against calls from other threads. An event row starts as kWaiting,
 * becomes kSending when its batch is handed over, and is deleted once sent. A failed batch goes
 * back to kWaiting with a higher send_count until the retry limit removes it. launch should come
 * before the first sending, and after close the database is not opened again.
 */
#include "stats/DVAStore.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <variant>

#include "platform/Files.h"
#include "stats/StatsContext.h"
#include "stats/StatsText.h"

namespace stats {

namespace {

// AUTOINCREMENT keeps ids of deleted rows from being used again within one database file, so a
// late reply about a batch does not touch a newer event.
constexpr const char* kCreateEvents =
    "create table if not exists events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content TEXT, "
    "status "
    "INTEGER, send_count INTEGER, ts INTEGER)";
// loadUser inserts without naming columns, so the column order here must match its values.
constexpr const char* kCreateUser =
    "create table if not exists user(uid TEXT, user_type INTEGER, app_ver TEXT, ts INTEGER, PRIMARY "
    "KEY(uid))";
constexpr const char* kCreateConfig =
    "create table if not exists config(type INTEGER, content TEXT, md5sum TEXT, version INTEGER, PRIMARY "
    "KEY(type))";
// The parameters are bound by position, 1 to 4 in the order they appear here. Changing that order
// means changing the bind calls in storeEvent.
constexpr const char* kInsertEvent =
    "insert into events(content, status, send_count,ts) values(@CONTENT, @STATUS, @SENDCOUNT, @TS)";
// type is the primary key, so replacing keeps one row for each type. storeConfig binds these
// parameters by position too.
constexpr const char* kReplaceConfig =
    "replace into config(type, content, md5sum, version) values(@TYPE, @CONTENT, @MD5, @VER)";
constexpr const char* kDbVersionKey = "DVA_SDK_DB_VER";

// Waits a bounded time for the loop to run everything queued before this call.
bool drain(platform::Loop& loop, platform::Millis limit) {
    // Waiting on the loop's own thread would block the very task waited for until the limit ran
    // out.
    if (loop.isCurrent()) {
        return false;
    }
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    // Shared with the posted task, because after a timeout that task may still run when this
    // function has already returned.
    auto state = std::make_shared<State>();
    loop.post([state] {
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->changed.notify_all();
    });
    std::unique_lock lock(state->mutex);
    // The predicate covers a task that finished before the wait began as well as spurious wakeups.
    // With a limit of 0 this is a single check.
    return state->changed.wait_for(lock, limit, [&] { return state->done; });
}

}  // namespace

// Opens the file and creates the tables at once. Rows an earlier run left as kSending are dealt
// with by launch, not here.
DVAStore::DVAStore(StatsContext& context, DVABatchSender& sender) : m_context(context), m_sender(sender) {
    std::lock_guard lock(m_lock);
    initDB();
}

DVAStore::~DVAStore() {
    // The store's loop may outlive the store: nothing queued runs on against it from here on.
    m_liveness.end();
    std::lock_guard lock(m_lock);
    closeDB();
}

std::filesystem::path DVAStore::path() const {
    return m_context.services().dataRoot.documents() / kFileName;
}

// Opens the database on first use and returns null when opening fails or the store is closed. A
// failed opening is not remembered, so the next call tries again. The caller holds m_lock, and the
// pointer is good only until closeDB.
platform::SqliteDb* DVAStore::getDB() {
    if (m_db) {
        return &*m_db;
    }
    // Keeps a task that runs after close from opening the file again.
    if (m_closed) {
        return nullptr;
    }
    const auto folder = m_context.services().dataRoot.documents();
    (void)platform::makeFolders(folder);
    const auto current = folder / kFileName;
    const auto old = folder / kOldFileName;
    std::error_code error;
    // A file under the old name takes the place of the current one, which is deleted first. Once
    // renamed, the old name is gone and later openings skip this step.
    if (std::filesystem::exists(old, error)) {
        std::filesystem::remove(current, error);
        std::filesystem::rename(old, current, error);
        if (error) {
            m_context.log("Unable to move file: " + error.message());
        }
    }
    auto opened = platform::SqliteDb::openChecked(current, "stats");
    if (!opened.ok()) {
        m_context.log("Failed to open database for reason:" + opened.error().message);
        return nullptr;
    }
    m_db = std::move(opened).value();
    return &*m_db;
}

// The prepared statements belong to the connection and must go before it. m_closed stays as it is,
// so after a plain closeDB the next getDB opens the file again.
void DVAStore::closeDB() {
    m_insertEvent.reset();
    m_replaceConfig.reset();
    m_db.reset();
}

void DVAStore::moveDBAside() {
    // The file must not be moved while a connection still has it open.
    closeDB();
    (void)platform::SqliteDb::moveDamagedAside(path(), "stats");
}

// Can be run again on a database that already has its tables, since each statement creates only
// what does not exist. noteFailure relies on this after a reset.
void DVAStore::initDB() {
    if (getDB() == nullptr) {
        m_context.log("NULL database to init table.");
        return;
    }
    auto& defaults = m_context.services().userDefaults;
    // 0 is taken as no version recorded yet; any other value is left alone.
    if (defaults.integer(kDbVersionKey) == 0 && !defaults.set(kDbVersionKey, platform::PlistValue(1)).ok()) {
        m_context.log("[WARN]Failed to save " + std::string(kDbVersionKey));
    }
    for (const char* create : {kCreateEvents, kCreateUser, kCreateConfig}) {
        // One failed table does not keep the others from being tried. Only when the failure also
        // cost the connection, because a damaged file was moved away and no new one opened, is
        // there no point in going on.
        if (updateDatabase(create) != 0 && m_db == std::nullopt) {
            return;
        }
    }
}

// Records a failed statement and, when the error means a damaged file, swaps the database for an
// empty one. After this call the connection and both cached statements may be gone, so callers
// must not go on using a pointer or reference to them.
void DVAStore::noteFailure(const std::string& sql, const platform::SqliteError& error) {
    m_context.debug("Failed to execute sql:" + sql + " for reason:" + error.message);
    m_writeFailure.failed(path(), error.message);
    // m_resetting breaks the circle of initDB, updateDatabase and noteFailure: if the new file is
    // reported as damaged too, it is not replaced again.
    if (!error.damaged() || m_resetting) {
        return;
    }
    // The file is not a usable database: it is kept aside and an empty one made.
    m_resetting = true;
    moveDBAside();
    initDB();
    m_resetting = false;
}

// Runs a statement that yields no rows, with a single step. Returns 0 on success, -1 without a
// database and otherwise the SQLite error code. The caller holds m_lock, and bindings fill the
// placeholders in order.
int DVAStore::updateDatabase(const std::string& sql, const std::vector<Binding>& bindings) {
    platform::SqliteDb* db = getDB();
    if (db == nullptr) {
        return -1;
    }
    auto statement = db->prepare(sql);
    if (!statement.ok()) {
        const int code = statement.error().code;
        noteFailure(sql, statement.error());
        return code;
    }
    // SQLite numbers parameters from 1, while columns in a row count from 0.
    int index = 1;
    for (const auto& binding : bindings) {
        auto bound = std::holds_alternative<std::int64_t>(binding.value)
                         ? statement.value().bindInt64(index, std::get<std::int64_t>(binding.value))
                         : statement.value().bindText(index, std::get<std::string>(binding.value));
        if (!bound.ok()) {
            noteFailure(sql, bound.error());
            return bound.error().code;
        }
        ++index;
    }
    auto step = statement.value().step();
    if (!step.ok()) {
        const int code = step.error().code;
        noteFailure(sql, step.error());
        return code;
    }
    m_writeFailure.succeeded();
    return 0;
}

// Calls each once per row, with m_lock held by the caller, so the callback should only copy values
// out. False can also mean that some rows were delivered before a later step failed; a caller that
// needs the complete result must check it.
bool DVAStore::queryRows(const std::string& sql, const std::vector<Binding>& bindings,
                         const std::function<void(const platform::SqliteStatement&)>& each) {
    platform::SqliteDb* db = getDB();
    if (db == nullptr) {
        return false;
    }
    auto statement = db->prepare(sql);
    if (!statement.ok()) {
        noteFailure(sql, statement.error());
        return false;
    }
    int index = 1;
    for (const auto& binding : bindings) {
        auto bound = std::holds_alternative<std::int64_t>(binding.value)
                         ? statement.value().bindInt64(index, std::get<std::int64_t>(binding.value))
                         : statement.value().bindText(index, std::get<std::string>(binding.value));
        if (!bound.ok()) {
            noteFailure(sql, bound.error());
            return false;
        }
        ++index;
    }
    for (;;) {
        auto step = statement.value().step();
        if (!step.ok()) {
            noteFailure(sql, step.error());
            return false;
        }
        if (step.value() == platform::SqliteStatement::Step::Done) {
            return true;
        }
        each(statement.value());
    }
}

// Rows marked kSending are not counted. A failed query gives 0, the same as an empty table. The
// caller holds m_lock; getStoredEventsNum is the variant that takes it.
std::uint32_t DVAStore::countWaiting() {
    std::uint32_t count = 0;
    (void)queryRows("select count(*) from events where status=?", {{std::int64_t{kWaiting}}},
                    [&](const platform::SqliteStatement& row) {
                        count = static_cast<std::uint32_t>(row.columnInt64(0));
                    });
    m_context.debug(std::to_string(count) + " unsent events.");
    return count;
}

std::uint32_t DVAStore::getStoredEventsNum() {
    std::lock_guard lock(m_lock);
    return countWaiting();
}

void DVAStore::launch() {
    {
        std::lock_guard lock(m_lock);
        if (getDB() == nullptr) {
            return;
        }
    }
    // Rows still marked kSending were handed over in an earlier run that never settled them, so
    // they wait again. Were this to run after a batch had been handed over, that batch would be
    // set back as well and could be sent twice.
    m_liveness.post(m_context.services().storeLoop, [this] {
        std::lock_guard lock(m_lock);
        (void)updateDatabase("update events set status=? where status = ?", {{kWaiting}, {kSending}});
        m_numStoredEvents = countWaiting();
    });
}

void DVAStore::storeEvent(DVAEventPtr event, std::function<void()> completion) {
    m_liveness.post(m_context.services().storeLoop, [this, event = std::move(event),
                                                     completion = std::move(completion)] {
        const DVASettings settings = m_context.config().snapshot();
        // Converted before m_lock is taken, because the conversion may ask for the user and so
        // reach loadUser, which runs inline on this loop and takes m_lock itself.
        const std::string text = event->toJsonString(m_context, false);
        const std::size_t length = utf16Length(text);
        std::unique_lock lock(m_lock);
        // Makes room for the new event: with a limit of 1000 and 1000 waiting, the excess is 1000
        // - 1000 + 1 = 1, so 999 remain and the new one fills the limit. The oldest ts goes first,
        // whatever the row's status, and the count is then read afresh. A limit of 0 means no
        // limit.
        if (m_numStoredEvents >= settings.maxStoreEventCount && settings.maxStoreEventCount > 0) {
            m_context.log("Too many events stored in db, erase oldest event");
            const std::int64_t excess =
                static_cast<std::int64_t>(m_numStoredEvents.load()) - settings.maxStoreEventCount + 1;
            (void)updateDatabase(
                "delete from events where event_id in (select event_id from events order by ts, event_id "
                "limit ?)",
                {{excess}});
            m_numStoredEvents = countWaiting();
        }
        // getJson returns empty text for an event that is not UTF-8.
        if (text.empty()) {
            m_context.log("[ERROR]Refused an event without JSON text.");
        } else if (length > settings.maxReportEventLength && event->getType() != DVAErrorEvent::kType) {
            // Error events are exempt from this limit and are stored at any length.
            m_context.log("[ERROR]Too large event content length to report:" + std::to_string(length));
        } else if (platform::SqliteDb* db = getDB()) {
            // Prepared once and kept for later events; closeDB or a failed insert drops it, and
            // the next event prepares it again.
            if (!m_insertEvent) {
                auto prepared = db->prepare(kInsertEvent);
                if (!prepared.ok()) {
                    m_context.log("Failed to prepare insert events");
                    noteFailure(kInsertEvent, prepared.error());
                } else {
                    m_insertEvent = std::move(prepared).value();
                }
            }
            if (m_insertEvent) {
                auto& insert = *m_insertEvent;
                const bool bound = insert.bindText(1, text).ok() && insert.bindInt64(2, kWaiting).ok() &&
                                   insert.bindInt64(3, 0).ok() && insert.bindInt64(4, event->ts).ok();
                // A failed bind is turned into a failed step, so that the one branch below handles
                // both.
                auto step = bound ? insert.step()
                                  : platform::Result<platform::SqliteStatement::Step, platform::SqliteError>(
                                        platform::fail(platform::SqliteError{21, "bind"}));
                if (step.ok()) {
                    m_writeFailure.succeeded();
                    // SQLite refuses to bind a statement that has been stepped and not reset, so
                    // without this the next event could not be stored.
                    insert.clearBindings();
                    insert.reset();
                    ++m_numStoredEvents;
                } else {
                    // Dropped before noteFailure, which may close the connection the statement
                    // belongs to. The reference insert must not be used from here on.
                    m_insertEvent.reset();
                    m_context.log("Failed to exec satement to insert events.");
                    noteFailure(kInsertEvent, step.error());
                }
            }
        }
        // The completion runs without the lock, so it may call back into the store. It is called
        // for a refused or failed event too and is not told the outcome.
        lock.unlock();
        if (completion) {
            completion();
        }
    });
}

// Reads the oldest waiting events, up to maxLoadEventCount, without changing their status;
// sendCachedEvents marks them afterwards. If the query fails midway, the rows read so far are
// returned.
std::vector<DVAStoreEvent> DVAStore::loadCachedEvents() {
    std::lock_guard lock(m_lock);
    std::vector<DVAStoreEvent> events;
    (void)queryRows(
        "select event_id, content, status, send_count,ts from events where status = ? order by ts, event_id "
        "limit ?",
        {{std::int64_t{kWaiting}}, {std::int64_t{m_context.config().get(&DVASettings::maxLoadEventCount)}}},
        [&](const platform::SqliteStatement& row) {
            if (row.columnCount() != 5 || row.columnIsNull(0)) {
                return;
            }
            // The values follow the member order of DVAStoreEvent, not the column order: content
            // is column 1 but comes last.
            events.push_back({static_cast<std::uint32_t>(row.columnInt64(0)),
                              static_cast<std::uint32_t>(row.columnInt64(2)),
                              static_cast<std::uint32_t>(row.columnInt64(3)),
                              static_cast<std::uint32_t>(row.columnInt64(4)), row.columnText(1)});
        });
    return events;
}

// Applies change to one event after another and returns the first code that is not 0, or 0. It
// takes m_lock itself and change runs under it, so change may call updateDatabase directly.
int DVAStore::changeEvents(const std::vector<DVAStoreEvent>& events,
                           const std::function<int(const DVAStoreEvent&)>& change) {
    std::lock_guard lock(m_lock);
    // A single statement is atomic by itself; several are grouped so that SQLite commits once and
    // not for each row.
    const bool several = events.size() > 1;
    if (several) {
        (void)updateDatabase("BEGIN TRANSACTION");
    }
    int rc = 0;
    for (const auto& event : events) {
        rc = change(event);
        if (rc != 0) {
            // The remaining events are left alone, while the changes made so far are still
            // committed by the END below; nothing is rolled back.
            break;
        }
    }
    // m_db is empty when a failure in the loop cost the connection, and the transaction went with
    // it.
    if (several && m_db) {
        (void)updateDatabase("END TRANSACTION");
    }
    m_numStoredEvents = countWaiting();
    return rc;
}

void DVAStore::updateEvents(const std::vector<DVAStoreEvent>& events, std::uint32_t status) {
    m_liveness.post(m_context.services().storeLoop, [this, events, status] {
        (void)changeEvents(events, [&](const DVAStoreEvent& event) {
            return updateDatabase("update events set status = ? where event_id = ?",
                                  {{std::int64_t{status}}, {std::int64_t{event.eventId}}});
        });
    });
}

void DVAStore::deleteEvents(const std::vector<DVAStoreEvent>& events, std::function<void()> completion) {
    m_liveness.post(m_context.services().storeLoop, [this, events, completion = std::move(completion)] {
        deleteEventsNow(events);
        // Called whether or not the rows could be deleted, after changeEvents has released m_lock.
        if (completion) {
            completion();
        }
    });
}

void DVAStore::deleteEventsNow(const std::vector<DVAStoreEvent>& events) {
    (void)changeEvents(events, [&](const DVAStoreEvent& event) {
        return updateDatabase("delete from events where event_id = ?", {{std::int64_t{event.eventId}}});
    });
}

void DVAStore::updateSendFailedEvents(const std::vector<DVAStoreEvent>& events) {
    m_liveness.post(m_context.services().storeLoop, [this, events] { failEventsNow(events); });
}

// Uses the send count the batch was loaded with, not the one in the table. With a limit of 3,
// counts 0 and 1 become 1 and 2 and the event waits again; count 2 gives 3, which is not below the
// limit, so the event is deleted. A limit of 0 or 1 deletes at the first failure.
void DVAStore::failEventsNow(const std::vector<DVAStoreEvent>& events) {
    const std::uint32_t limit = m_context.config().get(&DVASettings::maxSendRetryCount);
    (void)changeEvents(events, [&](const DVAStoreEvent& event) {
        const std::uint32_t failures = event.sendCount + 1;
        if (failures < limit) {
            return updateDatabase(
                "update events set status=?,send_count=? where event_id = ?",
                {{std::int64_t{kWaiting}}, {std::int64_t{failures}}, {std::int64_t{event.eventId}}});
        }
        return updateDatabase("delete from events where event_id = ?", {{std::int64_t{event.eventId}}});
    });
}

// Sends one batch; count decides what onBatchSent does afterwards. A negative count goes on batch
// after batch until nothing waits, 0 stops after this one, and a positive count is the number of
// events asked for.
void DVAStore::sendCachedEvents(std::int32_t count) {
    m_liveness.post(m_context.services().storeLoop, [this, count] {
        // Checked when the task runs and not when it is posted, since settings, sender and count
        // may have changed in between.
        if (!m_context.config().get(&DVASettings::statEnable) || m_numStoredEvents == 0 ||
            !m_sender.ready()) {
            return;
        }
        const auto batch = loadCachedEvents();
        if (batch.empty()) {
            // The count ran ahead of the table.
            std::lock_guard lock(m_lock);
            m_numStoredEvents = countWaiting();
            return;
        }
        (void)changeEvents(batch, [&](const DVAStoreEvent& event) {
            // Marked before the batch is handed over, so that a further sendCachedEvents running
            // before the reply does not load the same rows.
            return updateDatabase("update events set status = ? where event_id = ?",
                                  {{std::int64_t{kSending}}, {std::int64_t{event.eventId}}});
        });
        std::vector<std::string> texts;
        texts.reserve(batch.size());
        for (const auto& event : batch) {
            texts.push_back(event.content);
        }
        // The reply may come after this store is gone.
        m_sender.send(std::move(texts), m_liveness.wrap([this, batch, count](bool sent) {
            // The reply is moved to the store's loop, wherever it arrives, so rows are settled in
            // order with the other store tasks.
            m_liveness.post(m_context.services().storeLoop,
                            [this, batch, count, sent] { onBatchSent(batch, count, sent); });
        }));
    });
}

void DVAStore::onBatchSent(const std::vector<DVAStoreEvent>& batch, std::int32_t count, bool sent) {
    // Already on the store's loop: the rows change at once, so that a close draining the loop
    // finds the batch settled.
    if (!sent) {
        // A failure ends the chain: the events wait until something else calls sendCachedEvents.
        failEventsNow(batch);
        return;
    }
    deleteEventsNow(batch);
    const auto size = static_cast<std::int32_t>(batch.size());
    if (count < 0) {
        sendCachedEvents(-1);
    }
    // The batch was smaller than asked for: with count 50 and a batch of 20, another 30 are
    // requested.
    if (count > 0 && count > size) {
        sendCachedEvents(count - size);
    }
    // deleteEventsNow has just refreshed the number, so this looks at what still waits: with count
    // 50, sending goes on while 50 or more events remain.
    if (count > 0 && m_numStoredEvents >= static_cast<std::uint32_t>(count)) {
        sendCachedEvents(count);
    }
}

// Only updates an existing row. loadUser has to have inserted the user first, otherwise nothing is
// changed and no error is reported.
void DVAStore::storeUser(const DVAUser& user) {
    m_liveness.post(m_context.services().storeLoop, [this, user] {
        std::lock_guard lock(m_lock);
        (void)updateDatabase(
            "update user set user_type=?, app_ver=?, ts=? where uid=?",
            {{std::int64_t{user.userType}}, {user.appVer}, {std::int64_t{user.tagTime}}, {user.uid}});
    });
}

// Returns the one stored user, or makes and stores one when the table is empty. The caller is
// blocked while the store's loop does the work, and must not hold m_lock, which the task takes.
std::optional<DVAUser> DVAStore::loadUser() {
    std::optional<DVAUser> user;
    // Runs inline when already on the store's loop.
    (void)m_context.services().storeLoop.postAndWait([&] {
        std::lock_guard lock(m_lock);
        std::vector<DVAUser> rows;
        const bool read = queryRows(
            "select uid,user_type,app_ver,ts from user", {}, [&](const platform::SqliteStatement& row) {
                if (row.columnCount() == 4 && !row.columnIsNull(0)) {
                    rows.push_back({row.columnText(0), row.columnInt32(1), row.columnText(2),
                                    static_cast<std::uint32_t>(row.columnInt64(3))});
                }
            });
        // A failed read must not pass for an empty table, or a new user would be made beside the
        // stored one. With several rows there is no telling which one applies, so none is
        // returned.
        if (!read || rows.size() > 1) {
            return;
        }
        if (rows.size() == 1) {
            user = rows.front();
            return;
        }
        const DVAEnv& env = m_context.helper().getEnv();
        DVAUser made{env.deviceid.value_or(""), 0, env.app_version, m_context.nowSeconds()};
        // The new user is returned only once it is in the table; after a failed insert the caller
        // gets none and can try again later.
        if (updateDatabase(
                "insert into user values(?, ?, ?, ?)",
                {{made.uid}, {std::int64_t{made.userType}}, {made.appVer}, {std::int64_t{made.tagTime}}}) ==
            0) {
            user = made;
        }
    });
    return user;
}

// Empty when no user is stored or the query fails; unlike loadUser it does not make one.
std::string DVAStore::getDvaUDID() {
    std::lock_guard lock(m_lock);
    std::string uid;
    (void)queryRows("select uid from user limit 1", {},
                    [&](const platform::SqliteStatement& row) { uid = row.columnText(0); });
    return uid;
}

void DVAStore::storeConfig(const DVADataConfig& config) {
    m_liveness.post(m_context.services().storeLoop, [this, config] {
        std::lock_guard lock(m_lock);
        platform::SqliteDb* db = getDB();
        if (db == nullptr) {
            return;
        }
        // Kept between calls like the insert statement of storeEvent, and likewise dropped on
        // failure or by closeDB.
        if (!m_replaceConfig) {
            auto prepared = db->prepare(kReplaceConfig);
            if (!prepared.ok()) {
                m_context.log("Failed to prepare replace configs");
                noteFailure(kReplaceConfig, prepared.error());
                return;
            }
            m_replaceConfig = std::move(prepared).value();
        }
        auto& replace = *m_replaceConfig;
        const bool bound = replace.bindInt64(1, config.type).ok() &&
                           replace.bindText(2, config.content).ok() && replace.bindText(3, config.md5).ok() &&
                           replace.bindInt64(4, config.version).ok();
        if (bound) {
            auto step = replace.step();
            if (step.ok()) {
                // Readies the statement for the next configuration, which could not be bound
                // without the reset.
                replace.clearBindings();
                replace.reset();
                return;
            }
            // Released before noteFailure, which may close its connection; replace is invalid
            // afterwards.
            m_replaceConfig.reset();
            m_context.log("Failed to exec satement to insert configs.");
            noteFailure(kReplaceConfig, step.error());
            return;
        }
        m_replaceConfig.reset();
        m_context.log("Failed to exec satement to insert configs.");
    });
}

// Reads on the caller's thread, so a configuration whose storeConfig task has not run yet is not
// among the rows. The rows are copied first and passed to each afterwards.
void DVAStore::loadConfig(const std::function<void(const DVADataConfig&)>& each) {
    std::vector<DVADataConfig> configs;
    {
        std::lock_guard lock(m_lock);
        (void)queryRows(
            "select type, content, md5sum, version from config;", {},
            [&](const platform::SqliteStatement& row) {
                if (row.columnCount() == 4 && !row.columnIsNull(0)) {
                    configs.push_back({static_cast<std::uint32_t>(row.columnInt64(0)), row.columnText(1),
                                       row.columnText(2), static_cast<std::uint32_t>(row.columnInt64(3))});
                }
            });
    }
    // Outside the lock: applying a configuration may report an error event back to the store.
    for (const auto& config : configs) {
        each(config);
    }
}

void DVAStore::close(platform::Loop* routing) {
    // One bound for the whole close: an end that waits on a server that does not answer ends all
    // the same, once.
    const auto deadline = std::chrono::steady_clock::now() +
                          platform::Millis(m_context.config().get(&DVASettings::httpTimeoutMillis) + 1000);
    // The time left of the shared bound, never below 0. With a timeout of 5000 ms the whole close
    // has 6000 ms; if the first drain takes 4000, the others share 2000.
    const auto left = [&] {
        return std::max(platform::Millis{0}, std::chrono::duration_cast<platform::Millis>(
                                                 deadline - std::chrono::steady_clock::now()));
    };
    if (routing != nullptr) {
        drain(*routing, left());
    }
    // A batch's reply comes back to the store's loop: drain it, then the dispatcher, then it again.
    drain(m_context.services().storeLoop, left());
    drain(m_context.services().dispatcherLoop, left());
    drain(m_context.services().storeLoop, left());
    std::lock_guard lock(m_lock);
    // Set under the lock together with closing, so tasks still queued after a drain that timed out
    // get no database from getDB and leave the file alone.
    m_closed = true;
    closeDB();
}

}  // namespace stats
