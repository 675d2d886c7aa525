#pragma once
// The process-wide service locator through which screens and services reach each other: the
// account, the statistics bridge, the login chain, the proxy channel, the per-login and per-room
// objects. It is also the proxy's alive delegate: a message received in the background buys the
// process background time again (the keep-alive wait), and it keeps the idle "io" thread.
//
// Main loop only, except the keep-alive wait, which polls on a worker loop and shares the task id
// and the running flag (atomics) with the main loop.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/Account.h"
#include "core/DatabaseHelper.h"
#include "core/LoginChain.h"
#include "core/PloginSdk.h"
#include "core/ProxyServer.h"
#include "core/ServerDelegate.h"
#include "core/SessionObjects.h"
#include "core/Settings.h"
#include "core/Utilities.h"
#include "login/RandomSource.h"
#include "platform/AppLifecycle.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/NetworkService.h"
#include "platform/NotificationCenter.h"
#include "platform/Random.h"
#include "platform/Reachability.h"
#include "platform/ThreadLoop.h"
#include "platform/UserDefaults.h"
#include "stats/RVDva.h"
#include "stats/StatsContext.h"

namespace core {

// The platform services and collaborators the core runs on; each outlives the InterfaceManager.
struct CoreEnvironment {
    platform::Loop& mainLoop;
    platform::NetworkService& network;
    platform::UserDefaults& defaults;
    platform::NotificationCenter& notifications;
    platform::Reachability& reachability;
    platform::Random& random;
    platform::AppLifecycle& lifecycle;
    // The Documents folder: per-account settings and databases.
    std::filesystem::path documents;
    stats::StatsContext& statsContext;
    SessionFactory& factory;
    // Makes the login library's client object for a host version text.
    std::function<std::unique_ptr<IPloginSdk>(const std::string& hostVersion)> makeLoginSdk;
    // Makes the statistics bridge with the hooks the core fills.
    std::function<std::unique_ptr<stats::IDva>(stats::RVDvaHooks hooks)> makeDva;
    // Before each hello: the join-event report. May be empty.
    std::function<void()> reportJoinEvents;
    // Where the keep-alive wait polls; a worker thread of the locator's own when none.
    platform::Loop* keepAliveLoop = nullptr;
    // Pads of the channel ciphers; the system's secure source when none.
    login::RandomSource* cipherRandom = nullptr;
    LoginChainSettings settings;
    // The owner of the room sessions; the locator's own plain owner (the factory's objects, no
    // events) when none.
    RoomSessionOwner* roomSessions = nullptr;
};

class InterfaceManager final : public AliveDelegate {
public:
    explicit InterfaceManager(CoreEnvironment environment);
    ~InterfaceManager() override;
    InterfaceManager(const InterfaceManager&) = delete;
    InterfaceManager& operator=(const InterfaceManager&) = delete;

    // The process's locator, installed by the application at launch.
    [[nodiscard]] static InterfaceManager& getInstance();
    [[nodiscard]] static bool hasInstance();
    static void setInstance(InterfaceManager* instance);

    [[nodiscard]] CoreEnvironment& environment() { return m_env; }
    [[nodiscard]] const LoginChainSettings& settings() const { return m_env.settings; }

    [[nodiscard]] Account& account() { return *m_account; }
    [[nodiscard]] Account& getAccountInterface() { return *m_account; }
    [[nodiscard]] stats::IDva& dva() { return *m_dva; }
    [[nodiscard]] stats::IDva& getDvaInterface() { return *m_dva; }
    [[nodiscard]] RvLoginHelper& loginHelper() { return *m_loginHelper; }

    // Set by the login chain; makes the locator the channel's alive delegate and its traffic hook.
    [[nodiscard]] ProxyServer* proxyServer() { return m_proxyServer; }
    [[nodiscard]] ProxyServer* getProxyServer() { return m_proxyServer; }
    void setProxyServer(ProxyServer* proxy);

