/*
 * Builds the services behind the login, hall, list, profile and personal screens and hands each
 * set to that feature's own install. A set is a Parts struct kept in the screen registry and built
 * when first asked for. All but the lists' are made over the one HallShared, so they meet in the
 * same session, account and badge function. In each struct the ports stand above the services
 * struct put together from them, since members are built in declaration order.
 */
#include "hall/HallInstalls.h"

#include <functional>
#include <string>
#include <utility>

#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "core/Caches.h"
#include "core/InterfaceManager.h"
#include "core/PushManager.h"
#include "core/Settings.h"
#include "hall/HallRoutes.h"
#include "hall/ScreenSettings.h"
#include "hall/hall/HallInstall.h"
#include "hall/hall/HallPorts.h"
#include "hall/lists/JoinCounterPorts.h"
#include "hall/lists/ListPorts.h"
#include "hall/lists/ListRoutes.h"
#include "hall/lists/ListsInstall.h"
#include "hall/login/LoginInstall.h"
#include "hall/login/LoginPorts.h"
#include "hall/login/LoginService.h"
#include "hall/login/LoginTips.h"
#include "hall/login/QtAlerts.h"
#include "hall/personal/PersonalInstall.h"
#include "hall/personal/PersonalPorts.h"
#include "hall/profile/NetworkSwitchPorts.h"
#include "hall/profile/ProfileInstall.h"
#include "hall/profile/ProfilePorts.h"
#include "hall/web/PageSource.h"
#include "kit/widgets/ScreenRegistry.h"
#include "kit/widgets/Shell.h"
#include "ports/UiServices.h"
#include "room/RoomChannel.h"
#include "stats/StatsContext.h"

