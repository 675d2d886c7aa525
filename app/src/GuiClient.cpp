#include "GuiClient.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Caches.h"
#include "core/InterfaceManager.h"
#include "core/Settings.h"
#include "core/Utilities.h"
#include "hall/HallRoutes.h"
#include "hall/LoginService.h"
#include "hall/widgets/DesktopApp.h"
#include "hall/widgets/HallWidgets.h"
#include "hall/widgets/ListWidgets.h"
#include "hall/widgets/LoginWidgets.h"
#include "hall/widgets/PersonalWidgets.h"
#include "hall/widgets/ProfileWidgets.h"
#include "kit/AsyncImageLoader.h"
#include "kit/ImageCaches.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/QtMainLoop.h"
#include "kit/widgets/Shell.h"
#include "kit/widgets/UiKit.h"
#include "platform/Random.h"
#include "platform/TextMeasurer.h"
#include "platform/UrlOpener.h"
#include "ports/ChatPorts.h"
#include "ports/HallPorts.h"
#include "ports/JoinCounterPorts.h"
#include "ports/ListPorts.h"
#include "ports/LoginPorts.h"
#include "ports/NetworkSwitchPorts.h"
#include "ports/PersonalPorts.h"
#include "ports/ProfilePorts.h"
#include "ports/RoomPendingPorts.h"
#include "ports/RoomPorts.h"
#include "ports/SpeakPorts.h"
#include "ports/SubRoomPorts.h"
#include "ports/VideoPorts.h"
#include "room/RoomChannel.h"
#include "roomui/UiServices.h"
#include "roomui/widgets/ChatWidgets.h"
#include "roomui/widgets/RoomWidgets.h"
#include "roomui/widgets/SpeakWidgets.h"
#include "roomui/widgets/SubRoomWidgets.h"
#include "roomui/widgets/VideoWidgets.h"

namespace app {

namespace {

std::uint32_t ownUin(client::ClientServices& services) {
    return static_cast<std::uint32_t>(services.manager().account().getUserInfo().uin);
}

// The hosts, pages and upload address the screens reach, each taken from the settings once over
// the built-in ones: room heads from the image host, recommendation logos from the logo host.
struct ScreenSettings {
    core::UrlHosts hosts;
    hall::WebSettings web;
    hall::HeadUploadSettings upload;
};

ScreenSettings screenSettings(const client::ClientSettings& settings) {
    ScreenSettings screens;
    const auto take = [](auto& field, const auto& value) {
        if (value) {
            field = *value;
        }
    };
    take(screens.hosts.imageHost, settings.imageHost);
    take(screens.hosts.secondImageHost, settings.logoHost);
    take(screens.hosts.feedbackScheme, settings.feedbackScheme);
    take(screens.hosts.feedbackHost, settings.feedbackHost);
    take(screens.hosts.feedbackPort, settings.feedbackPort);
    take(screens.web.recoveryHost, settings.recoveryHost);
    take(screens.web.agreementHost, settings.agreementHost);
    take(screens.web.announceHost, settings.announceHost);
    take(screens.web.forumHost, settings.forumHost);
    take(screens.upload.scheme, settings.headUploadScheme);
    take(screens.upload.host, settings.headUploadHost);
    take(screens.upload.port, settings.headUploadPort);
    return screens;
}

kit::ImageCacheSetup imageSetup(kit::AsyncImageLoader& loader, client::ClientServices& services,
                                const ScreenSettings& settings) {
    return kit::ImageCacheSetup{&loader, services.root().caches(), core::UrlConfig(settings.hosts)};
}

// Every layer above the start screen goes, the hall's container with its screens among them, and
// the login screen comes in its own container.
void leaveToLogin(kit::Shell& shell) {
    while (QWidget* top = shell.topLayer()) {
        shell.removeLayer(top);
    }
    shell.present<hall::LoginRoute>();
}

// The hall's own stack, when it is shown.
kit::Navigator* hallStack(kit::Shell& shell) {
    return shell.presentedStack<hall::RvxRoute>();
}

// Where the list screens navigate: they live in the hall's tabs, so what they push goes on the
// hall's stack; pushed onto the shell's stack it would lie hidden under the hall's layer.
class ListNavigator final : public kit::Navigator {
public:
    explicit ListNavigator(kit::Shell& shell) : m_shell(shell) {}
    void open(kit::RouteRequest route, kit::Presentation how, bool animated) override {
        if (how == kit::Presentation::Push) {
            target().open(std::move(route), how, animated);
            return;
        }
        m_shell.open(std::move(route), how, animated);
    }
    void dismissRoute(kit::RouteKey route, bool animated) override { m_shell.dismissRoute(route, animated); }
    void pop(bool animated) override { target().pop(animated); }

private:
    kit::Navigator& target() {
        kit::Navigator* stack = hallStack(m_shell);
        return stack != nullptr ? *stack : m_shell;
    }

