#pragma once
// The room's away panel over the room screens' ports. Main loop only.

#include <cstdint>
#include <string>

#include "hall/pending/RoomPendingController.h"
#include "room/NetDataStatic.h"
#include "roomui/common/RoomServices.h"

namespace ports {

// The away panel's environment over the room's session: the away period's start is the session's,
// the statistics events go to the statistics bridge. Nothing counts the traffic yet, so the panel's
// counters are its own.
class RoomPendingPorts final : public hall::RoomPendingEnvironment {
public:
    explicit RoomPendingPorts(roomui::InterfaceManagerPort& ports) : m_ports(ports) {}
    [[nodiscard]] std::uint32_t pendingTimestamp() const override;
    void setPendingTimestamp(std::uint32_t seconds) override;
    [[nodiscard]] room::NetDataStatic& netStatic() override { return m_counters; }
    void trackEvent(const std::string& eventId) override;

private:
    roomui::InterfaceManagerPort& m_ports;
    room::NetDataStatic m_counters;
};

}  // namespace ports
