#include "client/ClientServices.h"

#include "core/AnchorService.h"
#include "core/AppDelegate.h"
#include "core/InterfaceManager.h"
#include "core/PloginSdkAdapter.h"
#include "core/PushManager.h"
#include "core/Settings.h"
#include "login/RandomSource.h"
#include "login/client/PloginSdk_v2.h"
#include "platform/AppLifecycle.h"
#include "platform/Clock.h"
#include "platform/CrashReporter.h"
#include "platform/Device.h"
#include "platform/Http.h"
#include "platform/Keychain.h"
#include "platform/Lifecycle.h"
#include "platform/Log.h"
#include "platform/NetworkService.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/Random.h"
#include "platform/Reachability.h"
#include "platform/ThreadLoop.h"
#include "platform/UserDefaults.h"
#include "room/Gifts.h"
#include "room/RoomSessionFactory.h"
#include "room/VoiceEngineManager.h"
#include "stats/DVA.h"
#include "stats/DVADispatcher.h"
#include "stats/DVAStore.h"
#include "stats/JoinEventReport.h"
#include "stats/RVDva.h"
#include "stats/StatsContext.h"
#include "video/StreamSource.h"

namespace client {

namespace {

constexpr const char* kApplicationId = "com.example.voicerooms";
// The application's version, defined here only: the statistics read it as the application tells
// it (and the screens from there, for the about screen and the suggestions), the login library as
// its host's.
constexpr const char* kShortVersion = "2.1";
constexpr const char* kBuildVersion = "2.1.0.7";
constexpr const char* kProcessName = "voicerooms";
// How long the end waits for the proxy's last frames (a room's exit) to leave.
constexpr platform::Millis kLastFramesLimit{1000};

platform::DataRoot createdRoot(const std::optional<platform::DataRoot>& given) {
    platform::DataRoot root = given ? *given : platform::DataRoot::fromEnvironment();
    // A folder that cannot be made shows later as the files that cannot be written.
    (void)root.create();
    return root;
}

room::VoiceSessionSettings voiceSettingsOf(ClientServicesOptions& options) {
    room::VoiceSessionSettings voice;
    if (options.engines) {
        voice.engines = std::move(*options.engines);
    }
    voice.log = std::move(options.voiceLog);
    return voice;
}

// The addresses gift icons come from: the settings' hosts over the built-in ones.
core::UrlConfig imageUrlsOf(const ClientSettings& settings) {
    core::UrlHosts hosts;
    if (settings.imageHost) {
        hosts.imageHost = *settings.imageHost;
    }
    if (settings.logoHost) {
        hosts.secondImageHost = *settings.logoHost;
    }
    return core::UrlConfig(hosts);
}

// The statistics library's lines go to the client's log, as the login library's do. Their own
// marks ("[ERROR]", "[WARN]") stay in the text, but they come as information: they tell of the
// statistics alone, which nothing the user sees depends on, and a warning on the client's standard
// error is taken for a fault of the client (the end of the login's timing, never begun, is one at
// every sign-in).
void statisticsLine(std::string_view line) {
    platform::log(platform::LogLevel::info, "stats", line);
}

// A configuration of the statistics that cannot be read is reported through the statistics
// themselves.
class ConfigErrors final : public stats::DVAErrorReporter {
public:
    explicit ConfigErrors(stats::DVA& dva) : m_dva(dva) {}
    void trackError(const std::string& text) override { m_dva.trackError(text); }

private:
    stats::DVA& m_dva;
};

}  // namespace

// Members in construction order; each is destroyed before what it uses. The destructor stops the
// loops first (see ~ClientServices).
struct ClientServices::Parts {
    Parts(platform::Loop& loop, const ClientSettings& clientSettings, ClientServicesOptions& options)
        : mainLoop(loop),
          settings(clientSettings),
          root(createdRoot(options.root)),
          http(network.resolver()),
          ownReachability(options.reachability == nullptr ? std::make_unique<platform::SystemReachability>()
                                                          : nullptr),
          reachability(options.reachability != nullptr ? *options.reachability : *ownReachability),
          notifications(mainLoop),
          // A damaged file would refuse every preference written from now on.
          defaults(root.library() / "Preferences" / (std::string(kApplicationId) + ".plist"),
                   platform::UserDefaults::DamagedFile::MoveAside),
          keychain(root.keychain()),
          // A damaged pasteboard would never be written again (the login library's GUID list).
          pasteboards(root.runtime() / "pasteboards", platform::DamagedFile::MoveAside),
          device(root, kApplicationId, random, options.screenPixels),
          lifecycle(mainLoop),
          shell(notifications, lifecycle),
          push(defaults, notifications, lifecycle),
          config(options.config != nullptr ? *options.config : core::Config::sharedConfig()),
          crashReporter(options.crashReports ? std::make_unique<platform::FileCrashReporter>(
                                                   root.library() / "CrashReports", kProcessName, device)
                                             : nullptr),
          statsContext(stats::StatsServices{wallClock,
                                            reachability,
                                            device,
                                            defaults,
                                            pasteboards,
                                            root,
                                            random,
                                            statsTasks,
                                            statsStore,
                                            statsHolder,
                                            statsDispatch,
                                            {kShortVersion, kBuildVersion, kApplicationId},
                                            statisticsLine}),
          statsDispatcher(statsContext, http, network.resolver(), network, monotonicClock),
          statsStoreService(statsContext, statsDispatcher),
          dva(hookedStatistics(), statsStoreService, statsDispatcher, &notifications, crashReporter.get()),
          configErrors(dva),
          streams(http),
          giftIcons(http, mainLoop),
          // Gifts keep their cache in the home the services were given.
          ownGiftCache(options.root ? std::make_unique<room::GiftCacheUtil>(root.caches()) : nullptr),
          roomSession(RoomSession::Services{mainLoop, notifications, reachability, streams,
                                            voiceSettingsOf(options)}) {
        roomSession.setGiftServices(ownGiftCache ? ownGiftCache.get() : &room::GiftCacheUtil::sharedUtil(),
                                    &giftIcons, imageUrlsOf(settings));
        if (settings.statisticsReportUrl) {
            statsContext.config().set(&stats::DVASettings::statReportURL, *settings.statisticsReportUrl);
        }
        library = std::make_shared<login::PloginLibrary>(loginServices());
        if (!settings.joinEvents.host.empty()) {
            joinEvents = std::make_unique<stats::JoinEventReport>(
                mainLoop, network,
                [this]() -> std::uint32_t { return manager ? manager->loginHelper().uin() : 0; },
                settings.joinEvents);
        }
        manager = std::make_unique<core::InterfaceManager>(coreEnvironment());
        core::InterfaceManager::setInstance(manager.get());
        factory.setInterfaceManager(manager.get());
        roomSession.setInterfaceManager(manager.get());
        core::PushManager::setSharedInstance(&push);
        appDelegate = std::make_unique<core::AppDelegate>(
            *manager, config, push, [] { room::VoiceEngineManager::preLoadAudioSession(); });
        shell.setDelegate(appDelegate.get());
    }

