/*
 * Puts taps between the room panels and the real voice and video services. The panel the room
 * screen picks is stored in the tee, and the tee is what the voice manager gets. For video,
 * makeVideoManager() must name the player before the pipeline's start() has any effect; frames
 * then pass through the tap, which counts them, to the player, until dropVideoManager() lets go of
 * it.
 */
#include "HeadlessPorts.h"

#include <utility>

#include "client/RoomSession.h"

namespace app {

void SpeakingTee::setPanel(std::weak_ptr<room::VoiceDelegate> panel) {
    std::lock_guard lock(m_mutex);
    m_panel = std::move(panel);
}

// The lock covers only the promotion to a shared pointer. Callers notify after it is released, so
// a panel may call setPanel() from its notice without deadlock, and the returned pointer keeps it
// alive meanwhile.
std::shared_ptr<room::VoiceDelegate> SpeakingTee::panel() const {
    std::lock_guard lock(m_mutex);
    return m_panel.lock();
}

void SpeakingTee::onVoiceUin(std::uint32_t uin) {
    m_lines->onVoiceUin(uin);
    if (auto target = panel()) {
        target->onVoiceUin(uin);
    }
}

void SpeakingTee::onEOSUin(std::uint32_t uin) {
    m_lines->onEOSUin(uin);
    if (auto target = panel()) {
        target->onEOSUin(uin);
    }
}

HeadlessRoomPorts::HeadlessRoomPorts(roomui::InterfaceManagerPort& ports, std::shared_ptr<SpeakingTee> tee)
    : m_ports(ports), m_tee(std::move(tee)) {}

roomui::VoiceManagerPort* HeadlessRoomPorts::voiceManager() {
    // Looked up on each call, since there may be no manager at the time; the wrapper's own address
    // stays the same.
    m_voice.real = m_ports.voiceManager();
    return m_voice.real != nullptr ? &m_voice : nullptr;
}

void HeadlessRoomPorts::Voice::onChangeModeOrCodec() {
    if (real != nullptr) {
        real->onChangeModeOrCodec();
    }
}

void HeadlessRoomPorts::Voice::setDelegate(std::weak_ptr<room::VoiceDelegate> delegate) {
    m_owner.m_tee->setPanel(std::move(delegate));
    if (real != nullptr) {
        real->setDelegate(m_owner.m_tee);
    }
}

HeadlessVideoPorts::HeadlessVideoPorts(Environment environment) : m_env(std::move(environment)) {}

HeadlessVideoPorts::~HeadlessVideoPorts() {
    // The manager was given the address of m_tap, which dies with this object.
    if (auto* manager = m_env.client.roomSession().video()) {
        manager->setDelegate(nullptr);
    }
}

roomui::VideoPipelinePort* HeadlessVideoPorts::videoManager() {
    return m_env.client.roomSession().video() != nullptr ? &m_pipeline : nullptr;
}

roomui::VideoPipelinePort& HeadlessVideoPorts::makeVideoManager(video::VideoViewDelegate& player) {
    m_tap.player = &player;
    return m_pipeline;
}

void HeadlessVideoPorts::dropVideoManager() {
    if (m_env.client.roomSession().stopVideo()) {
        m_env.out << "video none" << std::endl;
    }
    // Cleared after the stop, so a notice raised while stopping still reaches the player.
    m_tap.player = nullptr;
}

void HeadlessVideoPorts::Pipeline::start(std::uint32_t uin) {
    HeadlessVideoPorts& owner = m_owner;
    if (owner.m_tap.player == nullptr) {
        return;
    }
    owner.m_env.out << "video anchor " << uin << std::endl;
    (void)owner.m_env.client.roomSession().startVideo(uin, &owner.m_tap, owner.m_env.sync);
    if (owner.m_env.onAnchor) {
        owner.m_env.onAnchor(uin);
    }
}

void HeadlessVideoPorts::Pipeline::stop() {
    if (auto* manager = m_owner.m_env.client.roomSession().video()) {
        manager->stop();
    }
}

void HeadlessVideoPorts::Tap::onShowNoneAnchor() {
    if (player != nullptr) {
        player->onShowNoneAnchor();
    }
}

void HeadlessVideoPorts::Tap::onShowLoading() {
    if (player != nullptr) {
        player->onShowLoading();
    }
}

void HeadlessVideoPorts::Tap::onShowVideoFrame(std::shared_ptr<const video::VideoImage> picture) {
    // A null picture is passed on uncounted. m_pictureShown is never reset, so the size is printed
    // once in this object's life, not once per anchor.
    if (picture != nullptr) {
        ++m_owner.m_pictures;
        if (!m_owner.m_pictureShown) {
            m_owner.m_pictureShown = true;
            m_owner.m_env.out << "video picture " << picture->image.width << "x" << picture->image.height
                              << std::endl;
        }
    }
    if (player != nullptr) {
        player->onShowVideoFrame(std::move(picture));
    }
}

void HeadlessVideoPorts::Tap::onShowVideoLap() {
    if (player != nullptr) {
        player->onShowVideoLap();
    }
}

}  // namespace app
