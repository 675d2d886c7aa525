#pragma once
// The application's lifecycle: the names of the notifications every part listening to the
// application's state observes, the delegate the application shell tells first, and the shell of a
// desktop, which moves the application between the phone's states as its window and its process
// change.

#include <optional>

#include "platform/AppLifecycle.h"
#include "platform/NotificationCenter.h"
#include "platform/Plist.h"

namespace platform {

// Names of the application's lifecycle notifications, which the shell posts on the application's
// NotificationCenter as its window and process change state.
inline constexpr const char* kApplicationWillResignActive = "ApplicationWillResignActive";
inline constexpr const char* kApplicationDidEnterBackground = "ApplicationDidEnterBackground";
inline constexpr const char* kApplicationDidBecomeActive = "ApplicationDidBecomeActive";
inline constexpr const char* kApplicationWillEnterForeground = "ApplicationWillEnterForeground";
inline constexpr const char* kApplicationWillTerminate = "ApplicationWillTerminate";

// What the application itself does at each step, told before the step's notification goes to
// everyone else. Every step may be left out.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // The launch options may hold the remote notification that started the application.
    virtual bool didFinishLaunching(const std::optional<PlistDict>& /*remoteNotification*/) { return true; }
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillTerminate() {}
};

// The application shell of the desktop, a stand-in for the phone's: launches the application, keeps
// its state in the lifecycle and moves it as asked, telling the delegate and then posting the
// notifications of each step at once, in the phone's order and with its steps between: active to
// the background resigns first, the background to active enters the foreground first, and the
// end resigns an active application before it terminates. Nothing moves before the launch or after
// the end. Used on the notification centre's loop only.
class ApplicationShell {
public:
    // The application is inactive until it has launched.
    ApplicationShell(NotificationCenter& notifications, BasicAppLifecycle& lifecycle);
    ApplicationShell(const ApplicationShell&) = delete;
    ApplicationShell& operator=(const ApplicationShell&) = delete;

    // The delegate outlives the shell's use of it; none tells nobody.
    void setDelegate(ApplicationDelegate* delegate) { m_delegate = delegate; }

    // The delegate's launch, then the application becomes active; once. The delegate's answer.
    bool launch(const std::optional<PlistDict>& remoteNotification = std::nullopt);
    void moveTo(ApplicationState state);
    // The application ends; once.
    void terminate();

    [[nodiscard]] ApplicationState state() const { return m_lifecycle.applicationState(); }
    [[nodiscard]] bool launched() const { return m_launched; }
    [[nodiscard]] bool terminated() const { return m_terminated; }

private:
    using Step = void (ApplicationDelegate::*)();
    void step(ApplicationState state, Step told, const char* notification);

    NotificationCenter& m_notifications;
    BasicAppLifecycle& m_lifecycle;
    ApplicationDelegate* m_delegate = nullptr;
    bool m_launched = false;
    bool m_terminated = false;
};

}  // namespace platform
