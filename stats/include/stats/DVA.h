#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/CrashReporter.h"
#include "platform/Liveness.h"
#include "platform/NotificationCenter.h"
#include "stats/DVADispatcher.h"
#include "stats/DVAEvent.h"
#include "stats/DVAStore.h"
#include "stats/StatsContext.h"

namespace stats {

using OptionalKey = std::optional<std::string>;

// The statistics library's facade: turns tracking calls into events, keeps sessions, holds events
// made before the library started, and routes each event by the report strategy to the store or
// straight to the dispatcher. Tracking calls come from the main loop; routing runs on the task
// loop. Session state is read and written from both, under one mutex.
class DVA {
public:
    static constexpr std::size_t kMaxPendingEvents = 128;
    static constexpr const char* kSdkVersion = "1.4.1";
    static constexpr const char* kDataSentKey = "DVA_SDK_DATA_SENT_TS";

    // The notification centre (lifecycle) and crash reporter may be absent.
    DVA(StatsContext& context, DVAStore& store, DVADispatcher& dispatcher,
        platform::NotificationCenter* notifications = nullptr,
        platform::CrashReporter* crashReporter = nullptr);
    DVA(const DVA&) = delete;
    DVA& operator=(const DVA&) = delete;

    void startWithAppkey(const std::string& appkey);
    [[nodiscard]] bool startWithAppkey(const std::string& appkey, const std::string& checkedSdkVersion);
    // Makes the library run (the facade exists from here on).
    void getInstance();
    [[nodiscard]] bool started() const;

    void commitCachedStats(std::int32_t count);
    void trackPageViewBegin(const std::string& page, const OptionalKey& appkey = {});
    void trackPageViewEnd(const std::string& page, const OptionalKey& appkey = {}, bool isRealTime = false);
    void trackDirectPageViewBegin(const std::string& page, const OptionalKey& appkey = {});
    void trackDirectPageViewEnd(const std::string& page, const OptionalKey& appkey = {},
                                bool isRealTime = false);
    // The exception's description and its call stack's symbols.
    void trackException(const std::string& description, const std::vector<std::string>& stack,
                        const OptionalKey& appkey = {}, bool isRealTime = false);
    void trackError(const std::string& text, const OptionalKey& appkey = {}, bool isRealTime = false);
    void trackCustomEvent(const std::string& eventID, const std::vector<std::string>& args = {},
                          const OptionalKey& appkey = {}, bool isRealTime = false);
    void trackCustomEventBegin(const std::string& eventID, const std::vector<std::string>& args = {},
                               const OptionalKey& appkey = {});
    void trackCustomEventEnd(const std::string& eventID, const std::vector<std::string>& args = {},
                             const OptionalKey& appkey = {}, bool isRealTime = false);
    using Properties = std::map<std::string, std::string>;
    // Without properties the event carries no "kv"; an empty set is carried as an empty one.
    void trackCustomKeyValueEvent(const std::string& eventID, const std::optional<Properties>& props,
                                  const OptionalKey& appkey = {}, bool isRealTime = false);
    void trackCustomKeyValueEventBegin(const std::string& eventID, const std::optional<Properties>& props,
                                       const OptionalKey& appkey = {});
    void trackCustomKeyValueEventEnd(const std::string& eventID, const std::optional<Properties>& props,
                                     const OptionalKey& appkey = {}, bool isRealTime = false);
    void startNewSession(bool isRealTime = false);
    void stopSession();
    void reportNN(const std::string& number, const OptionalKey& appkey = {}, bool isRealTime = false);
    void reportAccount(const std::string& account, std::uint32_t type, const std::string& ext,
                       const OptionalKey& appkey = {}, bool isRealTime = false);
    void reportAppMonitorStat(const std::optional<DVAAppMonitorStat>& stat, const OptionalKey& appkey = {},
                              bool isRealTime = false);
    void trackGameUser(const std::optional<std::string>& uid, const std::optional<std::string>& world,
                       const std::optional<std::string>& level, const OptionalKey& appkey = {},
                       bool isRealTime = false);
    [[nodiscard]] std::string getDvaUDID();

