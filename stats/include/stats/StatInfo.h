#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "stats/RVDva.h"
#include "stats/StatsContext.h"

namespace stats {

using StatTime = platform::Millis;

// A multi-step operation measured step by step and reported through the bridge as one plain
// custom event when it ends. Main loop only.
class EStatInfo {
public:
    EStatInfo(StatsContext& context, IDva& dva);
    virtual ~EStatInfo() = default;
    EStatInfo(const EStatInfo&) = delete;
    EStatInfo& operator=(const EStatInfo&) = delete;

    virtual void begin();
    void end();
    virtual void report() {}
    virtual void clear();
    // Every value a text.
    [[nodiscard]] virtual IDva::Properties stat() const;

    [[nodiscard]] StatTime now() const { return m_context.services().wallClock.now(); }
    // 0 not reachable, 1 cellular, 2 Wi-Fi.
    [[nodiscard]] std::int32_t networkStatus() const;
    // "None", "3G/2G", "Wifi", else "Unknwon".
    [[nodiscard]] static std::string networkText(std::int32_t status);
    // Local time as "yyyy-MM-dd HH:mm:ss.SSS".
    [[nodiscard]] static std::string timeText(StatTime time);

    std::uint32_t uin = 0;
    StatTime beginTime{};
    StatTime endTime{};
    std::int32_t networkStatusBefore = 0;
    std::int32_t networkStatusAfter = 0;
    std::int32_t failNode = 0;

protected:
    StatsContext& m_context;
    IDva& m_dva;
};

// One step of a record.
class StepNodeStatInfo {
public:
    StepNodeStatInfo() = default;
    // The previous step, or none for the first.
    void initWithParentAndTag(const EStatInfo* parent, std::string tag, const StepNodeStatInfo* previous);
    void setResult(std::int32_t code, const std::optional<std::string>& cause);
    // "timeout" without a result, "sucess" for code 0, else "fail".
    [[nodiscard]] std::string getResult() const;
    void addReportInfo(IDva::Properties& object) const;

    std::string tag;
    bool isValid = false;
    bool sucess = false;
    std::int32_t errCode = 0;
    std::string errCause;
    std::uint32_t elapsedTime = 0;
    StatTime endTime{};
    std::string extra;

private:
    const EStatInfo* m_parent = nullptr;
    const StepNodeStatInfo* m_previous = nullptr;
};

class LoginStatInfo final : public EStatInfo {
public:
    LoginStatInfo(StatsContext& context, IDva& dva);

    void begin() override;
    // The current step's result: success moves on (and ends after the proxy), anything else ends.
    void fail(std::int32_t code, const std::optional<std::string>& cause);
    void report() override;
    void clear() override;
    [[nodiscard]] IDva::Properties stat() const override;

    StepNodeStatInfo& nnNode() { return m_nodes[0]; }
    StepNodeStatInfo& dirNode() { return m_nodes[1]; }
    StepNodeStatInfo& proxyNode() { return m_nodes[2]; }
    [[nodiscard]] int step() const { return m_step; }

    bool autoLogin = false;
    std::int32_t stateBeforeLogin = 0;

private:
    void makeNodes();
    std::array<StepNodeStatInfo, 3> m_nodes;
    int m_step = 0;
};

class JoinRoomStatInfo final : public EStatInfo {
public:
    JoinRoomStatInfo(StatsContext& context, IDva& dva);

    void setProxyLoginResult(std::int32_t code, const std::optional<std::string>& cause);
    void setQueryRoomResult(std::int32_t code, const std::optional<std::string>& cause);
    void setTimeOut();
    void reportToDva();
    void clear() override;
    [[nodiscard]] IDva::Properties stat() const override;
    [[nodiscard]] std::string totalResult() const;

    StepNodeStatInfo& proxyLogin() { return m_nodes[0]; }
    StepNodeStatInfo& queryRoomInfo() { return m_nodes[1]; }

    std::int32_t roomid = 0;
    std::int32_t roomtype = 0;

private:
    void makeNodes();
    std::array<StepNodeStatInfo, 2> m_nodes;
};

class AccountStatInfo final : public EStatInfo {
public:
    using EStatInfo::EStatInfo;

    void fail(std::int32_t code, const std::optional<std::string>& cause);
    void report() override;
    void clear() override;
    [[nodiscard]] IDva::Properties stat() const override;

    std::int32_t errCode = 0;
    std::string errCause;
    bool created = false;
    std::optional<std::string> createName;
};

}  // namespace stats