    kit::Shell& m_shell;
};

// Texts are measured in the font the window paints them in. Once per process: the chat's shared
// layout keeps the measurer it first found.
void installWindowTextMeasurer() {
    static const bool installed = [] {
        platform::installTextMeasurer(std::make_shared<kit::QtTextMeasurer>());
        return true;
    }();
    (void)installed;
}

}  // namespace

hall::WebSettings webSettings(const client::ClientSettings& settings) {
    return screenSettings(settings).web;
}

struct GuiScreens::Parts {
    Parts(platform::Loop& loop, client::ClientServices& services, const client::ClientSettings& settings,
          QSize size, GuiScreens::HeadFileChooser headFiles, GuiScreens::LinkOpener linkOpener)
        : addresses(screenSettings(settings)),
          window(std::make_unique<kit::Shell>(loop, registry, size)),
          shell(*window),
          login(services.manager().loginHelper()),
          defaults(services.manager().environment().defaults),
          pages(services.http(), loop),
          screens{loop, login, defaults, codec, addresses.web, &pages, &urls},
          listSession(services.manager(), services.roomSession()),
          joinCounters(services.joinEvents()),
          loader(loop, services.http(), codec),
          logos(imageSetup(loader, services, addresses)),
          cache(services.root().caches()),
          listNavigator(shell),
          lists{loop,
                platform::systemWallClock(),
                listSession,
                services.manager().dva(),
                joinCounters,
                logos,
                cache,
                [&services]() -> core::QuickHistory& {
                    return core::QuickHistory::defaultHistory(services.root().caches(),
                                                              services.manager().loginHelper().uin());
                },
                &listNavigator},
          ports(services, core::Config::sharedConfig()),
          pending(ports),
          rooms{loop, ports, shell, platform::systemWallClock(), pending, &services.notifications(), {}},
          subRoomPorts(services),
          heads(imageSetup(loader, services, addresses)),
          speak(services, heads),
          subRoomScreens{loop,
                         ports,
                         subRoomPorts,
                         subRoomPorts,
                         shell,
                         platform::systemWallClock(),
                         services.manager().environment().defaults,
                         speak.heads()},
          chat(services),
          video(services),
          config(core::Config::sharedConfig()),
          session(services.manager(), config, nullptr),
          profileAccount(services.manager().account()),
          switches(config, services.roomSession()),
          profileServices{profileAccount,
                          switches,
                          session,
                          services.reachability(),
                          settings.chain.directoryHost,
                          [&services](const std::string& event) {
                              services.manager().dva().trackCustomKeyValueEvent(event, std::nullopt);
                          },
                          addresses.web,
                          [this] { leaveToLogin(shell); },
                          addresses.upload},
          links(urls, loop, shell, std::move(linkOpener)),
          app(links),
          updates(loop, services.http(), settings.updateUrl, [&services] { return ownUin(services); }),
          hallServices{loop,
                       session,
                       defaults,
                       services.notifications(),
                       services.reachability(),
                       settings.chain.lastResortProxy,
                       room::WwanAnswer::shared(),
                       app,
                       &updates,
                       &services.http(),
                       random,
                       {core::UrlConfig(addresses.hosts).getFeedbackURL(), addresses.web.buildVersion,
                        addresses.web.shortVersion},
                       [&services] { return ownUin(services); },
                       [&services]() -> std::uint32_t {
                           core::IRoom* room = services.manager().getRoomInterface();
                           return room != nullptr ? room->getSubRoomId() : 0;
                       },
                       // The recommended rooms, the recent rooms and the personal centre.
                       [this](int tab, const kit::ScreenPlace& place) -> hall::HallTab {
                           kit::ScreenWidget* screen =
                               tab == 0 ? registry.make(kit::RouteRequest::of(hall::SearchGotoRoute{}), place)
                               : tab == 1 ? registry.make(kit::RouteRequest::of(hall::UserRoomRoute{}), place)
                               : tab == 2 ? registry.make(kit::RouteRequest::of(hall::PersonalRoute{}), place)
                                          : nullptr;
                           return {screen, hall::listTabSwitch(screen)};
                       },
                       &services.manager().dva()},
          personal(services.manager(), services.roomSession(), services.joinEvents()),
          headPicker(shell, std::move(headFiles)),
          headTransport(services.http(), loop),
          headUpload{profileAccount, headPicker, headTransport, heads, profileServices.upload},
          personalScreens{loop,
                          personal,
                          personal,
                          personal,
                          services.manager().environment().defaults,
                          services.notifications(),
                          hall::announcePageUrl(addresses.web),
                          [this](hall::PersonalControllers controllers) { personal.bind(controllers); },
                          {},
                          &heads,
                          &headUpload,
                          &logos},
          activation(services.notifications()),
          voiceHost(shell),
          ui{loop,
             platform::systemWallClock(),
             random,
             ports,
             speak,
             video,
             chat,
             listNavigator,
             shell.dialogs(),
             voiceHost,
             {static_cast<double>(size.width()), static_cast<double>(size.height())},
             [this](std::uint32_t roomId, std::int32_t headSize, std::uint32_t stamp,
                    std::weak_ptr<kit::AsyncImageCallback> callback, std::any tag) {
                 return logos.loadRoomHead(roomId, headSize, stamp, std::move(callback), std::move(tag));
             }} {
        (void)config.load();
        rooms.subRooms = &subRoomScreens;
        hall::installHall(registry, shell, hallServices);
        roomui::installRoom(registry, rooms);
        roomui::installSubRooms(registry, subRoomScreens);
        roomui::installSpeakPanels(rooms.children, ui);
        roomui::installVideo(rooms.children, ui);
        roomui::installChat(rooms.children, ui);
        hall::installLogin(registry, shell, screens);
        hall::installLists(registry, shell, lists);
        roomui::installCurrentRoom(registry, lists, ui);
        hall::installProfile(registry, shell, profileServices);
        hall::installPersonal(registry, shell, personalScreens);
        // A route some screen opens without a screen to show is an error now, not a blank page
        // when a user taps.
        registry.check();
        shell.setWindowTitle(QStringLiteral("语音房间"));
        shell.push<hall::StartupRoute>(false);
        shell.show();
    }

