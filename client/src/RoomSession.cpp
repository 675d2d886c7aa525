/*
 * Opens and closes the room, voice and video of a session and tells listeners what changed. The
 * objects it makes are handed to m_manager while the session keeps raw pointers to them, so each
 * close clears its pointer before it tells the manager to let go. Video reaches voice through the
 * relay m_sync unless its caller supplies another sync, so either can be opened first. Video needs
 * an open room, and events are posted to the main loop instead of being called directly.
 */
#include "client/RoomSession.h"

#include <algorithm>
#include <utility>

#include "core/InterfaceManager.h"
#include "room/Room.h"

namespace client {

// --- VoiceSyncRelay

void VoiceSyncRelay::plug(std::shared_ptr<core::IVoiceSync> target) {
    std::lock_guard lock(m_mutex);
    m_target = std::move(target);
}

std::shared_ptr<core::IVoiceSync> VoiceSyncRelay::target() const {
    // Returns a shared copy, so the caller works outside the lock and the target stays alive even
    // if plug() replaces it during the call.
    std::lock_guard lock(m_mutex);
    return m_target;
}

std::uint32_t VoiceSyncRelay::syncInvoke(std::uint32_t uin, std::uint32_t videoTimestamp) {
    const auto voice = target();
    // With no voice plugged in, the answer is 0.
    return voice ? voice->syncInvoke(uin, videoTimestamp) : 0;
}

void VoiceSyncRelay::notifyAudioPlay(std::uint32_t uin, std::uint32_t videoTimestamp) {
    if (const auto voice = target()) {
        voice->notifyAudioPlay(uin, videoTimestamp);
    }
}

void VoiceSyncRelay::setClearAudioData(std::uint32_t uin, std::int32_t milliseconds) {
    if (const auto voice = target()) {
        voice->setClearAudioData(uin, milliseconds);
    }
}

// --- RoomSession

RoomSession::RoomSession(Services services) : m_services(std::move(services)) {}

RoomSession::~RoomSession() {
    // Posted events hold a raw this, so m_liveness is ended before the members go. The relay is
    // unplugged because a video manager shares it and can outlast this session.
    m_liveness.end();
    m_sync->plug(nullptr);
}

core::IRoom* RoomSession::openRoom(std::uint32_t mainRoomId, std::uint32_t subRoomId) {
    m_services.mainLoop.assertOnLoop();
    if (m_manager == nullptr) {
        return nullptr;
    }
    auto made = room::makeCoreRoom(*m_manager, mainRoomId, subRoomId);
    if (made && m_giftCache != nullptr) {
        made->setGiftServices(m_giftCache, m_giftIcons, m_giftUrls);
    }
    // The raw pointer must be taken before the move, which empties made. If no room was made, both
    // m_room and the manager get null.
    m_room = made.get();
    m_manager->setRoom(std::move(made));
    return m_room;
}

void RoomSession::closeRoom() {
    m_services.mainLoop.assertOnLoop();
    if (m_manager == nullptr) {
        return;
    }
    // Read before the pointer is cleared, so closing twice announces the end once.
    const bool hadRoom = m_room != nullptr;
    m_room = nullptr;
    m_manager->setRoom(nullptr);
    if (hadRoom) {
        announce([](RoomSessionListener& listener) { listener.onSessionEnded(); });
    }
}

core::IVoiceManager* RoomSession::openVoice(std::uint32_t subRoomId, std::uint32_t uin) {
    m_services.mainLoop.assertOnLoop();
    if (m_manager == nullptr) {
        return nullptr;
    }
    // An open voice is returned as it is and the new ids are ignored; closeVoice() must come first
    // to change them.
    if (m_voice != nullptr) {
        return m_voice;
    }
    room::VoiceEnvironment env = room::voiceEnvironmentOf(*m_manager, m_services.voice);
    // Evaluated at each call, so the snapshot follows a room opened or closed after the voice;
    // without a room it is empty.
    env.roomSnapshot = [this] {
        return m_room != nullptr && m_manager != nullptr
                   ? room::roomVoiceSnapshotOf(*m_room, m_manager->globalConfig())
                   : room::RoomVoiceSnapshot{};
    };
    auto made = std::make_unique<room::VoiceManager>(subRoomId, uin, std::move(env));
    made->setJoinObserver([this](bool joined) { onVoiceJoinedChanged(joined); });
    made->setJoinGiveUpObserver([this](room::JoinGiveUp how) {
        announce([how](RoomSessionListener& listener) { listener.onVoiceJoinFailed(how); });
    });
    if (m_voiceDelegate) {
        made->setDelegate(m_voiceDelegate);
    }
    // The observers, the delegate and the relay are all connected before made is moved to the
    // manager.
    m_sync->plug(made->voiceSync());
    m_voice = made.get();
    m_manager->setVoiceManager(std::move(made));
    return m_voice;
}

void RoomSession::closeVoice() {
    m_services.mainLoop.assertOnLoop();
    if (m_manager == nullptr) {
        return;
    }
    // Unplugged first, so new sync calls from video find no target while the voice is being
    // removed.
    m_sync->plug(nullptr);
    m_voice = nullptr;
    m_manager->setVoiceManager(nullptr);
    // Silent unless the voice had joined, since onVoiceJoinedChanged() ignores an unchanged state.
    onVoiceJoinedChanged(false);
}

void RoomSession::closeVideo() {
    m_services.mainLoop.assertOnLoop();
    if (m_manager == nullptr) {
        return;
    }
    const bool hadVideo = m_video != nullptr;
    if (m_video != nullptr) {
        // The view is detached before the manager is told to drop the video, so the video no
        // longer holds a pointer to it.
        m_video->setDelegate(nullptr);
    }
    m_video = nullptr;
    m_manager->setVideoManager(nullptr);
    if (hadVideo) {
        announce([](RoomSessionListener& listener) { listener.onVideoStopped(); });
    }
}

video::VideoManager* RoomSession::startVideo(std::uint32_t anchorUin, video::VideoViewDelegate* view,
                                             std::shared_ptr<video::VoiceSync> sync) {
    m_services.mainLoop.assertOnLoop();
    if (m_manager == nullptr || m_room == nullptr) {
        return nullptr;
    }
    // An existing video manager is stopped and used again for the new anchor. The sync argument
    // counts only when one is made, so here it is ignored.
    if (m_video != nullptr) {
        m_video->stop();
    } else {
        auto made = std::make_unique<video::VideoManager>(video::VideoManagerEnvironment{
            m_services.mainLoop,
            m_services.notifications,
            m_services.streams,
            m_services.reachability,
            [this] { return m_room != nullptr ? m_room->getVideoURL() : std::string(); },
            sync ? std::move(sync) : m_sync,
            video::channelDelegateOfLocator(*m_manager),
            {},
            nullptr,
            nullptr,
        });
        m_video = made.get();
        m_manager->setVideoManager(std::move(made));
    }
    // The view is set before start(), so it is in place for whatever starting reports.
    m_video->setDelegate(view);
    m_video->start(anchorUin);
    m_video->play();
    announce([anchorUin](RoomSessionListener& listener) { listener.onVideoStarted(anchorUin); });
    return m_video;
}

bool RoomSession::stopVideo() {
    if (m_video == nullptr) {
        return false;
    }
    m_video->stop();
    closeVideo();
    return true;
}

void RoomSession::setVoiceDelegate(std::shared_ptr<room::VoiceDelegate> delegate) {
    // Kept even without a voice, so openVoice() can pass it on later.
    m_voiceDelegate = std::move(delegate);
    if (m_voice != nullptr) {
        m_voice->setDelegate(m_voiceDelegate);
    }
}

void RoomSession::addListener(const std::shared_ptr<RoomSessionListener>& listener) {
    m_listeners.push_back(listener);
}

void RoomSession::removeListener(const RoomSessionListener* listener) {
    // Also sweeps out entries whose listener has been destroyed.
    std::erase_if(m_listeners, [listener](const std::weak_ptr<RoomSessionListener>& held) {
        const auto locked = held.lock();
        return !locked || locked.get() == listener;
    });
}

void RoomSession::onVoiceJoinedChanged(bool joined) {
    if (joined == m_voiceJoined) {
        return;
    }
    m_voiceJoined = joined;
    if (joined) {
        announce([](RoomSessionListener& listener) { listener.onVoiceJoined(); });
    } else {
        announce([](RoomSessionListener& listener) { listener.onVoiceLeft(); });
    }
}

void RoomSession::announce(std::function<void(RoomSessionListener&)> event) {
    // The list is copied when the loop runs the event, so a listener added after announce() but
    // before that is still told. One removed during the round is told too if it is alive, while a
    // destroyed one is skipped.
    m_liveness.post(m_services.mainLoop, [this, event = std::move(event)] {
        // A listener may add or remove listeners while it is told.
        const auto listeners = m_listeners;
        for (const auto& held : listeners) {
            if (const auto listener = held.lock()) {
                event(*listener);
            }
        }
    });
}

}  // namespace client
