#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/DataRoot.h"
#include "platform/Device.h"
#include "platform/Loop.h"
#include "platform/Pasteboard.h"
#include "platform/Random.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "stats/DVAConfig.h"
#include "stats/DVADataConfig.h"
#include "stats/DVAHelper.h"
#include "stats/StatsHooks.h"

namespace stats {

// What the application tells about itself.
struct ApplicationInfo {
    std::optional<std::string> shortVersion;
    std::optional<std::string> buildVersion;
    std::string bundleIdentifier;
};

using StatsLogSink = std::function<void(std::string_view line)>;

// The platform services the library runs on, handed in by the application (real ones) or a test
// (fixed devices, manual clocks and loops). Each outlives the context.
struct StatsServices {
    const platform::WallClock& wallClock;
    const platform::Reachability& reachability;
    const platform::DeviceIdentity& device;
    platform::UserDefaults& userDefaults;
    platform::Pasteboards& pasteboards;
    platform::DataRoot dataRoot;
    // Makes the device identifier the first time.
    platform::Random& random;
    // Routing of events ("OrvantaAnalysis").
    platform::Loop& taskLoop;
    // The store's changes ("StatStore").
    platform::Loop& storeLoop;
    // The configuration holder's speed tests.
    platform::Loop& holderLoop;
    // One HTTP exchange at a time ("HttpDispatcher").
    platform::Loop& dispatcherLoop;
    ApplicationInfo application;
    // Where log lines go; the process's log sink when not given.
    StatsLogSink log;
};

// Owns one statistics library's objects: settings, configuration holder, device helper and the
// event counter. Tests build a fresh one each time.
class StatsContext {
public:
    explicit StatsContext(StatsServices services, StatsHooks hooks = {});
    StatsContext(const StatsContext&) = delete;
    StatsContext& operator=(const StatsContext&) = delete;

    [[nodiscard]] const StatsServices& services() const { return m_services; }
    [[nodiscard]] DVAConfig& config() { return m_config; }
    [[nodiscard]] const DVAConfig& config() const { return m_config; }
    [[nodiscard]] DVADataConfigHolder& holder() { return m_holder; }
    [[nodiscard]] DVAHelper& helper() { return m_helper; }

    // Collaborators set once the store, dispatcher and facade exist.
    void setHooks(StatsHooks hooks) { m_hooks = hooks; }
    [[nodiscard]] const StatsHooks& hooks() const { return m_hooks; }

    // Seconds since 1970 on the context's wall clock.
    [[nodiscard]] std::uint32_t nowSeconds() const;

    // The event counter: starts at 1, counting conversions raise it first.
    [[nodiscard]] std::int64_t nextEventIndex() { return m_eventCounter.fetch_add(1) + 1; }
    [[nodiscard]] std::int64_t currentEventIndex() const { return m_eventCounter.load(); }

    void log(std::string_view line) const;
    // Written only while the debugEnable setting is on.
    void debug(std::string_view line) const;

private:
    StatsServices m_services;
    StatsHooks m_hooks;
    std::atomic<std::int64_t> m_eventCounter{1};
    DVAConfig m_config;
    DVADataConfigHolder m_holder;
    DVAHelper m_helper;
};

}  // namespace stats
