#pragma once
// The hall after sign-in: its three tabs, the one mobile-network question for every channel that
// asks, the break-down and restore dialogs, the reachability watch of the last-resort proxy
// address, the kick-out and the update prompt. Plain C++ over interfaces, so that the widget only
// shows what this decides. Main loop only, except channelBreakDown and channelRestore.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Account.h"
#include "core/ChannelDelegate.h"
#include "hall/hall/TabSwitch.h"
#include "hall/login/LoginService.h"
#include "hall/update/UpdateController.h"
#include "hall/update/UpdateManager.h"
#include "kit/DialogController.h"
#include "kit/Screens.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"

namespace core {
class Config;
class InterfaceManager;
class PushManager;
}  // namespace core

namespace room {
class WwanAnswer;
}

namespace hall {

inline constexpr std::uint32_t kTagBreakDown = 1110;
inline constexpr std::uint32_t kTagWwanQuestion = 1112;
inline constexpr const char* kWwanQuestionText = "检测到当前连接的网络不是wifi网络,是否继续使用?";
inline constexpr const char* kBreakDownText = "网络连接异常,请检查后重试";
inline constexpr const char* kKickOutText = "您的账号已经在其他移动设备上登录，您将会被踢出登录";
inline constexpr const char* kPushNeedSwitchKey = "rv_push_need_switch";
// The version the hall asks the global audio configuration with.
inline constexpr std::uint32_t kGlobalAudioConfigVersion = 1001;

// What the hall reads and calls of the signed-in session.
class HallSession {
public:
    virtual ~HallSession() = default;
    // Makes the hall the channel delegate of the account and of the locator and an account
    // listener; detach undoes all three, each only while it is still the hall's.
    virtual void attach(core::ChannelDelegate& channel, core::AccountDelegate& listener) = 0;
    virtual void detach(core::ChannelDelegate& channel, core::AccountDelegate& listener) = 0;
    [[nodiscard]] virtual int sessionState() const = 0;
    virtual void exitMainRoom() = 0;
    virtual void logout() = 0;
    virtual void resetQuickHistory() = 0;
    virtual void onNetworkChanged(int status) = 0;
    [[nodiscard]] virtual bool hasGlobalConfig() const = 0;
    virtual void queryGlobalAudioConfig(std::uint32_t version) = 0;
    [[nodiscard]] virtual bool pushHaveNew() const = 0;
    [[nodiscard]] virtual std::int32_t lastTabIndex() const = 0;
    virtual void setLastTabIndex(std::int32_t index) = 0;
};

// What the process offers the hall: the system's URL opener and the orderly end of the process.
class AppControl {
public:
    virtual ~AppControl() = default;
    virtual bool openUrl(const std::string& url) = 0;
    // Ends the event loop with the status, so that the services are torn down in order.
    virtual void terminate(int status) = 0;
};

// The hall's own window parts.
class HallDisplay {
public:
    virtual ~HallDisplay() = default;
    // Selects the tab without asking the hall.
    virtual void selectTab(int index) = 0;
    [[nodiscard]] virtual int selectedTab() const = 0;
    virtual void setBadge(bool shown) = 0;
    // The tab's screen as the hall tells it of a switch; none for a screen without a panel.
    [[nodiscard]] virtual TabSwitch* tabScreen(int index) = 0;
    // The update prompt above every screen of the window; one at a time.
    virtual void showUpdatePrompt(std::shared_ptr<UpdateController> prompt) = 0;
    virtual void removeUpdatePrompt() = 0;
    // Closes every screen above the start screen, the hall's own container included, then shows
    // the login screen in a navigation container of its own. The hall may be released by it.
    virtual void leaveToLogin() = 0;
};

// Where the hall watches reachability: the notifier, and the host it asks about (the last-resort
// proxy address).
struct HostReach {
    platform::Reachability& reachability;
    std::string host;
    [[nodiscard]] int status() const { return static_cast<int>(reachability.statusForHost(host)); }
};

class HallController final : public core::ChannelDelegate,
                             public core::AccountDelegate,
                             public kit::DialogInterfaceDelegate,
                             public UpdateDelegate,
                             public UpdateControllerDelegate,
                             public std::enable_shared_from_this<HallController> {
public:
    struct Services {
        platform::Loop& loop;
        HallSession& session;
        HallDisplay& view;
        kit::ModalDialogs& dialogs;
        Alerts& alerts;
        LaunchDefaults& defaults;
        platform::NotificationCenter& notifications;
        HostReach hostReach;
        room::WwanAnswer& wwanAnswer;
        AppControl& app;
        // The process's update manager; none: no update check.
        UpdateManager* updates = nullptr;
    };

    // Made shared: dialogs and the update manager hold the hall weakly.
    [[nodiscard]] static std::shared_ptr<HallController> create(Services services);
    ~HallController() override;
    HallController(const HallController&) = delete;
    HallController& operator=(const HallController&) = delete;

    // The start-up steps once the view is loaded.
    void viewDidLoad();
    void viewWillAppear();
    // Answers whether the tab may be selected; tells the screen left.
    [[nodiscard]] bool shouldSelectTab(int index);
    void didSelectTab(int index);
    void applicationDidBecomeActive();
    [[nodiscard]] const HostReach& hostReach() const { return m_services.hostReach; }

    // Channel delegate: the question answers at once and never waits.
    void askChannelSupportWWAN(core::ChannelAsker& asker) override;
    // From any thread: only post their work to the main loop.
    void channelBreakDown(int code) override;
    void channelRestore() override;
    // A link that is tried again only after a pause is a break-down the user sees until the
    // restore; one made again at once shows nothing.
    void channelDown(std::chrono::milliseconds retryIn) override;
    void onKickByProxy(int code) override;
    void onClick(kit::DialogController& dialog, std::int32_t button) override;
    void onUpdateResult(int result, const std::optional<std::string>& errorMsg) override;
    void onClickOk(UpdateController& prompt) override;
    void onClickCancel(UpdateController& prompt) override;

    // Unregisters everything the hall registered; done at release and before the kick-out's
    // login. Idempotent.
    void teardown();

    [[nodiscard]] bool asking() const { return m_asking; }
    [[nodiscard]] std::size_t askers() const { return m_channelDelegates.size(); }
    [[nodiscard]] const std::shared_ptr<kit::DialogController>& rememberedDialog() const { return m_dialog; }

private:
    explicit HallController(Services services);
    struct Asker {
        core::ChannelAsker* asker;
        std::optional<platform::LivenessToken> life;
    };
    void startNetworkListening();
    void stopNetworkListening();
    void reachabilityChanged();
    void doReconnectProxy(int status);
    void tryConnect();
    void notifyDenied();
    void notifyRestore();
    void closeAlertByTag(std::int64_t tag);
    void closeRemembered();
    void doBreakDown(int cause);
    void doRestore();
    void onKickOutButton();
    void showDialog(std::uint32_t tag, const char* message, std::optional<std::string> cancel,
                    std::optional<std::string> confirm);

    Services m_services;
    bool m_first = true;
    bool m_asking = false;
    bool m_tornDown = false;
    bool m_attached = false;
    bool m_kickOutShown = false;
    // The break-down of the outage under way was shown. The link back ends the outage: a restore,
    // or the session made anew by the fresh proxy login after a failed session check.
    bool m_outageShown = false;
    std::vector<Asker> m_channelDelegates;
    std::shared_ptr<kit::DialogController> m_dialog;
    std::shared_ptr<UpdateController> m_updateController;
    std::optional<platform::Reachability::Subscription> m_reachWatch;
    platform::NotificationCenter::Observation m_becameActive;
    platform::NotificationCenter::Observation m_sessionMade;
    platform::Liveness m_liveness;
};

}  // namespace hall
