/*
 * Holds the core's shared objects and ties them together: account, login helper, statistics, room,
 * voice, video and the current proxy channel. The constructor builds them in order of dependence
 * and the destructor stops the background work before it takes them down. Keep-alive runs as a
 * cycle: a request from the background begins a system background task, a poll on the worker loop
 * watches it, and the poll ends it and clears the flag that lets the next cycle start.
 */
#include "core/InterfaceManager.h"

#include <chrono>

namespace core {

namespace {

InterfaceManager* g_instance = nullptr;

constexpr const char* kKeepAlivePoll = "keepAlivePoll";
constexpr std::chrono::milliseconds kKeepAlivePollInterval{500};
// Below this much background time the wait lets the task go.
constexpr double kKeepAliveMinimumSeconds = 10.0;

// The owner of a locator without a client around it (the core's own tests and tools): the factory's
// objects, put on the locator and taken off, with nobody to tell.
class PlainRoomSessions final : public RoomSessionOwner {
public:
    explicit PlainRoomSessions(InterfaceManager& manager) : m_manager(manager) {}

    IRoom* openRoom(std::uint32_t mainRoomId, std::uint32_t subRoomId) override {
        m_manager.setRoom(m_manager.environment().factory.makeRoom(mainRoomId, subRoomId));
        return m_manager.room();
    }
    void closeRoom() override { m_manager.setRoom(nullptr); }
    // Keeps a voice manager that already exists, whatever ids are passed; closeVoice() has to come
    // first to get one for another room.
    IVoiceManager* openVoice(std::uint32_t subRoomId, std::uint32_t uin) override {
        if (m_manager.voiceManager() == nullptr) {
            m_manager.setVoiceManager(m_manager.environment().factory.makeVoiceManager(subRoomId, uin));
        }
        return m_manager.voiceManager();
    }
    void closeVoice() override { m_manager.setVoiceManager(nullptr); }
    void closeVideo() override { m_manager.setVideoManager(nullptr); }

private:
    InterfaceManager& m_manager;
};

}  // namespace

InterfaceManager::InterfaceManager(CoreEnvironment environment)
    : m_env(std::move(environment)), m_plainRoomSessions(std::make_unique<PlainRoomSessions>(*this)) {
    m_keepAliveLoop = m_env.keepAliveLoop;
    if (m_keepAliveLoop == nullptr) {
        m_ownKeepAliveLoop = std::make_unique<platform::ThreadLoop>("keepalive");
        m_keepAliveLoop = m_ownKeepAliveLoop.get();
    }
    m_account = std::make_unique<Account>(*this);
    stats::RVDvaHooks hooks;
    hooks.uin = [this] { return m_account->getUserInfo().uin; };
    // The helper is built after the statistics object, so the hook must cope with a null helper
    // until then, and again once the destructor has reset it.
    hooks.hasLastLoginUser = [this] {
        return m_loginHelper != nullptr && m_loginHelper->getLastLoginUser().has_value();
    };
    m_dva = m_env.makeDva(std::move(hooks));
    // Needs the account and the statistics object: its constructor takes references to both from
    // this manager.
    m_loginHelper = std::make_unique<RvLoginHelper>(*this);
    checkBackgroundSupported();
}

InterfaceManager::~InterfaceManager() {
    if (g_instance == this) {
        g_instance = nullptr;
    }
    // A worker lent by the environment may be polling on its own thread right now.
    m_liveness.end();
    // The worker first: no poll may run against a half-destroyed locator. An own worker takes its
    // timers with it; only a loop lent by the environment outlives the locator.
    if (m_keepAliveLoop == m_ownKeepAliveLoop.get()) {
        m_keepAliveLoop = nullptr;
    }
    m_ownKeepAliveLoop.reset();
    if (m_keepAliveLoop != nullptr) {
        m_keepAliveLoop->cancelTimers(this);
    }
    stopIoThread();
    m_room.reset();
    m_roomList.reset();
    // The helper goes before the account, because its destructor calls setProxyServer(), which
    // uses the account, and then takes itself off as the account's login delegate.
    m_loginHelper.reset();
    m_account.reset();
}

// Requires an earlier setInstance() with a live object; hasInstance() tells whether there is one.
InterfaceManager& InterfaceManager::getInstance() {
    return *g_instance;
}

bool InterfaceManager::hasInstance() {
    return g_instance != nullptr;
}

void InterfaceManager::setInstance(InterfaceManager* instance) {
    g_instance = instance;
}

// Moves the alive delegate and the traffic hook from the old channel to the new one. The old
// channel must still exist during the call, so an owner passes null here before destroying its
// proxy.
void InterfaceManager::setProxyServer(ProxyServer* proxy) {
    if (m_proxyServer != nullptr && m_proxyServer != proxy) {
        m_proxyServer->setAliveDelegate(nullptr);
        m_proxyServer->driver().setTrafficHook(nullptr);
    }
    m_proxyServer = proxy;
    m_account->setProxyServer(proxy);
    if (proxy != nullptr) {
        proxy->setAliveDelegate(this);
        proxy->driver().setTrafficHook([this](std::size_t bytes) {
            if (m_netStatic) {
                m_netStatic->addProxyData(static_cast<std::int32_t>(bytes));
            }
        });
    }
}

void InterfaceManager::checkBackgroundSupported() {
    m_backgroundSupported = m_env.lifecycle.isMultitaskingSupported();
}

bool InterfaceManager::needKeepAlive() const {
    return m_env.lifecycle.applicationState() == platform::ApplicationState::Background &&
           !m_aliveKeeping.load();
}

// Blocks the calling thread until keepAlive() has run on the main loop. The answer is true even
// when there was nothing to do.
bool InterfaceManager::askKeepAlive() {
    if (needKeepAlive()) {
        (void)m_env.mainLoop.postAndWait([this] { keepAlive(); });
    }
    return true;
}

void InterfaceManager::keepAlive() {
    // Two threads can both pass needKeepAlive() before either gets here; the exchange lets one of
    // them begin a task.
    if (m_aliveKeeping.exchange(true)) {
        return;
    }
    m_backgroundTask.store(
        m_env.lifecycle.beginBackgroundTask(m_liveness.wrap([this] { endBackgroundTask(); })));
    m_liveness.post(*m_keepAliveLoop, [this] { pollKeepAlive(); });
}

// Re-arms itself every 500 ms while the task lives, the application is not active and at least 10
// seconds remain: 10.0 goes on, 9.9 ends the task. If the system's callback has already ended it,
// the invalid id leads to the same exit, which clears the flag.
void InterfaceManager::pollKeepAlive() {
    const bool running = m_backgroundTask.load() != platform::kInvalidBackgroundTask;
    if (running && m_env.lifecycle.applicationState() != platform::ApplicationState::Active &&
        m_env.lifecycle.backgroundTimeRemaining() >= kKeepAliveMinimumSeconds) {
        m_keepAliveLoop->startTimer(kKeepAlivePollInterval, m_liveness.wrap([this] { pollKeepAlive(); }),
                                    {this, kKeepAlivePoll});
        return;
    }
    endBackgroundTask();
    m_aliveKeeping.store(false);
}

void InterfaceManager::endBackgroundTask() {
    // The system's callback and the poll can both arrive here; the exchange hands the id to one of
    // them, so a task is ended once.
    const auto id = m_backgroundTask.exchange(platform::kInvalidBackgroundTask);
    if (id != platform::kInvalidBackgroundTask) {
        m_env.lifecycle.endBackgroundTask(id);
    }
}

void InterfaceManager::exitVoiceServer() {
    if (m_voiceManager) {
        m_voiceManager->exitFromVoiceServer();
    }
    if (m_room) {
        m_room->setVoice_speaker_locked(false);
    }
}

void InterfaceManager::exitVideoServer(std::int32_t code) {
    if (m_videoManager) {
        m_videoManager->shutdown(code);
    }
}

void InterfaceManager::startIoThread() {
    if (!m_ioThread) {
        // Idle for the life of the process: nothing is ever scheduled on it.
        m_ioThread = std::make_unique<platform::ThreadLoop>("io");
    }
}

void InterfaceManager::stopIoThread() {
    m_ioThread.reset();
}

}  // namespace core
