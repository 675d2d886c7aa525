#pragma once
// The hall in its navigation container ("RVXView") and the feedback screen, each made as its view
// with its controller over it. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "hall/feedback/FeedbackController.h"
#include "hall/hall/HallController.h"
#include "hall/hall/HallView.h"
#include "hall/login/LoginService.h"
#include "kit/widgets/Shell.h"
#include "stats/RVDva.h"

namespace room {
class WwanAnswer;
}

namespace hall {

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
    HallTabMaker makeTab;
    // Where the screens' statistics events go; none: nowhere.
    stats::IDva* dva = nullptr;
    // Set, each time a hall is made, to what shows and hides that hall's dot of the personal item,
    // which the personal centre uses; none: nothing is set.
    std::function<void(bool)>* personalBadge = nullptr;
};

// Installs the hall (its container with the tabs at the root, where the screens it opens are
// pushed) and the feedback screen. The services and the shell outlive every screen.
void installHall(kit::ScreenRegistry& registry, kit::Shell& shell, HallScreenServices& services);

}  // namespace hall
