#pragma once
// The signature and nickname editors and the settings screen over their controllers. GUI thread
// only.

#include <functional>
#include <string>

#include "hall/profile/HeadUploadController.h"
#include "hall/profile/NetworkSwitches.h"
#include "hall/profile/ProfileAccount.h"
#include "hall/profile/ProfileEditor.h"
#include "hall/profile/SettingController.h"
#include "kit/widgets/Shell.h"

namespace hall {

struct ProfileScreenServices {
    ProfileAccount& account;
    NetworkSwitches& switches;
    HallSession& session;
    platform::Reachability& reachability;
    // The directory server's host, whose network the switches test.
    std::string directoryHost;
    // Reports a statistics event by name.
    std::function<void(const std::string&)> track;
    WebSettings web;
    // Tears the screens down to the start screen and shows the login screen.
    std::function<void()> showLogin;
    // Where the personal centre's head tap uploads a new head.
    HeadUploadSettings upload;
};

// Installs the signature and nickname editors and the settings screen, each pushed on the stack
// of whoever opens it. The services and the shell outlive every screen.
void installProfile(kit::ScreenRegistry& registry, kit::Shell& shell, ProfileScreenServices& services);

}  // namespace hall
