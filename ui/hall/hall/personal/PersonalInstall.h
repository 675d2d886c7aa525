#pragma once
// The personal centre, the hall's third tab, over its controllers. GUI thread only.

#include <functional>
#include <string>

#include "hall/lists/ListServices.h"
#include "hall/personal/PersonalController.h"
#include "hall/personal/SectionGridController.h"
#include "hall/profile/HeadUploadController.h"
#include "hall/profile/ProfileAccount.h"
#include "kit/ImageCaches.h"
#include "kit/widgets/Shell.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace hall {

// What the head tap uploads a new head through.
struct PersonalHeadUpload {
    ProfileAccount& account;
    HeadPicker& picker;
    HeadUploadTransport& transport;
    kit::UserHeadCacheManager& cache;
    HeadUploadSettings settings;
};

struct PersonalScreenServices {
    platform::Loop& loop;
    PersonalServices& data;
    PersonalStats& stats;
    AnchorGridService& anchors;
    platform::UserDefaults& defaults;
    // The push status (kRVPushStatusChangedNotification, a bool payload) is observed here while
    // the screen lives.
    platform::NotificationCenter& notifications;
    // The anchors followed elsewhere.
    AnchorFollows& follows;
    // The announcement page the web screen opens.
    std::string announceUrl;
    // Told the screen's controllers when it is made, and none when it goes.
    std::function<void(PersonalControllers)> bind;
    // Shows or hides the hall tab's dot; none: nothing.
    std::function<void(bool)> tabBadge;
    // Where the anchors' heads and the own head come from; none: each anchor shows its initial and
    // the own head the default picture.
    kit::UserHeadCacheManager* heads = nullptr;
    // None: the head does not answer a tap.
    PersonalHeadUpload* headUpload = nullptr;
    // Where the own rooms' heads come from; none: each room shows the default head.
    ListLogos* roomHeads = nullptr;
};

// Installs the personal screen, the hall's third tab; it opens its screens on the stack it is made
// for (the hall's). The services and the shell outlive every screen.
void installPersonal(kit::ScreenRegistry& registry, kit::Shell& shell, PersonalScreenServices& services);

}  // namespace hall
