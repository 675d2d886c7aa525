#pragma once
// The room screens' service interfaces over the client's real services: the locator, the room
// session's room, voice and video, the settings, the per-user database and quick-join history and
// the statistics bridge. The real room and voice manager keep plain listener pointers; the ports
// give them forwarding objects of their own that hold the screens weakly. Main loop only.

#include <memory>

#include "client/ClientServices.h"
#include "core/Settings.h"
#include "roomui/RoomServices.h"

namespace roomui {

class ClientPorts final : public InterfaceManagerPort {
public:
    // The services and the settings outlive the ports.
    ClientPorts(client::ClientServices& services, core::Config& config);
    ~ClientPorts() override;
    ClientPorts(const ClientPorts&) = delete;
    ClientPorts& operator=(const ClientPorts&) = delete;

    RoomPort* room() override;
    RoomListPort* roomList() override;
    AccountPort* account() override;
    VoiceManagerPort* voiceManager() override;
    VideoManagerPort* videoManager() override;
    DatabasePort* database() override;
    DvaPort* dva() override;
    ReachabilityPort* channelReachability() override;
    ConfigPort& config() override;
    QuickHistoryPort& quickHistory() override;
    WwanAnswerPort& wwanAnswer() override;

    struct Parts;

private:
    std::unique_ptr<Parts> m_parts;
};

}  // namespace roomui
