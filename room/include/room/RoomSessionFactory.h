#pragma once
// The session factory of the client: the core's directory objects, and rooms built on the core.

#include <memory>

#include "core/AnchorService.h"

namespace room {

class Room;

// A room on the core's services: the locator's proxy channel, account, voice session, settings and
// reachability, and the process's mobile-data answer. None while the locator has no proxy channel.
[[nodiscard]] std::unique_ptr<Room> makeCoreRoom(core::InterfaceManager& manager, std::uint32_t mainRoomId,
                                                 std::uint32_t subRoomId);

class RoomSessionFactory : public core::DirectorySessionFactory {
public:
    // The locator rooms are built on; set once it exists (it is made with this factory).
    void setInterfaceManager(core::InterfaceManager* manager) { m_manager = manager; }
    // None until the locator is set or while it has no proxy channel.
    std::unique_ptr<core::IRoom> makeRoom(std::uint32_t mainRoomId, std::uint32_t subRoomId) override;

private:
    core::InterfaceManager* m_manager = nullptr;
};

}  // namespace room
