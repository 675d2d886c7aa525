// The hall's ports over the client's real services, with no server: the settings file a tab choice
// and the settings screen's switches reach through the application's life, and the push state the
// application keeps across launches as the personal centre reads and clears it.

#include <gtest/gtest.h>

#include <time.h>

#include <any>
#include <filesystem>
#include <functional>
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
#include "hall/hall/HallPorts.h"
#include "hall/personal/PersonalController.h"
#include "hall/personal/PersonalPorts.h"
#include "hall/profile/NetworkSwitchPorts.h"
#include "platform/DataRoot.h"
#include "platform/Lifecycle.h"
#include "platform/ManualLoop.h"
#include "platform/NotificationCenter.h"
#include "testsupport/TempDir.h"

namespace uitest::hallports {
namespace {

// One life of the client under a home: its services with the settings file of that home.
struct ClientLife {
    explicit ClientLife(const std::filesystem::path& home) : config(documentsOf(home)) {
        // The C library reads the time zone once, under a lock of its own that the thread
        // sanitizer does not see: read here, before the services' threads and the statistics both
        // ask for local times as they start.
        ::tzset();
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

// The hall's tab and the two switches are kept in the settings file when the application leaves the
// front or ends, as the application saves it, and not at each change.
TEST(HallPortsSettings, ChoicesReachTheFileWhenTheApplicationLeavesTheFrontOrEnds) {
    struct Row {
        const char* name;
        std::function<void(ClientLife&, std::int32_t)> choose;
        std::function<std::int32_t(const core::Config&)> stored;
    };
    const std::vector<Row> rows = {
        {"the hall's tab",
         [](ClientLife& life, std::int32_t value) {
             ports::HallPorts(life.services->manager(), life.services->config(), nullptr)
                 .setLastTabIndex(value);
         },
         [](const core::Config& config) { return config.last_tab_index(); }},
        {"the video switch",
         [](ClientLife& life, std::int32_t value) {
             ports::NetworkSwitchPorts(life.services->config(), life.services->roomSession())
                 .setVideoNetworkMode(value);
         },
         [](const core::Config& config) { return config.video_network_mode(); }},
        {"the voice switch",
         [](ClientLife& life, std::int32_t value) {
             ports::NetworkSwitchPorts(life.services->config(), life.services->roomSession())
                 .setAudioNetworkMode(value);
         },
         [](const core::Config& config) { return config.audio_network_mode(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir home;
        const auto stored = [&] {
            core::Config file(ClientLife::documentsOf(home.path()));
            (void)file.load();
            return row.stored(file);
        };
        ClientLife life(home.path());
        platform::ApplicationShell& application = life.services->shell();
        ASSERT_TRUE(application.launch());
        row.choose(life, 2);
        EXPECT_EQ(stored(), 0) << "not written at the change";
        application.moveTo(platform::ApplicationState::Background);
        EXPECT_EQ(stored(), 2) << "written as the application leaves the front";
        application.moveTo(platform::ApplicationState::Active);
        row.choose(life, 3);
        EXPECT_EQ(stored(), 2);
        life.services->terminate();
        EXPECT_EQ(stored(), 3) << "written as the application ends";
    }
}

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
