#pragma once
// The push notification the user has not looked at yet: whether one exists (kept across launches in
// the user defaults), the message id of the last push, and whether that message still has to be
// fetched. Main loop only; the process's instance is installed once at launch.

#include <cstdint>

#include "platform/AppLifecycle.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace core {

inline constexpr const char* kRVPushStatusChangedNotification = "kRVPushStatusChangedNotification";
inline constexpr const char* kPushHaveNewKey = "rv_push_have_new";

class PushManager {
public:
    PushManager(platform::UserDefaults& defaults, platform::NotificationCenter& notifications,
                platform::AppLifecycle& lifecycle);

    // The process's instance; installed under a lock, first come wins.
    [[nodiscard]] static PushManager& sharedInstance();
    static void setSharedInstance(PushManager* instance);
    // Forgets the instance when it is the installed one (its owner goes).
    static void clearSharedInstance(const PushManager* instance);

    // A fetch is pending.
    [[nodiscard]] bool isNeedPush() const { return !m_isSendPush && m_msgid != 0; }
    // Non-zero: remembered, fetch pending; 0: forgotten, nothing pending.
    void setPushMsgId(std::int32_t id);
    // Stores and announces the flag (a bool payload), also when it does not change; no clears the
    // badge and the local notifications.
    void setIsHaveNew(bool flag);

    [[nodiscard]] bool isHaveNew() const { return m_isHaveNew; }
    [[nodiscard]] std::int32_t msgid() const { return m_msgid; }
    void setMsgid(std::int32_t id) { m_msgid = id; }
    [[nodiscard]] bool isSendPush() const { return m_isSendPush; }
    void setIsSendPush(bool sent) { m_isSendPush = sent; }

private:
    platform::UserDefaults& m_defaults;
    platform::NotificationCenter& m_notifications;
    platform::AppLifecycle& m_lifecycle;
    bool m_isHaveNew = false;
    std::int32_t m_msgid = 0;
    bool m_isSendPush = true;
};

}  // namespace core
