// Drives the client's window offscreen against the local servers in their own process, for
// e2e.gui_account_switch:
//
//   gui_account_switch_driver --settings FILE [--screens DIR]
//
// Signs in as 10001, enters the free room, where the talker bot talks, until the talker's tile
// shows his head, and leaves; visits the personal centre (its name, signature and own room) and
// both editors, logs out by the settings screen's logout button, signs in as 10004 in the same
// process, enters the free room again for the talker's head, and visits the personal centre and the
// editors again: they show 10004's own record and rooms, and no text of 10001's. Prints one line per step and
// ends with "passed" or "failed <why>" (exit 1). Every wait has a deadline; nothing sleeps.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <iostream>
#include <string>
#include <vector>

#include "GuiClient.h"
#include "GuiDriverSteps.h"
#include "HeadlessAudio.h"
#include "client/ClientServices.h"
#include "kit/widgets/Shell.h"
#include "room/RoomRecords.h"
#include "roomui/free/FreeModeController.h"
#include "roomui/free/FreeModeView.h"

namespace {

using guidriver::Failed;
using guidriver::topLayer;
using guidriver::visible;
using guidriver::waitFor;

constexpr std::uint32_t kFreeRoom = 30001;
constexpr std::uint32_t kTalkerBot = 20001;

void save(kit::Shell& shell, const std::string& screens, const std::string& name) {
    guidriver::saveShot(shell, screens, "gui_account_switch-" + name);
}

void tap(QWidget* control, const char* what) {
    if (control == nullptr) {
        throw Failed{std::string("no ") + what};
    }
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
}

// The personal centre's header once the account's record has settled: the name shown, the
// loading box gone.
QWidget& personalCentre(kit::Shell& shell, const QString& name) {
    QWidget& screen = guidriver::openPersonalTab(shell);
    auto* button = visible<QPushButton>(screen, "userNameButton");
    if (button == nullptr) {
        throw Failed{"no name button"};
    }
    waitFor([&] { return button->text() == name; }, "the name " + name.toStdString());
    waitFor([&] { return visible(screen, "progressHUD") == nullptr; }, "the loading box gone");
    return screen;
}

// The own rooms' section with every row's count in: the rooms' names.
std::vector<std::string> ownRooms(QWidget& screen, std::size_t count) {
    tap(visible<QPushButton>(screen, "myRoomButton"), "own rooms' button");
    std::vector<std::string> names;
    waitFor(
        [&] {
            names.clear();
            for (auto* cell : screen.findChildren<QWidget*>(QStringLiteral("MyRoomCell"))) {
                if (!cell->isVisible()) {
                    continue;
                }
                if (cell->property("online").toString().isEmpty()) {
                    return false;
                }
                names.push_back(cell->property("roomName").toString().toStdString());
            }
            return names.size() == count;
        },
        std::to_string(count) + " own rooms with their counts");
    return names;
}

// Every text the screen shows: its labels, its buttons and its rows' names.
std::vector<QString> textsOn(QWidget& screen) {
    std::vector<QString> texts;
    for (auto* label : screen.findChildren<QLabel*>()) {
        if (label->isVisible()) {
            texts.push_back(label->text());
        }
    }
    for (auto* button : screen.findChildren<QAbstractButton*>()) {
        if (button->isVisible()) {
            texts.push_back(button->text());
        }
    }
    for (auto* cell : screen.findChildren<QWidget*>(QStringLiteral("MyRoomCell"))) {
        if (cell->isVisible()) {
            texts.push_back(cell->property("roomName").toString());
        }
    }
    return texts;
}

// Opens an editor by tapping the header's button, reads what its input holds and goes back by the
// bar's back item.
template <class Input>
QString editorText(kit::Shell& shell, QWidget& screen, const char* button, const char* input,
                   QString (*textOf)(const Input&)) {
    tap(visible<QPushButton>(screen, button), button);
    Input* field = nullptr;
    waitFor([&] { return (field = visible<Input>(shell, input)) != nullptr; },
            std::string("the editor of ") + button);
    const QString text = textOf(*field);
    tap(visible<QPushButton>(shell, "navigationBack"), "editor's back item");
    waitFor(
        [&] { return visible<Input>(shell, input) == nullptr && visible(shell, "PersonalView") != nullptr; },
        std::string("the personal centre after the editor of ") + button);
    return text;
}

QString nameEditorText(kit::Shell& shell, QWidget& screen) {
    return editorText<QLineEdit>(shell, screen, "userNameButton", "username",
                                 [](const QLineEdit& field) { return field.text(); });
}

QString signatureEditorText(kit::Shell& shell, QWidget& screen) {
    return editorText<QPlainTextEdit>(shell, screen, "signatureButton", "sig",
                                      [](const QPlainTextEdit& field) { return field.toPlainText(); });
}

// From the hall into the free room until the talker bot's tile shows his head (not the lettered
// stand-in), then back to the hall.
void talkerHead(app::GuiScreens& window, const std::string& screens, const std::string& account) {
    kit::Shell& shell = window.shell();
    room::OperationBundle bundle;
    bundle.value = static_cast<std::int32_t>(kFreeRoom);
    if (!window.joinRoom(bundle)) {
        throw Failed{"no hall to join from"};
    }
    roomui::FreeModeView* panel = nullptr;
    waitFor([&] { return (panel = visible<roomui::FreeModeView>(shell, "freeMode")) != nullptr; },
            "the free room");
    if (visible(shell, "guide_view") != nullptr) {
        tap(visible(shell, "guide_view"), "the room guide");
    }
    waitFor(
        [&] {
            for (std::size_t i = 0; i < roomui::FreeModeController::kTiles; ++i) {
                const auto& tile = panel->controller().tile(i);
                if (tile.uin == kTalkerBot && !tile.state().hidden && tile.state().head != nullptr) {
                    return true;
                }
            }
            return false;
        },
        "the talker's tile with his head as " + account);
    std::cout << "step talker-head " << account << std::endl;
    save(shell, screens, "talker-" + account);
    tap(visible<QPushButton>(shell, "roomLeft"), "left item");
    waitFor([&] { return visible(shell, "RoomView") == nullptr && topLayer(shell) == "RVXView"; },
            "the hall");
}

void logOut(kit::Shell& shell) {
    tap(visible<QPushButton>(shell, "navigationRight"), "settings button");
    QPushButton* quit = nullptr;
    waitFor([&] { return (quit = visible<QPushButton>(shell, "quit")) != nullptr; }, "settings screen");
    tap(quit, "logout button");
    // No wait for the last session's channel to close: the next sign-in follows at once.
    waitFor([&] { return topLayer(shell) == "LoginView"; }, "login screen");
    std::cout << "step logged-out" << std::endl;
}

void switchAccounts(app::GuiScreens& window, const std::string& screens) {
    kit::Shell& shell = window.shell();
    guidriver::pullPastTheGuide(shell);
    guidriver::signIn(shell, "10001", "demo-pass-1");
    guidriver::hallShown(shell);
    talkerHead(window, screens, "10001");
    QWidget* screen = &personalCentre(shell, QStringLiteral("xiaoming"));
    auto* signature = visible<QPushButton>(*screen, "signatureButton");
    waitFor([&] { return signature->text() == QStringLiteral("周末一起唱歌"); }, "10001's signature");
    const auto firstRooms = ownRooms(*screen, 1);
    std::cout << "step first " << signature->text().toStdString() << " " << firstRooms.front() << std::endl;
    save(shell, screens, "first");
    const QString firstName = nameEditorText(shell, *screen);
    const QString firstSignature = signatureEditorText(shell, *screen);
    if (firstName != QStringLiteral("xiaoming") || firstSignature != signature->text()) {
        throw Failed{"the first editors show \"" + firstName.toStdString() + "\" and \"" +
                     firstSignature.toStdString() + "\""};
    }
    std::cout << "step first-editors " << firstName.toStdString() << " " << firstSignature.toStdString()
              << std::endl;
    // What only the first account's screens may show.
    std::vector<QString> firstTexts = {QStringLiteral("xiaoming"), QStringLiteral("小明"), signature->text()};
    for (const auto& name : firstRooms) {
        firstTexts.push_back(QString::fromStdString(name));
    }

    logOut(shell);
    guidriver::signIn(shell, "10004", "demo-pass-4");
    guidriver::hallShown(shell);
    talkerHead(window, screens, "10004");
    screen = &personalCentre(shell, QStringLiteral("a10004"));
    const auto secondRooms = ownRooms(*screen, 2);
    signature = visible<QPushButton>(*screen, "signatureButton");
    std::cout << "step second " << signature->text().toStdString();
    for (const auto& name : secondRooms) {
        std::cout << " | " << name;
    }
    std::cout << std::endl;
    save(shell, screens, "second");
    for (const QString& text : textsOn(*screen)) {
        for (const QString& first : firstTexts) {
            if (text.contains(first)) {
                throw Failed{"the first account's \"" + first.toStdString() + "\" shown as \"" +
                             text.toStdString() + "\""};
            }
        }
    }
    std::cout << "step none-of-the-first" << std::endl;

    const QString secondName = nameEditorText(shell, *screen);
    const QString secondSignature = signatureEditorText(shell, *screen);
    std::cout << "step second-editors " << secondName.toStdString() << " | " << secondSignature.toStdString()
              << std::endl;
    for (const QString& text : {secondName, secondSignature}) {
        for (const QString& first : firstTexts) {
            if (text.contains(first)) {
                throw Failed{"an editor shows the first account's \"" + first.toStdString() + "\" as \"" +
                             text.toStdString() + "\""};
            }
        }
    }
    if (secondName != QStringLiteral("a10004")) {
        throw Failed{"the nickname editor shows \"" + secondName.toStdString() + "\", not a10004"};
    }
    std::cout << "step editors-of-the-second" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    const guidriver::Arguments arguments = guidriver::parseArguments(argc, argv);
    // The free room plays on the clocked virtual device, as the headless client does without a
    // card; made first, it outlives the services that play on it.
    auto made = app::HeadlessAudio::make({});
    if (!made.audio) {
        std::cout << "failed audio " << made.error << std::endl;
        return 1;
    }
    guidriver::WindowOptions options;
    options.services.engines = made.audio->engines();
    return guidriver::runWindow(
        argc, argv, arguments,
        [&](app::GuiScreens& window, client::ClientServices& /*services*/) {
            switchAccounts(window, arguments.screens);
        },
        std::move(options));
}
