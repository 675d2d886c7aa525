/*
 * Turns calls about sessions, pages, custom events, errors and users into event objects and
 * decides whether they are uploaded or stored. A tracking call checks the switches, gives the
 * event a session number and hands it to enqueueEvent(), which holds events back until the library
 * is started. reportEvent() then applies the per-session limit and posts to the task loop, where
 * routeEvent() picks dispatcher or store by report strategy and network. touchSession() may begin
 * a new session on the way. enqueueEvent() takes m_pendingMutex first and m_startMutex and
 * m_sessionMutex inside it, so it must not be called with either of those held.
 */
#include "stats/DVA.h"

#include <ctime>

#include "platform/Lifecycle.h"
#include "stats/StatsText.h"

namespace stats {

namespace {

// The next local midnight after the time, as the calendar says (a daylight-saving day has 23 or
// 25 hours).
std::int64_t nextLocalMidnight(std::int64_t now) {
    const std::time_t time = now;
    std::tm parts{};
    if (::localtime_r(&time, &parts) == nullptr) {
        // Without a calendar the answer is simply 24 hours on.
        return now + 86400;
    }
    // The day may run past the month's end, as mktime() normalises it: 31 January at 15:00 becomes
    // 32 January at 00:00, which comes out as 1 February.
    parts.tm_mday += 1;
    parts.tm_hour = 0;
    parts.tm_min = 0;
    parts.tm_sec = 0;
    // Lets mktime() work out whether daylight saving holds at that midnight, which may differ from
    // what holds now.
    parts.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&parts);
    return midnight == static_cast<std::time_t>(-1) ? now + 86400 : static_cast<std::int64_t>(midnight);
}

}  // namespace

DVA::DVA(StatsContext& context, DVAStore& store, DVADispatcher& dispatcher,
         platform::NotificationCenter* notifications, platform::CrashReporter* crashReporter)
    : m_context(context),
      m_store(store),
      m_dispatcher(dispatcher),
      m_notifications(notifications),
      m_crashReporter(crashReporter),
      m_ids(context.services().random.next32()) {}

// Leaves sid at its default: the caller sets it before the event is enqueued.
template <class E>
std::shared_ptr<E> DVA::made(const OptionalKey& appkey, bool isRealTime) {
    auto event = std::make_shared<E>();
    event->ts = m_context.nowSeconds();
    event->appkey = appkey;
    event->isRealTime = isRealTime;
    return event;
}

bool DVA::statEnabled() const {
    return m_context.config().get(&DVASettings::statEnable);
}

// Stricter than statEnabled() alone, which is what session starts, direct page views and the
// lifecycle handlers check. The helper's flag is raised by getInstance().
bool DVA::killGuard() const {
    return m_context.helper().checkDVAEnable() && statEnabled();
}

bool DVA::eventGuard(const std::string& eventID) const {
    if (!killGuard()) {
        return false;
    }
    if (eventID.empty()) {
        m_context.log("[ERROR]Failed to trace nil/empty event_id.");
        return false;
    }
    return true;
}

bool DVA::pageGuard(const std::string& page) const {
    if (page.empty()) {
        m_context.log("[ERROR]Failed to trace nil/empty page.");
        return false;
    }
    return true;
}

bool DVA::started() const {
    std::lock_guard lock(m_startMutex);
    return m_started;
}

std::uint32_t DVA::sessionId() const {
    std::lock_guard lock(m_sessionMutex);
    return m_sid;
}

std::optional<std::string> DVA::dvaCurrentPage() const {
    std::lock_guard lock(m_sessionMutex);
    return m_currentPage;
}

void DVA::startWithAppkey(const std::string& appkey) {
    if (!statEnabled()) {
        return;
    }
    if (appkey.empty()) {
        m_context.log("[ERROR]Failed to start dva sdk with nil/empty appkey.");
        return;
    }
    // Keys add up rather than replace each other: starting with "A" and then "B" leaves "A|B".
    m_context.config().update([&](DVASettings& settings) {
        settings.appkey = settings.appkey ? *settings.appkey + "|" + appkey : appkey;
    });
    m_context.log("DVA instance started");
    getInstance();
    (void)touchSession(true, std::nullopt, false);
}

