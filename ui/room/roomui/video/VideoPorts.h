#pragma once
// The video room's services over the client's real ones: the room session's room and video
// manager, the account's anchor service, the notification centre and the screens' follows. The real objects
// keep plain listener pointers; the ports give them forwarding objects of their own that hold the screens
// weakly. Main loop only.

#include <memory>

#include "client/ClientServices.h"
#include "roomui/video/RecordedStatusBar.h"
#include "roomui/video/VideoServices.h"

namespace ports {

class VideoPorts final : public roomui::VideoServices {
public:
    // The services and the follows outlive the ports.
    VideoPorts(client::ClientServices& services, hall::AnchorFollows& follows);
    ~VideoPorts() override;
    VideoPorts(const VideoPorts&) = delete;
    VideoPorts& operator=(const VideoPorts&) = delete;

    roomui::VideoRoomPort* videoRoom() override;
    roomui::AnchorPort* anchors() override;
    roomui::VideoPipelinePort* videoManager() override;
    roomui::VideoPipelinePort& makeVideoManager(video::VideoViewDelegate& player) override;
    void dropVideoManager() override;
    platform::NotificationCenter& notifications() override;
    [[nodiscard]] std::optional<roomui::VideoSize> decoderVideoSize(const std::any& payload) const override;
    hall::AnchorFollows& follows() override { return m_follows; }
    roomui::StatusBarPort& statusBar() override { return m_statusBar; }

    struct Parts;

private:
    std::unique_ptr<Parts> m_parts;
    hall::AnchorFollows& m_follows;
    RecordedStatusBar m_statusBar;
};

}  // namespace ports
