/*
 * Registers three screens with the registry, each under its route type and with two functions: one
 * builds the view, the other builds the controller for it and sets the view as its display. The
 * controllers get the navigator of the place where the screen opens, so further screens go on the
 * same stack.
 */
#include "roomui/menu/SubRoomInstall.h"

#include <memory>

#include "kit/widgets/ScreenRegistry.h"
#include "roomui/details/RoomDetailView.h"
#include "roomui/members/RoomMemberView.h"
#include "roomui/tree/RoomTopoView.h"

namespace roomui {

// The functions keep a reference to the services and run only when a screen is opened, so the
// services must outlive the registry's use of them.
void installSubRooms(kit::ScreenRegistry& registry, SubRoomScreenServices& services) {
    registry.add<RoomTopoRoute>(
        [](const RoomTopoRoute&, const kit::ScreenPlace&) { return new RoomTopoView; },
        [&services](const RoomTopoRoute& route, const kit::ScreenPlace& place, RoomTopoView& view) {
            // The tree and the details are built for the room in the route's argument.
            auto controller =
                RoomTopoController::create({services.loop, services.ports, services.subRooms, place.navigator,
                                            services.shell.dialogs(), services.wallClock},
                                           route.argument);
            controller->setDisplay(&view);
            return controller;
        });
    registry.add<RoomDetailRoute>(
        [](const RoomDetailRoute&, const kit::ScreenPlace&) { return new RoomDetailView; },
        [&services](const RoomDetailRoute& route, const kit::ScreenPlace& place, RoomDetailView& view) {
            auto controller =
                RoomDetailController::create({services.loop, services.ports, services.subRooms,
                                              place.navigator, services.shell.dialogs(), services.wallClock},
                                             route.argument, services.roomHeads);
            controller->setDisplay(&view);
            return controller;
        });
    registry.add<MemberRoute>(
        [&services](const MemberRoute&, const kit::ScreenPlace&) {
            return new RoomMemberView(services.heads);
        },
        [&services](const MemberRoute&, const kit::ScreenPlace& place, RoomMemberView& view) {
            // The member list takes nothing from its route, and needs neither dialogs nor the wall
            // clock.
            auto controller = RoomMemberController::create(
                {services.loop, services.ports, services.subRooms, place.navigator});
            controller->setDisplay(&view);
            return controller;
        });
}

}  // namespace roomui