// Refuses to start when the caller expects a newer library than this one. It also turns statEnable
// off, so later tracking calls stop at their guards instead of piling up as events waiting for a
// start.
bool DVA::startWithAppkey(const std::string& appkey, const std::string& checkedSdkVersion) {
    if (compareNumeric(checkedSdkVersion, kSdkVersion) > 0) {
        m_context.log(std::string("[ERROR]Current SDK's version ") + kSdkVersion +
                      " is lower than expected " + checkedSdkVersion + ", use latest DVA SDK instead.");
        m_context.config().set(&DVASettings::statEnable, false);
        return false;
    }
    startWithAppkey(appkey);
    return true;
}

void DVA::getInstance() {
    {
        std::lock_guard lock(m_startMutex);
        if (m_started) {
            return;
        }
        // Raised under the lock and before the work below, so that a second caller, even one at
        // the same moment, returns at once. Such a caller does not wait for the rest of the start.
        m_started = true;
    }
    m_context.helper().setDVAEnableFlag(true);
    m_context.holder().initSingleton();
    (void)m_context.helper().getUser();
    m_store.launch();
    // Strategy 3 uploads at a start, so what earlier runs left in the store goes out now.
    if (m_context.config().get(&DVASettings::reportStrategy) == 3) {
        m_store.sendCachedEvents(-1);
    }
    if (m_notifications != nullptr) {
        const std::vector<std::pair<const char*, void (DVA::*)()>> handlers = {
            {platform::kApplicationWillResignActive, &DVA::onWillApplicationResignActive},
            {platform::kApplicationDidEnterBackground, &DVA::onWillApplicationEnterBackground},
            {platform::kApplicationDidBecomeActive, &DVA::onDidApplicationBecomeActive},
            {platform::kApplicationWillEnterForeground, &DVA::onWillApplicationEnterForeground},
            {platform::kApplicationWillTerminate, &DVA::onWillApplicationWillTerminate},
        };
        for (const auto& [name, handler] : handlers) {
            // The handler is copied into the callback because the table it is bound to ends with
            // this block.
            m_observations.push_back(m_notifications->observe(
                name, [this, handler = handler](const platform::Notification&) { (this->*handler)(); }));
        }
    }
    if (m_crashReporter != nullptr && m_context.config().get(&DVASettings::autoExceptionCaught)) {
        const auto enable = [this] {
            if (auto error = m_crashReporter->enable()) {
                m_context.log("Warning: Could not enable crash reporter: " + *error);
            }
        };
        // A report left by an earlier run is read and purged before the reporter is enabled, and
        // on the task loop, so that the start does not wait for it. With nothing pending the
        // reporter is enabled right here.
        if (m_crashReporter->hasPendingReport()) {
            m_liveness.post(m_context.services().taskLoop, [this, enable] {
                handleCrashReport();
                enable();
            });
        } else {
            enable();
        }
    }
}

// Turns the pending crash report into an error event. A report that cannot be loaded or parsed is
// only logged.
void DVA::handleCrashReport() {
    if (m_crashReporter == nullptr) {
        return;
    }
    const auto data = m_crashReporter->loadPendingReport();
    std::optional<platform::CrashRecord> record;
    if (!data) {
        m_context.log("Could not load crash report: no data");
    } else {
        record = m_crashReporter->parse(*data);
        if (!record) {
            m_context.log("Could not parse crash report");
        }
    }
    if (record) {
        auto event = made<DVAErrorEvent>(std::nullopt, false);
        // The crash belongs to an earlier run, so it gets a number of its own instead of the
        // current session's.
        event->sid = freshSessionId();
        event->error = record->text;
        event->availableMemory = record->freeMemory;
        event->freeDiskSpace = record->freeSpace;
        event->processName = record->processName;
        event->attr = 1;
        enqueueEvent(event);
    }
    // Purged in every case, also after a failed parse; otherwise the same unreadable report would
    // come back at each start.
    m_crashReporter->purgePendingReport();
}

