#pragma once
// The steps both window drivers take: turning the event loop until a condition holds, and finding
// what is on screen by object name.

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
#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "hall/widgets/QtMainLoop.h"
#include "hall/widgets/Shell.h"
#include "hall/widgets/UiKit.h"

namespace guidriver {

// A step that did not come; ends the run with "failed <why>".
struct Failed {
    std::string why;
};

// Turns the event loop until the condition holds; a step that does not come in time fails the run.
inline void waitFor(const std::function<bool()>& done, const std::string& what,
                    std::chrono::seconds limit = std::chrono::seconds(20)) {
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

inline std::string topLayer(hall::Shell& shell) {
    QWidget* layer = shell.topLayer();
    return layer == nullptr ? std::string() : layer->objectName().toStdString();
}

// The window's picture as <screens>/<prefix>-<name>.png; nothing without a folder.
inline void saveShot(hall::Shell& shell, const std::string& screens, const std::string& prefix,
                     const std::string& name) {
    if (!screens.empty()) {
        shell.grab().save(QString::fromStdString(screens + "/" + prefix + "-" + name + ".png"));
    }
}

// From the guide to the hall: the guide pulled past its end, the account and password typed and
// the login button pressed; prints "step hall".
inline void signInFromGuide(hall::Shell& shell, const QString& account, const QString& password,
                            std::chrono::seconds limit) {
    waitFor([&] { return topLayer(shell) == "GuideLoginView"; }, "guide", limit);
    auto* scroll = visible<QScrollArea>(*shell.topLayer(), "scrollView");
    if (scroll == nullptr) {
        throw Failed{"guide without its pages"};
    }
    QScrollEvent pull(QPointF(2 * scroll->width(), 0), QPointF(1, 0), QScrollEvent::ScrollUpdated);
    QCoreApplication::sendEvent(scroll->viewport(), &pull);
    waitFor([&] { return visible<QLineEdit>(*shell.topLayer(), "account") != nullptr; }, "login panel",
            limit);
    QWidget& layer = *shell.topLayer();
    visible<QLineEdit>(layer, "account")->setText(account);
    visible<QLineEdit>(layer, "password")->setText(password);
    visible<QPushButton>(layer, "loginBtn")->click();
    waitFor([&] { return topLayer(shell) == "RVXView"; }, "hall", limit);
    std::cout << "step hall" << std::endl;
}

// A driver's run: reads --settings FILE and --screens DIR (other options are passed over), makes
// the window 320 x 568 offscreen and takes the steps; prints "passed" or "failed <why>" and
// returns the exit status.
using Steps = std::function<void(app::GuiScreens& window, client::ClientServices& services,
                                 const std::string& screens)>;
inline int runDriver(int argc, char** argv, const Steps& steps) {
    std::string settingsFile;
    std::string screens;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--settings") {
            settingsFile = argv[i + 1];
        } else if (arg == "--screens") {
            screens = argv[i + 1];
        }
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const auto read = client::readClientSettings(settingsFile);
    if (!read.settings) {
        std::cout << "failed settings: " << read.error << std::endl;
        return 1;
    }
    QApplication application(argc, argv);
    (void)hall::UIUtil::loadApplicationFont();
    hall::QtMainLoop loop;
    client::ClientServices services(loop, *read.settings);
    app::GuiScreens window(loop, services, *read.settings, QSize(320, 568));
    try {
        QCoreApplication::processEvents();
        steps(window, services, screens);
    } catch (const Failed& failed) {
        std::cout << "failed " << failed.why << std::endl;
        return 1;
    }
    std::cout << "passed" << std::endl;
    return 0;
}

}  // namespace guidriver
