// Drives the client's window as a user would, against the local servers in their own process, for
// e2e.gui_sign_in and e2e.gui_window. One run is one launch under the caller's VOICEROOMS_HOME:
//
//   gui_sign_in_driver --settings FILE --mode first|manual|auto|window|room [--screens DIR]
//
//   first:  the guide, pulled past its last page; a wrong password; the picture-code account with a
//           wrong code, then the right one, to the hall.
//   manual: the guide, then the demo account to the hall.
//   auto:   a second launch: the hall comes without the login screen.
//   window: the guide, then the demo account to the hall, drawn; the window stays until standard
//           input ends, so that a picture of the screen can be taken from outside.
//   room:   the demo account to the hall, the free room 30001 joined from the hall and shown within
//           5 s, its voice joined (on the virtual sound device), then the room screen's left item
//           back to the hall, the room left (e2e.gui_room).
//
// Prints one line per step ("step ..."), the times from the process start ("time ..."), and ends
// with "passed" or "failed <why>" (exit 1). Every wait has a deadline; nothing sleeps.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollEvent>
#include <QTest>
#include <QTimer>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "GuiClient.h"
#include "HeadlessAudio.h"
#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "client/RoomSession.h"
#include "core/InterfaceManager.h"
#include "hall/widgets/QtMainLoop.h"
#include "hall/widgets/Shell.h"
#include "hall/widgets/UiKit.h"
#include "roomui/widgets/SpeakWidgets.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point g_start = Clock::now();
constexpr auto kStepDeadline = std::chrono::seconds(15);

long long sinceStart() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count();
}

struct Failed {
    std::string why;
};

