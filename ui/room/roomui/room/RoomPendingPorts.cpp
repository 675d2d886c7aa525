#include "roomui/room/RoomPendingPorts.h"

#include <memory>
#include <optional>

#include "core/InterfaceManager.h"

namespace ports {

std::uint32_t RoomPendingPorts::pendingTimestamp() const {
    auto* room = m_ports.room();
    return room != nullptr ? room->sessionInfo().pendingTimestamp : 0;
}

void RoomPendingPorts::setPendingTimestamp(std::uint32_t seconds) {
    if (auto* room = m_ports.room()) {
        room->sessionInfo().pendingTimestamp = seconds;
    }
}

room::NetDataStatic& RoomPendingPorts::netStatic() {
    if (m_counters == nullptr || m_manager.netStatic() != m_counters) {
        auto counters = std::make_unique<room::NetDataStatic>();
        m_counters = counters.get();
        m_manager.setNetStatic(std::move(counters));
    }
    return *m_counters;
}

void RoomPendingPorts::trackEvent(const std::string& eventId) {
    if (auto* dva = m_ports.dva()) {
        dva->trackCustomKeyValueEvent(eventId, std::nullopt);
    }
}

}  // namespace ports
