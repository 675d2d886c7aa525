#pragma once
// The room screens' service interfaces over the client's real services: the locator, the room
// session's room, voice and video, the settings, the per-user database and quick-join history and
// the statistics bridge. The real room and voice manager keep plain listener pointers; the ports
// give them forwarding objects of their own that hold the screens weakly. Main loop only.

#include <memory>

#include "client/ClientServices.h"
#include "core/Settings.h"
#include "roomui/common/RoomServices.h"

namespace ports {

class RoomPorts final : public roomui::InterfaceManagerPort {
public:
    // The services and the settings outlive the ports.
    RoomPorts(client::ClientServices& services, core::Config& config);
    ~RoomPorts() override;
    RoomPorts(const RoomPorts&) = delete;
    RoomPorts& operator=(const RoomPorts&) = delete;

    roomui::RoomPort* room() override;
    roomui::RoomListPort* roomList() override;
    roomui::AccountPort* account() override;
    roomui::VoiceManagerPort* voiceManager() override;
    roomui::VideoManagerPort* videoManager() override;
    roomui::DatabasePort* database() override;
    roomui::DvaPort* dva() override;
    roomui::ReachabilityPort* channelReachability() override;
    roomui::ConfigPort& config() override;
    roomui::QuickHistoryPort& quickHistory() override;
    roomui::WwanAnswerPort& wwanAnswer() override;

    struct Parts;

private:
    std::unique_ptr<Parts> m_parts;
};

}  // namespace ports
