#pragma once
// The room panels' services as the headless client hands them over: the window's own ports, with
// two taps that turn what the panels do into the client's lines. HeadlessRoomPorts passes every
// speaking notice to the speaking lines as well as to the panel the room screen chose (the free
// panel; the mic-order and video panels take none, and the lines are printed all the same).
// HeadlessVideoPorts runs the video panel's pipeline with the audio-video offset meter and prints
// what it shows: "video anchor <uin>" when the panel starts an anchor's video, "video none" when
// it drops a running one, "video picture <w>x<h>" at the first picture. Main loop only, except the
// speaking notices about the user himself, which come on the voice session's loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

#include "client/ClientServices.h"
#include "room/RoomDelegates.h"
#include "roomui/common/RoomServices.h"
#include "roomui/video/VideoServices.h"
#include "video/VideoManager.h"
#include "video/VideoViewDelegate.h"

namespace app {

// Hands each speaking notice to the lines and to the panel, if one is set. Any thread.
class SpeakingTee final : public room::VoiceDelegate {
public:
    explicit SpeakingTee(std::shared_ptr<room::VoiceDelegate> lines) : m_lines(std::move(lines)) {}
    void setPanel(std::weak_ptr<room::VoiceDelegate> panel);
    void onVoiceUin(std::uint32_t uin) override;
    void onEOSUin(std::uint32_t uin) override;

private:
    [[nodiscard]] std::shared_ptr<room::VoiceDelegate> panel() const;

    const std::shared_ptr<room::VoiceDelegate> m_lines;
    mutable std::mutex m_mutex;
    std::weak_ptr<room::VoiceDelegate> m_panel;  // guarded by m_mutex
};

class HeadlessRoomPorts final : public roomui::InterfaceManagerPort {
public:
    // The ports and the tee outlive this object.
    HeadlessRoomPorts(roomui::InterfaceManagerPort& ports, std::shared_ptr<SpeakingTee> tee);

    roomui::RoomPort* room() override { return m_ports.room(); }
    roomui::RoomListPort* roomList() override { return m_ports.roomList(); }
    roomui::AccountPort* account() override { return m_ports.account(); }
    roomui::VoiceManagerPort* voiceManager() override;
    roomui::VideoManagerPort* videoManager() override { return m_ports.videoManager(); }
    roomui::DatabasePort* database() override { return m_ports.database(); }
    roomui::DvaPort* dva() override { return m_ports.dva(); }
    roomui::ReachabilityPort* channelReachability() override { return m_ports.channelReachability(); }
    roomui::ConfigPort& config() override { return m_ports.config(); }
    roomui::QuickHistoryPort& quickHistory() override { return m_ports.quickHistory(); }
    roomui::WwanAnswerPort& wwanAnswer() override { return m_ports.wwanAnswer(); }

private:
    // The room screen's choice goes behind the tee, so that the lines never lose the notices.
    class Voice final : public roomui::VoiceManagerPort {
    public:
        explicit Voice(HeadlessRoomPorts& owner) : m_owner(owner) {}
        void onChangeModeOrCodec() override;
        void setDelegate(std::weak_ptr<room::VoiceDelegate> delegate) override;
        roomui::VoiceManagerPort* real = nullptr;

    private:
        HeadlessRoomPorts& m_owner;
    };

    roomui::InterfaceManagerPort& m_ports;
    std::shared_ptr<SpeakingTee> m_tee;
    Voice m_voice{*this};
};

class HeadlessVideoPorts final : public roomui::VideoServices {
public:
    struct Environment {
        // The window's video ports, which this one passes everything else to.
        roomui::VideoServices& video;
        client::ClientServices& client;
        std::ostream& out;
        // The offset meter the pipeline syncs with.
        std::shared_ptr<video::VoiceSync> sync;
        // Told when the panel starts an anchor's video.
        std::function<void(std::uint32_t anchorUin)> onAnchor;
    };
    explicit HeadlessVideoPorts(Environment environment);
    ~HeadlessVideoPorts() override;
    HeadlessVideoPorts(const HeadlessVideoPorts&) = delete;
    HeadlessVideoPorts& operator=(const HeadlessVideoPorts&) = delete;

    roomui::VideoRoomPort* videoRoom() override { return m_env.video.videoRoom(); }
    roomui::AnchorPort* anchors() override { return m_env.video.anchors(); }
    roomui::VideoPipelinePort* videoManager() override;
    roomui::VideoPipelinePort& makeVideoManager(video::VideoViewDelegate& player) override;
    void dropVideoManager() override;
    platform::NotificationCenter& notifications() override { return m_env.video.notifications(); }
    [[nodiscard]] std::optional<roomui::VideoSize> decoderVideoSize(const std::any& payload) const override {
        return m_env.video.decoderVideoSize(payload);
    }
    hall::AnchorFollows& follows() override { return m_env.video.follows(); }
    roomui::StatusBarPort& statusBar() override { return m_env.video.statusBar(); }

    // Pictures handed to the player since the last call.
    [[nodiscard]] std::int64_t takePictures() { return std::exchange(m_pictures, 0); }

private:
    // The player's pictures pass here on their way to it.
    class Tap final : public video::VideoViewDelegate {
    public:
        explicit Tap(HeadlessVideoPorts& owner) : m_owner(owner) {}
        void onShowNoneAnchor() override;
        void onShowLoading() override;
        void onShowVideoFrame(std::shared_ptr<const video::VideoImage> picture) override;
        void onShowVideoLap() override;
        video::VideoViewDelegate* player = nullptr;

    private:
        HeadlessVideoPorts& m_owner;
    };

    class Pipeline final : public roomui::VideoPipelinePort {
    public:
        explicit Pipeline(HeadlessVideoPorts& owner) : m_owner(owner) {}
        void start(std::uint32_t uin) override;
        void play() override {}
        void stop() override;

    private:
        HeadlessVideoPorts& m_owner;
    };

    Environment m_env;
    Tap m_tap{*this};
    Pipeline m_pipeline{*this};
    bool m_pictureShown = false;
    std::int64_t m_pictures = 0;
};

}  // namespace app
