/*
 * Drives a room's mic queue by real mouse and key events and checks the result through the dynamic
 * properties that the panel and the action bar expose. Each tap is followed by a wait that turns
 * the event loop until the expected state is there, so the next step starts from a known queue. A
 * wait that runs out throws Failed, which ends the remaining steps. The user enters and leaves the
 * queue twice, so the second entry is checked against a panel that has already shown a holder.
 */
#include "GuiMicOrderSteps.h"

#include <QPushButton>
#include <QTest>

#include <iostream>

#include "GuiDriverSteps.h"
#include "roomui/actionbar/ActionBarView.h"
#include "roomui/micorder/MicModeView.h"
#include "roomui/talk/VoicePanelView.h"

namespace guidriver {

namespace {

constexpr std::uint32_t kMicOrderRoom = 30010;

// A property that is not set reads as an empty string, so it prints as "" here.
std::string shown(QWidget& panel) {
    return "holder \"" + panel.property("holder").toString().toStdString() + "\" count \"" +
           panel.property("count").toString().toStdString() + "\" button \"" +
           panel.property("join").toString().toStdString() + "\"";
}

// The panel's head, count and button as the controller last painted them, and the talk button.
void waitForQueue(QWidget& panel, QWidget& bar, const QString& holder, const QString& count,
                  const QString& join, bool talk, const std::string& what) {
    // The wait's own error names only the step. Caught here, it gains the state last seen, for
    // example: no the own turn: holder "当前无人排麦" count "" button "排   麦" no talk.
    try {
        waitFor(
            [&] {
                // All four values must match in the same pass, so a half-updated panel keeps the
                // wait going.
                return panel.property("holder").toString() == holder &&
                       panel.property("count").toString() == count &&
                       panel.property("join").toString() == join &&
                       bar.property("voiceEnabled").toBool() == talk;
            },
            what);
    } catch (const Failed& failed) {
        throw Failed{failed.why + ": " + shown(panel) +
                     (bar.property("voiceEnabled").toBool() ? " talk" : " no talk")};
    }
    std::cout << "step " << shown(panel) << (talk ? " talk" : " no-talk") << std::endl;
}

// The holder's head picture, not the lettered stand-in of a head still unknown.
void waitForHolderHead(QWidget& panel, const std::string& what) {
    waitFor([&] { return panel.property("holderPicture").toBool(); }, what);
    std::cout << "step holder-head" << std::endl;
}

void tapJoinButton(QWidget& panel) {
    // The click is sent once and not repeated, so the button has to be enabled first. It is an
    // area of the panel, not a child widget, hence the click at a position.
    waitFor([&] { return panel.property("joinEnabled").toBool(); }, "the join button enabled");
    QTest::mouseClick(&panel, Qt::LeftButton, {}, roomui::MicModeView::kJoinButton.center());
}

}  // namespace

void micOrderSteps(kit::Shell& shell, app::GuiScreens& window, const std::string& screens) {
    room::OperationBundle bundle;
    bundle.value = static_cast<std::int32_t>(kMicOrderRoom);
    if (!window.joinRoom(bundle)) {
        throw Failed{"no hall to join the mic-order room from"};
    }
    QWidget* panel = nullptr;
    // The pointer found here is used until the queue is left for the last time, so the panel must
    // live that long.
    waitFor([&] { return (panel = visible(shell, "micMode")) != nullptr; }, "the mic-order panel");
    // A fresh home's first room shows the guide over the window; a tap takes it away.
    waitFor([&] { return visible(shell, "guide_view") != nullptr; }, "the room guide");
    QTest::mouseClick(visible(shell, "guide_view"), Qt::LeftButton);
    waitFor([&] { return visible(shell, "guide_view") == nullptr; }, "the guide gone");
    auto* bar = visible<roomui::ActionBarView>(shell, "actionBar");
    if (bar == nullptr) {
        throw Failed{"no action bar"};
    }
    // The count is expected empty; Qt compares a null and an empty string as equal.
    waitForQueue(*panel, *bar, QStringLiteral("当前无人排麦"), QString(), QStringLiteral("排   麦"), false,
                 "the empty queue");
    saveShot(shell, screens, "gui_mic_order-empty");

    tapJoinButton(*panel);
    waitForQueue(*panel, *bar, QStringLiteral("Lily"), QStringLiteral("当前1人排麦"),
                 QStringLiteral("下   麦"), true, "the own turn");
    waitForHolderHead(*panel, "the holder's head");
    saveShot(shell, screens, "gui_mic_order-holding");
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->buttonRect(roomui::VoiceActionBar::Button::Voice).center());
    roomui::VoicePanelView* voice = nullptr;
    waitFor([&] { return (voice = visible<roomui::VoicePanelView>(shell, "voicePanel")) != nullptr; },
            "the talk panel");
    // Its button takes a hold once the voice channel is ready.
    waitFor([&] { return voice->controller().status() == roomui::VoiceController::kReady; },
            "the talk panel ready");
    std::cout << "step talk-panel" << std::endl;
    saveShot(shell, screens, "gui_mic_order-talk");
    QTest::keyClick(voice, Qt::Key_Escape);
    waitFor([&] { return visible(shell, "voicePanel") == nullptr; }, "the talk panel closed");

    // The same button now leaves the queue. Seeing it empty also keeps the next wait for "Lily"
    // from passing on the first turn's values.
    tapJoinButton(*panel);
    waitForQueue(*panel, *bar, QStringLiteral("当前无人排麦"), QString(), QStringLiteral("排   麦"), false,
                 "the queue left");
    // Into the queue once more: the holder shows the same head as the first time.
    tapJoinButton(*panel);
    waitForQueue(*panel, *bar, QStringLiteral("Lily"), QStringLiteral("当前1人排麦"),
                 QStringLiteral("下   麦"), true, "the own turn again");
    waitForHolderHead(*panel, "the holder's head again");
    saveShot(shell, screens, "gui_mic_order-holding-again");
    tapJoinButton(*panel);
    waitForQueue(*panel, *bar, QStringLiteral("当前无人排麦"), QString(), QStringLiteral("排   麦"), false,
                 "the queue left again");

    auto* left = visible<QPushButton>(shell, "roomLeft");
    if (left == nullptr) {
        throw Failed{"no left item"};
    }
    QTest::mouseClick(left, Qt::LeftButton);
    // The room's view must be gone as well as the hall on top.
    waitFor([&] { return visible(shell, "RoomView") == nullptr && topLayer(shell) == "RVXView"; },
            "hall again");
    std::cout << "step hall-again" << std::endl;
}

}  // namespace guidriver