void DVA::commitCachedStats(std::int32_t count) {
    if (!statEnabled()) {
        return;
    }
    if (!started()) {
        m_context.log("[WARN]DVA's init method is NOT invoked.");
        return;
    }
    m_store.sendCachedEvents(count);
}

// Call with m_sessionMutex held. Restarts the per-session event count and moves the midnight limit
// along with the number, as reportEvent() and touchSession() rely on both belonging to the current
// session.
std::uint32_t DVA::newSessionId(std::int64_t now) {
    m_sessionEventCount = 0;
    m_nextMidnight = nextLocalMidnight(now);
    return freshSessionIdLocked();
}

std::uint32_t DVA::freshSessionIdLocked() {
    std::uint32_t id = 0;
    // Zero is drawn again because m_sid == 0 means that there is no session yet.
    while (id == 0) {
        id = static_cast<std::uint32_t>(m_ids());
    }
    return id;
}

std::uint32_t DVA::freshSessionId() {
    std::lock_guard lock(m_sessionMutex);
    return freshSessionIdLocked();
}

// Records activity and answers the session number to use, beginning a new session when there is
// none, when local midnight has passed or, for a resuming call only, when the idle time reached
// the timeout. Events are given their number through this before they are enqueued, so a new
// session's environment event goes ahead of the event that caused it.
std::uint32_t DVA::touchSession(bool resume, const OptionalKey& appkey, bool isRealTime) {
    const std::uint32_t now = m_context.nowSeconds();
    bool start = false;
    std::uint32_t sid = 0;
    {
        std::lock_guard lock(m_sessionMutex);
        const std::uint32_t timeout = m_context.config().get(&DVASettings::sessionTimeoutSecs);
        // With a timeout of 30 and the last activity at 100, a resuming call at 129 keeps the
        // session and one at 130 starts a new one. Must be tested before m_lastActivity is
        // overwritten below.
        if (resume && now - m_lastActivity >= timeout) {
            start = true;
        }
        if (static_cast<std::int64_t>(now) >= m_nextMidnight) {
            start = true;
        }
        m_lastActivity = now;
        if (m_sid == 0) {
            m_context.log("session == 0");
            start = true;
        }
        if (start) {
            m_sid = newSessionId(now);
        }
        sid = m_sid;
    }
    // Done after the lock is released: startSession() takes m_sessionMutex again through
    // sessionId() and through enqueueEvent().
    if (start) {
        startSession(appkey, isRealTime);
    }
    return sid;
}

// Announces a session whose number is already set. It reads that number with sessionId() rather
// than touchSession(), which could lead back here.
void DVA::startSession(const OptionalKey& appkey, bool isRealTime) {
    // Under strategy 3 events wait in the store until a session starts, which is now. Before the
    // library's start the store is left alone.
    if (m_context.config().get(&DVASettings::reportStrategy) == 3 && started()) {
        m_store.sendCachedEvents(-1);
    }
    auto env = made<DVASessionEnv>(appkey, isRealTime);
    env->sid = sessionId();
    enqueueEvent(env);
    reportAddition(true, appkey, false);
}

// Sends the user number as an event of its own. Tracking calls pass force = false and get through
// once; a new session or a newly reported number forces it.
void DVA::reportAddition(bool force, const OptionalKey& appkey, bool isRealTime) {
    if (!statEnabled()) {
        return;
    }
    {
        std::lock_guard lock(m_sessionMutex);
        if (!force && m_additionSent) {
            return;
        }
        // Set even when no usable number is found below. A number that arrives later is not lost
        // by this, since reportNN() forces its report.
        m_additionSent = true;
    }
    const auto nn = m_context.config().get(&DVASettings::nn);
    // Only plain decimal digits pass: "12345" is reported, while "-5", "12a" and an empty text are
    // not.
    if (!nn || nn->empty() || nn->find_first_not_of("0123456789") != std::string::npos) {
        return;
    }
    auto event = made<DVAAdditionEvent>(appkey, isRealTime);
    event->sid = sessionId();
    enqueueEvent(event);
}

