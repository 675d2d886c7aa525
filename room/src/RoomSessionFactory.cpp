/*
 * Builds rooms, voice managers and audio configs from the services of the interface manager. Each
 * product gets an environment of references, pointers and callbacks instead of the manager itself.
 * The callbacks look up signature, room list and room when they are called, so they see the state
 * of that moment; they hold the manager by reference, which therefore has to outlive what is built
 * here.
 */
#include "room/RoomSessionFactory.h"

#include "core/InterfaceManager.h"
#include "room/Room.h"

namespace room {

std::unique_ptr<Room> makeCoreRoom(core::InterfaceManager& manager, std::uint32_t mainRoomId,
                                   std::uint32_t subRoomId) {
    core::ProxyServer* proxy = manager.proxyServer();
    if (proxy == nullptr) {
        return nullptr;
    }
    core::CoreEnvironment& core = manager.environment();
    // The environment refers to the channel and the voice host by reference. The shared pointers
    // put in its last member keep both alive for as long as the environment exists.
    auto channel = std::make_shared<ProxyRoomChannel>(*proxy);
    auto voice = std::make_shared<InterfaceManagerVoiceHost>(manager);
    const std::uint32_t proxyUin = proxy->getUin();
    RoomEnvironment env{core.mainLoop,
                        *channel,
                        manager.account().getUserInfo().uin,
                        *voice,
                        core.reachability,
                        core::Config::sharedConfig(),
                        WwanAnswer::shared(),
                        {},
                        {},
                        {channel, voice}};
    // The proxy uin is fixed when the room is made, while the signature is fetched on each call.
    // Without a signature no ping manager is made, so the caller must expect null.
    env.makePingManager = [&manager, proxyUin]() -> std::unique_ptr<PingManager> {
        const auto& st = manager.account().getStSig();
        if (!st) {
            return nullptr;
        }
        core::CoreEnvironment& e = manager.environment();
        return std::make_unique<PingManager>(e.mainLoop, e.network, e.statsContext.services().wallClock, *st,
                                             proxyUin, e.cipherRandom);
    };
    env.enterRoomResult = [&manager](std::int32_t result, const std::string& cause, std::int32_t mode) {
        // The room list may be absent, in which case the result is dropped.
        if (core::IRoomList* list = manager.roomList()) {
            (void)list->enterRoomResult(result, cause, mode);
        }
    };
    return std::make_unique<Room>(std::move(env), mainRoomId, subRoomId);
}

// Gathers what a voice session needs to know of the room, so that it need not hold the room
// itself.
RoomVoiceSnapshot roomVoiceSnapshotOf(const Room& room, const std::shared_ptr<core::IAudioConfig>& global) {
    RoomVoiceSnapshot snapshot;
    snapshot.sttype = static_cast<std::uint8_t>(room.sttype());
    snapshot.strsig = room.strsig();
    snapshot.bufKey = room.bufKey();
    // Before the room knows its own member record, the snapshot keeps a default one.
    if (const RoomMemberInfo* mine = room.mine()) {
        snapshot.mine = *mine;
    }
    // The configs are shared, not copied, so later changes to them show through the snapshot. A
    // config of another class becomes null here.
    snapshot.audioConfig = std::dynamic_pointer_cast<const AudioConfig>(room.audioConfig());
    snapshot.globalConfig = std::dynamic_pointer_cast<const AudioConfig>(global);
    snapshot.codecAbility = room.codecAbility();
    snapshot.micMode = room.micMode();
    return snapshot;
}

VoiceEnvironment voiceEnvironmentOf(core::InterfaceManager& manager, const VoiceSessionSettings& settings) {
    core::CoreEnvironment& core = manager.environment();
    VoiceEnvironment env;
    env.mainLoop = &core.mainLoop;
    env.network = &core.network;
    env.makeLoop = settings.makeLoop;
    env.roomSnapshot = [&manager] {
        // The manager may have no room, or one of another class; both give null, and an empty
        // snapshot is returned.
        const auto* room = dynamic_cast<const Room*>(manager.room());
        return room != nullptr ? roomVoiceSnapshotOf(*room, manager.globalConfig()) : RoomVoiceSnapshot{};
    };
    env.stSig = [&manager] {
        const auto& st = manager.account().getStSig();
        // A missing signature becomes a default one, unlike in makeCoreRoom, where it prevents the
        // ping manager.
        return st ? *st : login::MemSig{};
    };
    env.reachability = &core.reachability;
    env.lifecycle = &core.lifecycle;
    env.voipSupported = [&manager] { return manager.voipSupported(); };
    env.engines = settings.engines;
    env.log = settings.log;
    env.cipherRandom = core.cipherRandom;
    return env;
}

std::unique_ptr<core::IVoiceManager> RoomSessionFactory::makeVoiceManager(std::uint32_t subRoomId,
                                                                          std::uint32_t uin) {
    // Without a manager there is nothing to build from, so callers must be ready for null;
    // makeRoom can return it for a missing proxy server too.
    if (m_manager == nullptr) {
        return nullptr;
    }
    return std::make_unique<VoiceManager>(subRoomId, uin, voiceEnvironmentOf(*m_manager, m_voice));
}

std::shared_ptr<core::IAudioConfig> RoomSessionFactory::makeAudioConfig() {
    return std::make_shared<AudioConfig>();
}

std::unique_ptr<core::IRoom> RoomSessionFactory::makeRoom(std::uint32_t mainRoomId, std::uint32_t subRoomId) {
    if (m_manager == nullptr) {
        return nullptr;
    }
    return makeCoreRoom(*m_manager, mainRoomId, subRoomId);
}

}  // namespace room
