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

#include "hall/feedback/FeedbackController.h"
#include "hall/hall/HallController.h"
#include "hall/login/LoginService.h"
#include "hall/update/UpdateController.h"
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
    std::function<HallTab(int tab, const kit::ScreenPlace& place)> makeTab;
    // Where the screens' statistics events go; none: nowhere.
    stats::IDva* dva = nullptr;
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

// Installs the hall (its container with the tabs at the root, where the screens it opens are
// pushed) and the feedback screen. The services and the shell outlive every screen.
void installHall(kit::ScreenRegistry& registry, kit::Shell& shell, HallScreenServices& services);

}  // namespace hall
