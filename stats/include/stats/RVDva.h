#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "stats/DVA.h"

namespace stats {

// The application's way into the statistics library.
class IDva {
public:
    using Properties = std::map<std::string, std::string>;
    virtual ~IDva() = default;
    // 0 started by the user, 1 from a push notification.
    virtual void notifyStartApp(int startType) = 0;
    virtual void notifyEnterRoomBegin(int roomId, int subRoomId, int roomType) = 0;
    virtual void notifyEnterRoomEnd(int roomId, int subRoomId, int roomType) = 0;
    virtual void notifyRoomTypeBegin(int micMode) = 0;
    virtual void notifyRoomTypeEnd(int micMode) = 0;
    virtual void notifyAttemptEnterRoomBegin() = 0;
    // 0 failed, 1 succeeded.
    virtual void notifyAttemptEnterRoomEnd(int result) = 0;
    virtual void reportNN(std::uint32_t uin) = 0;
    virtual void trackCustomKeyValueEvent(const std::string& eventID,
                                          const std::optional<Properties>& props) = 0;
    virtual void trackCustomKeyValueEventBegin(const std::string& eventID,
                                               const std::optional<Properties>& props) = 0;
    virtual void trackCustomKeyValueEventEnd(const std::string& eventID,
                                             const std::optional<Properties>& props) = 0;
};

// The user number as an event's "uid" value carries it: the signed decimal of the 32-bit number,
// so that a number of 2^31 or more reads negative, alike in every event.
[[nodiscard]] inline std::string eventUid(std::uint32_t uin) {
    return std::to_string(static_cast<std::int32_t>(uin));
}

// What the bridge learns from the layers above it (the account session and login chain), which
// fill these in once they exist.
struct RVDvaHooks {
    // The current user's uin; 0 when nobody is logged in.
    std::function<std::uint32_t()> uin;
    // Whether the login chain remembers a last logged-in user.
    std::function<bool()> hasLastLoginUser;
};

struct RVDvaSettings {
    std::string appKey = "HZ4QW8NMT2XK";
};

// Configures and starts the library when made, then turns the application's notifications into
// named custom events. Main loop only.
class RVDva final : public IDva {
public:
    RVDva(DVA& dva, StatsContext& context, RVDvaHooks hooks, RVDvaSettings settings = {});

    void notifyStartApp(int startType) override;
    void notifyEnterRoomBegin(int roomId, int subRoomId, int roomType) override;
    void notifyEnterRoomEnd(int roomId, int subRoomId, int roomType) override;
    void notifyRoomTypeBegin(int micMode) override;
    void notifyRoomTypeEnd(int micMode) override;
    void notifyAttemptEnterRoomBegin() override;
    void notifyAttemptEnterRoomEnd(int result) override;
    void reportNN(std::uint32_t uin) override;
    void trackCustomKeyValueEvent(const std::string& eventID,
                                  const std::optional<Properties>& props) override;
    void trackCustomKeyValueEventBegin(const std::string& eventID,
                                       const std::optional<Properties>& props) override;
    void trackCustomKeyValueEventEnd(const std::string& eventID,
                                     const std::optional<Properties>& props) override;

    [[nodiscard]] int currentMicMode() const { return m_currentMicMode; }

private:
    [[nodiscard]] std::string uid() const;
    [[nodiscard]] Properties roomKeys(int roomId, int subRoomId, int roomType) const;
    [[nodiscard]] Properties micKeys(int mode) const;

    DVA& m_dva;
    StatsContext& m_context;
    RVDvaHooks m_hooks;
    int m_currentMicMode = -1;
};

}  // namespace stats