// Turns the event loop until the condition holds; a step that does not come in time fails the run.
void waitFor(const std::function<bool()>& done, const std::string& what) {
    const auto deadline = Clock::now() + kStepDeadline;
    while (!done()) {
        if (Clock::now() > deadline) {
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

std::string topLayer(hall::Shell& shell) {
    QWidget* layer = shell.topLayer();
    return layer == nullptr ? std::string() : layer->objectName().toStdString();
}

// The open alert's message, pressed away.
std::string takeAlert(hall::Shell& shell) {
    waitFor([&] { return topLayer(shell) == "alert"; }, "alert");
    QWidget& alert = *shell.topLayer();
    const std::string message =
        alert.findChild<QLabel*>(QStringLiteral("alertMessage"))->text().toStdString();
    alert.findChild<QPushButton*>(QStringLiteral("alertButton"))->click();
    waitFor([&] { return shell.topLayer() != &alert; }, "alert closed");
    if (topLayer(shell) == "alert") {
        throw Failed{
            "a second alert: " +
            shell.topLayer()->findChild<QLabel*>(QStringLiteral("alertMessage"))->text().toStdString()};
    }
    return message;
}

void signIn(hall::Shell& shell, const char* account, const char* password) {
    QWidget& layer = *shell.topLayer();
    visible<QLineEdit>(layer, "account")->setText(QString::fromLatin1(account));
    visible<QLineEdit>(layer, "password")->setText(QString::fromLatin1(password));
    visible<QPushButton>(layer, "loginBtn")->click();
}

void pullPastTheGuide(hall::Shell& shell) {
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

void hallShown(hall::Shell& shell) {
    waitFor([&] { return topLayer(shell) == "RVXView"; }, "hall");
    std::cout << "step hall" << std::endl;
}

void first(hall::Shell& shell, const std::string& screens) {
    pullPastTheGuide(shell);
    signIn(shell, "10001", "wrong-password");
    std::cout << "step wrong-password " << takeAlert(shell) << std::endl;
    signIn(shell, "10003", "demo-pass-3");
    QLabel* picture = nullptr;
    waitFor(
        [&] {
            picture = visible<QLabel>(*shell.topLayer(), "picture");
            return picture != nullptr && picture->property("shown").toBool();
        },
        "picture code");
    std::cout << "step picture " << picture->pixmap().width() << "x" << picture->pixmap().height()
              << std::endl;
    if (!screens.empty()) {
        shell.grab().save(QString::fromStdString(screens + "/gui_sign_in-picture.png"));
    }
    auto* code = visible<QLineEdit>(*shell.topLayer(), "code");
    const int shown = picture->property("pictures").toInt();
    code->setText(QStringLiteral("zzzz"));
    visible<QPushButton>(*shell.topLayer(), "login")->click();
    std::cout << "step wrong-code " << takeAlert(shell) << std::endl;
    waitFor([&] { return picture->property("pictures").toInt() > shown; }, "new picture");
    std::cout << "step picture-again" << std::endl;
    code->setText(QStringLiteral("abcd"));
    visible<QPushButton>(*shell.topLayer(), "login")->click();
    hallShown(shell);
}

// Keeps the window on show, its events running, until standard input ends or has a line.
void holdUntilStdinEnds() {
    waitFor(
        [] {
            pollfd input{0, POLLIN, 0};
            return ::poll(&input, 1, 0) > 0;
        },
        "end of standard input");
}

// What the room session tells: the voice joined, the room's objects gone.
class SessionEvents final : public client::RoomSessionListener {
public:
    void onVoiceJoined() override { voiceJoined = true; }
    void onSessionEnded() override { ended = true; }
    bool voiceJoined = false;
    bool ended = false;
};

constexpr std::uint32_t kFreeRoom = 30001;
constexpr auto kShownWithin = std::chrono::seconds(5);

void joinAndLeaveTheRoom(hall::Shell& shell, app::GuiScreens& window, client::ClientServices& services,
                         const std::string& screens) {
    auto events = std::make_shared<SessionEvents>();
    services.roomSession().addListener(events);
    pullPastTheGuide(shell);
    signIn(shell, "10001", "demo-pass-1");
    hallShown(shell);
    room::OperationBundle bundle;
    bundle.value = static_cast<std::int32_t>(kFreeRoom);
    const auto joined = Clock::now();
    if (!window.joinRoom(bundle)) {
        throw Failed{"no hall to join from"};
    }
    waitFor([&] { return visible(shell, "freeMode") != nullptr; }, "room shown");
    const auto shownMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - joined).count();
    std::cout << "time room-shown " << shownMs << std::endl;
    // The name comes with the room's properties, which may answer after the room state.
    QLabel* title = nullptr;
    waitFor(
        [&] {
            title = visible<QLabel>(shell, "roomTitle");
            return title != nullptr && !title->text().isEmpty();
        },
        "room name");
    std::cout << "step room-shown " << title->text().toStdString() << std::endl;
    if (std::chrono::milliseconds(shownMs) > kShownWithin) {
        throw Failed{"room shown after " + std::to_string(shownMs) + " ms"};
    }
    waitFor([&] { return events->voiceJoined; }, "voice joined");
    std::cout << "step voice-joined" << std::endl;
    auto* bar = visible<roomui::ActionBarView>(shell, "actionBar");
    if (bar == nullptr || visible(shell, "TextScreenController") == nullptr) {
        throw Failed{"no action bar or chat list in the room"};
    }
    if (!screens.empty()) {
        shell.grab().save(QString::fromStdString(screens + "/gui_room-shown.png"));
    }
    // The say button opens the chat input over the room.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->buttonRect(roomui::VoiceActionBar::Button::Say).center());
    waitFor([&] { return visible(shell, "ChatInputController") != nullptr; }, "chat input");
    std::cout << "step chat-input" << std::endl;
    auto* left = visible<QPushButton>(shell, "roomLeft");
    if (left == nullptr) {
        throw Failed{"no left item"};
    }
    QTest::mouseClick(left, Qt::LeftButton);
    waitFor([&] { return visible(shell, "RoomView") == nullptr && topLayer(shell) == "RVXView"; },
            "hall again");
    std::cout << "step hall-again" << std::endl;
    waitFor([&] { return events->ended; }, "room left");
    std::cout << "step room-left" << std::endl;
    services.roomSession().removeListener(events.get());
}

}  // namespace

int main(int argc, char** argv) {
    std::string settingsFile;
    std::string mode;
    std::string screens;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        (arg == "--settings" ? settingsFile : arg == "--mode" ? mode : screens) = argv[i + 1];
    }
    // Offscreen unless the caller names a platform (the real window under a virtual display).
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const auto read = client::readClientSettings(settingsFile);
    if (!read.settings) {
        std::cout << "failed settings: " << read.error << std::endl;
        return 1;
    }
    QApplication application(argc, argv);
    (void)hall::UIUtil::loadApplicationFont();
    hall::QtMainLoop loop;
    client::ClientServicesOptions serviceOptions;
    // The room plays on the clocked virtual device, as the headless client does without a card.
    std::shared_ptr<app::HeadlessAudio> audio;
    if (mode == "room") {
        auto made = app::HeadlessAudio::make({});
        if (!made.audio) {
            std::cout << "failed audio " << made.error << std::endl;
            return 1;
        }
        audio = std::move(made.audio);
        serviceOptions.engines = audio->engines();
    }
    client::ClientServices services(loop, *read.settings, std::move(serviceOptions));
    app::GuiScreens window(loop, services, *read.settings, QSize(320, 568));
    hall::Shell& shell = window.shell();
    try {
        QCoreApplication::processEvents();
        std::cout << "time start-drawn " << sinceStart() << std::endl;
        if (mode == "first") {
            first(shell, screens);
        } else if (mode == "manual") {
            pullPastTheGuide(shell);
            signIn(shell, "10001", "demo-pass-1");
            hallShown(shell);
            // The library keeps the signature after the sign-in, on its own queue: the launch ends
            // once it is kept, as a user's session would outlast it.
            auto& chain = services.manager().loginHelper();
            waitFor([&] { return chain.canAutoLogin(); }, "remembered signature");
            std::cout << "step remembered" << std::endl;
        } else if (mode == "window") {
            pullPastTheGuide(shell);
            signIn(shell, "10001", "demo-pass-1");
            hallShown(shell);
            // Drawn and handed to the display server before anyone is told to look.
            shell.repaint();
            QGuiApplication::sync();
            std::cout << "time hall-drawn " << sinceStart() << std::endl;
            std::cout << "step hall-drawn" << std::endl;
            holdUntilStdinEnds();
        } else if (mode == "auto") {
            bool loginSeen = false;
            waitFor(
                [&] {
                    loginSeen =
                        loginSeen || topLayer(shell) == "LoginView" || topLayer(shell) == "GuideLoginView";
                    return topLayer(shell) == "RVXView" || loginSeen;
                },
                "hall or login screen");
            if (loginSeen) {
                throw Failed{"the login screen opened on the second launch"};
            }
            std::cout << "step hall" << std::endl;
            std::cout << "time hall " << sinceStart() << std::endl;
        } else if (mode == "room") {
            joinAndLeaveTheRoom(shell, window, services, screens);
        } else {
            throw Failed{"unknown mode " + mode};
        }
    } catch (const Failed& failed) {
        std::cout << "failed " << failed.why << std::endl;
        return 1;
    }
    std::cout << "passed" << std::endl;
    return 0;
}
