/*
 * Turns application life-cycle events into calls on the shared manager, configuration and push
 * state. Launch loads the configuration, starts the I/O thread and reports how the application was
 * started. A notification leaves its id and a "new" mark in the push manager, and becoming active
 * turns that into a query once the proxy is connected. Going to the background saves the
 * configuration and may install a keep-alive handler, which runs the registered background tasks
 * and greets the proxy.
 */
#include "core/AppDelegate.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace core {

namespace {

// The size check comes first because std::equal reads as many characters from b as a has. The
// casts are needed because std::tolower is undefined for negative char values.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

AppDelegate::AppDelegate(InterfaceManager& manager, Config& config, PushManager& push,
                         std::function<void()> preloadAudio)
    : m_manager(manager), m_config(config), m_push(push), m_preloadAudio(std::move(preloadAudio)) {}

// Accepts the id as a number or as text and gives 0 when it is absent or of another type. Text is
// read up to the first non-digit: "42x" gives 42, while "x42" or a number too large for 32 bits
// leaves 0.
std::int32_t AppDelegate::readMsgid(const platform::PlistDict& userInfo) {
    const auto found = userInfo.find("msgid");
    if (found == userInfo.end()) {
        return 0;
    }
    if (const auto* number = found->second.as<std::int64_t>()) {
        return static_cast<std::int32_t>(*number);
    }
    if (const auto* text = found->second.as<std::string>()) {
        std::int32_t value = 0;
        (void)std::from_chars(text->data(), text->data() + text->size(), value);
        return value;
    }
    return 0;
}

bool AppDelegate::didFinishLaunching(const std::optional<platform::PlistDict>& remoteNotification) {
    auto& env = m_manager.environment();
    (void)m_config.load();
    m_manager.startIoThread();
    if (m_preloadAudio) {
        m_preloadAudio();
    }
    for (const auto& mode : env.lifecycle.backgroundModes()) {
        if (equalsIgnoringCase(mode, "voip")) {
            m_manager.setVoipSupported(true);
        }
    }
    // 1 means launched from a notification, 0 any other start. It has to be settled before
    // notifyStartApp reports it.
    m_startType = 0;
    if (remoteNotification) {
        m_push.setPushMsgId(readMsgid(*remoteNotification));
        m_push.setIsHaveNew(true);
        (void)env.defaults.set(kPushNeedSwitchKey, platform::PlistValue{true});
        m_startType = 1;
    }
    m_manager.dva().notifyStartApp(m_startType);
    return true;
}

void AppDelegate::didRegisterForRemoteNotifications(std::span<const std::uint8_t> token) {
    (void)m_manager.account().updateToken(token);
}

void AppDelegate::didReceiveRemoteNotification(const platform::PlistDict& userInfo) {
    auto& env = m_manager.environment();
    const std::int32_t msgid = readMsgid(userInfo);
    env.lifecycle.setApplicationIconBadgeNumber(1);
    m_push.setPushMsgId(msgid);
    m_push.setIsHaveNew(true);
    // The stored switch flag is set only if the application was not in front when the push came;
    // the id and the "new" mark are recorded either way.
    if (env.lifecycle.applicationState() != platform::ApplicationState::Active) {
        (void)env.defaults.set(kPushNeedSwitchKey, platform::PlistValue{true});
    }
}

void AppDelegate::applicationDidBecomeActive() {
    // A badge that is not zero counts as a waiting push even if no notification handler ran in
    // this process; the id is then 1.
    if (m_manager.environment().lifecycle.applicationIconBadgeNumber() != 0) {
        m_push.setPushMsgId(1);
        m_push.setIsHaveNew(true);
    }
    ProxyServer* proxy = m_manager.proxyServer();
    // Without a connected proxy nothing is asked now, and the push state is left as it is.
    if (proxy != nullptr && proxy->isConnected() && m_push.isNeedPush()) {
        (void)m_manager.account().queryPushMsg(m_push.msgid());
    }
}

void AppDelegate::applicationDidEnterBackground() {
    auto& lifecycle = m_manager.environment().lifecycle;
    (void)m_config.save();
    if (m_manager.backgroundSupported()) {
        m_manager.keepAlive();
    }
    // The flag was set at launch from the declared background modes, so the handler is installed
    // only for an application that lists "voip".
    if (m_manager.voipSupported()) {
        (void)lifecycle.setKeepAliveTimeout(kKeepAliveHandlerSeconds, [this] { keepAliveHandler(); });
    }
    lifecycle.beginReceivingRemoteControlEvents();
}

// The tasks are started before the proxy is greeted, and keepAlive is passed to the main loop
// instead of being called here.
void AppDelegate::keepAliveHandler() {
    performBackgroundTasks();
    if (ProxyServer* proxy = m_manager.proxyServer()) {
        proxy->helloToProxy();
    }
    (void)m_manager.environment().mainLoop.postAndWait([this] { m_manager.keepAlive(); });
}

void AppDelegate::applicationWillTerminate() {
    (void)m_config.save();
    // The room is left so that the server frees the seat; the session itself is not logged out.
    if (m_manager.account().getSessionState() > kSessionLoggedIn && m_manager.roomList() != nullptr) {
        m_manager.roomList()->exitMainRoom();
    }
}

// The name is the key: a second task with a listed name is ignored and its attach is not posted.
// To replace a task, remove it first.
void AppDelegate::addBackgroundTask(const BackgroundTask& task) {
    const bool listed = std::any_of(m_backgroundTasks.begin(), m_backgroundTasks.end(),
                                    [&](const BackgroundTask& t) { return t.name == task.name; });
    if (listed) {
        return;
    }
    m_backgroundTasks.push_back(task);
    if (task.attach) {
        m_manager.environment().mainLoop.post(task.attach);
    }
}

void AppDelegate::removeBackgroundTask(const std::string& name) {
    const auto found = std::find_if(m_backgroundTasks.begin(), m_backgroundTasks.end(),
                                    [&](const BackgroundTask& t) { return t.name == name; });
    if (found == m_backgroundTasks.end()) {
        return;
    }
    // Posted before the erase, because erasing destroys the entry that found points to.
    if (found->detach) {
        m_manager.environment().mainLoop.post(found->detach);
    }
    m_backgroundTasks.erase(found);
}

void AppDelegate::clearBackgroundTasks() {
    for (const auto& task : m_backgroundTasks) {
        if (task.detach) {
            m_manager.environment().mainLoop.post(task.detach);
        }
    }
    m_backgroundTasks.clear();
}

// With a keep-alive loop the actions are queued there and may still be pending on return; without
// one they run here, one after another, and hold up the caller.
void AppDelegate::performBackgroundTasks() {
    auto* worker = m_manager.environment().keepAliveLoop;
    for (const auto& task : m_backgroundTasks) {
        if (task.action) {
            if (worker != nullptr) {
                worker->post(task.action);
            } else {
                task.action();
            }
        }
    }
}

}  // namespace core