// Before the start, events are kept in memory up to kMaxPendingEvents. The first event enqueued
// after the start takes the waiting ones along, ahead of itself and in their order.
void DVA::enqueueEvent(DVAEventPtr event) {
    std::vector<DVAEventPtr> ready;
    {
        std::lock_guard lock(m_pendingMutex);
        if (!started()) {
            m_context.log("[WARN]DVA's init method is NOT invoked.");
            // When the cache is full the new event is dropped and the older ones stay.
            if (m_pending.size() >= kMaxPendingEvents) {
                m_context.log("[ERROR]Too many cached sending events befor DVA started.");
                return;
            }
            m_pending.push_back(std::move(event));
            return;
        }
        ready.assign(m_pending.begin(), m_pending.end());
        m_pending.clear();
        ready.push_back(std::move(event));
        // Reported under the lock, so that a flush from another thread cannot overtake these.
        for (auto& each : ready) {
            reportEvent(std::move(each));
        }
    }
}

// Counts the event against its session's limit and posts it to the task loop, so that callers do
// not wait for storage or network.
void DVA::reportEvent(DVAEventPtr event) {
    if (!event) {
        m_context.debug("[WARN]NULL event to report.");
        return;
    }
    {
        std::lock_guard lock(m_sessionMutex);
        const std::int32_t limit = m_context.config().get(&DVASettings::maxSessionStatReportCount);
        // A limit of 0 or less means no limit. With a limit of 3, a session's environment event
        // and user number event already use up two, one more event passes and the rest are dropped
        // until newSessionId() resets the count.
        if (limit > 0 && m_sessionEventCount >= static_cast<std::uint32_t>(limit)) {
            return;
        }
        ++m_sessionEventCount;
    }
    m_liveness.post(m_context.services().taskLoop, [this, event = std::move(event)] { routeEvent(event); });
}

// Runs on the task loop and works from one snapshot of the settings, so a change made meanwhile
// cannot mix two configurations within one decision. The switch is tested again because it may
// have been turned off while the event was queued.
void DVA::routeEvent(const DVAEventPtr& event) {
    const DVASettings settings = m_context.config().snapshot();
    if (!settings.statEnable) {
        return;
    }
    if (settings.debugEnable) {
        m_context.debug("Report event :" + event->toJsonString(m_context, false));
    }
    // A real-time event is sent at once whatever strategy is configured, which also takes it out
    // of the Wi-Fi-only strategy 7.
    std::int32_t strategy = event->isRealTime ? 1 : settings.reportStrategy;
    const auto network = m_context.services().reachability.status();
    const bool wifi = network == platform::NetworkStatus::WiFi;
    // Strategy 7 never stores: without Wi-Fi the event is discarded, and a failed send is not
    // retried. It has to be handled before the offline case below, which would store the event.
    if (strategy == 7) {
        if (wifi) {
            m_dispatcher.sendEvent(event, [](bool) {});
        } else {
            m_context.debug("Disard event since no active wifi network.");
        }
        return;
    }
    if (network == platform::NetworkStatus::NotReachable) {
        m_context.log("Store event since no active network.");
        m_store.storeEvent(event, {});
        return;
    }
    // Smart reporting turns the remaining strategies into instant sending while on Wi-Fi.
    if (settings.smartReporting && wifi) {
        strategy = 1;
    }
    switch (strategy) {
        case 1:
            sendInstantly(event);
            return;
        case 2:
            // The count is read in the completion, once the store has dealt with this event. With
            // a minimum of 30, events 1 to 29 only wait and the 30th sets off an upload of 30.
            m_store.storeEvent(event, m_liveness.wrap([this, minimum = settings.minBatchReportCount] {
                const std::uint32_t stored = m_store.storedEventCount();
                if (stored >= minimum) {
                    m_store.sendCachedEvents(static_cast<std::int32_t>(minimum));
                } else {
                    m_context.debug("Stored event count:" + std::to_string(stored));
                }
            }));
            return;
        case 4:
            if (wifi) {
                sendInstantly(event);
            } else {
                m_store.storeEvent(event, {});
            }
            return;
        case 5:
            storeThenPeriod(event);
            return;
        case 3:
        // Nothing is sent from here: strategy 3 uploads when a session starts, and strategy 6
        // leaves the stored events to commitCachedStats() or to another send that takes them
        // along.
        case 6:
            m_store.storeEvent(event, {});
            return;
        // An unknown strategy loses the event: it is neither sent nor stored.
        default:
            m_context.log("Not supported report strategy:" + std::to_string(strategy));
            return;
    }
}

