/*
 * Moves an application through its states one step at a time, telling the delegate and then the
 * notification center about each. Active and Background are never joined directly, since moveTo()
 * passes through Inactive. Nothing moves before launch() or after terminate().
 */
#include "platform/Lifecycle.h"

namespace platform {

ApplicationShell::ApplicationShell(NotificationCenter& notifications, BasicAppLifecycle& lifecycle)
    : m_notifications(notifications), m_lifecycle(lifecycle) {
    m_lifecycle.setApplicationState(ApplicationState::Inactive);
}

bool ApplicationShell::launch(const std::optional<PlistDict>& remoteNotification) {
    if (m_launched || m_terminated) {
        return false;
    }
    // Set before the delegate is called, so that a nested launch() is refused and moveTo() already
    // works from inside the callback.
    m_launched = true;
    const bool answer = m_delegate == nullptr || m_delegate->didFinishLaunching(remoteNotification);
    // Happens even when the delegate answered false, but does nothing if it called terminate().
    moveTo(ApplicationState::Active);
    return answer;
}

// The state changes first, so the delegate and the observers both read the new one.
void ApplicationShell::step(ApplicationState state, Step told, const char* notification) {
    m_lifecycle.setApplicationState(state);
    if (m_delegate != nullptr) {
        (m_delegate->*told)();
    }
    m_notifications.postNow(notification);
}

// From Active to Background this runs two steps: resign active (now Inactive), then enter
// background. A move to Inactive ends after the first.
void ApplicationShell::moveTo(ApplicationState state) {
    if (!m_launched || m_terminated) {
        return;
    }
    using D = ApplicationDelegate;
    const ApplicationState from = m_lifecycle.applicationState();
    if (from == state) {
        return;
    }
    if (from == ApplicationState::Active) {
        step(ApplicationState::Inactive, &D::applicationWillResignActive, kApplicationWillResignActive);
    } else if (from == ApplicationState::Background) {
        step(ApplicationState::Inactive, &D::applicationWillEnterForeground, kApplicationWillEnterForeground);
    }
    if (state == ApplicationState::Active) {
        step(ApplicationState::Active, &D::applicationDidBecomeActive, kApplicationDidBecomeActive);
    } else if (state == ApplicationState::Background) {
        step(ApplicationState::Background, &D::applicationDidEnterBackground, kApplicationDidEnterBackground);
    }
}

void ApplicationShell::terminate() {
    if (m_terminated) {
        return;
    }
    // Must come before m_terminated is set, because moveTo() ignores calls after that.
    if (m_launched && m_lifecycle.applicationState() == ApplicationState::Active) {
        moveTo(ApplicationState::Inactive);
    }
    m_terminated = true;
    if (!m_launched) {
        return;
    }
    if (m_delegate != nullptr) {
        m_delegate->applicationWillTerminate();
    }
    m_notifications.postNow(kApplicationWillTerminate);
}

}  // namespace platform
