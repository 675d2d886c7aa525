#pragma once
// The hall lists' view of the client's services: the session they read (account, proxy channel,
// room list, the current room's kick-out slot), and the lists' listeners on the room list of
// whichever login made it last. Main loop only.

#include <cstdint>

#include "client/RoomSession.h"
#include "core/Account.h"
#include "core/InterfaceManager.h"
#include "hall/lists/ListServices.h"
#include "ports/SessionListeners.h"
#include "room/Room.h"

namespace ports {

class ListPorts final : public hall::ListSession {
public:
    ListPorts(core::InterfaceManager& manager, client::RoomSession& rooms)
        : m_manager(manager), m_rooms(rooms), m_listeners(manager) {}

    [[nodiscard]] int sessionState() const override { return m_manager.account().getSessionState(); }
    [[nodiscard]] std::uint32_t uin() const override { return m_manager.loginHelper().uin(); }
    [[nodiscard]] bool proxyConnected() const override {
        const core::ProxyServer* proxy = m_manager.proxyServer();
        return proxy != nullptr && proxy->isConnected();
    }
    [[nodiscard]] core::IRoomList* roomList() override { return m_manager.roomList(); }
    void listen(const std::shared_ptr<core::RoomListListener>& listener) override {
        m_listeners.keepRoomList(listener);
    }
    void unlisten(const core::RoomListListener* listener) override { m_listeners.dropRoomList(listener); }
    bool holdKickOut(room::RoomSessionExDelegate* delegate) override {
        room::Room* current = m_rooms.room();
        if (current == nullptr) {
            return false;
        }
        current->setRoomSessionExDelegate(delegate);
        return true;
    }
    void releaseKickOut(room::RoomSessionExDelegate* delegate) override {
        room::Room* current = m_rooms.room();
        if (current != nullptr && current->sessionDelegate() == delegate) {
            current->setRoomSessionExDelegate(nullptr);
        }
    }

private:
    core::InterfaceManager& m_manager;
    client::RoomSession& m_rooms;
    SessionListeners m_listeners;
};

}  // namespace ports
