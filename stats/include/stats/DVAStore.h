#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Liveness.h"
#include "platform/Sqlite.h"
#include "platform/WriteFailureNote.h"
#include "stats/DVADispatcher.h"
#include "stats/StatsHooks.h"

namespace stats {

class StatsContext;

// One stored event as loaded for sending.
struct DVAStoreEvent {
    std::uint32_t eventId = 0;
    std::uint32_t status = 0;
    std::uint32_t sendCount = 0;
    std::uint32_t ts = 0;
    std::string content;
};

// The events not sent at once, the user record and the online configurations, in one SQLite file
// in the documents folder, and the batches that carry stored events to the dispatcher. Changes
// run on the store's loop; every statement runs on the one connection under the store's mutex,
// which the synchronous calls from other loops take too.
class DVAStore final : public DVAStoreService {
public:
    static constexpr std::uint32_t kWaiting = 1;
    static constexpr std::uint32_t kSending = 2;
    static constexpr const char* kFileName = ".orvanta_analysis.db";
    static constexpr const char* kOldFileName = "orvanta_analysis.db";

    DVAStore(StatsContext& context, DVABatchSender& sender);
    ~DVAStore() override;
    DVAStore(const DVAStore&) = delete;
    DVAStore& operator=(const DVAStore&) = delete;

    // Events left being sent by an ended process wait again; the count is taken.
    void launch();

    void storeEvent(DVAEventPtr event, std::function<void()> completion) override;
    // One batch: -1 every waiting event batch after batch, a positive count that many, 0 one batch.
    void sendCachedEvents(std::int32_t count);
    [[nodiscard]] std::uint32_t storedEventCount() const { return m_numStoredEvents.load(); }
    [[nodiscard]] std::vector<DVAStoreEvent> loadCachedEvents();
    [[nodiscard]] std::uint32_t getStoredEventsNum();

    void updateEvents(const std::vector<DVAStoreEvent>& events, std::uint32_t status);
    void deleteEvents(const std::vector<DVAStoreEvent>& events, std::function<void()> completion = {});
    void updateSendFailedEvents(const std::vector<DVAStoreEvent>& events);

    void storeUser(const DVAUser& user) override;
    [[nodiscard]] std::optional<DVAUser> loadUser() override;
    [[nodiscard]] std::string getDvaUDID();
    void storeConfig(const DVADataConfig& config) override;
    void loadConfig(const std::function<void(const DVADataConfig&)>& each) override;

    // At termination: lets the work queued on the routing loop (events on their way to the store
    // or the sender), then the store's and the dispatcher's, finish, all within one bound (the
    // dispatcher's time-out and a second), then closes the connection.
    void close(platform::Loop* routing = nullptr);

    [[nodiscard]] std::filesystem::path path() const;

private:
    // One bound parameter: an integer or a text.
    struct Binding {
        std::variant<std::int64_t, std::string> value;
    };
    // Opens the connection when none is open; the caller holds m_lock.
    platform::SqliteDb* getDB();
    void closeDB();
    void moveDBAside();
    void initDB();
    // One statement without result rows, with bound parameters; the caller holds m_lock. A damaged
    // file is replaced by an empty database.
    [[nodiscard]] int updateDatabase(const std::string& sql, const std::vector<Binding>& bindings = {});
    // Runs a query and hands each row to the visitor; false when it failed (logged, and a damaged
    // file replaced). The caller holds m_lock.
    bool queryRows(const std::string& sql, const std::vector<Binding>& bindings,
                   const std::function<void(const platform::SqliteStatement&)>& each);
    [[nodiscard]] int changeEvents(const std::vector<DVAStoreEvent>& events,
                                   const std::function<int(const DVAStoreEvent&)>& change);
    void noteFailure(const std::string& sql, const platform::SqliteError& error);
    void deleteEventsNow(const std::vector<DVAStoreEvent>& events);
    void failEventsNow(const std::vector<DVAStoreEvent>& events);
    void onBatchSent(const std::vector<DVAStoreEvent>& batch, std::int32_t count, bool sent);
    [[nodiscard]] std::uint32_t countWaiting();

    StatsContext& m_context;
    DVABatchSender& m_sender;
    // The library's database lock: one connection, every statement under it.
    std::recursive_mutex m_lock;
    std::optional<platform::SqliteDb> m_db;                    // guarded by m_lock
    std::optional<platform::SqliteStatement> m_insertEvent;    // guarded by m_lock
    std::optional<platform::SqliteStatement> m_replaceConfig;  // guarded by m_lock
    bool m_resetting = false;                                  // guarded by m_lock
    platform::WriteFailureNote m_writeFailure{"stats"};        // guarded by m_lock
    bool m_closed = false;                                     // guarded by m_lock
    std::atomic<std::uint32_t> m_numStoredEvents{0};
    platform::Liveness m_liveness;
};

}  // namespace stats
