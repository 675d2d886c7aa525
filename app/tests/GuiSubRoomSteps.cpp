#include "GuiSubRoomSteps.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>
#include <vector>

#include "GuiDriverSteps.h"
#include "client/RoomSession.h"
#include "room/Room.h"
#include "roomui/free/FreeModeView.h"
#include "roomui/room/RoomView.h"
#include "roomui/tree/RoomTopoView.h"

namespace guidriver {

namespace {

constexpr auto kStepLimit = std::chrono::seconds(10);
constexpr std::uint32_t kOwnUin = 10001;
constexpr std::uint32_t kOtherUin = 10002;
constexpr std::uint32_t kFreeRoomId = 30001;
constexpr std::uint32_t kPasswordSubRoom = 30003;
constexpr const char* kPasswordSubRoomName = "私密包厢";

void save(kit::Shell& shell, const std::string& screens, const char* name) {
    if (!screens.empty()) {
        shell.grab().save(QString::fromStdString(screens + "/" + name + ".png"));
    }
}

// The visible rows whose names start with the prefix, top first, by the number after it.
std::vector<std::uint32_t> rowIds(kit::Shell& shell, const QString& prefix) {
    std::vector<std::pair<int, std::uint32_t>> rows;
    for (auto* row : shell.findChildren<QWidget*>()) {
        if (row->isVisible() && row->objectName().startsWith(prefix)) {
            rows.emplace_back(row->mapTo(&shell, QPoint(0, 0)).y(),
                              row->objectName().mid(prefix.size()).toUInt());
        }
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::uint32_t> ids;
    for (const auto& row : rows) {
        ids.push_back(row.second);
    }
    return ids;
}

std::string joined(const std::vector<std::uint32_t>& ids) {
    std::string text;
    for (const auto id : ids) {
        text += (text.empty() ? "" : " ") + std::to_string(id);
    }
    return text;
}

void goBack(kit::Shell& shell, const char* gone, const char* screen = "roomMenuItem") {
    auto* back = visible<QPushButton>(shell, "navigationBack");
    if (back == nullptr) {
        throw Failed{"no back item"};
    }
    QTest::mouseClick(back, Qt::LeftButton);
    waitFor([&] { return visible(shell, gone) == nullptr && visible(shell, screen) != nullptr; },
            std::string(screen) + " again", kStepLimit);
}

void tap(kit::Shell& shell, const char* name) {
    auto* control = visible(shell, name);
    if (control == nullptr) {
        throw Failed{std::string("no ") + name + " to tap"};
    }
    QTest::mouseClick(control, Qt::LeftButton);
}

// The room's header as the user reads it: the title, the number and the online count of the bar.
std::string header(kit::Shell& shell) {
    auto* title = visible<QLabel>(shell, "roomTitle");
    const auto* panel = visible<roomui::FreeModeView>(shell, "freeMode");
    if (title == nullptr || panel == nullptr) {
        return "-";
    }
    const auto& bar = panel->controller().roomInfoBar().state();
    return title->text().toStdString() + " #" + bar.idText + " " + bar.numText;
}

// Waits until the room screen shows the sub-room, with its own online count, and says so.
void roomShownFor(kit::Shell& shell, client::ClientServices& services, std::uint32_t subRoom,
                  const char* step) {
    waitFor(
        [&] {
            const room::Room* room = services.roomSession().room();
            auto* screen = shell.findChild<roomui::RoomView*>(QStringLiteral("RoomView"));
            return room != nullptr && room->getSubRoomId() == subRoom && screen != nullptr &&
                   screen->isVisible() && screen->controller().curSubRoomId() == subRoom &&
                   visible(shell, "freeMode") != nullptr &&
                   visible(shell, "RoomDetailController") == nullptr &&
                   visible(shell, "RoomTopoController") == nullptr;
        },
        std::string("the room screen for sub-room ") + std::to_string(subRoom), kStepLimit);
    // The rebuilt panel shows 0 until the reply to its count query comes back, which counts the user.
    waitFor(
        [&] {
            const auto* panel = visible<roomui::FreeModeView>(shell, "freeMode");
            return panel != nullptr && panel->controller().roomInfoBar().state().numText != "0";
        },
        "the online count of sub-room " + std::to_string(subRoom), kStepLimit);
    std::cout << "step " << step << " " << subRoom << " " << header(shell) << std::endl;
}

// Visits are kept to the second and the details list the newest first: a user who moves on
// within the second of the last move would find that row second. Nobody moves that fast.
void nextVisitSecond() {
    const auto second = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch());
    };
    const auto now = second();
    waitFor([&] { return second() > now; }, "the next second", kStepLimit);
}

// The recent row of the details that names the sub-room, tapped.
void tapRecentRow(kit::Shell& shell, const std::string& name) {
    for (int i = 0; i < 5; ++i) {
        const std::string row = "recentRow_" + std::to_string(i);
        auto* box = visible(shell, row.c_str());
        auto* label = box != nullptr ? box->findChild<QLabel*>(QStringLiteral("recentName")) : nullptr;
        if (label != nullptr && label->text().toStdString() == name) {
            QTest::mouseClick(box, Qt::LeftButton);
            return;
        }
    }
    throw Failed{"no recent row for " + name};
}

}  // namespace

