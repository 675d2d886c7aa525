#pragma once
// The speaking screens' services over the client's real ones: the room session's room and voice
// manager, the account's and the room list's profile answers and the user-head cache. The real
// objects keep plain listener pointers; the ports give them forwarding objects of their own that
// hold the screens weakly. Main loop only.

#include <memory>

#include "client/ClientServices.h"
#include "kit/ImageCaches.h"
#include "kit/ImageCodec.h"
#include "roomui/common/SpeakServices.h"

namespace ports {

class SpeakPorts final : public roomui::SpeakServices {
public:
    // The services, the head cache and the codec outlive the ports. codec: what reads the heads
    // made opaque; none: heads are shown as downloaded.
    SpeakPorts(client::ClientServices& services, kit::UserHeadCacheManager& heads,
               const kit::ImageCodec* codec);
    ~SpeakPorts() override;
    SpeakPorts(const SpeakPorts&) = delete;
    SpeakPorts& operator=(const SpeakPorts&) = delete;

    roomui::SpeakRoomPort* speakRoom() override;
    roomui::SpeakVoicePort* voice() override;
    roomui::ProfilePort& profiles() override;
    roomui::HeadImagePort& heads() override;

    struct Parts;

private:
    std::unique_ptr<Parts> m_parts;
};

}  // namespace ports