    ~Parts() {
        terminate();
        shell.setDelegate(nullptr);
        // The keep-alive handler a stay in the background installed calls into the delegate.
        lifecycle.clearKeepAliveTimeout();
        appDelegate.reset();
        core::PushManager::clearSharedInstance(&push);
        // The locator goes first: it ends the room's voice and video sessions, whose loops it
        // stops, and the login helper; nothing below calls into it afterwards.
        manager->account().setChannelDelegate(nullptr);
        core::InterfaceManager::setInstance(nullptr);
        manager.reset();
        roomSession.setInterfaceManager(nullptr);
        factory.setInterfaceManager(nullptr);
        joinEvents.reset();
        // The statistics loops run tasks that call into the statistics objects: they stop (the
        // task running finishes, the rest are dropped) before those objects go. An upload under
        // way is given a short grace, not its whole time-out.
        statsDispatcher.leave();
        statsDispatch.stop();
        statsHolder.stop();
        statsStore.stop();
        statsTasks.stop();
    }

    // The statistics context once the store, the sender and the facade's error report are its
    // hooks, as the library wants them before its facade is made (the report is used only once the
    // facade has started).
    stats::StatsContext& hookedStatistics() {
        statsContext.setHooks({&statsStoreService, &statsDispatcher, &configErrors});
        return statsContext;
    }

    void terminate() {
        if (shell.terminated()) {
            return;
        }
        shell.terminate();
        // The room's exit and whatever else the end sent go out before the connection closes,
        // without holding the end up for a server that does not take them: the channel queues its
        // frames on the main loop, which runs no more once the application ends.
        mainLoop.runQueuedTasks();
        if (core::ProxyServer* proxy = manager->proxyServer()) {
            (void)proxy->driver().waitForWrites(kLastFramesLimit);
        }
    }

