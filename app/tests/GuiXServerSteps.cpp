#include "GuiXServerSteps.h"

#include <QApplication>
#include <QTest>

#include <poll.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "GuiDriverSteps.h"
#include "client/RoomSession.h"
#include "roomui/modes/ActionBarView.h"
#include "roomui/modes/VoicePanelView.h"

namespace guidriver {

namespace {

using namespace std::chrono_literals;

// Named apart from the other steps' constants: a unity batch holds them all.
constexpr std::uint32_t kTalkRoom = 30001;

// What the room session tells: the voice joined.
class VoiceJoined final : public client::RoomSessionListener {
public:
    void onVoiceJoined() override { joined = true; }
    bool joined = false;
};

// From the hall into the room, its voice joined.
void intoRoom(app::GuiScreens& window, client::ClientServices& services, std::uint32_t id) {
    auto events = std::make_shared<VoiceJoined>();
    services.roomSession().addListener(events);
    room::OperationBundle bundle;
    bundle.value = static_cast<std::int32_t>(id);
    if (!window.joinRoom(bundle)) {
        throw Failed{"no hall to join from"};
    }
    waitFor([&] { return events->joined; }, "voice joined in " + std::to_string(id));
    services.roomSession().removeListener(events.get());
}

// 10001 from the guide to the hall.
void signedIn(kit::Shell& shell) {
    pullPastTheGuide(shell);
    signIn(shell, "10001", "demo-pass-1");
    hallShown(shell);
}

// The window active and the widget holding the keyboard, as the X server sees it: keys typed on the
// server reach it.
void giveKeyboard(kit::Shell& shell, QWidget& widget) {
    shell.activateWindow();
    waitFor([&] { return QApplication::activeWindow() == shell.window(); }, "the window active", 5s);
    widget.setFocus();
    waitFor([&] { return QApplication::focusWidget() == &widget; }, "the keyboard focus", 5s);
}

}  // namespace

void talkByHeldKey(kit::Shell& shell, app::GuiScreens& window, client::ClientServices& services) {
    signedIn(shell);
    intoRoom(window, services, kTalkRoom);
    closeTheGuide(shell, {});
    auto* bar = visible<roomui::ActionBarView>(shell, "actionBar");
    if (bar == nullptr) {
        throw Failed{"no action bar"};
    }
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->buttonRect(roomui::VoiceActionBar::Button::Voice).center());
    roomui::VoicePanelView* panel = nullptr;
    waitFor([&] { return (panel = visible<roomui::VoicePanelView>(shell, "voicePanel")) != nullptr; },
            "the talk panel");
    auto& controller = panel->controller();
    waitFor([&] { return controller.status() == roomui::VoiceController::kReady; }, "the talk panel ready");
    giveKeyboard(shell, *panel);
    int starts = 0;
    int ends = 0;
    std::int32_t last = controller.status();
    const auto counting = controller.changes().subscribe([&] {
        const std::int32_t now = controller.status();
        starts += now == roomui::VoiceController::kTalking && last != now ? 1 : 0;
        ends += last == roomui::VoiceController::kTalking && now != last ? 1 : 0;
        last = now;
    });
    std::cout << "step talk-ready" << std::endl;
    waitFor(
        [] {
            pollfd input{0, POLLIN, 0};
            return ::poll(&input, 1, 0) > 0;
        },
        "the key's release from the caller", 90s);
    std::string line;
    std::getline(std::cin, line);
    waitFor([&] { return controller.status() != roomui::VoiceController::kTalking; }, "the microphone closed",
            5s);
    std::cout << "step talk-key starts " << starts << " ends " << ends << std::endl;
    QTest::keyClick(panel, Qt::Key_Escape);
    waitFor([&] { return visible(shell, "voicePanel") == nullptr; }, "the talk panel closed");
}

}  // namespace guidriver
