// The hall's ports over the client's real services, with no server: the push state the application
// keeps across launches as the personal centre reads and clears it.

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FakeLogin.h"
#include "FakePersonal.h"
#include "FakeScreens.h"
#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "core/PushManager.h"
#include "core/Settings.h"
#include "hall/personal/PersonalController.h"
#include "hall/personal/PersonalPorts.h"
#include "platform/DataRoot.h"
#include "platform/ManualLoop.h"
#include "platform/NotificationCenter.h"
#include "testsupport/TempDir.h"

namespace uitest::hallports {
namespace {

// One life of the client under a home: its services with the settings file of that home.
struct ClientLife {
    explicit ClientLife(const std::filesystem::path& home) : config(documentsOf(home)) {
        const auto read = client::parseClientSettings("{}");
        client::ClientServicesOptions options;
        options.engines = room::SpeechEngineFactory{};  // no sound device
        options.root = platform::DataRoot::at(home);
        options.config = &config;
        services.emplace(loop, read.settings.value(), std::move(options));
    }
    ~ClientLife() { services.reset(); }
    static std::filesystem::path documentsOf(const std::filesystem::path& home) {
        return platform::DataRoot::at(home).documents();
    }

    platform::ManualLoop loop;
    core::Config config;
    std::optional<client::ClientServices> services;
};

// A push left unread at the last launch shows on the personal centre; its anchors section, which
// the centre opens on loading, marks it read: the dot goes, the kept key is cleared and the hall is
// told.
TEST(PersonalPortsPush, TheAnchorsSectionReadsThePushLeftUnread) {
    testsupport::TempDir home;
    {
        ClientLife earlier(home.path());
        core::PushManager::sharedInstance().setIsHaveNew(true);
    }
    ClientLife life(home.path());
    core::PushManager& push = core::PushManager::sharedInstance();
    ASSERT_TRUE(push.isHaveNew()) << "kept across launches";
    ports::PersonalPorts ports(life.services->manager(), life.services->roomSession(), nullptr, &push);
    EXPECT_TRUE(ports.isHaveNew());

    std::vector<bool> told;
    auto observation = life.services->notifications().observe(
        core::kRVPushStatusChangedNotification,
        [&](const platform::Notification& n) { told.push_back(std::any_cast<bool>(n.payload)); });
    platform::UserDefaults& defaults = life.services->manager().environment().defaults;
    hall::AnchorFollows follows{life.loop};
    FakePersonalStats stats;
    FakeNavigator navigator;
    FakeDialogs dialogs;
    FakeAlerts alerts;
    FakePersonalView view;
    view.attentionBadge = true;
    hall::PersonalController screen({ports, stats, navigator, dialogs, alerts, defaults, life.loop, follows},
                                    view, "http://127.0.0.1/notice");
    screen.viewDidLoad();
    screen.viewWillAppear();
    life.loop.runUntilIdle();
    EXPECT_FALSE(view.attentionBadge);
    EXPECT_FALSE(push.isHaveNew());
    EXPECT_FALSE(defaults.boolean(core::kPushHaveNewKey));
    ASSERT_FALSE(told.empty());
    EXPECT_FALSE(told.back()) << "the hall's dot goes too";
}

}  // namespace
}  // namespace uitest::hallports
