/*
 * Registers how the hall and the feedback screen are built. For each route pairScreen joins a
 * function that makes the view with one that makes the controller over that view, and the
 * registered function returns the widget to show. The lambdas keep references to the services and
 * the shell, so the service values are read when a screen is made, not at installation.
 */
#include "hall/hall/HallInstall.h"

#include <QPointer>

#include <memory>
#include <optional>

#include "hall/HallRoutes.h"
#include "hall/feedback/FeedbackView.h"
#include "hall/login/QtAlerts.h"

namespace hall {

namespace {

// Events without properties into the statistics library, when there is one.
std::function<void(const std::string&)> trackEvents(stats::IDva* dva) {
    // An empty function stands for no statistics, so whoever receives it must test it before
    // calling.
    if (dva == nullptr) {
        return {};
    }
    return [dva](const std::string& event) { dva->trackCustomKeyValueEvent(event, std::nullopt); };
}

}  // namespace

void installHall(kit::ScreenRegistry& registry, kit::Shell& shell, HallScreenServices& services) {
    // The controller takes the alerts by reference. The lambda below shares ownership, which keeps
    // them alive as long as the hall can be made.
    auto alerts = std::make_shared<QtAlerts>(shell);
    auto hall = kit::pairScreen<RvxRoute>(
        [&services, &shell](const RvxRoute&, const kit::ScreenPlace& place) {
            auto* view = new HallView(shell, services.makeTab, place);
            // Each new hall replaces the previous hall's function. QPointer turns null when the
            // view is deleted, so a late call does nothing.
            if (services.personalBadge != nullptr) {
                *services.personalBadge = [hall = QPointer<HallView>(view)](bool shown) {
                    if (hall) {
                        hall->setBadge(shown);
                    }
                };
            }
            return view;
        },
        [&services, &shell, alerts](const RvxRoute&, const kit::ScreenPlace&, HallView& view) {
            return HallController::create({services.loop, services.session, view, shell.modalDialogs(),
                                           *alerts, services.defaults, services.notifications,
                                           HostReach{services.reachability, services.lastResortHost},
                                           services.wwanAnswer, services.app, services.updates});
        });
    // "RVXView": the navigation container with the hall at its root; the hall's screens push inside.
    registry.add<RvxRoute>([&shell, hall](const RvxRoute& route, const kit::ScreenPlace&) {
        auto* container = new kit::NavigationContainer(shell);
        // The hall is placed in the container's own navigation instead of the place passed in,
        // which is why that parameter is unnamed.
        container->setRoot(hall(route, {*container, container->navigation()}));
        return container;
    });
    auto feedback = kit::pairScreen<FeedbackRoute>(
        [](const FeedbackRoute&, const kit::ScreenPlace&) { return new FeedbackView; },
        [&services, &shell](const FeedbackRoute&, const kit::ScreenPlace& place, FeedbackView& view) {
            // The client is dereferenced here without a test; the registered function below
            // returns before reaching this when there is none.
            return FeedbackController::create(
                {services.loop, place.navigator, shell.dialogs(), *services.http, services.reachability,
                 services.random, FeedbackSequence::shared(), services.uin, services.subRoomId,
                 trackEvents(services.dva), services.feedback},
                view);
        });
    registry.add<FeedbackRoute>([&services, feedback](const FeedbackRoute& route,
                                                      const kit::ScreenPlace& place) -> kit::ScreenWidget* {
        // Without a client there is no feedback screen.
        if (services.http == nullptr) {
            return nullptr;
        }
        return feedback(route, place);
    });
}

}  // namespace hall
