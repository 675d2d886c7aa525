#include "roomui/room/RoomInstall.h"

#include <map>
#include <memory>
#include <string>

#include "hall/HallRoutes.h"
#include "kit/widgets/ScreenRegistry.h"
#include "roomui/modes/RoomModeController.h"
#include "roomui/room/AskPasswordView.h"
#include "roomui/room/RoomModePanelView.h"
#include "roomui/room/RoomView.h"

namespace roomui {

void installRoom(kit::ScreenRegistry& registry, RoomScreenServices& services) {
    registry.add<hall::RoomRoute>(
        [&services](const hall::RoomRoute&, const kit::ScreenPlace& place) {
            return new RoomView(services, place.navigator, place.navigation);
        },
        [&services](const hall::RoomRoute& route, const kit::ScreenPlace& place, RoomView& view) {
            auto controller = RoomViewController::create(
                {services.loop, services.ports, place.navigator, services.shell.dialogs(), view,
                 services.children.makers, services.wallClock, services.notifications});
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
    // The panels made, by the child the room screen places, so that each gets its own view.
    auto panels = std::make_shared<std::map<const RoomChild*, std::weak_ptr<RoomModeController>>>();
    for (const auto identifier : {kScreenFreeMode, kScreenMicMode, kScreenVideoMode}) {
        services.children.makers.addStandIn(std::string(identifier), [&services, identifier, panels] {
            std::erase_if(*panels, [](const auto& made) { return made.second.expired(); });
            auto panel =
                std::make_shared<RoomModeController>(services.loop, services.ports, std::string(identifier));
            panel->viewDidLoad();
            (*panels)[panel.get()] = panel;
            return panel;
        });
        services.children.views.addStandIn(
            std::string(identifier),
            [panels](const std::shared_ptr<RoomChild>& child, QWidget* parent) -> QWidget* {
                const auto made = panels->find(child.get());
                auto panel = made != panels->end() ? made->second.lock() : nullptr;
                return panel ? new RoomModePanelView(panel, parent) : nullptr;
            });
    }
}

}  // namespace roomui
