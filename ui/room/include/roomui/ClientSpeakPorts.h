#pragma once
// The speaking screens' services over the client's real ones: the room session's room and voice
// manager, the account's and the room list's profile answers and the user-head cache. The real
// objects keep plain listener pointers; the ports give them forwarding objects of their own that
// hold the screens weakly. Main loop only.

#include <memory>

#include "client/ClientServices.h"
#include "kit/ImageCaches.h"
#include "roomui/SpeakServices.h"

namespace roomui {

class ClientSpeakPorts final : public SpeakServices {
public:
    // The services and the head cache outlive the ports.
    ClientSpeakPorts(client::ClientServices& services, kit::UserHeadCacheManager& heads);
    ~ClientSpeakPorts() override;
    ClientSpeakPorts(const ClientSpeakPorts&) = delete;
    ClientSpeakPorts& operator=(const ClientSpeakPorts&) = delete;

    SpeakRoomPort* speakRoom() override;
    SpeakVoicePort* voice() override;
    ProfilePort& profiles() override;
    HeadImagePort& heads() override;

    struct Parts;

private:
    std::unique_ptr<Parts> m_parts;
};

}  // namespace roomui