void tapMenuTile(kit::Shell& shell, int index) {
    auto* item = visible<QPushButton>(shell, "roomMenuItem");
    if (item == nullptr) {
        throw Failed{"no menu item on the room's bar"};
    }
    QTest::mouseClick(item, Qt::LeftButton);
    waitFor([&] { return visible(shell, "menuView") != nullptr; }, "menu shown", kStepLimit);
    std::vector<QPushButton*> tiles;
    for (auto* tile : shell.findChildren<QPushButton*>(QStringLiteral("menuTileButton"))) {
        if (tile->isVisible()) {
            tiles.push_back(tile);
        }
    }
    if (tiles.size() != 6) {
        throw Failed{"menu with " + std::to_string(tiles.size()) + " tiles"};
    }
    QTest::mouseClick(tiles[static_cast<std::size_t>(index)], Qt::LeftButton);
}

void closeTheGuide(kit::Shell& shell, const std::string& screens) {
    // The first visit of a new home shows the guide over the whole window; a tap takes it away.
    waitFor([&] { return visible(shell, "guide_view") != nullptr; }, "the room guide", kStepLimit);
    save(shell, screens, "gui_room-guide");
    QTest::mouseClick(visible(shell, "guide_view"), Qt::LeftButton);
    waitFor([&] { return visible(shell, "guide_view") == nullptr; }, "the guide gone", kStepLimit);
    std::cout << "step guide-closed" << std::endl;
}

void membersAndSubRoomMove(kit::Shell& shell, client::ClientServices& services, const std::string& screens) {
    tapMenuTile(shell, 2);
    const QString memberPrefix = QStringLiteral("memberRow_");
    waitFor(
        [&] {
            const auto ids = rowIds(shell, memberPrefix);
            return std::find(ids.begin(), ids.end(), kOtherUin) != ids.end();
        },
        "10002 in the member list", kStepLimit);
    const auto members = rowIds(shell, memberPrefix);
    std::cout << "step members " << joined(members) << std::endl;
    // Everybody else comes after the own entry (the talker bot may be in the room too).
    if (members.size() < 2 || members[0] != kOwnUin ||
        std::find(members.begin() + 1, members.end(), kOtherUin) == members.end()) {
        throw Failed{"member order " + joined(members)};
    }
    save(shell, screens, "gui_room-members");
    goBack(shell, "memberRow_10001");

    tapMenuTile(shell, 1);
    const QString topoPrefix = QStringLiteral("topoRow_");
    waitFor([&] { return visible(shell, "topoRow_30003") != nullptr; }, "the tree", kStepLimit);
    std::cout << "step tree " << joined(rowIds(shell, topoPrefix)) << std::endl;
    save(shell, screens, "gui_room-tree");
    // The owner of the room (type 9) enters its locked sub-room at once once the tree knows his
    // rights: no password is asked.
    waitFor(
        [&] {
            const auto* tree = visible<roomui::RoomTopoView>(shell, "RoomTopoController");
            return tree != nullptr && tree->topo().mainRoomUserType() == 9;
        },
        "the owner's rights in the tree", kStepLimit);
    QTest::mouseClick(visible(shell, "topoRow_30003"), Qt::LeftButton);
    waitFor(
        [&] {
            if (visible(shell, "passwordField") != nullptr) {
                throw Failed{"the owner of the room was asked for the locked sub-room's password"};
            }
            const room::Room* room = services.roomSession().room();
            auto* screen = shell.findChild<roomui::RoomView*>(QStringLiteral("RoomView"));
            return room != nullptr && room->getSubRoomId() == kPasswordSubRoom && screen != nullptr &&
                   screen->isVisible() && screen->controller().curSubRoomId() == kPasswordSubRoom &&
                   visible(shell, "freeMode") != nullptr;
        },
        "the room screen for the password sub-room", kStepLimit);
    std::cout << "step sub-room-joined " << kPasswordSubRoom << std::endl;
    // The rebuilt panel shows 0 until the reply to its count query comes back, which counts the
    // user, so the picture waits for it.
    std::string count = "0";
    waitFor(
        [&] {
            const auto* panel = visible<roomui::FreeModeView>(shell, "freeMode");
            count = panel != nullptr ? panel->controller().roomInfoBar().state().numText : "0";
            return count != "0";
        },
        "the sub-room's member count", kStepLimit);
    std::cout << "step sub-room-count " << count << std::endl;
    save(shell, screens, "gui_room-sub-room");
    roomDetails(shell, services, screens);
}

