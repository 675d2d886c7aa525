// Drives the client's window offscreen against the local servers in their own process, for
// e2e.gui_personal:
//
//   gui_personal_driver --settings FILE [--screens DIR] [--mode personal]
//
// Signs in as 10004 (an account without a record) with a push left unread, which the personal
// item's dot shows; as if a push had opened the window, the window put behind another and brought
// back shows the personal tab, whose anchors section marks the push read (the dot goes): the
// created name, the own rooms with their counts, the live anchors; a click on the first live
// anchor shows its room.
// Prints one line per step and ends with "passed" or "failed <why>" (exit 1). Every wait has a
// deadline; nothing sleeps.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <iostream>
#include <string>

#include "GuiClient.h"
#include "GuiDriverSteps.h"
#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "core/AppDelegate.h"
#include "core/InterfaceManager.h"
#include "core/PushManager.h"
#include "hall/personal/PersonalView.h"
#include "hall/personal/SectionGridView.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/QtMainLoop.h"
#include "kit/widgets/Shell.h"
#include "kit/widgets/UiKit.h"

namespace {

using guidriver::Failed;
using guidriver::saveShot;
using guidriver::visible;
using guidriver::waitFor;

void save(kit::Shell& shell, const std::string& screens, const std::string& name) {
    saveShot(shell, screens, "gui_personal-" + name);
}

// From the guide to the hall as 10004.
void signIn(kit::Shell& shell) {
    guidriver::pullPastTheGuide(shell);
    guidriver::signIn(shell, "10004", "demo-pass-4");
    guidriver::hallShown(shell);
}

// Whether the hall's personal item shows its unread dot.
bool personalDot(kit::Shell& shell) {
    auto* bar = visible<kit::BadgeUITabBar>(shell, "tabBar");
    const kit::BadgeView* dot = bar != nullptr ? bar->badge(2) : nullptr;
    return dot != nullptr && dot->isVisible();
}

// The window leaves the front and comes back, as the desktop tells the application.
void backToTheFront() {
    for (const Qt::ApplicationState state : {Qt::ApplicationInactive, Qt::ApplicationActive}) {
        QApplicationStateChangeEvent event(state);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    }
}

void personal(kit::Shell& shell, client::ClientServices& services, const std::string& screens) {
    // A push the user has not looked at yet, as one that came while the window was closed.
    core::PushManager::sharedInstance().setIsHaveNew(true);
    signIn(shell);
    waitFor([&] { return personalDot(shell); }, "the personal item's dot");
    std::cout << "step dot shown" << std::endl;
    platform::UserDefaults& defaults = services.manager().environment().defaults;
    (void)defaults.set(core::kPushNeedSwitchKey, platform::PlistValue{true});
    backToTheFront();
    waitFor([&] { return visible(shell, "PersonalView") != nullptr; }, "the personal tab after the return");
    std::cout << "step push-tab " << guidriver::topLayer(shell) << std::endl;
    // The anchors section it opens on marks the push read.
    waitFor([&] { return !personalDot(shell); }, "the personal item's dot gone");
    std::cout << "step dot read, kept " << (defaults.boolean(core::kPushHaveNewKey) ? "unread" : "read")
              << std::endl;
    QWidget* screen = &guidriver::openPersonalTab(shell);
    QPushButton* name = visible<QPushButton>(*screen, "userNameButton");
    waitFor([&] { return name->text().startsWith(QLatin1Char('a')); }, "a created name");
    waitFor([&] { return visible(*screen, "progressHUD") == nullptr; }, "the loading box gone");
    std::cout << "step name " << name->text().toStdString() << std::endl;

    visible<QPushButton>(*screen, "myRoomButton")->click();
    waitFor([&] { return screen->findChildren<QWidget*>(QStringLiteral("MyRoomCell")).size() >= 2; },
            "own rooms");
    waitFor(
        [&] {
            for (auto* cell : screen->findChildren<QWidget*>(QStringLiteral("MyRoomCell"))) {
                if (cell->isVisible() && cell->property("online").toString().isEmpty()) {
                    return false;
                }
            }
            return true;
        },
        "own rooms' counts");
    for (auto* cell : screen->findChildren<QWidget*>(QStringLiteral("MyRoomCell"))) {
        if (cell->isVisible()) {
            std::cout << "step room " << cell->property("online").toString().toStdString() << " "
                      << cell->property("roomName").toString().toStdString() << std::endl;
        }
    }
    save(shell, screens, "rooms");

    visible<QPushButton>(*screen, "attentionButton")->click();
    auto* grid = visible<hall::SectionGridView>(*screen, "SectionGridView");
    if (grid == nullptr) {
        throw Failed{"no anchors' grid"};
    }
    waitFor([&] { return !grid->property("live").toString().isEmpty(); }, "a live anchor");
    std::cout << "step live " << grid->property("live").toString().toStdString() << std::endl;
    std::cout << "step offline " << grid->property("offline").toString().toStdString() << std::endl;
    waitFor([&] { return grid->property("headsLoaded").toInt() >= 1; }, "an anchor's head");
    std::cout << "step heads " << grid->property("headsLoaded").toInt() << std::endl;
    save(shell, screens, "anchors");

    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(hall::Grid::Live, 0).center());
    // The room's name comes with its properties, after the join.
    QLabel* title = nullptr;
    waitFor(
        [&] {
            title = visible<QLabel>(shell, "roomTitle");
            return title != nullptr && !title->text().isEmpty() &&
                   visible(shell, "RoomPendingView") == nullptr &&
                   title->text() != QStringLiteral("正在进房");
        },
        "the anchor's room");
    std::cout << "step joined " << title->text().toStdString() << std::endl;
    save(shell, screens, "room");
}

}  // namespace

int main(int argc, char** argv) {
    const guidriver::Arguments arguments = guidriver::parseArguments(argc, argv);
    return guidriver::runWindow(argc, argv, arguments,
                                [&](app::GuiScreens& window, client::ClientServices& services) {
                                    personal(window.shell(), services, arguments.screens);
                                });
}