    void onWillApplicationResignActive();
    void onWillApplicationEnterBackground();
    void onDidApplicationBecomeActive();
    void onWillApplicationEnterForeground();
    void onWillApplicationWillTerminate();
    void handleCrashReport();

    [[nodiscard]] std::uint32_t sessionId() const;
    [[nodiscard]] std::optional<std::string> dvaCurrentPage() const;

    // Timing keys: eventID + "[" + each argument, or eventID + "{" + each key and value.
    [[nodiscard]] static std::string timingKey(const std::string& eventID,
                                               const std::vector<std::string>& args);
    [[nodiscard]] static std::string timingKey(const std::string& eventID,
                                               const std::optional<Properties>& props);

private:
    [[nodiscard]] bool killGuard() const;
    [[nodiscard]] bool statEnabled() const;
    // The kill and enable guards, then an event id that is not empty (logged when it is).
    [[nodiscard]] bool eventGuard(const std::string& eventID) const;
    // A page name that is not empty (logged when it is).
    [[nodiscard]] bool pageGuard(const std::string& page) const;
    std::uint32_t touchSession(bool resume, const OptionalKey& appkey, bool isRealTime);
    void startSession(const OptionalKey& appkey, bool isRealTime);
    std::uint32_t newSessionId(std::int64_t now);
    // A fresh non-zero id that changes nothing else (exceptions, crashes).
    std::uint32_t freshSessionId();
    std::uint32_t freshSessionIdLocked();
    void reportAddition(bool force, const OptionalKey& appkey, bool isRealTime);
    void enqueueEvent(DVAEventPtr event);
    void reportEvent(DVAEventPtr event);
    void routeEvent(const DVAEventPtr& event);
    void sendInstantly(const DVAEventPtr& event);
    void storeThenPeriod(const DVAEventPtr& event);
    void customBegin(const std::string& key, const std::string& eventID);
    void customEnd(const std::string& key, const std::string& eventID, std::shared_ptr<DVACustomEvent> event,
                   const OptionalKey& appkey, bool isRealTime);
    template <class E>
    std::shared_ptr<E> made(const OptionalKey& appkey, bool isRealTime);

    StatsContext& m_context;
    DVAStore& m_store;
    DVADispatcher& m_dispatcher;
    platform::NotificationCenter* m_notifications;
    platform::CrashReporter* m_crashReporter;
    std::vector<platform::NotificationCenter::Observation> m_observations;

    mutable std::mutex m_startMutex;
    bool m_started = false;  // guarded by m_startMutex

    mutable std::mutex m_sessionMutex;
    std::uint32_t m_sid = 0;                   // guarded by m_sessionMutex
    std::uint32_t m_lastActivity = 0;          // guarded by m_sessionMutex
    std::int64_t m_nextMidnight = 0;           // guarded by m_sessionMutex
    std::uint32_t m_sessionEventCount = 0;     // guarded by m_sessionMutex
    bool m_additionSent = false;               // guarded by m_sessionMutex
    std::mt19937 m_ids;                        // guarded by m_sessionMutex
    std::optional<std::string> m_currentPage;  // guarded by m_sessionMutex
    std::optional<std::string> m_lastPage;     // guarded by m_sessionMutex

    std::mutex m_pendingMutex;
    std::deque<DVAEventPtr> m_pending;  // guarded by m_pendingMutex
    std::mutex m_pageMutex;
    std::map<std::string, std::uint32_t> m_pageTimes;  // guarded by m_pageMutex
    std::mutex m_customMutex;
    std::map<std::string, std::uint32_t> m_customTimes;  // guarded by m_customMutex
    // Last: ends first, before the fields that routing on the task loop reads.
    platform::Liveness m_liveness;
};

}  // namespace stats