void roomDetails(kit::Shell& shell, client::ClientServices& services, const std::string& screens) {
    tap(shell, "roomInfoItem");
    waitFor([&] { return visible(shell, "RoomDetailController") != nullptr; }, "the room details",
            kStepLimit);
    std::cout << "step details" << std::endl;

    auto* pin = visible<QPushButton>(shell, "favor_switch");
    if (pin == nullptr) {
        throw Failed{"no pin switch"};
    }
    for (const bool on : {true, false}) {
        QTest::mouseClick(pin, Qt::LeftButton);
        waitFor([&] { return pin->isChecked() == on; }, on ? "the pin on" : "the pin off", kStepLimit);
        std::cout << "step details-pin " << (on ? "on" : "off") << std::endl;
    }
    // The picture once the room's head came from the lists' cache, a step after the screen.
    waitFor(
        [&] {
            auto* head = visible<QLabel>(shell, "logo_image");
            return head != nullptr && head->property("image").toString() == QStringLiteral("loaded");
        },
        "the room's head in the details", kStepLimit);
    save(shell, screens, "gui_room-details");

    tap(shell, "memberEntry");
    waitFor([&] { return visible(shell, "memberRow_10001") != nullptr; }, "the member list from the details",
            kStepLimit);
    std::cout << "step details-members" << std::endl;
    goBack(shell, "memberRow_10001", "RoomDetailController");
    tap(shell, "subRoomTitle");
    waitFor([&] { return visible(shell, "topoRow_30003") != nullptr; }, "the tree from the details",
            kStepLimit);
    std::cout << "step details-tree" << std::endl;
    goBack(shell, "topoRow_30003", "RoomDetailController");

    // Newest first: the sub-room the user is in, then the room's lobby, which the row takes back to.
    const auto* session = services.roomSession().room();
    const std::string lobby = session != nullptr ? session->getMainInfo().name.value_or("") : "";
    nextVisitSecond();
    tapRecentRow(shell, lobby);
    roomShownFor(shell, services, kFreeRoomId, "details-moved");
    save(shell, screens, "gui_room-lobby-again");

    // The locked sub-room again: the details know no password for it, and the server lets the
    // room's owner in without one.
    nextVisitSecond();
    tap(shell, "roomInfoItem");
    waitFor([&] { return visible(shell, "RoomDetailController") != nullptr; }, "the room details again",
            kStepLimit);
    tapRecentRow(shell, kPasswordSubRoomName);
    roomShownFor(shell, services, kPasswordSubRoom, "details-moved");
    if (visible(shell, "passwordField") != nullptr) {
        throw Failed{"the owner of the room was asked for the password from the details"};
    }
}

}  // namespace guidriver
