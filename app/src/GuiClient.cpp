#include "GuiClient.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "EndAtExit.h"
#include "KeyRepeat.h"
#include "core/Settings.h"
#include "core/Utilities.h"
#include "hall/HallInstalls.h"
#include "hall/HallRoutes.h"
#include "hall/ScreenSettings.h"
#include "hall/desktop/DesktopAppControl.h"
#include "hall/desktop/DesktopLifecycle.h"
#include "hall/desktop/DesktopLinks.h"
#include "hall/hall/HallStackNavigator.h"
#include "hall/lists/ListServices.h"
#include "hall/personal/AnchorFollows.h"
#include "hall/profile/QtHeadPicker.h"
#include "hall/update/UpdateManager.h"
#include "kit/AsyncImageLoader.h"
#include "kit/ImageCaches.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/QtMainLoop.h"
#include "kit/widgets/ScreenRegistry.h"
#include "kit/widgets/Shell.h"
#include "kit/widgets/UiKit.h"
#include "platform/Lifecycle.h"
#include "platform/Random.h"
#include "platform/TextMeasurer.h"
#include "platform/UrlOpener.h"
#include "ports/UiServices.h"
#include "roomui/common/RoomPorts.h"
#include "roomui/room/RoomInstalls.h"
#include "roomui/talk/QtVoicePanelHost.h"

