// Drives the client's window offscreen against the local servers in their own process, for
// e2e.gui_kick_out:
//
//   gui_kick_out_driver --settings FILE [--screens DIR]
//
// Signs in as 10001, sends a suggestion from the feedback screen, shows the recent rooms (最近),
// then prints "step ready" and waits for the caller to sign the same account in elsewhere: the
// kick-out alert must come, and its button must lead to the login screen with the hall released
// and the window still running. Prints one line per step and
// ends with "passed" or "failed <why>" (exit 1). Every wait has a deadline; nothing sleeps.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollEvent>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include "GuiClient.h"
#include "GuiDriverSteps.h"
#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "hall/HallRoutes.h"
#include "hall/feedback/FeedbackController.h"
#include "kit/widgets/QtMainLoop.h"
#include "kit/widgets/Shell.h"
#include "kit/widgets/UiKit.h"

namespace {

using guidriver::Failed;
using guidriver::saveShot;
using guidriver::topLayer;
using guidriver::visible;
using guidriver::waitFor;

void save(kit::Shell& shell, const std::string& screens, const std::string& name) {
    saveShot(shell, screens, "gui_kick_out-" + name);
}

void sendSuggestion(kit::Shell& shell, const std::string& screens) {
    kit::Navigator* container = shell.presentedStack<hall::RvxRoute>();
    if (container == nullptr) {
        throw Failed{"the hall's container is no navigator"};
    }
    container->push<hall::FeedbackRoute>();
    QPlainTextEdit* input = nullptr;
    waitFor([&] { return (input = visible<QPlainTextEdit>(*shell.topLayer(), "input_text")) != nullptr; },
            "feedback screen");
    input->setPlainText(QStringLiteral("端到端的建议 ok"));
    visible<QPushButton>(*shell.topLayer(), "navigationRight")->click();
    QLabel* message = nullptr;
    waitFor(
        [&] {
            message = topLayer(shell) == "AskMobileController"
                          ? shell.topLayer()->findChild<QLabel*>(QStringLiteral("msg_label"))
                          : nullptr;
            return message != nullptr;
        },
        "feedback answer");
    std::cout << "step feedback " << message->text().toStdString() << std::endl;
    save(shell, screens, "feedback-sent");
    visible<QPushButton>(*shell.topLayer(), "cancel_button")->click();
    waitFor(
        [&] { return topLayer(shell) == "RVXView" && visible(*shell.topLayer(), "input_text") == nullptr; },
        "feedback screen closed");
}

void kickedOut(kit::Shell& shell, const std::string& screens) {
    waitFor([&] { return topLayer(shell) == "alert"; }, "kick-out alert", std::chrono::seconds(40));
    QWidget& alert = *shell.topLayer();
    std::cout << "step kick-out "
              << alert.findChild<QLabel*>(QStringLiteral("alertMessage"))->text().toStdString() << std::endl;
    save(shell, screens, "alert");
    alert.findChild<QPushButton*>(QStringLiteral("alertButton"))->click();
    waitFor([&] { return topLayer(shell) == "LoginView"; }, "login screen");
    waitFor([&] { return shell.findChild<QWidget*>(QStringLiteral("RVXView")) == nullptr; }, "hall released");
    QCoreApplication::processEvents();
    if (topLayer(shell) != "LoginView") {
        throw Failed{"another layer over the login screen: " + topLayer(shell)};
    }
    std::cout << "step login" << std::endl;
    save(shell, screens, "login");
}

// The hall's second tab, the recent rooms, with their count's timer running.
void showRecent(kit::Shell& shell, const std::string& screens) {
    auto* tab = visible<QPushButton>(shell, "tabItem1");
    if (tab == nullptr) {
        throw Failed{"no recent rooms' tab"};
    }
    tab->click();
    waitFor([&] { return visible(shell, "UserRoomView") != nullptr; }, "the recent rooms");
    std::cout << "step recent" << std::endl;
    save(shell, screens, "recent");
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = guidriver::parseArguments(argc, argv);
    return guidriver::runWindow(argc, argv, arguments, [&](app::GuiScreens& window, client::ClientServices&) {
        kit::Shell& shell = window.shell();
        guidriver::pullPastTheGuide(shell);
        guidriver::signIn(shell, "10001", "demo-pass-1");
        guidriver::hallShown(shell);
        sendSuggestion(shell, arguments.screens);
        showRecent(shell, arguments.screens);
        std::cout << "step ready" << std::endl;
        kickedOut(shell, arguments.screens);
    });
}
