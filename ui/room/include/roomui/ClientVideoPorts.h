#pragma once
// The video room's services over the client's real ones: the room session's room and video
// manager, the account's anchor service and the notification centre. The real objects keep plain
// listener pointers; the ports give them forwarding objects of their own that hold the screens
// weakly. The status bar is the desktop's: a window has none, so it only records what it is told.
// Main loop only.

#include <memory>

#include "client/ClientServices.h"
#include "roomui/VideoServices.h"

namespace roomui {

// What the window's status bar was last told.
class RecordedStatusBar final : public StatusBarPort {
public:
    void setHidden(bool hidden) override { m_hidden = hidden; }
    void setOrientation(std::int64_t orientation) override { m_orientation = orientation; }
    void setStyle(std::int32_t style) override { m_style = style; }
    [[nodiscard]] bool hidden() const { return m_hidden; }
    [[nodiscard]] std::int64_t orientation() const { return m_orientation; }
    [[nodiscard]] std::int32_t style() const { return m_style; }

private:
    bool m_hidden = false;
    std::int64_t m_orientation = 1;
    std::int32_t m_style = 0;
};

class ClientVideoPorts final : public VideoServices {
public:
    // The services outlive the ports.
    explicit ClientVideoPorts(client::ClientServices& services);
    ~ClientVideoPorts() override;
    ClientVideoPorts(const ClientVideoPorts&) = delete;
    ClientVideoPorts& operator=(const ClientVideoPorts&) = delete;

    VideoRoomPort* videoRoom() override;
    AnchorPort* anchors() override;
    VideoPipelinePort* videoManager() override;
    VideoPipelinePort& makeVideoManager(video::VideoViewDelegate& player) override;
    void dropVideoManager() override;
    platform::NotificationCenter& notifications() override;
    [[nodiscard]] std::optional<VideoSize> decoderVideoSize(const std::any& payload) const override;
    StatusBarPort& statusBar() override { return m_statusBar; }

    struct Parts;

private:
    std::unique_ptr<Parts> m_parts;
    RecordedStatusBar m_statusBar;
};

}  // namespace roomui
