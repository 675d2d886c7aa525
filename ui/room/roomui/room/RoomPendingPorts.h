#pragma once
// The room's away panel over the room screens' ports. Main loop only.

#include <cstdint>
#include <string>

#include "hall/pending/RoomPendingController.h"
#include "room/NetDataStatic.h"
#include "roomui/common/RoomServices.h"

namespace core {
class InterfaceManager;
}

namespace ports {

// The away panel's environment over the room's session: the away period's start is the session's,
// the statistics events go to the statistics bridge, and the traffic counters are the locator's,
// which the proxy driver feeds with every frame.
class RoomPendingPorts final : public hall::RoomPendingEnvironment {
public:
    // The locator outlives the ports.
    RoomPendingPorts(roomui::InterfaceManagerPort& ports, core::InterfaceManager& manager)
        : m_ports(ports), m_manager(manager) {}
    [[nodiscard]] std::uint32_t pendingTimestamp() const override;
    void setPendingTimestamp(std::uint32_t seconds) override;
    // The locator's counters, made and handed to it when it holds none of ours.
    [[nodiscard]] room::NetDataStatic& netStatic() override;
    void trackEvent(const std::string& eventId) override;

private:
    roomui::InterfaceManagerPort& m_ports;
    core::InterfaceManager& m_manager;
    // The counters the locator owns, while it holds them.
    room::NetDataStatic* m_counters = nullptr;
};

}  // namespace ports
