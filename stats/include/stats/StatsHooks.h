#pragma once

#include <functional>
#include <optional>
#include <string>

#include "stats/DVADataConfig.h"
#include "stats/DVAEvent.h"

namespace stats {

// What the library's models need of its event store. The store runs its work on its own loop.
class DVAStoreService {
public:
    virtual ~DVAStoreService() = default;
    // Synchronous: each stored configuration, in the order the store keeps them.
    virtual void loadConfig(const std::function<void(const DVADataConfig&)>& each) = 0;
    // Replaces the stored configuration of that type.
    virtual void storeConfig(const DVADataConfig& config) = 0;
    // Synchronous: the user record, made and stored when there is none; nothing when the store
    // cannot load it.
    [[nodiscard]] virtual std::optional<DVAUser> loadUser() = 0;
    virtual void storeUser(const DVAUser& user) = 0;
    // Stores one event; the completion runs in every case, stored or refused.
    virtual void storeEvent(DVAEventPtr event, std::function<void()> completion) = 0;
};

// Probes the hosts of an online speed-test text and leaves the results in the settings ("sp",
// "cn", "op"). Runs on the caller's loop and may take seconds.
class DVASpeedTester {
public:
    virtual ~DVASpeedTester() = default;
    virtual void speedTest(const std::string& text) = 0;
};

// The facade's error tracking, through which the library reports its own failures.
class DVAErrorReporter {
public:
    virtual ~DVAErrorReporter() = default;
    virtual void trackError(const std::string& text) = 0;
};

// Where a context's collaborators come from; each may be left out (tests, a library not yet
// started), in which case what needs it does nothing.
struct StatsHooks {
    DVAStoreService* store = nullptr;
    DVASpeedTester* speedTester = nullptr;
    DVAErrorReporter* errorReporter = nullptr;
};

}  // namespace stats
