#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace stats {

class StatsContext;

// The statistics user of this device.
struct DVAUser {
    std::string uid;
    // 0 new, 1 returning; bit value 2 added when the application version changed.
    std::int32_t userType = 0;
    std::string appVer;
    // Seconds since 1970 of the last change of userType.
    std::uint32_t tagTime = 0;
    friend bool operator==(const DVAUser&, const DVAUser&) = default;
};

// What events report about the device; built once per context and never changed.
struct DVAEnv {
    std::optional<std::string> platform;
    std::optional<std::string> os_version;
    std::optional<std::string> language;
    std::optional<std::string> resolution;
    std::optional<std::string> deviceid;
    std::optional<std::string> mccmnc;
    std::optional<std::string> timezone;
    std::string app_version = "unknown";
    std::string sdk_version = "1.4.1";
    std::optional<std::string> devicename;
    std::optional<std::string> modulename;
    std::optional<std::string> ifv;
};

// Input of the interface-monitoring call.
struct DVAAppMonitorStat {
    std::optional<std::string> interface;
    std::uint32_t requestPackageSize = 0;
    std::uint32_t responsePackageSize = 0;
    std::uint64_t consumedMilliseconds = 0;
    std::int32_t returnCode = 0;
    std::int32_t resultType = 0;
    // 0 is taken as 1.
    std::uint32_t sampling = 0;
};

// One result of the speed test.
struct DVATestSpeed {
    std::optional<std::string> dm;   // host probed
    std::optional<std::int64_t> pt;  // port
    std::optional<std::string> rip;  // resolved IPv4 address
    std::optional<std::int64_t> st;  // 0 connected, -1 failed
    std::optional<std::int64_t> ts;  // start, seconds since 1970
    std::optional<std::int64_t> tm;  // time to connect, hundredths of a second

    [[nodiscard]] nlohmann::json toJson() const;
    [[nodiscard]] std::string toJsonString() const;
    [[nodiscard]] std::string description() const;
};

// One statistic. The base writes the keys every event carries; each type adds its own in encode().
class DVAEvent {
public:
    virtual ~DVAEvent() = default;

    [[nodiscard]] virtual std::int32_t getType() const { return 0; }
    // Adds the type's own keys; a key named like a common key replaces it.
    virtual void encode(nlohmann::json& object, StatsContext& context);

    // The event's JSON text. Counting conversions advance the context's event counter first; the
    // store converts without counting. An object the writer refuses gives the empty text.
    [[nodiscard]] std::string toJsonString(StatsContext& context, bool count = true);
    [[nodiscard]] nlohmann::json toJson(StatsContext& context, bool count = true);

    std::uint32_t sid = 0;
    std::uint32_t ts = 0;
    std::optional<std::string> appkey;
    bool isRealTime = false;
};

class DVAPageView final : public DVAEvent {
public:
    [[nodiscard]] std::int32_t getType() const override { return 1; }
    void encode(nlohmann::json& object, StatsContext& context) override;

    std::string page;
    std::optional<std::string> refer;
    std::uint32_t duration = 0;
};

class DVASessionEnv final : public DVAEvent {
public:
    [[nodiscard]] std::int32_t getType() const override { return 2; }
    void encode(nlohmann::json& object, StatsContext& context) override;
};

class DVAErrorEvent final : public DVAEvent {
public:
    static constexpr std::int32_t kType = 3;
    [[nodiscard]] std::int32_t getType() const override { return kType; }
    void encode(nlohmann::json& object, StatsContext& context) override;

    std::string error;
    // 0 an error text, 1 an exception or crash.
    std::uint32_t attr = 0;
    std::optional<std::string> availableMemory;
    std::optional<std::string> freeDiskSpace;
    std::optional<std::string> processName;
};

class DVACustomEvent final : public DVAEvent {
public:
    [[nodiscard]] std::int32_t getType() const override { return 1000; }
    void encode(nlohmann::json& object, StatsContext& context) override;

    std::string eventID;
    std::optional<std::vector<std::string>> args;
    // Ordered, so that a timed event's begin and end build the same key.
    std::optional<std::map<std::string, std::string>> kvs;
    // Seconds; 0 for a plain event.
    std::uint32_t duration = 0;
};

// The IM account number from the settings.
class DVAAdditionEvent final : public DVAEvent {
public:
    [[nodiscard]] std::int32_t getType() const override { return 1001; }
    void encode(nlohmann::json& object, StatsContext& context) override;
};

// The account from the settings; shares its type with the addition event.
class DVAAccountEvent final : public DVAEvent {
public:
    [[nodiscard]] std::int32_t getType() const override { return 1001; }
    void encode(nlohmann::json& object, StatsContext& context) override;
};

class DVAMonitorStatEvent final : public DVAEvent {
public:
    [[nodiscard]] std::int32_t getType() const override { return 1002; }
    void encode(nlohmann::json& object, StatsContext& context) override;

    std::optional<DVAAppMonitorStat> stat;
};

class DVAGameUserEvent final : public DVAEvent {
public:
    [[nodiscard]] std::int32_t getType() const override { return 1003; }
    void encode(nlohmann::json& object, StatsContext& context) override;

    std::optional<std::string> uid;
    std::optional<std::string> world;
    std::optional<std::string> level;
};

class DVATestSpeedEvent final : public DVAEvent {
public:
    [[nodiscard]] std::int32_t getType() const override { return 1004; }
    void encode(nlohmann::json& object, StatsContext& context) override;

    std::optional<std::string> sp;
    std::optional<std::string> op;
    std::optional<std::string> cn;
};

using DVAEventPtr = std::shared_ptr<DVAEvent>;

}  // namespace stats
