#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace stats {

class DVADataConfigHolder;

// Every setting of the statistics library with its built-in default. A text setting that is not
// set is empty of value (std::nullopt), which leaves its key out of events.
struct DVASettings {
    bool debugEnable = false;
    bool statEnable = true;
    std::uint32_t sessionTimeoutSecs = 30;
    std::int32_t reportStrategy = 3;
    std::optional<std::string> appkey;
    std::optional<std::string> channel = std::string("appstore");
    std::uint32_t maxStoreEventCount = 1024;
    std::uint32_t maxLoadEventCount = 30;
    std::uint32_t minBatchReportCount = 30;
    std::uint32_t maxSendRetryCount = 10;
    std::uint32_t sendPeriodMinutes = 1440;
    std::uint32_t maxParallelTimingEvents = 1024;
    bool smartReporting = true;
    bool autoExceptionCaught = true;
    // Longest JSON text of one event in UTF-16 code units; error events are exempt.
    std::uint32_t maxReportEventLength = 4096;
    std::optional<std::string> nn;
    std::optional<std::string> account;
    std::int8_t accountType = 0;
    std::optional<std::string> accountExt;
    std::optional<std::string> customerUserID;
    std::optional<std::string> customerAppVersion;
    std::optional<std::string> ifa;
    std::optional<std::string> pushDeviceToken;
    std::optional<std::string> statReportURL;
    // Events reported per session; 0 or less: no limit.
    std::int32_t maxSessionStatReportCount = -1;
    // Speed-test results: operator code, network kind and the JSON array text of the results.
    std::optional<std::string> op;
    std::optional<std::string> cn;
    std::optional<std::string> sp;
    // Ciphers every body and reply (its characters are the key bytes). Never logged.
    std::string rc4Key = "e7b2c9d4f18a6b3c5d0e9f2a7c4b8d16";
    // Longest wait for one upload without a byte moving.
    std::uint32_t httpTimeoutMillis = 10000;
    // Speed test: longest wait for a name lookup, and for a connect.
    std::uint32_t speedTestTimeoutMillis = 10000;
    // Speed test: entries of one text that are probed; the list comes from a server.
    std::uint32_t maxSpeedTestEntries = 10;
};

// The library's settings. The application, the start call, the online configuration and the speed
// test change them from different loops, so every read and write takes the one mutex.
class DVAConfig {
public:
    // The holder answers getCustomProperty; it may be constructed after this object.
    explicit DVAConfig(const DVADataConfigHolder& holder) : m_holder(holder) {}
    DVAConfig(const DVAConfig&) = delete;
    DVAConfig& operator=(const DVAConfig&) = delete;

    [[nodiscard]] DVASettings snapshot() const {
        std::lock_guard lock(m_mutex);
        return m_settings;
    }
    template <class T>
    [[nodiscard]] T get(T DVASettings::*field) const {
        std::lock_guard lock(m_mutex);
        return m_settings.*field;
    }
    template <class T, class U>
    void set(T DVASettings::*field, U&& value) {
        std::lock_guard lock(m_mutex);
        m_settings.*field = std::forward<U>(value);
    }
    // Several settings changed together, seen by readers as one change.
    void update(const std::function<void(DVASettings&)>& change) {
        std::lock_guard lock(m_mutex);
        change(m_settings);
    }

    // The application property of that key from the online application configuration, or the
    // fallback when there is none.
    [[nodiscard]] nlohmann::json getCustomProperty(const std::string& key, nlohmann::json fallback) const;

private:
    const DVADataConfigHolder& m_holder;
    mutable std::mutex m_mutex;
    DVASettings m_settings;  // guarded by m_mutex
};

}  // namespace stats