    // Per-login objects, set and cleared by the account.
    [[nodiscard]] IRoomList* roomList() { return m_roomList.get(); }
    [[nodiscard]] IRoomList* getRoomListInterface() { return m_roomList.get(); }
    void setRoomList(std::unique_ptr<IRoomList> roomList) { m_roomList = std::move(roomList); }
    [[nodiscard]] IProfile* getProfileManager() { return m_roomList ? m_roomList->getProfile() : nullptr; }
    // The global audio configuration; none until the first reply to its query, then never replaced
    // by a later one.
    [[nodiscard]] const std::shared_ptr<IAudioConfig>& globalConfig() const { return m_globalConfig; }
    void setGlobalConfig(std::shared_ptr<IAudioConfig> config) { m_globalConfig = std::move(config); }
    [[nodiscard]] DatabaseHelper* datebase() { return m_database.get(); }
    [[nodiscard]] DatabaseHelper* getDatabaseHelper() { return m_database.get(); }
    void setDatebase(std::unique_ptr<DatabaseHelper> database) { m_database = std::move(database); }
    [[nodiscard]] UserConfig* userConfig() { return m_userConfig.get(); }
    void setUserConfig(std::unique_ptr<UserConfig> config) { m_userConfig = std::move(config); }
    [[nodiscard]] ModelManager* modelManager() { return m_modelManager.get(); }
    void setModelManager(std::unique_ptr<ModelManager> manager) { m_modelManager = std::move(manager); }

    // The owner of the room sessions, the one writer of the per-room objects below.
    [[nodiscard]] RoomSessionOwner& roomSessions() {
        return m_env.roomSessions != nullptr ? *m_env.roomSessions : *m_plainRoomSessions;
    }

    // Per-room objects, set by the room sessions' owner only; none outside a room.
    [[nodiscard]] IRoom* room() { return m_room.get(); }
    [[nodiscard]] IRoom* getRoomInterface() { return m_room.get(); }
    void setRoom(std::unique_ptr<IRoom> room) { m_room = std::move(room); }
    [[nodiscard]] IVoiceManager* voiceManager() { return m_voiceManager.get(); }
    void setVoiceManager(std::unique_ptr<IVoiceManager> manager) { m_voiceManager = std::move(manager); }
    [[nodiscard]] IVideoManager* videoManager() { return m_videoManager.get(); }
    void setVideoManager(std::unique_ptr<IVideoManager> manager) { m_videoManager = std::move(manager); }

    // Made on demand by screens; the traffic counters feed the proxy driver's hook.
    [[nodiscard]] ITrafficCounter* netStatic() { return m_netStatic.get(); }
    void setNetStatic(std::unique_ptr<ITrafficCounter> counter) { m_netStatic = std::move(counter); }
    [[nodiscard]] ChannelDelegate* channelDelegate() { return m_channelDelegate; }
    void setChannelDelegate(ChannelDelegate* delegate) { m_channelDelegate = delegate; }
    [[nodiscard]] bool voipSupported() const { return m_voipSupported; }
    void setVoipSupported(bool supported) { m_voipSupported = supported; }
    [[nodiscard]] bool backgroundSupported() const { return m_backgroundSupported; }

    void checkBackgroundSupported();
    // Starts a keep-alive wait unless one runs.
    void keepAlive();
    [[nodiscard]] bool needKeepAlive() const;
    bool askKeepAlive() override;
    [[nodiscard]] bool isKeepingAlive() const { return m_aliveKeeping.load(); }
    void exitVoiceServer();
    void exitVideoServer(std::int32_t code);

    void startIoThread();
    void stopIoThread();
    [[nodiscard]] bool ioThreadRunning() const { return m_ioThread != nullptr; }

private:
    void pollKeepAlive();
    // Ends the background task when it still runs; safe from the wait and the expiry at once.
    void endBackgroundTask();

    CoreEnvironment m_env;
    std::unique_ptr<RoomSessionOwner> m_plainRoomSessions;
    std::unique_ptr<platform::ThreadLoop> m_ownKeepAliveLoop;
    platform::Loop* m_keepAliveLoop = nullptr;
    std::unique_ptr<stats::IDva> m_dva;
    std::unique_ptr<Account> m_account;
    std::unique_ptr<RvLoginHelper> m_loginHelper;
    ProxyServer* m_proxyServer = nullptr;
    std::unique_ptr<IRoomList> m_roomList;
    std::shared_ptr<IAudioConfig> m_globalConfig;
    std::unique_ptr<DatabaseHelper> m_database;
    std::unique_ptr<UserConfig> m_userConfig;
    std::unique_ptr<ModelManager> m_modelManager;
    std::unique_ptr<IRoom> m_room;
    std::unique_ptr<IVoiceManager> m_voiceManager;
    std::unique_ptr<IVideoManager> m_videoManager;
    std::unique_ptr<ITrafficCounter> m_netStatic;
    ChannelDelegate* m_channelDelegate = nullptr;
    bool m_voipSupported = false;
    bool m_backgroundSupported = false;
    std::atomic<platform::BackgroundTaskId> m_backgroundTask{platform::kInvalidBackgroundTask};
    std::atomic<bool> m_aliveKeeping{false};
    std::unique_ptr<platform::ThreadLoop> m_ioThread;
    platform::Liveness m_liveness;
};

}  // namespace core
