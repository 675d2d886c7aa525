/*
 * Registers a pair of functions for each list route: the first makes the screen, the second makes
 * its controller, ties the two together and hands the controller back to the registry. The
 * services are bundled anew whenever a controller is made. The two tab screens are also noted in a
 * map from screen to TabSwitch, which listTabSwitch reads and which drops an entry when its screen
 * is destroyed.
 */
#include "hall/lists/ListsInstall.h"

#include <QObject>

#include <map>
#include <memory>

#include "hall/lists/CategoryInventoryView.h"
#include "hall/lists/CategoryView.h"
#include "hall/lists/ListRoutes.h"
#include "hall/lists/QuickGotoView.h"
#include "hall/lists/SearchGotoView.h"
#include "hall/lists/UserRoomView.h"
#include "hall/login/QtAlerts.h"
#include "kit/widgets/ScreenRegistry.h"

namespace hall {

namespace {

ListServices listControllerServices(ListScreenServices& services, kit::Shell& shell, Alerts& alerts) {
    kit::Navigator& navigator = services.navigator != nullptr ? *services.navigator : shell;
    return ListServices{services.loop, services.clock, services.session,  navigator,      shell.dialogs(),
                        alerts,        services.dva,   services.counters, services.logos, services.cache};
}

// The tabs as their makers made them, so the hall learns what to tell a tab without asking the
// screen its type. GUI thread only, like the screens.
std::map<const kit::ScreenWidget*, TabSwitch*>& madeTabs() {
    // Built on first use. It holds plain addresses and owns neither the screens nor the
    // controllers.
    static std::map<const kit::ScreenWidget*, TabSwitch*> tabs;
    return tabs;
}

// The key is taken as a ScreenWidget address up front, because destroyed is sent from QObject's
// destructor, when the derived parts are already gone; the handler compares it and never follows
// it. Without the erase, a later screen at the same address would find a dead tab.
void keepTab(const kit::ScreenWidget& screen, TabSwitch& tab) {
    const kit::ScreenWidget* key = &screen;
    madeTabs()[key] = &tab;
    QObject::connect(&screen, &QObject::destroyed, [key] { madeTabs().erase(key); });
}

}  // namespace

TabSwitch* listTabSwitch(kit::ScreenWidget* screen) {
    // A find, not operator[], so that asking about a screen that is no tab adds no null entry.
    const auto found = madeTabs().find(screen);
    return found == madeTabs().end() ? nullptr : found->second;
}

void installLists(kit::ScreenRegistry& registry, kit::Shell& shell, ListScreenServices& services) {
    auto alerts = std::make_shared<QtAlerts>(shell);
    // Captures the services by reference and reads them at each call, so a navigator set after
    // installing still reaches screens made later. The shared alerts live as long as a registered
    // function holds a copy of this lambda.
    const auto controllerServices = [&services, &shell, alerts] {
        return listControllerServices(services, shell, *alerts);
    };
    registry.add<SearchGotoRoute>(
        [](const SearchGotoRoute&, const kit::ScreenPlace&) { return new SearchGotoView; },
        [&services, controllerServices](const SearchGotoRoute&, const kit::ScreenPlace&,
                                        SearchGotoView& view) {
            auto controller = SearchGotoController::make(controllerServices());
            controller->setView(&view);
            // The function is optional, and calling an empty std::function would throw.
            if (services.currentRoom) {
                controller->setCurrentRoom(services.currentRoom(view));
            }
            keepTab(view, *controller);
            return controller;
        });
    registry.add<CategoryInventoryRoute>(
        [](const CategoryInventoryRoute&, const kit::ScreenPlace&) { return new CategoryInventoryView; },
        [controllerServices](const CategoryInventoryRoute&, const kit::ScreenPlace&,
                             CategoryInventoryView& view) {
            auto controller = CategoryInventoryController::make(controllerServices());
            controller->setView(&view);
            return controller;
        });
    registry.add<CategoryRoute>(
        [](const CategoryRoute&, const kit::ScreenPlace&) { return new CategoryView; },
        [controllerServices](const CategoryRoute& route, const kit::ScreenPlace&, CategoryView& view) {
            auto controller = CategoryController::make(controllerServices());
            controller->setView(&view);
            controller->setCategory(route.selection.category);
            controller->setTimestamp(route.selection.timestamp);
            return controller;
        });
    registry.add<UserRoomRoute>(
        [](const UserRoomRoute&, const kit::ScreenPlace&) { return new UserRoomView; },
        [&services, controllerServices](const UserRoomRoute&, const kit::ScreenPlace&, UserRoomView& view) {
            auto controller = UserRoomController::make(controllerServices());
            controller->setView(&view);
            if (services.currentRoom) {
                controller->setCurrentRoom(services.currentRoom(view));
            }
            keepTab(view, *controller);
            return controller;
        });
    registry.add<QuickGotoRoute>(
        [](const QuickGotoRoute&, const kit::ScreenPlace&) { return new QuickGotoView; },
        [&services, controllerServices](const QuickGotoRoute&, const kit::ScreenPlace&, QuickGotoView& view) {
            // Passes the history function itself, not its result, so the controller asks again at
            // each use. No tab is kept for this screen, so listTabSwitch gives null for it.
            return QuickGotoController::make(controllerServices(), services.history, view);
        });
}

}  // namespace hall
