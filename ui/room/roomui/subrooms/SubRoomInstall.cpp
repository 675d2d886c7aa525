/*
 * Registers three routes with the screen registry, each as a pair of callbacks: one makes the
 * view, the other makes the controller for that view. The second callback builds the controller
 * from the shared services and the navigator of the place, connects it to the view and returns a
 * holder that keeps it alive. The callbacks capture the services by reference and run after
 * installation has returned, so the services must outlive their use by the registry.
 */
#include "roomui/subrooms/SubRoomInstall.h"

#include <memory>
#include <utility>

#include "kit/widgets/ScreenRegistry.h"
#include "roomui/modes/FreeModeController.h"
#include "roomui/subrooms/MemberListScreen.h"
#include "roomui/subrooms/RoomDetailScreen.h"
#include "roomui/subrooms/RoomTopoScreen.h"

namespace roomui {

namespace {

// The screens hold their controllers shared.
template <class Controller>
std::unique_ptr<std::shared_ptr<Controller>> heldSubRoomController(std::shared_ptr<Controller> controller) {
    // The holder owns one share, not the controller itself: destroying it drops that share, and
    // the controller lives on while another shared owner remains.
    return std::make_unique<std::shared_ptr<Controller>>(std::move(controller));
}

}  // namespace

void installSubRooms(kit::ScreenRegistry& registry, SubRoomScreenServices& services) {
    registry.add<RoomTopoRoute>(
        [](const RoomTopoRoute&, const kit::ScreenPlace&) { return new RoomTopoScreen; },
        [&services](const RoomTopoRoute& route, const kit::ScreenPlace& place, RoomTopoScreen& view) {
            auto controller =
                RoomTopoController::create({services.loop, services.ports, services.subRooms, place.navigator,
                                            services.shell.dialogs(), services.wallClock},
                                           route.argument);
            // The display is connected before the controller is handed back, so the registry
            // receives one that already has its view.
            controller->setDisplay(&view);
            return heldSubRoomController(std::move(controller));
        });
    registry.add<RoomDetailRoute>(
        [](const RoomDetailRoute&, const kit::ScreenPlace&) { return new RoomDetailScreen; },
        [&services](const RoomDetailRoute& route, const kit::ScreenPlace& place, RoomDetailScreen& view) {
            auto controller =
                RoomDetailController::create({services.loop, services.ports, services.subRooms,
                                              place.navigator, services.shell.dialogs(), services.wallClock},
                                             route.argument);
            controller->setDisplay(&view);
            return heldSubRoomController(std::move(controller));
        });
    registry.add<MemberRoute>(
        [&services](const MemberRoute&, const kit::ScreenPlace&) {
            // This view needs the head service at construction, so its factory captures the
            // services, unlike the two above.
            return new MemberListScreen(services.heads);
        },
        [&services](const MemberRoute&, const kit::ScreenPlace& place, MemberListScreen& view) {
            auto controller = MemberListController::create(
                {services.loop, services.ports, services.subRooms, place.navigator});
            controller->setDisplay(&view);
            return heldSubRoomController(std::move(controller));
        });
}

}  // namespace roomui
