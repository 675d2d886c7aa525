// The whole window offscreen over the client's real services, against the local servers in this
// process, on a manual loop: what becomes of the screens when the session they show goes away
// under them (the kick-out's logout, a failed session check), wherever the user stands then.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QWheelEvent>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "GuiClient.h"
#include "HeadlessAudio.h"
#include "QtTestApp.h"
#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "core/Account.h"
#include "core/ChannelDelegate.h"
#include "core/InterfaceManager.h"
#include "core/Request.h"
#include "hall/HallRoutes.h"
#include "hall/hall/HallController.h"
#include "hall/lists/ListRoutes.h"
#include "hall/lists/UserRoomController.h"
#include "hall/startup/StartupController.h"
#include "kit/widgets/Shell.h"
#include "pb/PbSerialize.h"
#include "pb/rvxproxy.pb.h"
#include "platform/ManualLoop.h"
#include "room/RoomRecords.h"
#include "servers/Suite.h"
#include "servers/SuiteLog.h"
#include "servers/World.h"
#include "stats/StatsContext.h"
#include "testsupport/TempDir.h"

namespace app::windowsessiontest {
namespace {

using namespace std::chrono_literals;
using uitest::shown;

// The servers, the client's services on the virtual sound device under a home of their own, and
// the window over them, on its login screen.
struct WindowRig {
    testsupport::TempDir dir;
    std::ostringstream logText;
    servers::SuiteLog log{logText};
    std::unique_ptr<servers::Suite> suite;
    platform::ManualLoop loop;
    std::shared_ptr<HeadlessAudio> audio;
    std::optional<client::ClientSettings> settings;
    std::optional<client::ClientServices> services;
    std::optional<GuiScreens> window;

    WindowRig() {
        const auto loaded = servers::loadWorld(VR_SERVERS_DEMO_JSON);
        if (!loaded.world) {
            throw std::runtime_error(loaded.error);
        }
        std::string error;
        suite = servers::Suite::start(
            *loaded.world, {{servers::kSuiteRoles.begin(), servers::kSuiteRoles.end()}, dir.path() / "run"},
            log, error);
        if (!suite) {
            throw std::runtime_error(error);
        }
        settings = client::readClientSettings(suite->writeClientSettings().value()).settings.value();
        audio = HeadlessAudio::make({}).audio;
        client::ClientServicesOptions options;
        options.engines = audio->engines();
        options.root = platform::DataRoot::at(dir.path() / "home");
        services.emplace(loop, *settings, std::move(options));
        // Past the guide of a first launch: straight to the login screen.
        if (!services->manager().environment().defaults.set(hall::kFirstLaunchKey, true).ok()) {
            throw std::runtime_error("the launch defaults cannot be written");
        }
        window.emplace(loop, *services, *settings, QSize(320, 568));
    }
    ~WindowRig() {
        window.reset();
        services.reset();
    }

    kit::Shell& shell() { return window->shell(); }
    core::InterfaceManager& manager() { return services->manager(); }
    [[nodiscard]] std::string top() {
        QWidget* layer = shell().topLayer();
        return layer == nullptr ? std::string() : layer->objectName().toStdString();
    }

    // Runs the loop and the window's events until the condition holds.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            (void)loop.runUntil(done, 20ms);
            loop.runUntilIdle();
            uitest::processEvents();
        }
        return true;
    }
    void settle() {
        loop.runUntilIdle();
        uitest::processEvents();
        loop.runUntilIdle();
    }

    void signIn(const char* account = "10001", const char* password = "demo-pass-1") {
        ASSERT_TRUE(until([&] { return top() == "LoginView"; })) << "top: " << top();
        QWidget& login = *shell().topLayer();
        shown<QLineEdit>(login, "account")->setText(QString::fromLatin1(account));
        shown<QLineEdit>(login, "password")->setText(QString::fromLatin1(password));
        shown<QPushButton>(login, "loginBtn")->click();
        ASSERT_TRUE(until([&] { return top() == "RVXView" && manager().roomList() != nullptr; }))
            << "top: " << top();
        settle();
    }
    void openTab(int tab) {
        const std::string name = "tabItem" + std::to_string(tab);
        auto* item = shown<QPushButton>(*shell().topLayer(), name.c_str());
        ASSERT_NE(item, nullptr) << name;
        item->click();
        settle();
    }