// Stores the event and uploads the store's content once per period. The time of the last upload is
// kept in the user defaults, so the period runs on across restarts of the application.
void DVA::storeThenPeriod(const DVAEventPtr& event) {
    m_store.storeEvent(event, {});
    auto& defaults = m_context.services().userDefaults;
    const std::int64_t last = defaults.integer(kDataSentKey);
    const std::int64_t now = m_context.nowSeconds();
    const std::int64_t period =
        static_cast<std::int64_t>(m_context.config().get(&DVASettings::sendPeriodMinutes)) * 60;
    // With a period of 60 minutes and the last upload at 1000, an event at 4599 only waits (3599 <
    // 3600) and one at 4600 sets off the next upload.
    if (last != 0 && now - last < period) {
        return;
    }
    // With no time recorded yet, the first event only starts the period.
    if (last != 0) {
        m_store.sendCachedEvents(-1);
    }
    if (!defaults.set(kDataSentKey, platform::PlistValue(now)).ok()) {
        m_context.log(std::string("[WARN]Failed to save ") + kDataSentKey);
    }
}

// Sends the event directly only when the store is empty; otherwise it is stored and leaves
// together with the waiting ones.
void DVA::sendInstantly(const DVAEventPtr& event) {
    if (m_store.storedEventCount() != 0) {
        // Behind the older ones.
        m_store.storeEvent(event, m_liveness.wrap([this] { m_store.sendCachedEvents(-1); }));
        return;
    }
    // A success shows that the server can be reached, so events stored in the meantime follow. A
    // failure stores the event for a later upload.
    m_dispatcher.sendEvent(event, m_liveness.wrap([this, event](bool sent) {
        if (sent) {
            m_store.sendCachedEvents(-1);
        } else {
            m_store.storeEvent(event, {});
        }
    }));
}

void DVA::trackPageViewBegin(const std::string& page, const OptionalKey& appkey) {
    if (!killGuard() || !pageGuard(page)) {
        return;
    }
    {
        std::lock_guard lock(m_sessionMutex);
        m_currentPage = page;
    }
    trackDirectPageViewBegin(page, appkey);
}

void DVA::trackPageViewEnd(const std::string& page, const OptionalKey& appkey, bool isRealTime) {
    if (!killGuard() || !pageGuard(page)) {
        return;
    }
    trackDirectPageViewEnd(page, appkey, isRealTime);
    // Forgotten only after the page has ended, so that the application's becoming active does not
    // begin it again.
    std::lock_guard lock(m_sessionMutex);
    m_currentPage.reset();
}

// Times a page without making it the current one, which is why the lifecycle handlers can use it
// to pause and resume the current page.
void DVA::trackDirectPageViewBegin(const std::string& page, const OptionalKey& appkey) {
    if (!statEnabled() || !pageGuard(page)) {
        return;
    }
    m_context.debug("Trace begin page:" + page);
    reportAddition(false, appkey, false);
    bool begun = false;
    {
        std::lock_guard lock(m_pageMutex);
        // A second begin of a running page keeps the first start time and does not touch the
        // session.
        if (m_pageTimes.count(page) != 0) {
            m_context.log("[ERROR]Duplicate entry page " + page);
        } else if (m_pageTimes.size() < m_context.config().get(&DVASettings::maxParallelTimingEvents)) {
            m_pageTimes[page] = m_context.nowSeconds();
            begun = true;
        } else {
            m_context.log("[ERROR]Too many parallel page events in memory.");
        }
    }
    // Outside the lock on the page times, because starting a session enqueues events and may
    // upload stored ones.
    if (begun) {
        (void)touchSession(true, appkey, false);
    }
}