    // Gone first, before the services its screens use: each screen releases the chain as it goes.
    ~Parts() { window.reset(); }
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;

    const ScreenSettings addresses;
    kit::ScreenRegistry registry;
    // Built first, so that everything below may hold it.
    std::unique_ptr<kit::Shell> window;
    kit::Shell& shell;
    ports::LoginPorts login;
    hall::UserDefaultsLaunch defaults;
    kit::QtImageCodec codec;
    // Opens only the schemes a handler is registered for: the desktop links' http and https.
    platform::UrlOpener urls;
    hall::HttpPageSource pages;
    hall::LoginScreenServices screens;
    ports::ListPorts listSession;
    ports::JoinCounterPorts joinCounters;
    kit::AsyncImageLoader loader;
    hall::CachedListLogos logos;
    const core::CacheUtil cache;
    ListNavigator listNavigator;
    hall::ListScreenServices lists;
    ports::RoomPorts ports;
    ports::RoomPendingPorts pending;
    roomui::RoomScreenServices rooms;
    ports::SubRoomPorts subRoomPorts;
    kit::UserHeadCacheManager heads;
    ports::SpeakPorts speak;
    // After the speak ports: the member list takes their head cache.
    roomui::SubRoomScreenServices subRoomScreens;
    ports::ChatPorts chat;
    ports::VideoPorts video;
    // The process's settings, which the room screens share.
    core::Config& config;
    ports::HallPorts session;
    ports::ProfilePorts profileAccount;
    ports::NetworkSwitchPorts switches;
    hall::ProfileScreenServices profileServices;
    // The update prompt's and the pages' links open in the desktop's browser.
    hall::DesktopLinks links;
    hall::DesktopAppControl app;
    platform::SecureRandom random;
    hall::UpdateManager updates;
    hall::HallScreenServices hallServices;
    ports::PersonalPorts personal;
    // The personal centre's head tap.
    hall::QtHeadPicker headPicker;
    hall::HttpHeadUploadTransport headTransport;
    hall::PersonalHeadUpload headUpload;
    hall::PersonalScreenServices personalScreens;
    // The hall's return to the personal tab when a push opened the window.
    hall::ActivationNotices activation;
    // Shows the talk panel over the whole window.
    roomui::QtVoicePanelHost voiceHost;
    // What the room's features install their children from.
    roomui::UiServices ui;
};

GuiScreens::GuiScreens(platform::Loop& loop, client::ClientServices& services,
                       const client::ClientSettings& settings, QSize size, HeadFileChooser headFiles,
                       LinkOpener links)
    : m_parts((
          installWindowTextMeasurer(),
          std::make_unique<Parts>(loop, services, settings, size, std::move(headFiles), std::move(links)))) {}

GuiScreens::~GuiScreens() = default;

kit::Shell& GuiScreens::shell() {
    return m_parts->shell;
}

bool GuiScreens::joinRoom(const room::OperationBundle& bundle) {
    kit::Navigator* container = hallStack(m_parts->shell);
    if (container == nullptr) {
        return false;
    }
    container->push(hall::RoomRoute{bundle});
    return true;
}

std::optional<double> fittedScale(double asked, int windowHeight, int screenHeight) {
    // The title bar is the window manager's, drawn at its own size.
    constexpr int kFrame = 40;
    if (asked <= 1.0 || windowHeight <= 0 || windowHeight * asked + kFrame <= screenHeight) {
        return std::nullopt;
    }
    return std::max(1.0, std::floor((screenHeight - kFrame) * 10.0 / windowHeight) / 10.0);
}

namespace {

// Qt takes its scale once, as the application is made: a window too tall for the screen starts the
// process again at the scale that fits, before anything of the client exists. False when it fits
// or the process could not start again.
bool startAgainToFit(const GuiOptions& options, const std::vector<std::string>& arguments) {
    constexpr const char* kFitted = "VOICEROOMS_SCALE_FITTED";
    const char* asked = std::getenv("QT_SCALE_FACTOR");
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (asked == nullptr || screen == nullptr || std::getenv(kFitted) != nullptr) {
        return false;
    }
    const double scale = screen->devicePixelRatio();
    const int usable = static_cast<int>(screen->availableGeometry().height() * scale);
    const auto fitted = fittedScale(scale, options.height, usable);
    if (!fitted) {
        return false;
    }
    const double factor = std::strtod(asked, nullptr) * *fitted / scale;
    std::ostringstream text;
    text << std::setprecision(3) << factor;
    std::cerr << "voicerooms: QT_SCALE_FACTOR=" << asked << " makes the window "
              << static_cast<int>(options.height * scale) << " px tall, taller than the screen (" << usable
              << " px): " << text.str() << " instead\n";
    ::setenv("QT_SCALE_FACTOR", text.str().c_str(), 1);
    ::setenv(kFitted, "1", 1);
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    return false;
}

}  // namespace

int runGuiClient(const client::ClientSettings& settings, const GuiOptions& options, int& argc, char** argv) {
    // Whole: the application takes the arguments it knows out of argv.
    const std::vector<std::string> arguments(argv, argv + argc);
    // Qt's own event dispatcher: under glib's each wake of the loop, one a video picture, costs more.
    ::setenv("QT_NO_GLIB", "1", 0);
    QApplication application(argc, argv);
    (void)startAgainToFit(options, arguments);
    if (!kit::UIUtil::loadApplicationFont()) {
        std::cerr << "voicerooms: the CJK font is not installed; the system's font stands in\n";
    }
    if (!kit::UIUtil::loadQtTranslations()) {
        std::cerr
            << "voicerooms: Qt's Chinese translations are not installed; its file dialog speaks English\n";
    }
    int status = 0;
    {
        kit::QtMainLoop loop;
        client::ClientServices services(loop, settings);
        GuiScreens screens(loop, services, settings, QSize(options.width, options.height));
        status = QApplication::exec();
    }
    // Once, with every user of the XML library gone.
    hall::releaseXmlParser();
    return status;
}

}  // namespace app
