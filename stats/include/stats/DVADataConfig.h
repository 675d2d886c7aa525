#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/Liveness.h"

namespace stats {

class StatsContext;

// One online configuration: 1 the library's own, 2 the application's.
struct DVADataConfig {
    std::uint32_t type = 0;
    // JSON text of the configuration object.
    std::string content;
    // Kept as received; nothing compares it with the content.
    std::string md5;
    std::uint32_t version = 0;
    friend bool operator==(const DVADataConfig&, const DVADataConfig&) = default;

    // Reads "c" (an object), "v" (a number) and "m" (a text). A missing key answers false
    // silently; a key of the wrong kind answers false and says which through the log.
    [[nodiscard]] bool decode(const nlohmann::json& object, const std::function<void(std::string)>& log);
    // Sets "v" of the object to the version.
    void encodeWithNoContent(nlohmann::json* object) const;
};

// The online configurations in force: the library's own steers strategy, hibernation, the kill
// flag and the speed test; the application's is a map of free properties. A configuration is
// replaced only by a strictly newer version of its type. Its properties are read and written from
// the dispatcher's, the facade's and the creating loop, under one mutex.
class DVADataConfigHolder {
public:
    static constexpr std::uint32_t kSdkConfig = 1;
    static constexpr std::uint32_t kAppConfig = 2;

    explicit DVADataConfigHolder(StatsContext& context);
    DVADataConfigHolder(const DVADataConfigHolder&) = delete;
    DVADataConfigHolder& operator=(const DVADataConfigHolder&) = delete;

    // Applies the stored configurations once; later calls do nothing. Then runs the completion.
    void initSingleton(const std::function<void()>& completion = {});

    // A decoded reply of the statistics service; one with "mid" is not a configuration.
    void updateOnlineConfig(const nlohmann::json* reply);
    void updateConfig(const nlohmann::json& object, std::uint32_t type);
    void setConfig(const DVADataConfig& config);

    [[nodiscard]] std::optional<DVADataConfig> getConfig(std::uint32_t type) const;
    [[nodiscard]] std::optional<nlohmann::json> getAppProperty(const std::string& key) const;
    // Adds "cfg" with the version of each configuration in force (an empty object for none).
    void encode(nlohmann::json& object) const;

private:
    void applySdkKeys(const nlohmann::json& content);
    void runSpeedTest(const std::string& text);

    StatsContext& m_context;
    mutable std::mutex m_mutex;
    bool m_initialised = false;             // guarded by m_mutex
    std::optional<DVADataConfig> m_sdkCfg;  // guarded by m_mutex
    std::optional<DVADataConfig> m_appCfg;  // guarded by m_mutex
    nlohmann::json m_appProperties;         // guarded by m_mutex
    // Last: ends first, once a speed test running on the holder's loop has returned.
    platform::Liveness m_liveness;
};

}  // namespace stats
