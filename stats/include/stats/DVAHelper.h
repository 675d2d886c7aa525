#pragma once

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "stats/DVAEvent.h"

namespace stats {

class StatsContext;

// What the library reports about the device, the installation and the user, and the kill flag
// that the online configuration can clear. The environment is fixed once built; the user record
// is guarded by a mutex because events are converted on several loops.
class DVAHelper {
public:
    explicit DVAHelper(StatsContext& context);
    DVAHelper(const DVAHelper&) = delete;
    DVAHelper& operator=(const DVAHelper&) = delete;

    [[nodiscard]] const DVAEnv& getEnv() const { return m_env; }

    // Loads the record on first use, then classifies it: returning on another local calendar date
    // than its tag time, upgraded when the application version changed. A change of type moves
    // the tag time and is written back. Nothing when the store cannot load a record.
    [[nodiscard]] std::optional<DVAUser> getUser();

    [[nodiscard]] bool checkDVAEnable() const;
    [[nodiscard]] bool DVAEnableFlag() const { return m_enableFlag.load(std::memory_order_relaxed); }
    void setDVAEnableFlag(bool enabled) { m_enableFlag.store(enabled, std::memory_order_relaxed); }

    // {"ss": network name, "bs": base station}; this platform tells no Wi-Fi details.
    [[nodiscard]] std::string fetchSSIDInfo() const;
    // Compact JSON text; the empty text, with a log line, for what the writer refuses.
    [[nodiscard]] std::string getJson(const nlohmann::json& object) const;
    // The device's hardware address as upper-case "%02X:...": that of the interface of the default
    // route, else of the first other interface that is not the loopback. Without one, the failure
    // text of the first step that finds nothing ("if_nametoindex failure"), which is logged too.
    [[nodiscard]] std::string getMacAddress() const;

    // The push token kept on the maker's shared pasteboard; "0" when there is none.
    [[nodiscard]] std::string getMid() const;
    void saveMid(const std::string& mid);

private:
    [[nodiscard]] DVAEnv buildEnv() const;

    StatsContext& m_context;
    const DVAEnv m_env;
    std::atomic<bool> m_enableFlag{false};
    std::mutex m_userMutex;
    std::optional<DVAUser> m_user;  // guarded by m_userMutex
};

}  // namespace stats