namespace hall {

namespace {

// Read anew on each call, so the callbacks that wrap it follow a later change of account; a wider
// number keeps its low 32 bits.
std::uint32_t ownUin(client::ClientServices& services) {
    return static_cast<std::uint32_t>(services.manager().account().getUserInfo().uin);
}

// The version the application tells about itself, which its statistics send: the screens show and
// send the same.
const stats::ApplicationInfo& application(client::ClientServices& services) {
    return services.manager().environment().statsContext.services().application;
}

// What the hall's features share: the launch defaults, the session and the account.
struct HallShared {
    explicit HallShared(const ports::UiServices& ui)
        : defaults(ui.client.manager().environment().defaults),
          // The settings file the application saves when it leaves the front and when it ends.
          config(ui.client.config()),
          // The push state the application made at launch: the hall's badge.
          session(ui.client.manager(), config, &core::PushManager::sharedInstance()),
          account(ui.client.manager().account()) {}
    UserDefaultsLaunch defaults;
    // Stands before session, whose initialiser uses it: a reference member read before its turn
    // would not be bound yet.
    core::Config& config;
    ports::HallPorts session;
    ports::ProfilePorts account;
    // The dot of the personal item on the hall made last, which the personal centre shows and hides.
    std::function<void(bool)> personalBadge;
};

// The first call builds HallShared and later ones return the same object, so an install need not
// know whether another ran before it.
HallShared& shared(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    return registry.shared<HallShared>(ui);
}

// screens takes the address of pages, which lies in this object, so the object must stay where it
// was built.
struct LoginParts {
    LoginParts(const ports::UiServices& ui, HallShared& hall)
        : login(ui.client.manager().loginHelper()),
          pages(ui.client.http(), ui.loop),
          screens{ui.loop, login,   hall.defaults, ui.codec, ui.addresses.web, application(ui.client),
                  &pages,  &ui.urls},
          tipsAlerts(ui.shell),
          tips(ui.client.notifications(), tipsAlerts,
               [&app = ui.app](const std::string& url) { (void)app.openUrl(url); }) {}
    ports::LoginPorts login;
    HttpPageSource pages;
    LoginScreenServices screens;
    // The login server's tips after a sign-in, over whatever screen shows then.
    QtAlerts tipsAlerts;
    // Nothing here calls it; it is a member so that it lives on with the parts after the install
    // returns.
    LoginTips tips;
};

struct ListParts {
    explicit ListParts(const ports::UiServices& ui)
        : session(ui.client.manager(), ui.client.roomSession()),
          joinCounters(ui.client.joinEvents()),
          cache(ui.client.root().caches()),
          lists{ui.loop,
                ui.wallClock,
                session,
                ui.client.manager().dva(),
                joinCounters,
                ui.logos,
                cache,
                [&client = ui.client]() -> core::QuickHistory& {
                    // Looked up on each call with the uin of that moment; a history fetched once
                    // would stay with the account signed in at the install.
                    return core::QuickHistory::defaultHistory(client.root().caches(),
                                                              client.manager().loginHelper().uin());
                },
                &ui.lists} {}
    ports::ListPorts session;
    ports::JoinCounterPorts joinCounters;
    const core::CacheUtil cache;
    ListScreenServices lists;
};

// Every layer above the start screen goes, the hall's container with its screens among them, and
// the login screen comes in its own container.
void leaveToLogin(kit::Shell& shell) {
    // The top is asked for again on each pass, as removing a layer uncovers the next. The login
    // screen must come after the loop, which would remove it too.
    while (QWidget* top = shell.topLayer()) {
        shell.removeLayer(top);
    }
    shell.present<LoginRoute>();
}

// switches gets the same Config that HallShared gave its session, so both are made over one set of
// settings.
struct ProfileParts {
    ProfileParts(const ports::UiServices& ui, HallShared& hall)
        : switches(hall.config, ui.client.roomSession()),
          profile{hall.account,
                  switches,
                  hall.session,
                  ui.client.reachability(),
                  ui.settings.chain.directoryHost,
                  [&client = ui.client](const std::string& event) {
                      client.manager().dva().trackCustomKeyValueEvent(event, std::nullopt);
                  },
                  ui.addresses.web,
                  [&shell = ui.shell] { leaveToLogin(shell); },
                  ui.addresses.upload} {}
    ports::NetworkSwitchPorts switches;
    ProfileScreenServices profile;
};

struct HallParts {
    HallParts(kit::ScreenRegistry& registry, const ports::UiServices& ui, HallShared& hall)
        : updates(ui.loop, ui.client.http(), ui.settings.updateUrl,
                  [&client = ui.client] { return ownUin(client); }),
          screens{ui.loop,
                  hall.session,
                  hall.defaults,
                  ui.client.notifications(),
                  ui.client.reachability(),
                  ui.settings.chain.lastResortProxy,
                  room::WwanAnswer::shared(),
                  ui.app,
                  &updates,
                  &ui.client.http(),
                  ui.random,
                  {core::UrlConfig(ui.addresses.hosts).getFeedbackURL(), application(ui.client)},
                  [&client = ui.client] { return ownUin(client); },
                  [&client = ui.client]() -> std::uint32_t {
                      // Zero stands for no room: the manager may have no room interface when this
                      // is asked.
                      core::IRoom* room = client.manager().getRoomInterface();
                      return room != nullptr ? room->getSubRoomId() : 0;
                  },
                  // The recommended rooms, the recent rooms and the personal centre.
                  [&registry](int tab, const kit::ScreenPlace& place) -> HallTab {
                      // Runs when a tab is wanted, not at install, so the routes need be
                      // registered only by then. Tab 1 makes the UserRoomRoute screen; tab 3 makes
                      // none, and listTabSwitch is still called with the null pointer, so it has
                      // to accept one.
                      kit::ScreenWidget* screen =
                          tab == 0   ? registry.make(kit::RouteRequest::of(SearchGotoRoute{}), place)
                          : tab == 1 ? registry.make(kit::RouteRequest::of(UserRoomRoute{}), place)
                          : tab == 2 ? registry.make(kit::RouteRequest::of(PersonalRoute{}), place)
                                     : nullptr;
                      return {screen, listTabSwitch(screen)};
                  },
                  &ui.client.manager().dva()} {
        // The address is given, not the function: what is stored there later is what the callback
        // in PersonalParts finds when it runs.
        screens.personalBadge = &hall.personalBadge;
    }
    UpdateManager updates;
    HallScreenServices screens;
};

// The one personal object is passed as three of the screens' ports. A callback in screens captures
// this, so the object must be built where it stays: a copy or a move would leave the callback on
// the old one.
struct PersonalParts {
    PersonalParts(const ports::UiServices& ui, HallShared& hall)
        : personal(ui.client.manager(), ui.client.roomSession(), ui.client.joinEvents(),
                   &core::PushManager::sharedInstance()),
          headTransport(ui.client.http(), ui.loop),
          headUpload{hall.account, ui.headPicker, headTransport, ui.heads, ui.addresses.upload},
          screens{ui.loop,
                  personal,
                  personal,
                  personal,
                  ui.client.manager().environment().defaults,
                  ui.client.notifications(),
                  ui.follows,
                  announcePageUrl(ui.addresses.web),
                  [this](PersonalControllers controllers) { personal.bind(controllers); },
                  [&hall](bool shown) {
                      // Empty until a hall has set it. Calling an empty std::function throws, so a
                      // change that comes before then is dropped, not kept for a later hall.
                      if (hall.personalBadge) {
                          hall.personalBadge(shown);
                      }
                  },
                  &ui.heads,
                  &headUpload,
                  &ui.logos} {}
    ports::PersonalPorts personal;
    HttpHeadUploadTransport headTransport;
    PersonalHeadUpload headUpload;
    PersonalScreenServices screens;
};

}  // namespace

void installLogin(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    // The call with three arguments is the login feature's own overload, not this function again.
    // shared is evaluated first, as an argument, so HallShared exists before LoginParts is built
    // from it.
    installLogin(registry, ui.shell, registry.shared<LoginParts>(ui, shared(registry, ui)).screens);
}

void installHall(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    installHall(registry, ui.shell, registry.shared<HallParts>(registry, ui, shared(registry, ui)).screens);
}

ListScreenServices& listServices(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    // Gives a reference to the same object installLists hands over, not a copy, and needs no
    // HallShared to build it.
    return registry.shared<ListParts>(ui).lists;
}

void installLists(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    installLists(registry, ui.shell, listServices(registry, ui));
}

void installProfile(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    installProfile(registry, ui.shell, registry.shared<ProfileParts>(ui, shared(registry, ui)).profile);
}

void installPersonal(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    installPersonal(registry, ui.shell, registry.shared<PersonalParts>(ui, shared(registry, ui)).screens);
}

}  // namespace hall
