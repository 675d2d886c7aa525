#pragma once
// The steps the window drivers share: turning the event loop until a condition holds, finding what
// is on screen by object name, the command line, the offscreen window over the client's services,
// the way past the guide into the hall, and the pictures of the screen.

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include "GuiClient.h"
#include "RuntimeFolder.h"
#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "kit/widgets/QtMainLoop.h"
#include "kit/widgets/Shell.h"
#include "kit/widgets/UiKit.h"

namespace guidriver {

// A step that did not come; ends the run with "failed <why>".
struct Failed {
    std::string why;
};

inline constexpr auto kStepDeadline = std::chrono::seconds(20);

// Turns the event loop until the condition holds; a step that does not come in time fails the run.
inline void waitFor(const std::function<bool()>& done, const std::string& what,
                    std::chrono::seconds limit = kStepDeadline) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw Failed{"no " + what};
        }
        QTimer::singleShot(20, [] {});
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

template <class T = QWidget>
T* visible(QWidget& root, const char* name) {
    for (auto* widget : root.findChildren<T*>(QString::fromLatin1(name))) {
        if (widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

inline std::string topLayer(kit::Shell& shell) {
    QWidget* layer = shell.topLayer();
    return layer == nullptr ? std::string() : layer->objectName().toStdString();
}

// The command line: --settings FILE, --mode NAME, --screens DIR (where pictures go; none: none).
struct Arguments {
    std::string settings;
    std::string mode;
    std::string screens;
    // A sound file the window's microphone plays while the talk button is held.
    std::string tone;
};

inline Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        (name == "--settings" ? arguments.settings
         : name == "--mode"   ? arguments.mode
         : name == "--tone"   ? arguments.tone
                              : arguments.screens) = argv[i + 1];
    }
    return arguments;
}

// Runs the steps; prints "passed", or "failed <why>" for the step that did not come. The exit status.
inline int runSteps(const std::function<void()>& steps) {
    try {
        steps();
    } catch (const Failed& failed) {
        std::cout << "failed " << failed.why << std::endl;
        return 1;
    }
    std::cout << "passed" << std::endl;
    return 0;
}

// What a driver's window is built with beyond the settings file.
struct WindowOptions {
    client::ClientServicesOptions services;
    // Answers the head's file dialog; none: the dialog.
    app::GuiScreens::HeadFileChooser headFiles;
    // Takes the addresses the window hands to the desktop; none: the desktop's opener.
    app::GuiScreens::LinkOpener links;
};

// The steps over a 320×568 window, offscreen unless the caller names a platform, on the client's
// services from the settings file, in the window's own session (its ends included). The exit
// status.
inline int runWindow(int argc, char** argv, const Arguments& arguments,
                     const std::function<void(app::GuiScreens&, client::ClientServices&)>& steps,
                     WindowOptions options = {}) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The event dispatcher the window runs on.
    ::setenv("QT_NO_GLIB", "1", 0);
    (void)app::provideRuntimeFolder();
    const auto read = client::readClientSettings(arguments.settings);
    if (!read.settings) {
        std::cout << "failed settings: " << read.error << std::endl;
        return 1;
    }
    QApplication application(argc, argv);
    (void)kit::UIUtil::loadApplicationFont();
    (void)kit::UIUtil::loadQtTranslations();
    app::WindowSessionOptions session;
    session.services = std::move(options.services);
    session.headFiles = std::move(options.headFiles);
    session.links = std::move(options.links);
    // The window's own session, with the ends of its process.
    return app::runWindowSession(*read.settings, std::move(session),
                                 [&](app::GuiScreens& window, client::ClientServices& services) {
                                     return runSteps([&] {
                                         QCoreApplication::processEvents();
                                         steps(window, services);
                                     });
                                 });
}

// The window as a picture under the screens folder, when there is one.
inline void saveShot(kit::Shell& shell, const std::string& screens, const std::string& name) {
    if (!screens.empty()) {
        shell.grab().save(QString::fromStdString(screens + "/" + name + ".png"));
    }
}

inline void pullPastTheGuide(kit::Shell& shell) {
    waitFor([&] { return topLayer(shell) == "GuideLoginView"; }, "guide");
    std::cout << "step guide" << std::endl;
    auto* scroll = visible<QScrollArea>(*shell.topLayer(), "scrollView");
    if (scroll == nullptr) {
        throw Failed{"guide without its pages"};
    }
    // A pull beyond the third page: the scroller reports the overshoot with the offset.
    QScrollEvent pull(QPointF(2 * scroll->width(), 0), QPointF(1, 0), QScrollEvent::ScrollUpdated);
    QCoreApplication::sendEvent(scroll->viewport(), &pull);
    waitFor([&] { return visible(*shell.topLayer(), "GuideView") == nullptr; }, "login panel after the pull");
    std::cout << "step login-panel" << std::endl;
}

// The account and password typed into the login panel on top, and the login button pressed.
inline void signIn(kit::Shell& shell, const char* account, const char* password) {
    QWidget& layer = *shell.topLayer();
    visible<QLineEdit>(layer, "account")->setText(QString::fromLatin1(account));
    visible<QLineEdit>(layer, "password")->setText(QString::fromLatin1(password));
    visible<QPushButton>(layer, "loginBtn")->click();
}

inline void hallShown(kit::Shell& shell) {
    waitFor([&] { return topLayer(shell) == "RVXView"; }, "hall");
    std::cout << "step hall" << std::endl;
}

// The hall's third tab, once its personal centre is on show.
inline QWidget& openPersonalTab(kit::Shell& shell) {
    auto* tab = visible<QPushButton>(shell, "tabItem2");
    if (tab == nullptr) {
        throw Failed{"no tab bar"};
    }
    tab->click();
    QWidget* screen = nullptr;
    waitFor([&] { return (screen = visible(shell, "PersonalView")) != nullptr; }, "personal tab");
    return *screen;
}

}  // namespace guidriver
