/*
 * Gives the list screens a factory that attaches a current-room view to the screen it is called
 * with and hands back that view's state.
 */
#include "roomui/current/CurrentRoomInstall.h"

#include <memory>

#include "hall/HallRoutes.h"
#include "hall/lists/ListRoutes.h"
#include "hall/lists/ListsInstall.h"
#include "kit/widgets/ScreenRegistry.h"
#include "roomui/current/CurrentRoomView.h"

namespace roomui {

void installCurrentRoom(kit::ScreenRegistry& registry, hall::ListScreenServices& lists,
                        const CurrentRoomEnvironment& environment) {
    // The environment is copied into the factory, but its loop, services, navigator and random
    // stay references and have to outlive it.
    lists.currentRoom = [environment](QWidget& screen) -> std::shared_ptr<hall::CurrentRoomState> {
        return attachCurrentRoom(screen, environment);
    };
    registry.shownInPlace<hall::ActiveRoute>();
}

}  // namespace roomui
