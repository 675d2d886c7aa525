/*
 * Answers the chat screens by looking up the current room through the services on every call, so
 * no room pointer is kept here that could go stale. The uin comes from the account instead and
 * needs no room.
 */
#include "roomui/chat/ChatPorts.h"

#include "core/Account.h"
#include "core/InterfaceManager.h"
#include "room/Room.h"

namespace ports {

std::uint32_t ChatPorts::mainRoomId() const {
    const auto* room = m_services.roomSession().room();
    return room != nullptr ? room->getMainRoomId() : 0;
}

std::uint32_t ChatPorts::subRoomId() const {
    const auto* room = m_services.roomSession().room();
    return room != nullptr ? room->getSubRoomId() : 0;
}

std::uint32_t ChatPorts::uin() const {
    return static_cast<std::uint32_t>(m_services.manager().account().getUserInfo().uin);
}

void ChatPorts::addListener(const std::shared_ptr<room::RoomEventListener>& listener) {
    if (auto* room = m_services.roomSession().room()) {
        // Registers with the room found at this moment; nothing here repeats it for a room entered
        // afterwards.
        room->getDelegateProxy().addDelegate(listener);
    }
}

void ChatPorts::removeListener(const room::RoomEventListener* listener) {
    if (auto* room = m_services.roomSession().room()) {
        room->getDelegateProxy().removeDelegate(listener);
    }
}

int ChatPorts::say(std::string_view text) {
    auto* room = m_services.roomSession().room();
    return room != nullptr ? room->say(text) : 0;
}

}  // namespace ports