void DVA::trackDirectPageViewEnd(const std::string& page, const OptionalKey& appkey, bool isRealTime) {
    if (!statEnabled() || !pageGuard(page)) {
        return;
    }
    std::uint32_t start = 0;
    {
        std::lock_guard lock(m_pageMutex);
        const auto found = m_pageTimes.find(page);
        if (found == m_pageTimes.end()) {
            m_context.log("[ERROR]NULL entry for page:" + page);
            return;
        }
        start = found->second;
        // Removed on its end, which frees a place among the parallel timings and lets the same
        // page begin again.
        m_pageTimes.erase(found);
    }
    auto event = made<DVAPageView>(appkey, isRealTime);
    event->page = page;
    {
        std::lock_guard lock(m_sessionMutex);
        // The referring page is the one that ended before this one: after A and then B have ended,
        // B's event carries A.
        event->refer = m_lastPage;
        m_lastPage = page;
    }
    event->sid = touchSession(false, appkey, isRealTime);
    const std::uint32_t now = m_context.nowSeconds();
    // At least 1 second: from 100 to 107 gives 7, while 100 to 100 gives 1. A clock set back
    // during the page also gives 1 instead of wrapping around to a huge number.
    event->duration = now > start ? std::max<std::uint32_t>(1, now - start) : 1;
    enqueueEvent(event);
}

// Joins the description and the stack into one text, one symbol to a line. The event gets a number
// of its own and does not touch the running session, unlike trackError().
void DVA::trackException(const std::string& description, const std::vector<std::string>& stack,
                         const OptionalKey& appkey, bool isRealTime) {
    if (!killGuard()) {
        return;
    }
    if (description.empty()) {
        m_context.log("[ERROR]Failed to trace nil exception.");
        return;
    }
    auto event = made<DVAErrorEvent>(appkey, isRealTime);
    event->error = description;
    for (const auto& symbol : stack) {
        event->error += "\n" + symbol;
    }
    event->attr = 1;
    event->sid = freshSessionId();
    enqueueEvent(event);
}

void DVA::trackError(const std::string& text, const OptionalKey& appkey, bool isRealTime) {
    if (!killGuard()) {
        return;
    }
    if (text.empty()) {
        m_context.log("[ERROR]Failed to trace nil/empty error.");
        return;
    }
    auto event = made<DVAErrorEvent>(appkey, isRealTime);
    event->error = text;
    event->sid = touchSession(false, appkey, isRealTime);
    enqueueEvent(event);
}

void DVA::trackCustomEvent(const std::string& eventID, const std::vector<std::string>& args,
                           const OptionalKey& appkey, bool isRealTime) {
    if (!killGuard()) {
        return;
    }
    reportAddition(false, std::nullopt, false);
    auto event = made<DVACustomEvent>(appkey, isRealTime);
    event->eventID = eventID;
    event->args = args;
    event->sid = touchSession(false, appkey, isRealTime);
    enqueueEvent(event);
}

void DVA::trackCustomKeyValueEvent(const std::string& eventID, const std::optional<Properties>& props,
                                   const OptionalKey& appkey, bool isRealTime) {
    if (!eventGuard(eventID)) {
        return;
    }
    reportAddition(false, std::nullopt, false);
    auto event = made<DVACustomEvent>(appkey, isRealTime);
    event->eventID = eventID;
    event->kvs = props;
    event->sid = touchSession(false, appkey, isRealTime);
    enqueueEvent(event);
}

// Builds the key under which a running event is timed, so an end must repeat the arguments of its
// begin. "join" with "a" and "b" gives "join[ab"; the brace used for properties keeps the two
// kinds of timing apart for the same event.
std::string DVA::timingKey(const std::string& eventID, const std::vector<std::string>& args) {
    std::string key = eventID + "[";
    for (const auto& arg : args) {
        key += arg;
    }
    return key;
}

