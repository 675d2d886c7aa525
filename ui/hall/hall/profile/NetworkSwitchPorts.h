#pragma once
// The settings screen's network switches over the client's services. Main loop only.

#include <cstdint>

#include "client/RoomSession.h"
#include "core/Settings.h"
#include "hall/profile/NetworkSwitches.h"

namespace ports {

// The settings screen's two switches over the process's settings file, and the room session's video
// and voice, which only the session may drop.
class NetworkSwitchPorts final : public hall::NetworkSwitches {
public:
    NetworkSwitchPorts(core::Config& config, client::RoomSession& session)
        : m_config(config), m_session(session) {}
    std::int32_t videoNetworkMode() const override { return m_config.video_network_mode(); }
    std::int32_t audioNetworkMode() const override { return m_config.audio_network_mode(); }
    // The application saves its settings file when it leaves the front and when it ends.
    void setVideoNetworkMode(std::int32_t mode) override { m_config.setVideo_network_mode(mode); }
    void setAudioNetworkMode(std::int32_t mode) override { m_config.setAudio_network_mode(mode); }
    core::IVideoManager* videoManager() override { return m_session.video(); }
    core::IVoiceManager* voiceManager() override { return m_session.voice(); }
    void dropVideoManager() override { m_session.closeVideo(); }
    void dropVoiceManager() override { m_session.closeVoice(); }

private:
    core::Config& m_config;
    client::RoomSession& m_session;
};

}  // namespace ports