    // The proxy's notice that the account signed in elsewhere, as the account hears it.
    void kickOff() {
        phonesvr_protos::SLoginKickOffInform inform;
        inform.set_uin(10001);
        core::Message message;
        message.command = core::kProxyBroadcastCommand;
        message.subcmd = 1;
        ASSERT_EQ(pb::serialize(inform, message.payload), pb::SerializeStatus::Ok);
        (void)manager().account().onReceviceData(message);
        settle();
    }
    // A failed session check: the session's services go, and the fresh proxy login makes them anew.
    void failSessionCheck() {
        manager().account().onReconnectProxyFail();
        ASSERT_EQ(manager().roomList(), nullptr);
        ASSERT_TRUE(until([&] { return manager().roomList() != nullptr; })) << "no session made anew";
        settle();
    }
    // The break-down dialog over the hall, when one shows.
    QWidget* breakDownDialog() {
        for (auto* dialog : shell().findChildren<QWidget*>(QStringLiteral("AskMobileController"))) {
            auto* message = dialog->findChild<QLabel*>(QStringLiteral("msg_label"));
            if (dialog->isVisible() && message != nullptr &&
                message->text() == QString::fromUtf8(hall::kBreakDownText)) {
                return dialog;
            }
        }
        return nullptr;
    }

    void pressKickOutAlert() {
        ASSERT_EQ(top(), "alert");
        auto* button = shown<QPushButton>(*shell().topLayer(), "alertButton");
        ASSERT_NE(button, nullptr);
        button->click();
        settle();
    }
};

// Wherever the user stands when the session goes, the window lives on and ends on the login
// screen: no screen may keep hold of the room list or the quick-join history that the logout and
// the failed session check free.
TEST(WindowSession, TheKickOutEndsOnTheLoginScreenWhereverTheUserStands) {
    struct Row {
        const char* name;
        std::function<void(WindowRig&)> stand;
    };
    const Row rows[] = {
        {"the recommended rooms", [](WindowRig& rig) { rig.openTab(0); }},
        {"the recent rooms", [](WindowRig& rig) { rig.openTab(1); }},
        {"the personal centre", [](WindowRig& rig) { rig.openTab(2); }},
        {"the join by number over the hall",
         [](WindowRig& rig) {
             rig.openTab(0);
             auto* container = rig.shell().presentedStack<hall::RvxRoute>();
             ASSERT_NE(container, nullptr);
             container->push<hall::QuickGotoRoute>();
             ASSERT_TRUE(rig.until([&] { return shown(rig.shell(), "QuickGotoView") != nullptr; }));
         }},
        {"the room over the recent rooms",
         [](WindowRig& rig) {
             rig.openTab(1);
             room::OperationBundle bundle;
             bundle.value = 30001;
             ASSERT_TRUE(rig.window->joinRoom(bundle));
             ASSERT_TRUE(rig.until([&] {
                 return rig.manager().account().getSessionState() == core::kSessionInRoom &&
                        shown(rig.shell(), "roomContainer") != nullptr;
             }));
         }},
        {"the recent rooms through a failed session check and their count's period",
         [](WindowRig& rig) {
             rig.openTab(1);
             rig.manager().account().onReconnectProxyFail();
             ASSERT_TRUE(rig.until([&] { return rig.manager().roomList() != nullptr; }))
                 << "no new session after the failed check";
             // Five minutes at once: the links' own timers give up on the way (a break-down
             // dialog may come over the hall), and the recent rooms ask for their counts.
             rig.loop.advance(hall::kRecentCountPeriod);
             rig.settle();
             ASSERT_NE(rig.shell().findChild<QWidget*>(QStringLiteral("RVXView")), nullptr);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WindowRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.signIn());
        ASSERT_NO_FATAL_FAILURE(row.stand(rig));
        ASSERT_NO_FATAL_FAILURE(rig.kickOff());
        ASSERT_NO_FATAL_FAILURE(rig.pressKickOutAlert());
        EXPECT_TRUE(rig.until([&] { return rig.top() == "LoginView"; })) << "top: " << rig.top();
        EXPECT_EQ(rig.shell().findChild<QWidget*>(QStringLiteral("RVXView")), nullptr)
            << "the hall is released";
        EXPECT_EQ(rig.manager().roomList(), nullptr);
        // What would have run on the freed objects: the recent rooms' next count, a later arrival.
        rig.loop.advance(hall::kRecentCountPeriod);
        rig.settle();
        EXPECT_EQ(rig.top(), "LoginView");
        if (std::string(row.name) == "the recent rooms") {
            uitest::saveScreen(rig.shell(), "e2e", "window_session-login-after-kick-out-from-recent");
        }
    }
}

// The personal centre shown before a failed session check hears the session made anew: a pull
// after it gets its own rooms, asks their online counts (380/7) and shows them, and shows the
// ticket count, each as its answer comes (the loop's clock stands still: no time-out ends it).
TEST(WindowSession, ThePersonalCentreHearsTheSessionMadeAnewAfterAFailedCheck) {
    WindowRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.signIn("10004", "demo-pass-4"));
    ASSERT_NO_FATAL_FAILURE(rig.openTab(2));
    // The demo's own rooms of 10004 and their online counts.
    const std::set<QString> counts{QStringLiteral("36"), QStringLiteral("9")};
    const auto shownCounts = [&] {
        std::set<QString> online;
        for (auto* cell : rig.shell().findChildren<QWidget*>(QStringLiteral("MyRoomCell"))) {
            if (cell->isVisible()) {
                online.insert(cell->property("online").toString());
            }
        }
        return online;
    };
    auto* coupon = shown<QLabel>(rig.shell(), "couponLabel");
    ASSERT_NE(coupon, nullptr);
    ASSERT_TRUE(rig.until([&] { return shown<QPushButton>(rig.shell(), "myRoomButton") != nullptr; }));
    shown<QPushButton>(rig.shell(), "myRoomButton")->click();
    const auto described = [&] {
        std::string text = coupon->text().toStdString() + ", counts";
        for (const QString& count : shownCounts()) {
            text += " " + count.toStdString();
        }
        return text;
    };
    ASSERT_TRUE(rig.until([&] {
        return shownCounts() == counts && coupon->text() == QStringLiteral("票券 3");
    })) << "before the check: "
        << described();

    ASSERT_NO_FATAL_FAILURE(rig.failSessionCheck());
    // What shows after the pull is what its answers wrote.
    coupon->clear();
    auto* viewport = shown<QScrollArea>(rig.shell(), "scrollView")->viewport();
    QWheelEvent pull(QPointF(100, 100), viewport->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &pull);
    auto* header = shown<QLabel>(rig.shell(), "pullHeader");
    ASSERT_NE(header, nullptr) << "the pull shows its note";
    EXPECT_TRUE(rig.until([&] { return !header->isVisible(); })) << "the own rooms' answer ends the pull";
    EXPECT_TRUE(rig.until([&] { return shownCounts() == counts; })) << "the online counts after the pull";
    EXPECT_TRUE(rig.until([&] { return coupon->text() == QStringLiteral("票券 3"); }))
        << "the tickets after the pull: " << described();
    uitest::saveScreen(rig.shell(), "e2e", "window_session-personal-after-failed-check-and-pull");
}

