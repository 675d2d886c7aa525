// The window's stand-in for the phone's application states: what the desktop does to the
// application and its window moves the application shell, which posts the lifecycle notifications
// every part listening waits for.

#include <gtest/gtest.h>

#include <QApplicationStateChangeEvent>
#include <QCoreApplication>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hall/desktop/DesktopLifecycle.h"
#include "platform/AppLifecycle.h"
#include "platform/Lifecycle.h"
#include "platform/ManualLoop.h"
#include "platform/NotificationCenter.h"

namespace {

// sendEvent delivers before it returns, so the event can live on the stack and its effect is in
// place for the next statement.
void applicationState(Qt::ApplicationState state) {
    QApplicationStateChangeEvent event(state);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
}

// Drives one window and one shell through a chain of steps. Each row starts in the state the row
// before it left, so rows cannot be reordered or removed alone.
TEST(DesktopLifecycle, TheDesktopsChangesMoveTheApplicationThroughThePhonesSteps) {
    platform::ManualLoop loop;
    platform::NotificationCenter notifications(loop);
    platform::FakeAppLifecycle app;
    platform::ApplicationShell shell(notifications, app);
    std::vector<std::string> posted;
    std::vector<platform::NotificationCenter::Observation> observations;
    for (const auto& [name, text] : std::vector<std::pair<const char*, const char*>>{
             {platform::kApplicationWillResignActive, "resign"},
             {platform::kApplicationDidEnterBackground, "background"},
             {platform::kApplicationWillEnterForeground, "foreground"},
             {platform::kApplicationDidBecomeActive, "active"},
             {platform::kApplicationWillTerminate, "terminate"}}) {
        // The observations are stored because dropping one would end its subscription. The text
        // pointer is copied into the callback, since the list of pairs is gone after the loop; the
        // literals it points to remain.
        observations.push_back(notifications.observe(
            name, [&posted, text = text](const platform::Notification&) { posted.push_back(text); }));
    }
    QWidget window;
    window.resize(320, 568);
    (void)shell.launch();
    // Declared after the window and the shell, so it is destroyed before both.
    hall::DesktopLifecycle life(window, shell);
    window.show();
    applicationState(Qt::ApplicationActive);
    QCoreApplication::processEvents();
    // Drops what start-up posted, so that the first row is compared with its own notifications
    // alone.
    posted.clear();
    ASSERT_EQ(shell.state(), platform::ApplicationState::Active);

    struct Row {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> posted;
        platform::ApplicationState state;
    };
    using S = platform::ApplicationState;
    // The starting state decides what is expected: minimising begins at Inactive and posts only
    // "background", while hiding begins at Active and posts "resign" first. After the quit row,
    // closing the window must post nothing more.
    const std::vector<Row> rows = {
        {"another application in front",
         [] { applicationState(Qt::ApplicationInactive); },
         {"resign"},
         S::Inactive},
        {"minimised", [&] { window.showMinimized(); }, {"background"}, S::Background},
        {"shown and in front again",
         [&] {
             window.showNormal();
             applicationState(Qt::ApplicationActive);
         },
         {"foreground", "active"},
         S::Active},
        {"hidden", [&] { window.hide(); }, {"resign", "background"}, S::Background},
        {"shown again",
         [&] {
             window.show();
             applicationState(Qt::ApplicationActive);
         },
         {"foreground", "active"},
         S::Active},
        {"quit", [&] { shell.terminate(); }, {"resign", "terminate"}, S::Inactive},
        {"closed after the end", [&] { window.close(); }, {}, S::Inactive},
    };
    for (const Row& row : rows) {
        row.act();
        // Window changes may leave Qt events queued; they are handled here so that their
        // notifications count for this row and not the next.
        QCoreApplication::processEvents();
        // The exchange empties the list as it is compared, so each row starts with none.
        EXPECT_EQ(std::exchange(posted, {}), row.posted) << row.name;
        EXPECT_EQ(shell.state(), row.state) << row.name;
    }
}

}  // namespace
