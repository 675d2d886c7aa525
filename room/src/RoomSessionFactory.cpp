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
        if (core::IRoomList* list = manager.roomList()) {
            (void)list->enterRoomResult(result, cause, mode);
        }
    };
    return std::make_unique<Room>(std::move(env), mainRoomId, subRoomId);
}

std::unique_ptr<core::IRoom> RoomSessionFactory::makeRoom(std::uint32_t mainRoomId, std::uint32_t subRoomId) {
    if (m_manager == nullptr) {
        return nullptr;
    }
    return makeCoreRoom(*m_manager, mainRoomId, subRoomId);
}

}  // namespace room
