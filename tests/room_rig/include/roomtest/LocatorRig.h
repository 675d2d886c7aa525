/*
 * Builds a core::InterfaceManager for room tests from two sets of parts: the loop, network,
 * reachability and lifecycle passed in by the test, and the storage, notifications, random source,
 * statistics and session factory the rig holds itself. The constructor gathers them in a
 * CoreEnvironment, creates the manager from it and then gives the manager to the factory. Login
 * and usage statistics are replaced by stubs that do nothing. Tests reach the parts through the
 * public members.
 */
#pragma once
// The core's locator built with the room session factory, on loops and services the test owns, the
// way the application wires rooms, voice and video sessions to it. Nobody logs in: the test sets
// what the account holds (the ST signature) and the current room itself.

#include <memory>
#include <optional>
#include <string>

#include "core/InterfaceManager.h"
#include "core/PloginSdk.h"
#include "platform/AppLifecycle.h"
#include "platform/ManualLoop.h"
#include "platform/NetworkService.h"
#include "platform/NotificationCenter.h"
#include "platform/Random.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "room/RoomSessionFactory.h"
#include "stats/RVDva.h"
#include "statstest/StatsRig.h"
#include "testsupport/TempDir.h"

namespace roomtest {

// A login library that is never asked to log in.
struct IdleLoginSdk final : core::IPloginSdk {
    void setLogLevel(int) override {}
    // The delegate is not kept, so this stub never calls back.
    void setLoginDelegate(core::PloginCallbackProtocol_v2*) override {}
    int getUserSigAndBasicInfoByLogin_v2(const std::string&, std::uint32_t, std::uint32_t,
                                         const std::optional<std::string>&, int,
                                         core::PloginCallbackProtocol_v2*) override {
        // Login and picture calls return -1 at once and leave their delegate uncalled, so a test
        // must not wait for a callback.
        return -1;
    }
    bool hasPasswordSig_v2(const std::string&) override { return false; }
    std::optional<std::string> lastLoginUser() override { return std::nullopt; }
    void clearUserLoginData_v2(const std::string&) override {}
    void resetLoginProcess_v2() override {}
    int checkPictureAndLogin_v2(const std::string&, core::PloginCallbackProtocol_v2*) override { return -1; }
    int refreshPictureData_v2(core::PloginCallbackProtocol_v2*) override { return -1; }
};

// Statistics that go nowhere.
struct SilentDva final : stats::IDva {
    void notifyStartApp(int) override {}
    void notifyEnterRoomBegin(int, int, int) override {}
    void notifyEnterRoomEnd(int, int, int) override {}
    void notifyRoomTypeBegin(int) override {}
    void notifyRoomTypeEnd(int) override {}
    void notifyAttemptEnterRoomBegin() override {}
    void notifyAttemptEnterRoomEnd(int) override {}
    void reportNN(std::uint32_t) override {}
    void trackCustomKeyValueEvent(const std::string&, const std::optional<Properties>&) override {}
    void trackCustomKeyValueEventBegin(const std::string&, const std::optional<Properties>&) override {}
    void trackCustomKeyValueEventEnd(const std::string&, const std::optional<Properties>&) override {}
};

// The rig does not own the four constructor arguments, so the test should keep them alive for as
// long as the rig.
class LocatorRig {
public:
    LocatorRig(platform::Loop& main, platform::NetworkService& network, platform::Reachability& reachability,
               platform::AppLifecycle& lifecycle)
        : notifications(main) {
        // Filled by position, so the entries must stay in the order of CoreEnvironment's fields.
        // The members used here already exist, as the constructor body runs after their
        // initialisation.
        core::CoreEnvironment env{main,
                                  network,
                                  defaults,
                                  notifications,
                                  reachability,
                                  random,
                                  lifecycle,
                                  dir.path() / "Documents",
                                  *stats.context,
                                  factory,
                                  [](const std::string&) { return std::make_unique<IdleLoginSdk>(); },
                                  [](stats::RVDvaHooks) { return std::make_unique<SilentDva>(); },
                                  {},
                                  &keepAlive,
                                  nullptr,
                                  {}};
        manager = std::make_unique<core::InterfaceManager>(std::move(env));
        // The manager needs the factory to be built and the factory needs the manager, so the
        // second link can be made only now.
        factory.setInterfaceManager(manager.get());
    }
    // Takes the manager down while the parts it was given still exist.
    ~LocatorRig() { manager.reset(); }
    // The environment was given this rig's own members, keepAlive by address, so a copy would have
    // a manager tied to another rig.
    LocatorRig(const LocatorRig&) = delete;
    LocatorRig& operator=(const LocatorRig&) = delete;

    // Declared first because defaults takes its path from it; it is also destroyed last, after the
    // members that use the directory.
    testsupport::TempDir dir;
    platform::UserDefaults defaults{dir.path() / "defaults.plist"};
    platform::NotificationCenter notifications;
    // A fixed seed, so that runs do not differ by it.
    platform::SeededRandom random{7};
    platform::ManualLoop keepAlive;
    statstest::StatsRig stats;
    room::RoomSessionFactory factory;
    // Stays the last member: it is empty until the constructor body fills it, and would be the
    // first destroyed even without the explicit reset.
    std::unique_ptr<core::InterfaceManager> manager;
};

}  // namespace roomtest
