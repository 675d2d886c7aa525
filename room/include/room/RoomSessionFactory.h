#pragma once
// The session factory of the client: the core's directory objects, and rooms built on the core.

#include <functional>
#include <memory>

#include "core/AnchorService.h"
#include "room/VoiceManager.h"

namespace room {

class Room;

// A room on the core's services: the locator's proxy channel, account, voice session, settings and
// reachability, and the process's mobile-data answer. None while the locator has no proxy channel.
[[nodiscard]] std::unique_ptr<Room> makeCoreRoom(core::InterfaceManager& manager, std::uint32_t mainRoomId,
                                                 std::uint32_t subRoomId);

// What the room holds for its voice session, read on the main loop when the session connects and
// when the configuration changes. The global configuration is the locator's, when it is ours.
[[nodiscard]] RoomVoiceSnapshot roomVoiceSnapshotOf(const Room& room,
                                                    const std::shared_ptr<core::IAudioConfig>& global);

// How voice sessions run: their loops and engines and whether voice over IP may go on in the
// background. Defaults are the real ones.
struct VoiceSessionSettings {
    VoiceLoopFactory makeLoop = threadLoopFactory();
    SpeechEngineFactory engines = SpeechEngineFactory::system();
    VoiceEngineManager::LogSink log;
};

// The voice environment on the locator's services: its main loop and network, the account's ST
// signature, reachability and lifecycle, and the locator's current room as the snapshot.
[[nodiscard]] VoiceEnvironment voiceEnvironmentOf(core::InterfaceManager& manager,
                                                  const VoiceSessionSettings& settings);

class RoomSessionFactory : public core::DirectorySessionFactory {
public:
    // The locator rooms are built on; set once it exists (it is made with this factory).
    void setInterfaceManager(core::InterfaceManager* manager) { m_manager = manager; }
    // None until the locator is set or while it has no proxy channel.
    std::unique_ptr<core::IRoom> makeRoom(std::uint32_t mainRoomId, std::uint32_t subRoomId) override;
    // The voice session of a sub-room on the locator; none until the locator is set.
    std::unique_ptr<core::IVoiceManager> makeVoiceManager(std::uint32_t subRoomId,
                                                          std::uint32_t uin) override;
    // An empty configuration for the servers' XML.
    std::shared_ptr<core::IAudioConfig> makeAudioConfig() override;

    void setVoiceSettings(VoiceSessionSettings settings) { m_voice = std::move(settings); }

private:
    core::InterfaceManager* m_manager = nullptr;
    VoiceSessionSettings m_voice;
};

}  // namespace room