namespace app {

namespace {

// Texts are measured in the font the window paints them in. Once per process: the chat's shared
// layout keeps the measurer it first found.
void installWindowTextMeasurer() {
    static const bool installed = [] {
        platform::installTextMeasurer(std::make_shared<kit::QtTextMeasurer>());
        return true;
    }();
    (void)installed;
}

// Ctrl-C, SIGTERM and SIGHUP (the terminal or the session gone) end the window as closing it does:
// the event loop returns and the application ends in order. The handler only writes the signal's
// number to a pipe the event loop watches. Events run outside an event loop (a window driver's
// steps) have no loop to leave: there the signal takes its default action, as it would without
// the window.
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
int g_quitPipe[2] = {-1, -1};

extern "C" void quitOnSignal(int signal) {
    const auto byte = static_cast<char>(signal);
    (void)!::write(g_quitPipe[1], &byte, 1);
}

class QuitOnSignals {
public:
    QuitOnSignals() {
        if (g_quitPipe[0] < 0 && ::pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        m_notifier = std::make_unique<QSocketNotifier>(g_quitPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [] {
            char byte = 0;
            while (::read(g_quitPipe[0], &byte, 1) > 0) {
                if (QThread::currentThread()->loopLevel() == 0) {
                    std::signal(byte, SIG_DFL);
                    std::raise(byte);
                }
            }
            QCoreApplication::quit();
        });
        for (const int signal : kQuitSignals) {
            std::signal(signal, quitOnSignal);
        }
    }
    ~QuitOnSignals() {
        if (m_notifier) {
            for (const int signal : kQuitSignals) {
                std::signal(signal, SIG_DFL);
            }
        }
    }
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace

hall::WebSettings webSettings(const client::ClientSettings& settings) {
    return hall::screenSettings(settings).web;
}

// The window: the shell first, then what the features share, then the features' installs.
struct GuiScreens::Parts {
    Parts(platform::Loop& loop, client::ClientServices& services, const client::ClientSettings& settings,
          QSize size, GuiScreens::HeadFileChooser headFiles, GuiScreens::LinkOpener linkOpener)
        : addresses(hall::screenSettings(settings)),
          window(std::make_unique<kit::Shell>(loop, registry, size)),
          shell(*window),
          life(std::in_place, *window, services.shell()),
          lists(shell),
          loader(loop, services.http(), codec),
          logos(kit::ImageCacheSetup{&loader, services.root().caches(),
                                     kit::ImageUrls(core::UrlConfig(addresses.hosts))}),
          heads(kit::ImageCacheSetup{&loader, services.root().caches(),
                                     kit::ImageUrls(core::UrlConfig(addresses.hosts))}),
          room(services, core::Config::sharedConfig()),
          links(urls, loop, shell, std::move(linkOpener)),
          app(links),
          headPicker(shell, std::move(headFiles)),
          voiceHost(shell),
          follows(loop),
          ui{loop,
             platform::systemWallClock(),
             random,
             services,
             settings,
             addresses,
             shell,
             lists,
             {static_cast<double>(size.width()), static_cast<double>(size.height())},
             codec,
             loader,
             logos,
             heads,
             room,
             urls,
             app,
             headPicker,
             voiceHost,
             follows} {
        hall::installLogin(registry, ui);
        hall::installHall(registry, ui);
        hall::installLists(registry, ui);
        hall::installProfile(registry, ui);
        hall::installPersonal(registry, ui);
        roomui::installRoom(registry, ui);
        roomui::installSubRooms(registry, ui);
        roomui::installCurrentRoom(registry, ui);
        // A route some screen opens without a screen to show is an error now, not a blank page
        // when a user taps.
        registry.check();
        // The talk panel's held Space is one hold from press to release.
        if (QGuiApplication::platformName() == QLatin1String("xcb") && !holdKeysWithoutRepeatedReleases()) {
            std::cerr << "voicerooms: the X server sends each repeat of a held key as a release and a press; "
                         "holding Space in the talk panel may stop and start the speech\n";
        }
        shell.setWindowTitle(QStringLiteral("语音房间"));
        shell.push<hall::StartupRoute>(false);
        shell.show();
    }

    // The screens go first, then what the installs made for them, before the services they use:
    // each screen releases the chain as it goes.
    ~Parts() {
        life.reset();
        window.reset();
        registry.release();
    }
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;

    const hall::ScreenSettings addresses;
    kit::ScreenRegistry registry;
    // Built first, so that everything below may hold it.
    std::unique_ptr<kit::Shell> window;
    kit::Shell& shell;
    // The window's states as the application's; goes before the window.
    std::optional<hall::DesktopLifecycle> life;
    hall::HallStackNavigator lists;
    kit::QtImageCodec codec;
    kit::AsyncImageLoader loader;
    hall::CachedListLogos logos;
    kit::UserHeadCacheManager heads;
    ports::RoomPorts room;
    // Opens only the schemes a handler is registered for: the desktop links' http and https.
    platform::UrlOpener urls;
    // The update prompt's and the pages' links open in the desktop's browser.
    hall::DesktopLinks links;
    hall::DesktopAppControl app;
    // The personal centre's head tap.
    hall::QtHeadPicker headPicker;
    roomui::QtVoicePanelHost voiceHost;
    platform::SecureRandom random;
    hall::AnchorFollows follows;
    ports::UiServices ui;
};

GuiScreens::GuiScreens(platform::Loop& loop, client::ClientServices& services,
                       const client::ClientSettings& settings, QSize size, HeadFileChooser headFiles,
                       LinkOpener links)
    : m_services(services) {
    installWindowTextMeasurer();
    // The application launches (its settings file loaded, the start reported) before its first
    // screen.
    (void)services.shell().launch();
    m_parts = std::make_unique<Parts>(loop, services, settings, size, std::move(headFiles), std::move(links));
}

GuiScreens::~GuiScreens() {
    // The application ends while its screens still stand: a room still joined is left and the
    // statistics close before the screens let go of what they hold.
    m_services.terminate();
}

kit::Shell& GuiScreens::shell() {
    return m_parts->shell;
}

bool GuiScreens::joinRoom(const room::OperationBundle& bundle) {
    kit::Navigator* container = m_parts->lists.hallStack();
    if (container == nullptr) {
        return false;
    }
    container->push(hall::RoomRoute{bundle});
    return true;
}

std::optional<double> fittedScale(double asked, int windowHeight, int screenHeight) {
    // The title bar is the window manager's, drawn at its own size.
    if (asked <= 1.0 || windowHeight <= 0 || windowHeight * asked + kTitleBarAllowance <= screenHeight) {
        return std::nullopt;
    }
    return std::max(1.0, std::floor((screenHeight - kTitleBarAllowance) * 10.0 / windowHeight) / 10.0);
}

std::string scaleLoweredNote(const std::string& asked, double scale, int windowHeight, int screenHeight,
                             const std::string& instead) {
    // Whole pixels up: a window that takes any part of a pixel row takes the row.
    const auto window = static_cast<int>(std::ceil(windowHeight * scale));
    std::ostringstream text;
    text << "QT_SCALE_FACTOR=" << asked << " makes the window " << window << " px tall, "
         << window + kTitleBarAllowance << " px with a title bar (" << kTitleBarAllowance
         << " px), more than the screen's " << screenHeight << " px: " << instead << " instead";
    return text.str();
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
    std::cerr << "voicerooms: " << scaleLoweredNote(asked, scale, options.height, usable, text.str()) << "\n";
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

namespace {

// The screen in device pixels, as the statistics describe the device.
std::optional<platform::ScreenSize> screenPixelsOf(const QScreen* screen) {
    if (screen == nullptr) {
        return std::nullopt;
    }
    const double scale = screen->devicePixelRatio();
    return platform::ScreenSize{static_cast<int>(std::lround(screen->size().width() * scale)),
                                static_cast<int>(std::lround(screen->size().height() * scale))};
}

}  // namespace

int runWindowSession(const client::ClientSettings& settings, WindowSessionOptions options,
                     const std::function<int(GuiScreens&, client::ClientServices&)>& run) {
    // Goes in reverse: the screens (which end the application), the services, the loop.
    struct Session {
        Session(const client::ClientSettings& settings, WindowSessionOptions& options)
            : services(loop, settings, std::move(options.services)),
              screens(loop, services, settings, options.size, std::move(options.headFiles),
                      std::move(options.links)) {}
        kit::QtMainLoop loop;
        client::ClientServices services;
        GuiScreens screens;
    };
    auto session = std::make_unique<Session>(settings, options);
    // Caught until the session has ended: a second Ctrl-C must not cut its end short.
    const QuitOnSignals quitOnSignals;
    int status = 0;
    {
        // Qt's X11 platform ends the process itself once its connection to the display broke, from
        // within the event loop: the session ends there as after the loop, everything it uses still
        // standing. Its windows, gone with the display, go as on any end.
        const EndAtExit displayLost([&session] { session.reset(); });
        status = run(session->screens, session->services);
    }
    session.reset();
    return status;
}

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
    WindowSessionOptions session;
    session.services.crashReports = true;
    session.services.screenPixels = screenPixelsOf(QGuiApplication::primaryScreen());
    session.size = QSize(options.width, options.height);
    const int status =
        runWindowSession(settings, std::move(session),
                         [](GuiScreens&, client::ClientServices&) { return QApplication::exec(); });
    // Once, with every user of the XML library gone.
    hall::releaseXmlParser();
    return status;
}

}  // namespace app
