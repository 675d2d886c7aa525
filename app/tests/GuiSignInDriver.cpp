// Drives the client's window as a user would, against the local servers in their own process, for
// e2e.gui_sign_in, e2e.gui_window and the other window cases. One run is one launch under the caller's
// VOICEROOMS_HOME:
//
//   gui_sign_in_driver --settings FILE --mode MODE [--screens DIR] [--tone WAV]
//
//   MODE is first, manual, auto, window, room, browse, recent, mic, idle-free, idle-video, idle-mic,
//   idle-quiet, ends, switches, talk-key or leftovers:
//
//   first:  the guide, pulled past its last page; a wrong password; the picture-code account, its
//           picture refreshed, a wrong code, then the right one, to the hall.
//   manual: the guide, then the demo account to the hall.
//   auto:   a second launch: the hall comes without the login screen.
//   window: the guide, then the demo account to the hall, drawn; the window stays until standard
//           input ends, so that a picture of the screen can be taken from outside.
//   room:   the demo account to the hall, the free room 30001 joined from the hall and shown within
//           5 s, its voice joined (on the virtual sound device), its details with the room's head,
//           then the room screen's left item back to the hall, the room left (e2e.gui_room). With
//           --tone, the peers' steps between (GuiRoomTalkChat.h), the microphone playing the file.
//   browse: the demo account to the hall; the recommended rooms with their counts and logos; "更多",
//           the first category and its rooms with their logos; back, the search bar to the quick
//           join, a number typed and Return: the room shown, its details with the room's head, and
//           left; the history, then the recent tab.
//   recent: a later launch: the recent tab, then its row of the room joined deleted, then the other
//           rows (the pinned room among them) until the list shows its empty note, which it still
//           shows after the server's answer when the tab is shown again.
//   mic:    10002 to the hall, the mic-order room joined, the queue taken and left by the panel's
//           button (GuiMicOrderSteps.h), back to the hall (e2e.gui_mic_order).
//   idle-free, idle-video, idle-mic, idle-quiet: the demo account into the free room 30001 (its
//           voice joined), the video room 30030 (its first picture shown), the mic-order room 30010
//           or the room 30020, where nobody is, then nothing but the window's own events until
//           standard input ends: what the window costs in a room (tests/servers/e2e/window_cpu.py,
//           bench/ui/window_cost_bench); the window then ends in the room.
//   ends:   the demo account's recent tab chosen, then as idle-free, until standard input ends or
//           the process is ended (a signal, the display lost): how the window ends in a room.
//   switches: the demo account to the hall (signed in by hand, or on its own on a later launch), the
//           settings screen from the personal centre: both network switches as they come, then
//           both turned on.
//   talk-key, leftovers: on a real X server (GuiXServerSteps.h): Space held on the server in the talk
//           panel (e2e.gui_talk_key); what full screen and a toast leave on the screen
//           (e2e.gui_leftovers).
//
// Prints one line per step ("step ..."), the times from the process start ("time ..."), and ends
// with "passed" or "failed <why>" (exit 1). Every wait has a deadline; nothing sleeps.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollEvent>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "GuiClient.h"
#include "GuiDriverSteps.h"
#include "GuiMicOrderSteps.h"
#include "GuiRoomTalkChat.h"
#include "GuiSubRoomSteps.h"
#include "GuiVideoSteps.h"
#include "GuiXServerSteps.h"
#include "HeadlessAudio.h"
#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "client/RoomSession.h"
#include "core/InterfaceManager.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/QtMainLoop.h"
#include "kit/widgets/Shell.h"
#include "kit/widgets/UiKit.h"
#include "roomui/actionbar/ActionBarView.h"
#include "roomui/video/VideoModeView.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point g_start = Clock::now();

long long sinceStart() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count();
}

using guidriver::Failed;
using guidriver::hallShown;
using guidriver::pullPastTheGuide;
using guidriver::signIn;
using guidriver::topLayer;
using guidriver::visible;
using guidriver::waitFor;

