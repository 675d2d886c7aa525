/*
 * Forwards chat calls to the session's room, looked up afresh on each call because there may be
 * none; room ids then read 0.
 */
#include "roomui/ClientChatPort.h"

#include "core/InterfaceManager.h"
#include "room/Room.h"

namespace roomui {

std::uint32_t ClientChatPort::mainRoomId() const {
    const auto* room = m_services.roomSession().room();
    return room != nullptr ? room->getMainRoomId() : 0;
}

std::uint32_t ClientChatPort::subRoomId() const {
    const auto* room = m_services.roomSession().room();
    return room != nullptr ? room->getSubRoomId() : 0;
}

// Read from the account, so it needs no room.
std::uint32_t ClientChatPort::uin() const {
    return static_cast<std::uint32_t>(m_services.manager().account().getUserInfo().uin);
}

// Without a room the listener is dropped, not queued, so the caller must add it again once one
// exists.
void ClientChatPort::addListener(const std::shared_ptr<room::RoomEventListener>& listener) {
    if (auto* room = m_services.roomSession().room()) {
        room->getDelegateProxy().addDelegate(listener);
    }
}

// Reaches only the room current at this moment.
void ClientChatPort::removeListener(const room::RoomEventListener* listener) {
    if (auto* room = m_services.roomSession().room()) {
        room->getDelegateProxy().removeDelegate(listener);
    }
}

// Without a room the text is discarded and 0 returned.
int ClientChatPort::say(std::string_view text) {
    auto* room = m_services.roomSession().room();
    return room != nullptr ? room->say(text) : 0;
}

}  // namespace roomui
