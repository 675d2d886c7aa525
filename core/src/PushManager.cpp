/*
 * Holds the push state of the application: the current message id and a have-new flag that is kept
 * in the user defaults and announced to observers when set. One instance can be published as the
 * shared one, and it must be set before sharedInstance() is called.
 */
#include "core/PushManager.h"

#include <mutex>

namespace core {

namespace {
std::mutex g_sharedLock;
PushManager* g_shared = nullptr;  // guarded by g_sharedLock
}  // namespace

PushManager::PushManager(platform::UserDefaults& defaults, platform::NotificationCenter& notifications,
                         platform::AppLifecycle& lifecycle)
    : m_defaults(defaults), m_notifications(notifications), m_lifecycle(lifecycle) {
    m_isHaveNew = m_defaults.boolean(kPushHaveNewKey);
}

PushManager& PushManager::sharedInstance() {
    std::lock_guard lock(g_sharedLock);
    return *g_shared;
}

void PushManager::setSharedInstance(PushManager* instance) {
    std::lock_guard lock(g_sharedLock);
    g_shared = instance;
}

// Clears the pointer only if it still names this instance, so an old one going away does not
// remove its successor.
void PushManager::clearSharedInstance(const PushManager* instance) {
    std::lock_guard lock(g_sharedLock);
    if (g_shared == instance) {
        g_shared = nullptr;
    }
}

// An id of 0 turns m_isSendPush on; any other id turns it off.
void PushManager::setPushMsgId(std::int32_t id) {
    m_msgid = id;
    m_isSendPush = id == 0;
}

void PushManager::setIsHaveNew(bool flag) {
    if (!flag) {
        m_lifecycle.setApplicationIconBadgeNumber(0);
        m_lifecycle.cancelAllLocalNotifications();
    }
    // The member is updated before the notification is posted, so observers that read it back see
    // the new value. Setting the same value again still notifies.
    m_isHaveNew = flag;
    (void)m_defaults.set(kPushHaveNewKey, platform::PlistValue{flag});
    m_notifications.post(kRVPushStatusChangedNotification, flag);
}

}  // namespace core