std::string DVA::timingKey(const std::string& eventID, const std::optional<Properties>& props) {
    std::string key = eventID + "{";
    if (props) {
        for (const auto& [name, value] : *props) {
            key += name + value;
        }
    }
    return key;
}

// A key that is already running keeps its first start time. Beyond maxParallelTimingEvents a new
// timing is refused, and its end will then find no entry.
void DVA::customBegin(const std::string& key, const std::string& eventID) {
    std::lock_guard lock(m_customMutex);
    if (m_customTimes.count(key) != 0) {
        m_context.log("[ERROR]Duplicate key " + key + " for event_id:" + eventID);
    } else if (m_customTimes.size() < m_context.config().get(&DVASettings::maxParallelTimingEvents)) {
        m_customTimes[key] = m_context.nowSeconds();
    } else {
        m_context.log("[ERROR]Too many parallel events in memory.");
    }
}

// Completes an event whose arguments or properties the caller has filled in. Without a matching
// begin it is logged and dropped, before the session is touched. The duration is reckoned as for
// pages, at least 1 second.
void DVA::customEnd(const std::string& key, const std::string& eventID, std::shared_ptr<DVACustomEvent> event,
                    const OptionalKey& appkey, bool isRealTime) {
    std::uint32_t start = 0;
    {
        std::lock_guard lock(m_customMutex);
        const auto found = m_customTimes.find(key);
        if (found == m_customTimes.end()) {
            m_context.log("[ERROR]NULL key " + key + " for event_id:" + eventID);
            return;
        }
        start = found->second;
        m_customTimes.erase(found);
    }
    event->eventID = eventID;
    event->sid = touchSession(false, appkey, isRealTime);
    const std::uint32_t now = m_context.nowSeconds();
    event->duration = now > start ? std::max<std::uint32_t>(1, now - start) : 1;
    enqueueEvent(event);
}

void DVA::trackCustomEventBegin(const std::string& eventID, const std::vector<std::string>& args,
                                const OptionalKey& appkey) {
    if (!eventGuard(eventID)) {
        return;
    }
    reportAddition(false, appkey, false);
    customBegin(timingKey(eventID, args), eventID);
}

void DVA::trackCustomEventEnd(const std::string& eventID, const std::vector<std::string>& args,
                              const OptionalKey& appkey, bool isRealTime) {
    if (!eventGuard(eventID)) {
        return;
    }
    auto event = made<DVACustomEvent>(appkey, isRealTime);
    event->args = args;
    customEnd(timingKey(eventID, args), eventID, event, appkey, isRealTime);
}

void DVA::trackCustomKeyValueEventBegin(const std::string& eventID, const std::optional<Properties>& props,
                                        const OptionalKey& appkey) {
    if (!eventGuard(eventID)) {
        return;
    }
    reportAddition(false, appkey, false);
    customBegin(timingKey(eventID, props), eventID);
}

void DVA::trackCustomKeyValueEventEnd(const std::string& eventID, const std::optional<Properties>& props,
                                      const OptionalKey& appkey, bool isRealTime) {
    if (!eventGuard(eventID)) {
        return;
    }
    auto event = made<DVACustomEvent>(appkey, isRealTime);
    event->kvs = props;
    customEnd(timingKey(eventID, props), eventID, event, appkey, isRealTime);
}

void DVA::startNewSession(bool isRealTime) {
    if (!statEnabled()) {
        return;
    }
    (void)touchSession(true, std::nullopt, isRealTime);
}

void DVA::stopSession() {
    if (!started()) {
        m_context.log("[WARN]DVA's init method is NOT invoked.");
        return;
    }
    std::lock_guard lock(m_sessionMutex);
    // Makes the idle time as long as the clock's whole value, so a resuming touch that comes next
    // starts a new session. The session number itself stays until then.
    m_lastActivity = 0;
}