// The open alert's message, pressed away.
std::string takeAlert(kit::Shell& shell) {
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

void first(kit::Shell& shell, const std::string& screens) {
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
    guidriver::saveShot(shell, screens, "gui_sign_in-picture");
    // A new picture on the user's asking comes without an alert.
    const int first = picture->property("pictures").toInt();
    QWidget* refresh = visible(*shell.topLayer(), "refreshCode");
    if (refresh == nullptr) {
        throw Failed{"no refresh label"};
    }
    QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
    waitFor([&] { return picture->property("pictures").toInt() > first || topLayer(shell) == "alert"; },
            "refreshed picture");
    if (topLayer(shell) == "alert") {
        throw Failed{"an alert on refreshing: " + takeAlert(shell)};
    }
    std::cout << "step picture-refreshed" << std::endl;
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

// Runs the window's events until standard input ends, waking only for them: a measure of what the
// window costs by itself must not pay for a wait that polls. The application's own event loop, which
// the process's ends (a signal) quit as they quit the client's window.
void idleUntilStdinEnds() {
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] {
        char byte = 0;
        if (::read(0, &byte, 1) <= 0) {
            QCoreApplication::exit(0);
        }
    });
    (void)QCoreApplication::exec();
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
// 10001 signed in and in the hall, with the room session's events recorded from before the join.
std::shared_ptr<SessionEvents> signInListening(kit::Shell& shell, client::ClientServices& services) {
    auto events = std::make_shared<SessionEvents>();
    services.roomSession().addListener(events);
    pullPastTheGuide(shell);
    signIn(shell, "10001", "demo-pass-1");
    hallShown(shell);
    return events;
}

std::string labelOf(QWidget& cell, const char* name) {
    auto* label = cell.findChild<QLabel*>(QString::fromLatin1(name));
    return label == nullptr ? std::string() : label->text().toStdString();
}

// In a joined room: the room details from the title, shown once the room's head came through the
// lists' cache; then back to the room.
void detailsHead(kit::Shell& shell, const std::string& screens, const std::string& shot) {
    auto* item = visible(shell, "roomInfoItem");
    if (item == nullptr) {
        throw Failed{"no room information item"};
    }
    QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
    waitFor([&] { return visible(shell, "RoomDetailController") != nullptr; }, "the room details");
    QLabel* head = nullptr;
    const auto number = [&] {
        QWidget* details = visible(shell, "RoomDetailController");
        return details == nullptr ? std::string() : labelOf(*details, "id_label");
    };
    try {
        waitFor(
            [&] {
                head = visible<QLabel>(shell, "logo_image");
                return head != nullptr && head->property("image").toString() == QStringLiteral("loaded");
            },
            "head in the room details");
    } catch (const Failed& failed) {
        // What the screen shows instead is the evidence.
        guidriver::saveShot(shell, screens, shot);
        throw Failed{failed.why + " (" + number() + ": " +
                     (head == nullptr ? std::string("-") : head->property("image").toString().toStdString()) +
                     ")"};
    }
    std::cout << "step details-head " << number() << std::endl;
    guidriver::saveShot(shell, screens, shot);
    auto* back = visible<QPushButton>(shell, "navigationBack");
    if (back == nullptr) {
        throw Failed{"no back item on the room details"};
    }
    QTest::mouseClick(back, Qt::LeftButton);
    waitFor([&] { return visible(shell, "RoomDetailController") == nullptr; }, "the room again");
}

constexpr std::uint32_t kVideoRoom = 30030;
constexpr auto kShownWithin = std::chrono::seconds(5);

void joinAndLeaveTheRoom(kit::Shell& shell, app::GuiScreens& window, client::ClientServices& services,
                         app::HeadlessAudio* audio, const std::string& screens) {
    const auto events = signInListening(shell, services);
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
    guidriver::closeTheGuide(shell, screens);
    auto* bar = visible<roomui::ActionBarView>(shell, "actionBar");
    if (bar == nullptr || visible(shell, "TextScreenController") == nullptr) {
        throw Failed{"no action bar or chat list in the room"};
    }
    guidriver::saveShot(shell, screens, "gui_room-shown");
    detailsHead(shell, screens, "gui_room-details-head");
    // The say button opens the chat input over the room.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->buttonRect(roomui::VoiceActionBar::Button::Say).center());
    waitFor([&] { return visible(shell, "ChatInputController") != nullptr; }, "chat input");
    std::cout << "step chat-input" << std::endl;
    if (audio != nullptr && audio->hasTalkFile()) {
        guidriver::talkAndChatWithPeers(shell, *audio, screens);
    }
    guidriver::membersAndSubRoomMove(shell, services, screens);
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

// The rooms of the idle modes: the room and the object name of its panel.
struct IdleRoom {
    std::uint32_t room;
    const char* panel;
};

std::optional<IdleRoom> idleRoomOf(const std::string& mode) {
    if (mode == "idle-free") {
        return IdleRoom{kFreeRoom, "freeMode"};
    }
    if (mode == "idle-video") {
        return IdleRoom{kVideoRoom, "videoMode"};
    }
    if (mode == "idle-mic") {
        return IdleRoom{30010, "micMode"};
    }
    if (mode == "idle-quiet") {
        return IdleRoom{30020, "freeMode"};
    }
    return std::nullopt;
}

void showTab(kit::Shell& shell, std::size_t index, const char* screen);

// Into the room and idle there, until standard input ends; from the recent tab when asked, a
// choice the settings file keeps.
void idleInRoom(kit::Shell& shell, app::GuiScreens& window, client::ClientServices& services,
                const IdleRoom& idle, bool fromRecentTab = false) {
    const auto events = signInListening(shell, services);
    if (fromRecentTab) {
        showTab(shell, 1, "UserRoomView");
        std::cout << "step tab 1" << std::endl;
    }
    room::OperationBundle bundle;
    bundle.value = static_cast<std::int32_t>(idle.room);
    if (!window.joinRoom(bundle)) {
        throw Failed{"no hall to join from"};
    }
    waitFor([&] { return events->voiceJoined; }, "voice joined", std::chrono::seconds(20));
    guidriver::closeTheGuide(shell, {});
    if (idle.room == kVideoRoom) {
        waitFor(
            [&] {
                auto* panel = visible<roomui::VideoModeView>(shell, "videoMode");
                const auto& layer = panel == nullptr ? nullptr : panel->controller().player().video_frame();
                return layer && layer->picture;
            },
            "first picture", std::chrono::seconds(20));
    } else {
        waitFor([&] { return visible(shell, idle.panel) != nullptr; }, std::string(idle.panel) + " shown");
    }
    std::cout << "step idle" << std::endl;
    idleUntilStdinEnds();
    services.roomSession().removeListener(events.get());
}

// The visible list table of the screen, once it has rows in the section.
kit::TableView& rowsOf(kit::Shell& shell, const char* screen, const char* table, int section = 0) {
    kit::TableView* found = nullptr;
    try {
        waitFor(
            [&] {
                // Inside the hall's layer: a screen pushed beneath it would not be seen.
                QWidget* layer = shell.topLayer();
                QWidget* view = layer == nullptr ? nullptr : visible(*layer, screen);
                found = view == nullptr ? nullptr : dynamic_cast<kit::TableView*>(visible(*view, table));
                return found != nullptr && found->dataSource()->numberOfRows(*found, section) > 0 &&
                       found->cellAt({section, 0}) != nullptr;
            },
            std::string(screen) + " rows");
    } catch (const Failed& failed) {
        // The screen's note tells a list still loading from an empty one.
        QWidget* view = visible(shell, screen);
        auto* note = view == nullptr ? nullptr : visible<QLabel>(*view, "note");
        throw Failed{failed.why + (note == nullptr ? std::string() : ": " + note->text().toStdString())};
    }
    return *found;
}

void tapRow(kit::TableView& table, int section, int row) {
    kit::TableCell* cell = table.cellAt({section, row});
    if (cell == nullptr) {
        throw Failed{"no cell to tap"};
    }
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(10, cell->height() / 2));
}

void goBack(kit::Shell& shell, const char* to) {
    auto* back = visible<QPushButton>(shell, "navigationBack");
    if (back == nullptr) {
        throw Failed{std::string("no back item towards ") + to};
    }
    back->click();
    waitFor([&] { return visible(shell, to) != nullptr; }, std::string(to) + " again");
}

void save(kit::Shell& shell, const std::string& screens, const char* name) {
    guidriver::saveShot(shell, screens, std::string("gui_browse_join-") + name);
}

void showTab(kit::Shell& shell, std::size_t index, const char* screen) {
    auto* item = visible<QPushButton>(shell, ("tabItem" + std::to_string(index)).c_str());
    if (item == nullptr) {
        throw Failed{"no tab bar"};
    }
    item->click();
    waitFor([&] { return visible(shell, screen) != nullptr; }, std::string(screen) + " tab");
}

// The recent tab's rows, one line each: "step <what> <number> <count> pinned|recent <name>".
void printRecent(kit::TableView& table, const char* what) {
    const int rows = table.dataSource()->numberOfRows(table, 0);
    for (int row = 0; row < rows; ++row) {
        if (kit::TableCell* cell = table.cellAt({0, row})) {
            auto* pin = cell->findChild<QLabel*>(QStringLiteral("favor"));
            std::cout << "step " << what << " " << labelOf(*cell, "roomId") << " "
                      << labelOf(*cell, "roomNum") << " "
                      << (pin != nullptr && pin->isVisibleTo(cell) ? "pinned" : "recent") << " "
                      << labelOf(*cell, "name") << std::endl;
        }
    }
}

constexpr const char* kJoinNumber = "30010";

// Waits until every row of the list shows its downloaded logo (and a count, when the label is
// named): a cached logo arrives an event-loop turn after its row, so a picture saved when the rows
// show would still hold the placeholders.
void waitForLogos(kit::TableView& table, const std::string& what, const char* countLabel = nullptr) {
    std::string rows;
    try {
        waitFor(
            [&] {
                rows.clear();
                bool all = true;
                for (int row = 0; row < table.dataSource()->numberOfRows(table, 0); ++row) {
                    kit::TableCell* cell = table.cellAt({0, row});
                    auto* logo = cell == nullptr
                                     ? nullptr
                                     : cell->findChild<QLabel*>(QStringLiteral("room_logo_image"));
                    const std::string image =
                        logo == nullptr ? "-" : logo->property("image").toString().toStdString();
                    const std::string count = countLabel == nullptr ? std::string()
                                              : cell == nullptr     ? std::string("-")
                                                                    : labelOf(*cell, countLabel);
                    rows += " [" + (countLabel == nullptr ? std::string() : count + " ") + image + "]";
                    all = all && image == "loaded" && (countLabel == nullptr || !count.empty());
                }
                return all;
            },
            what);
    } catch (const Failed& failed) {
        throw Failed{failed.why + ":" + rows};
    }
}

void browseAndJoin(kit::Shell& shell, const std::string& screens) {
    pullPastTheGuide(shell);
    signIn(shell, "10001", "demo-pass-1");
    hallShown(shell);
    kit::TableView& recommended = rowsOf(shell, "SearchGotoView", "tableView");
    const int rooms = recommended.dataSource()->numberOfRows(recommended, 0);
    // The counts follow the list; the logos come from the suite's image host.
    waitForLogos(recommended, "counts and logos", "room_online_count_label");
    for (int row = 0; row < rooms; ++row) {
        kit::TableCell& cell = *recommended.cellAt({0, row});
        std::cout << "step recommended " << labelOf(cell, "room_id_label") << " "
                  << labelOf(cell, "room_online_count_label") << " " << labelOf(cell, "room_name_label")
                  << std::endl;
    }
    save(shell, screens, "recommended");
    auto* more = recommended.cellAt({1, 0})->findChild<QPushButton*>(QStringLiteral("more_button"));
    if (more == nullptr) {
        throw Failed{"no more row"};
    }
    std::cout << "step more " << more->text().toStdString() << std::endl;
    more->click();
    kit::TableView& inventory = rowsOf(shell, "CategoryInventoryView", "tableView");
    std::cout << "step category " << labelOf(*inventory.cellAt({0, 0}), "name_label") << std::endl;
    for (int row = 0; row < inventory.dataSource()->numberOfRows(inventory, 0); ++row) {
        if (kit::TableCell* cell = inventory.cellAt({0, row})) {
            auto* icon = cell->findChild<QLabel*>(QStringLiteral("icon_image"));
            std::cout << "step category-icon " << labelOf(*cell, "name_label") << " "
                      << (icon != nullptr ? icon->property("image").toString().toStdString() : "-")
                      << std::endl;
        }
    }
    save(shell, screens, "inventory");
    tapRow(inventory, 0, 0);
    kit::TableView& category = rowsOf(shell, "CategoryView", "tableView");
    waitForLogos(category, "category logos");
    for (int row = 0; row < category.dataSource()->numberOfRows(category, 0); ++row) {
        if (kit::TableCell* cell = category.cellAt({0, row})) {
            std::cout << "step category-room " << labelOf(*cell, "room_id_label") << " "
                      << labelOf(*cell, "room_name_label") << std::endl;
        }
    }
    save(shell, screens, "category");
    goBack(shell, "CategoryInventoryView");
    goBack(shell, "SearchGotoView");

    auto* search = visible(shell, "search_bar");
    if (search == nullptr) {
        throw Failed{"no search bar"};
    }
    QTest::mouseClick(search, Qt::LeftButton, {}, QPoint(search->width() / 2, search->height() / 2));
    waitFor([&] { return visible(shell, "QuickGotoView") != nullptr; }, "quick join");
    auto* input = visible<QLineEdit>(shell, "input_text");
    QTest::keyClicks(input, QString::fromLatin1(kJoinNumber));
    QTest::keyClick(input, Qt::Key_Return);
    QLabel* title = nullptr;
    waitFor(
        [&] {
            title = visible<QLabel>(shell, "roomTitle");
            // The title reads "正在进房" until the room's name comes.
            return title != nullptr && !title->text().isEmpty() &&
                   title->text() != QStringLiteral("正在进房") &&
                   visible<QPushButton>(shell, "roomLeft") != nullptr;
        },
        "room joined");
    std::cout << "step joined " << title->text().toStdString() << std::endl;
    save(shell, screens, "room");
    guidriver::closeTheGuide(shell, {});
    detailsHead(shell, screens, "gui_browse_join-details");
    auto* left = visible<QPushButton>(shell, "roomLeft");
    if (left == nullptr) {
        throw Failed{"no left item"};
    }
    QTest::mouseClick(left, Qt::LeftButton);
    kit::TableView& history = rowsOf(shell, "QuickGotoView", "historyTableView");
    kit::TableCell& head = *history.cellAt({0, 0});
    std::cout << "step history " << labelOf(head, "id_label") << " " << labelOf(head, "name_label")
              << std::endl;
    save(shell, screens, "history");
    goBack(shell, "SearchGotoView");
    showTab(shell, 1, "UserRoomView");
    printRecent(rowsOf(shell, "UserRoomView", "tableView"), "recent");
    save(shell, screens, "recent");
}

// The recent tab after a restart: the row of the joined room deleted from its menu, then every
// other row, the pinned room among them, until the list says it is empty.
void deleteRecent(kit::Shell& shell, const std::string& screens) {
    waitFor([&] { return topLayer(shell) == "RVXView"; }, "hall");
    showTab(shell, 1, "UserRoomView");
    kit::TableView& recent = rowsOf(shell, "UserRoomView", "tableView");
    const auto rowOf = [&](const std::string& number) -> int {
        for (int row = 0; row < recent.dataSource()->numberOfRows(recent, 0); ++row) {
            kit::TableCell* cell = recent.cellAt({0, row});
            if (cell != nullptr && labelOf(*cell, "roomId") == number) {
                return row;
            }
        }
        return -1;
    };
    waitFor([&] { return rowOf(kJoinNumber) >= 0; }, "the joined room among the recent ones");
    // The counts come with the answer to the tab's count query; every room the tab lists here has
    // users online in the suite's demo data.
    waitFor(
        [&] {
            for (int row = 0; row < recent.dataSource()->numberOfRows(recent, 0); ++row) {
                kit::TableCell* cell = recent.cellAt({0, row});
                if (cell == nullptr || labelOf(*cell, "roomNum") == "0") {
                    return false;
                }
            }
            return true;
        },
        "the recent rooms' counts");
    printRecent(recent, "recent-again");
    save(shell, screens, "recent-again");
    recent.deleteRowFromMenu({0, rowOf(kJoinNumber)});
    waitFor([&] { return rowOf(kJoinNumber) < 0; }, "the row deleted");
    printRecent(recent, "recent-left");
    std::cout << "step deleted" << std::endl;
    save(shell, screens, "recent-deleted");
    while (recent.dataSource()->numberOfRows(recent, 0) > 0) {
        kit::TableCell* cell = recent.cellAt({0, 0});
        const std::string number = cell == nullptr ? std::string() : labelOf(*cell, "roomId");
        recent.deleteRowFromMenu({0, 0});
        waitFor([&] { return rowOf(number) < 0; }, "row " + number + " deleted");
        std::cout << "step deleted " << number << std::endl;
    }
    // Away and back: the tab asks the server for the user's rooms again, after the unpin on the
    // same link, and its answer must not bring the pinned room back.
    showTab(shell, 0, "SearchGotoView");
    showTab(shell, 1, "UserRoomView");
    QLabel* note = nullptr;
    waitFor(
        [&] {
            QWidget* view = visible(shell, "UserRoomView");
            note = view == nullptr ? nullptr : visible<QLabel>(*view, "note");
            return note != nullptr && !note->text().isEmpty() && note->text() != QStringLiteral("正在加载…");
        },
        "the empty list's note");
    std::cout << "step empty " << note->text().toStdString() << std::endl;
    save(shell, screens, "recent-empty");
}

// The settings screen's two switches as they come, then both turned on by tapping them.
void switches(kit::Shell& shell, client::ClientServices& services) {
    bool signedIn = false;
    waitFor(
        [&] {
            signedIn = topLayer(shell) == "RVXView";
            return signedIn || topLayer(shell) == "GuideLoginView";
        },
        "hall or guide");
    if (!signedIn) {
        pullPastTheGuide(shell);
        signIn(shell, "10001", "demo-pass-1");
        hallShown(shell);
        // Kept for the next launch, which signs in on its own.
        auto& chain = services.manager().loginHelper();
        waitFor([&] { return chain.canAutoLogin(); }, "remembered signature");
    }
    std::cout << "step hall" << std::endl;
    (void)guidriver::openPersonalTab(shell);
    auto* settings = visible<QPushButton>(shell, "navigationRight");
    if (settings == nullptr) {
        throw Failed{"no settings button"};
    }
    settings->click();
    QPushButton* video = nullptr;
    QPushButton* audio = nullptr;
    waitFor(
        [&] {
            video = visible<QPushButton>(shell, "video_switcher");
            audio = visible<QPushButton>(shell, "audio_switcher");
            return video != nullptr && audio != nullptr;
        },
        "the settings screen's switches");
    const auto state = [](const QPushButton* button) { return button->isChecked() ? "on" : "off"; };
    std::cout << "step switches " << state(video) << " " << state(audio) << std::endl;
    for (QPushButton* button : {video, audio}) {
        if (!button->isChecked()) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    waitFor([&] { return video->isChecked() && audio->isChecked(); }, "both switches on");
    std::cout << "step switched " << state(video) << " " << state(audio) << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = guidriver::parseArguments(argc, argv);
    const std::string& mode = arguments.mode;
    const std::string& screens = arguments.screens;
    const std::string& tone = arguments.tone;
    guidriver::WindowOptions options;
    // The room plays on the clocked virtual device, as the headless client does without a card;
    // made first, it outlives the services that play on it.
    std::shared_ptr<app::HeadlessAudio> audio;
    if (mode == "room" || mode == "browse" || mode == "mic" || mode.starts_with("idle-") ||
        mode == "talk-key" || mode == "leftovers") {
        app::HeadlessAudio::Options audioOptions;
        audioOptions.talkFile = tone;
        auto made = app::HeadlessAudio::make(audioOptions);
        if (!made.audio) {
            std::cout << "failed audio " << made.error << std::endl;
            return 1;
        }
        audio = std::move(made.audio);
        options.services.engines = audio->engines();
    }
    return guidriver::runWindow(
        argc, argv, arguments,
        [&](app::GuiScreens& window, client::ClientServices& services) {
            kit::Shell& shell = window.shell();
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
                        loginSeen = loginSeen || topLayer(shell) == "LoginView" ||
                                    topLayer(shell) == "GuideLoginView";
                        return topLayer(shell) == "RVXView" || loginSeen;
                    },
                    "hall or login screen");
                if (loginSeen) {
                    throw Failed{"the login screen opened on the second launch"};
                }
                std::cout << "step hall" << std::endl;
                std::cout << "time hall " << sinceStart() << std::endl;
            } else if (mode == "room") {
                joinAndLeaveTheRoom(shell, window, services, audio.get(), screens);
                guidriver::videoRoomSteps(shell, window, screens);
            } else if (mode == "browse") {
                browseAndJoin(shell, screens);
            } else if (mode == "mic") {
                pullPastTheGuide(shell);
                signIn(shell, "10002", "demo-pass-2");
                hallShown(shell);
                guidriver::micOrderSteps(shell, window, screens);
            } else if (mode == "recent") {
                deleteRecent(shell, screens);
            } else if (mode == "talk-key") {
                guidriver::talkByHeldKey(shell, window, services);
            } else if (mode == "leftovers") {
                guidriver::leftoversOfFullScreenAndToast(shell, window, services, screens);
            } else if (const auto idle = idleRoomOf(mode)) {
                idleInRoom(shell, window, services, *idle);
            } else if (mode == "ends") {
                idleInRoom(shell, window, services, IdleRoom{kFreeRoom, "freeMode"}, true);
            } else if (mode == "switches") {
                switches(shell, services);
            } else {
                throw Failed{"unknown mode " + mode};
            }
        },
        std::move(options));
}