// The break-down dialog shows once an outage. The link back ends the outage whichever way it
// comes, a fresh proxy login after a failed session check too: that closes the dialog still up,
// and the next outage shows its own.
TEST(WindowSession, ABreakDownAfterAFailedCheckShowsItsDialog) {
    struct Row {
        const char* name;
        bool pressKnown;
    };
    for (const Row& row : {Row{"after 知道了", true}, Row{"with the dialog still up", false}}) {
        SCOPED_TRACE(row.name);
        WindowRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.signIn());
        const auto breakDown = [&] {
            rig.manager().account().onChannelBreakDown(core::kChannelNetworkLost);
            rig.settle();
        };
        breakDown();
        QWidget* dialog = rig.breakDownDialog();
        ASSERT_NE(dialog, nullptr);
        if (row.pressKnown) {
            shown<QPushButton>(*dialog, "cancel_button")->click();
            rig.settle();
            ASSERT_EQ(rig.breakDownDialog(), nullptr);
        }
        ASSERT_NO_FATAL_FAILURE(rig.failSessionCheck());
        EXPECT_EQ(rig.breakDownDialog(), nullptr) << "no break-down over the session made anew";
        breakDown();
        EXPECT_NE(rig.breakDownDialog(), nullptr) << "the next outage shows its dialog";
    }
}

// The about screen shows the version the application tells about itself, the one its statistics
// send.
TEST(WindowSession, AboutShowsTheApplicationsVersion) {
    WindowRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.signIn());
    ASSERT_NO_FATAL_FAILURE(rig.openTab(2));
    shown<QPushButton>(rig.shell(), "navigationRight")->click();
    ASSERT_TRUE(rig.until([&] { return shown<QPushButton>(rig.shell(), "about") != nullptr; }));
    shown<QPushButton>(rig.shell(), "about")->click();
    QLabel* version = nullptr;
    ASSERT_TRUE(rig.until([&] {
        return shown(rig.shell(), "AboutUsView") != nullptr &&
               (version = shown<QLabel>(rig.shell(), "version")) != nullptr;
    }));
    const stats::ApplicationInfo& application =
        rig.manager().environment().statsContext.services().application;
    ASSERT_TRUE(application.shortVersion && application.buildVersion);
    EXPECT_EQ(version->text().toStdString(),
              "V" + *application.shortVersion + " (" + *application.buildVersion + ")");
    uitest::saveScreen(rig.shell(), "e2e", "window_session-about");
}

}  // namespace
}  // namespace app::windowsessiontest
