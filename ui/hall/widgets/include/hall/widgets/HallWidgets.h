#pragma once
// The hall in its navigation container ("RVXView"): the three tabs over the badge tab bar, the
// hall's dialogs and the update prompt above the whole window; and the feedback screen. GUI
// thread only.

#include <QWidget>

#include <any>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "hall/FeedbackScreen.h"
#include "hall/HallScreen.h"
#include "hall/LoginService.h"
#include "kit/widgets/Shell.h"
#include "stats/RVDva.h"

namespace room {
class WwanAnswer;
}

namespace kit {
class BadgeUITabBar;
class NavigationView;
}  // namespace kit

namespace hall {

// Makes the screens pushed inside the hall's container, with that container as their navigator;
// none for an id it does not know.
using HallScreenMaker =
    std::function<kit::ScreenWidget*(std::string_view id, const std::any& argument, kit::Navigator& navigator,
                                     kit::NavigationView& navigation)>;

// A tab's screen, and what the hall tells it when the user leaves it (none: nothing).
struct HallTab {
    kit::ScreenWidget* screen = nullptr;
    TabSwitch* tabSwitch = nullptr;
};

struct HallScreenServices {
    platform::Loop& loop;
    HallSession& session;
    LaunchDefaults& defaults;
    platform::NotificationCenter& notifications;
    platform::Reachability& reachability;
    // The address the hall watches: the core's last-resort proxy.
    std::string lastResortHost;
    room::WwanAnswer& wwanAnswer;
    AppControl& app;
    UpdateManager* updates = nullptr;
    // The feedback screen's; without a client there is no feedback screen.
    platform::HttpClient* http = nullptr;
    platform::Random& random;
    FeedbackSettings feedback;
    std::function<std::uint32_t()> uin;
    std::function<std::uint32_t()> subRoomId;
    // The list screens of the tabs, when they are there; a tab without one shows a placeholder.
    std::function<HallTab(int tab, kit::Navigator& navigator)> makeTab;
    // Further screens pushed inside the hall's container.
    HallScreenMaker makeScreen;
    // Where the screens' statistics events go; none: nowhere.
    stats::IDva* dva = nullptr;
    // Further transitions that push inside the hall's stack (segue id to screen id), beside the
    // feedback screen's; their screens come from makeScreen.
    std::map<std::string, std::string, std::less<>> pushSegues = {};
};

// The new-version prompt over the whole window.
class UpdatePromptView final : public QWidget {
public:
    UpdatePromptView(std::shared_ptr<UpdateController> controller, QWidget* parent);
    [[nodiscard]] UpdateController& controller() { return *m_controller; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<UpdateController> m_controller;
};

// Registers "RVXView" (the container with the hall at its root) and the feedback screen with its
// transition. The services and the shell outlive every screen.
void addHallScreens(kit::ScreenFactory& factory, kit::Shell& shell, HallScreenServices& services);

// The feedback screen on its own, for a navigator of the caller's.
[[nodiscard]] kit::ScreenWidget* makeFeedbackScreen(HallScreenServices& services, kit::Shell& shell,
                                                    kit::Navigator& navigator);

}  // namespace hall
