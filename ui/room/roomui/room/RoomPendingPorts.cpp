#include "roomui/room/RoomPendingPorts.h"

#include <optional>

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

void RoomPendingPorts::trackEvent(const std::string& eventId) {
    if (auto* dva = m_ports.dva()) {
        dva->trackCustomKeyValueEvent(eventId, std::nullopt);
    }
}

}  // namespace ports