    login::PloginLibraryServices loginServices() {
        login::PloginLibraryServices services;
        services.environment = [this] {
            login::PfloginEnvironment env;
            env.root = root;
            env.device = &device;
            env.reachability = &reachability;
            env.keychain = &keychain;
            env.pasteboards = &pasteboards;
            env.random = &login::secureRandomSource();
            env.clock = &wallClock;
            env.host = {kApplicationId, kShortVersion, kBuildVersion, "Rooms"};
            env.servers = settings.loginServers;
            env.sigFileKey = settings.sigFileKey;
            return env;
        };
        services.network = &network;
        services.http = &http;
        services.notifications = &notifications;
        services.serverPublicKey = settings.loginPublicKey;
        services.ecdhFallback = settings.loginEcdhFallback;
        services.logUpload = settings.logUpload;
        if (settings.loginTransferPort != 0) {
            services.transferPort = settings.loginTransferPort;
        }
        return services;
    }

    core::CoreEnvironment coreEnvironment() {
        core::CoreEnvironment environment{
            mainLoop,
            network,
            defaults,
            notifications,
            reachability,
            random,
            lifecycle,
            root.documents(),
            statsContext,
            factory,
            [this](const std::string& hostVersion) {
                return core::makePloginSdk(login::PloginSdk_v2::create(library, hostVersion));
            },
            [this](stats::RVDvaHooks hooks) -> std::unique_ptr<stats::IDva> {
                return std::make_unique<stats::RVDva>(dva, statsContext, std::move(hooks));
            },
            [this] {
                if (joinEvents) {
                    joinEvents->reportToServer();
                }
            },
            nullptr,
            nullptr,
            settings.chain};
        environment.roomSessions = &roomSession;
        return environment;
    }

    platform::Loop& mainLoop;
    const ClientSettings settings;
    const platform::DataRoot root;
    platform::SecureRandom random;
    platform::SystemWallClock wallClock;
    platform::SystemMonotonicClock monotonicClock;
    platform::NetworkService network;
    platform::HttpClient http;
    std::unique_ptr<platform::SystemReachability> ownReachability;
    platform::Reachability& reachability;
    platform::NotificationCenter notifications;
    platform::UserDefaults defaults;
    platform::Keychain keychain;
    platform::Pasteboards pasteboards;
    platform::SystemDeviceIdentity device;
    platform::DesktopAppLifecycle lifecycle;
    platform::ApplicationShell shell;
    core::PushManager push;
    core::Config& config;
    std::unique_ptr<platform::FileCrashReporter> crashReporter;

    // The statistics library, its store and its sender, each on the loops it wants.
    platform::ThreadLoop statsTasks{"stats-task"};
    platform::ThreadLoop statsStore{"stats-store"};
    platform::ThreadLoop statsHolder{"stats-holder"};
    platform::ThreadLoop statsDispatch{"stats-http"};
    stats::StatsContext statsContext;
    stats::DVADispatcher statsDispatcher;
    stats::DVAStore statsStoreService;
    stats::DVA dva;
    ConfigErrors configErrors;

    std::shared_ptr<login::PloginLibrary> library;
    video::HttpStreamSource streams;
    room::HttpGiftIconSource giftIcons;
    std::unique_ptr<room::GiftCacheUtil> ownGiftCache;
    room::RoomSessionFactory factory;
    RoomSession roomSession;
    std::unique_ptr<stats::JoinEventReport> joinEvents;
    std::unique_ptr<core::InterfaceManager> manager;
    std::unique_ptr<core::AppDelegate> appDelegate;
};

ClientServices::ClientServices(platform::Loop& mainLoop, const ClientSettings& settings,
                               ClientServicesOptions options)
    : m_parts(std::make_unique<Parts>(mainLoop, settings, options)) {}

ClientServices::~ClientServices() = default;

platform::Loop& ClientServices::mainLoop() {
    return m_parts->mainLoop;
}
const ClientSettings& ClientServices::settings() const {
    return m_parts->settings;
}
const platform::DataRoot& ClientServices::root() const {
    return m_parts->root;
}
core::InterfaceManager& ClientServices::manager() {
    return *m_parts->manager;
}
RoomSession& ClientServices::roomSession() {
    return m_parts->roomSession;
}
platform::NotificationCenter& ClientServices::notifications() {
    return m_parts->notifications;
}
const platform::Reachability& ClientServices::reachability() const {
    return m_parts->reachability;
}
platform::Reachability& ClientServices::reachability() {
    return m_parts->reachability;
}
platform::NetworkService& ClientServices::network() {
    return m_parts->network;
}

platform::HttpClient& ClientServices::http() {
    return m_parts->http;
}
stats::JoinEventReport* ClientServices::joinEvents() {
    return m_parts->joinEvents.get();
}
video::StreamSource& ClientServices::streams() {
    return m_parts->streams;
}
core::Config& ClientServices::config() {
    return m_parts->config;
}
platform::ApplicationShell& ClientServices::shell() {
    return m_parts->shell;
}
void ClientServices::terminate() {
    m_parts->terminate();
}

}  // namespace client
