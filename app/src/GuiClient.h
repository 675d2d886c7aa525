#pragma once
// The client with its window: the screens on Qt's event loop over the same services as the
// headless client, starting on the start screen.

#include <QSize>

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "hall/web/PageController.h"
#include "platform/Loop.h"
#include "room/RoomRecords.h"

namespace kit {
class Shell;
}

namespace app {

struct GuiOptions {
    // The window's size in points; 568 or 480 high shows those layouts.
    int width = 320;
    int height = 568;
};

// The window over the services: the screens' services, the registry and the shell, shown on the
// start screen. Made after the application object, on its thread; destroyed before the services.
// The application's life goes with it: launched before the first screen, following the window's
// states, and ended before the screens go.
class GuiScreens {
public:
    // Asked for the file of a new head, which it answers with (an empty name: none).
    using HeadFileChooser = std::function<void(std::function<void(const QString& file)>)>;
    // Hands an http or https address to the desktop; answers whether it was opened.
    using LinkOpener = std::function<bool(const QUrl& url)>;

    // headFiles: none asks through a file dialog; a window driver answers without one. links: none
    // opens addresses with the desktop's opener; a window driver opens none.
    GuiScreens(platform::Loop& loop, client::ClientServices& services, const client::ClientSettings& settings,
               QSize size, HeadFileChooser headFiles = {}, LinkOpener links = {});
    ~GuiScreens();
    GuiScreens(const GuiScreens&) = delete;
    GuiScreens& operator=(const GuiScreens&) = delete;

    [[nodiscard]] kit::Shell& shell();
    // The hall's join: pushes the room screen with the bundle on the hall's stack; false while the
    // hall is not shown.
    bool joinRoom(const room::OperationBundle& bundle);

private:
    struct Parts;
    client::ClientServices& m_services;
    std::unique_ptr<Parts> m_parts;
};

// The web screens' hosts and versions: the settings' hosts over the built-in ones.
[[nodiscard]] hall::WebSettings webSettings(const client::ClientSettings& settings);

// What a window manager's title bar takes above the window, in device pixels.
inline constexpr int kTitleBarAllowance = 40;

// The display scale that lets a window of that height (in points) fit a screen of that usable
// height (in device pixels) with a window manager's title bar: the largest tenth, at least 1; none
// when the scale asked for fits.
[[nodiscard]] std::optional<double> fittedScale(double asked, int windowHeight, int screenHeight);

// The line that says why the scale asked for (its text as given) was lowered to the one given
// instead: the window's height at the scale it came to, the same with the title bar's allowance,
// which is what did not fit, and the screen's usable height, all in device pixels.
[[nodiscard]] std::string scaleLoweredNote(const std::string& asked, double scale, int windowHeight,
                                           int screenHeight, const std::string& instead);

// What a window's session is made with beyond the settings file.
struct WindowSessionOptions {
    client::ClientServicesOptions services;
    QSize size{320, 568};
    GuiScreens::HeadFileChooser headFiles;
    GuiScreens::LinkOpener links;
};

// The window over a loop and services of its own, made after the application object and on its
// thread, run by `run` (the event loop, or a window driver's steps) and then ended as closing it
// ends it: the screens end the application (a room still joined left, the settings saved, the
// statistics closed) and go, then the services, then the loop. Every other end of the process while
// it runs comes to the same: SIGINT, SIGTERM and SIGHUP quit the event loop, and a lost display
// (Qt's X11 platform then calls exit itself) ends the session within that exit, before anything of
// the process is destroyed. Answers run's answer.
int runWindowSession(const client::ClientSettings& settings, WindowSessionOptions options,
                     const std::function<int(GuiScreens&, client::ClientServices&)>& run);

// Runs until the window closes; answers the event loop's exit code. A window that the scale asked
// for (QT_SCALE_FACTOR) makes taller than the screen starts again, once, at the scale that fits,
// saying so on standard error.
int runGuiClient(const client::ClientSettings& settings, const GuiOptions& options, int& argc, char** argv);

}  // namespace app
