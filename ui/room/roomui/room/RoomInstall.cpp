#include "roomui/room/RoomInstall.h"

#include <QLineEdit>

#include <memory>

#include "hall/HallRoutes.h"
#include "kit/widgets/ScreenRegistry.h"
#include "roomui/password/AskPasswordView.h"
#include "roomui/room/RoomView.h"

namespace roomui {

void installRoom(kit::ScreenRegistry& registry, RoomScreenServices& services) {
    registry.add<hall::RoomRoute>(
        [&services](const hall::RoomRoute&, const kit::ScreenPlace& place) {
            return new RoomView(services, place.navigator, place.navigation);
        },
        [&services](const hall::RoomRoute& route, const kit::ScreenPlace& place, RoomView& view) {
            auto controller = RoomViewController::create({services.loop, services.ports, place.navigator,
                                                          services.shell.dialogs(), view, services.children,
                                                          services.wallClock, services.notifications});
            controller->setBundle(route.bundle);
            return controller;
        });
    registry.add<AskPasswordRoute>(
        [](const AskPasswordRoute&, const kit::ScreenPlace&) { return new AskPasswordView; },
        [&services](const AskPasswordRoute& route, const kit::ScreenPlace&, AskPasswordView& view) {
            auto controller = std::make_unique<AskPasswordController>();
            controller->setPasswordDelegate(route.delegate);
            // Takes the layer away once the dialog has answered.
            controller->setDismisser(
                [&services](bool animated) { services.shell.dismiss<AskPasswordRoute>(animated); });
            controller->setResigner([&view] { view.field()->clearFocus(); });
            return controller;
        });
}

}  // namespace roomui