void DVA::reportNN(const std::string& number, const OptionalKey& appkey, bool isRealTime) {
    if (!killGuard()) {
        return;
    }
    // Stored first because reportAddition() takes the number from the settings, also when the
    // touch below starts a session.
    m_context.config().set(&DVASettings::nn, number);
    (void)touchSession(false, appkey, isRealTime);
    reportAddition(true, appkey, isRealTime);
}

// The account is kept in the settings and is not copied into the event here. An empty account
// still replaces the stored one but sends no event.
void DVA::reportAccount(const std::string& account, std::uint32_t type, const std::string& ext,
                        const OptionalKey& appkey, bool isRealTime) {
    if (!killGuard()) {
        return;
    }
    m_context.config().update([&](DVASettings& settings) {
        settings.account = account;
        // Keeps the low byte as a signed number: 5 stays 5, while 200 is stored as -56.
        settings.accountType = static_cast<std::int8_t>(type & 0xFF);
        settings.accountExt = ext;
    });
    (void)touchSession(false, appkey, isRealTime);
    if (statEnabled() && !account.empty()) {
        auto event = made<DVAAccountEvent>(appkey, isRealTime);
        event->sid = sessionId();
        enqueueEvent(event);
    }
}

void DVA::reportAppMonitorStat(const std::optional<DVAAppMonitorStat>& stat, const OptionalKey& appkey,
                               bool isRealTime) {
    if (!killGuard()) {
        return;
    }
    if (!stat || !stat->interface) {
        m_context.log(
            "[ERROR]Invalid arguments for reportAppMonitorStat:NULL stat object or null interface name in "
            "stat "
            "object.");
        return;
    }
    auto event = made<DVAMonitorStatEvent>(appkey, isRealTime);
    event->stat = stat;
    event->sid = touchSession(false, appkey, isRealTime);
    enqueueEvent(event);
}

void DVA::trackGameUser(const std::optional<std::string>& uid, const std::optional<std::string>& world,
                        const std::optional<std::string>& level, const OptionalKey& appkey, bool isRealTime) {
    if (!killGuard()) {
        return;
    }
    if (!uid) {
        m_context.log("[ERROR]Invalid arguments for trackGameUser: null uid.");
        return;
    }
    auto event = made<DVAGameUserEvent>(appkey, isRealTime);
    event->uid = uid;
    event->world = world;
    event->level = level;
    event->sid = touchSession(false, appkey, isRealTime);
    enqueueEvent(event);
}

std::string DVA::getDvaUDID() {
    return m_store.getDvaUDID();
}

// Ends the current page's timing but leaves m_currentPage set, so that
// onDidApplicationBecomeActive() can begin it again and the time away is not counted. The touch
// marks when the user left, from which the session timeout is measured.
void DVA::onWillApplicationResignActive() {
    if (!statEnabled()) {
        return;
    }
    (void)touchSession(false, std::nullopt, false);
    if (const auto page = dvaCurrentPage()) {
        trackDirectPageViewEnd(*page);
    }
}

void DVA::onWillApplicationEnterBackground() {
    if (statEnabled()) {
        (void)touchSession(false, std::nullopt, false);
    }
}

void DVA::onDidApplicationBecomeActive() {
    if (!statEnabled()) {
        return;
    }
    (void)touchSession(true, std::nullopt, false);
    if (const auto page = dvaCurrentPage()) {
        trackDirectPageViewBegin(*page);
    }
}

void DVA::onWillApplicationEnterForeground() {
    if (statEnabled()) {
        (void)touchSession(true, std::nullopt, false);
    }
}

// Unlike the other handlers this one does not look at statEnable: the dispatcher and the store are
// closed down in any case.
void DVA::onWillApplicationWillTerminate() {
    m_context.debug("DVA shutdown.");
    // Events tracked just before the end are still being routed: they reach the store or the
    // sender before it closes. Uploads get a short grace, not their whole time-out: none may hold
    // the end up.
    m_dispatcher.leave();
    m_store.close(&m_context.services().taskLoop);
}

}  // namespace stats
