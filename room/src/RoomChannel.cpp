/*
 * Adapters that let the room code work against narrow interfaces. ProxyRoomChannel passes
 * delegates and outgoing data to the proxy server unchanged, and returns its send results as they
 * are. InterfaceManagerVoiceHost does the same for voice, looking up or opening a session through
 * the interface manager.
 */
#include "room/RoomChannel.h"

#include "core/InterfaceManager.h"
#include "core/ProxyServer.h"

namespace room {

void ProxyRoomChannel::registDelegate(core::ServerDelegate* delegate) {
    m_proxy.registDelegate(delegate);
}

void ProxyRoomChannel::unregistDelegate(core::ServerDelegate* delegate) {
    m_proxy.unregistDelegate(delegate);
}

bool ProxyRoomChannel::sendData(std::span<const std::uint8_t> payload, std::uint16_t command,
                                std::uint8_t subcmd) {
    return m_proxy.sendData(payload, command, subcmd);
}

bool ProxyRoomChannel::sendDataWithExtra(std::span<const std::uint8_t> payload,
                                         std::span<const std::uint8_t> extra, std::uint16_t command,
                                         std::uint8_t subcmd) {
    return m_proxy.sendPayloadExtra(payload, extra, command, subcmd);
}

bool ProxyRoomChannel::sendAwaitingReply(std::span<const std::uint8_t> payload, std::uint16_t command,
                                         std::uint8_t subcmd) {
    return m_proxy.sendAwaitingReply(payload, command, subcmd);
}

std::uint32_t ProxyRoomChannel::getUin() const {
    return m_proxy.getUin();
}

core::IVoiceManager* InterfaceManagerVoiceHost::voiceManager() {
    return m_manager.voiceManager();
}

core::IVoiceManager* InterfaceManagerVoiceHost::makeVoiceManager(std::uint32_t subRoomId, std::uint32_t uin) {
    return m_manager.roomSessions().openVoice(subRoomId, uin);
}

// One answer for the whole process, created on the first call, so what the user chose in one room
// also holds for others that use this object.
WwanAnswer& WwanAnswer::shared() {
    static WwanAnswer answer;
    return answer;
}

}  // namespace room
