#pragma once
// The screens behind the personal centre: the signature and nickname editors, the settings screen
// with its network switches and logout, and the number-picker sheet. Plain C++ over interfaces,
// so that the widgets only show what these decide. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Account.h"
#include "core/SessionObjects.h"
#include "core/UserInfo.h"
#include "hall/HallScreen.h"
#include "hall/PersonalScreens.h"
#include "hall/StartupScreens.h"
#include "hall/WebScreens.h"
#include "kit/DragBack.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"
#include "platform/Loop.h"
#include "platform/Reachability.h"

namespace core {
class Config;
class InterfaceManager;
}  // namespace core

namespace hall {

inline constexpr std::size_t kSignatureLimit = 50;
inline constexpr const char* kModifyFailedTitle = "修改失败";
inline constexpr const char* kNicknameRuleText = "支持3-16位中文、3-32位数字英文和下划线";
inline constexpr const char* kNavCancelImage = "nav_cancel";
inline constexpr const char* kNavDoneImage = "nav_done";

// Lengths in UTF-16 code units; text that is no valid UTF-8 counts its bytes.
[[nodiscard]] std::size_t utf16Length(std::string_view utf8);
// The longest prefix of at most limit UTF-16 units that ends on a character boundary, so that an
// emoji across the limit is dropped whole rather than split into half a surrogate pair.
[[nodiscard]] std::string cutToUtf16Units(std::string_view utf8, std::size_t limit);
// 3 to 32 characters, each a CJK ideograph U+4E00..U+9FA5, an ASCII letter or digit or "_", and
// at most 32 in weight, where each ideograph's UTF-16 unit weighs 2 and every other unit 1.
[[nodiscard]] bool isValidNickname(std::string_view utf8);

// What the editors ask of the account service.
class ProfileAccount {
public:
    virtual ~ProfileAccount() = default;
    [[nodiscard]] virtual core::UserInfo& ownUser() = 0;
    virtual void addDelegate(core::AccountDelegate& listener) = 0;
    virtual void removeDelegate(core::AccountDelegate& listener) = 0;
    virtual void modifyAccount(const std::optional<std::string>& name,
                               const std::optional<std::string>& signature) = 0;
    // The login's "ST" signature bytes; empty when there is none.
    [[nodiscard]] virtual std::vector<std::uint8_t> stSignature() const = 0;
};

// The editor's input and, for the signature, its counter.
class TextEditorView {
public:
    virtual ~TextEditorView() = default;
    virtual void showText(const std::string& text) = 0;
    virtual void showCounter(const std::string& text) = 0;
    // The bar's cancel and confirm images; the input takes the focus.
    virtual void setBarImages(const std::string& cancel, const std::string& confirm) = 0;
};

// What both editors share: the account registration while open, no drag-back, the answer.
class ProfileEditor : public core::AccountDelegate, public kit::MLNavigationDelegate {
public:
    ProfileEditor(ProfileAccount& account, kit::Navigator& navigator, kit::Dialogs& dialogs,
                  TextEditorView& view)
        : m_account(account), m_navigator(navigator), m_dialogs(dialogs), m_view(view) {}
    ~ProfileEditor() override;
    ProfileEditor(const ProfileEditor&) = delete;
    ProfileEditor& operator=(const ProfileEditor&) = delete;

    bool ControllerCanBeDrag(kit::DragBackController& /*navigation*/) override { return false; }
    void OnModifyAccountResult(int result) override;
    void onClosedView();
    [[nodiscard]] const std::string& text() const { return m_text; }
    [[nodiscard]] bool open() const { return m_registered; }

protected:
    void load(const std::string& current);
    // The own record's field the edited text goes into once the service accepts it.
    virtual void accept(core::UserInfo& own, const std::string& text) = 0;

    ProfileAccount& m_account;
    kit::Navigator& m_navigator;
    kit::Dialogs& m_dialogs;
    TextEditorView& m_view;
    std::string m_text;

private:
    bool m_registered = false;
};

class ModifySigViewController final : public ProfileEditor {
public:
    using ProfileEditor::ProfileEditor;
    void viewDidLoad();
    // The text as the user left it; a longer one is cut and shown again.
    void textViewDidChange(const std::string& text);
    void okModify();

private:
    void accept(core::UserInfo& own, const std::string& text) override { own.signature = text; }
    void showCounter();
};

class ModifyUserNameViewController final : public ProfileEditor {
public:
    using ProfileEditor::ProfileEditor;
    void viewDidLoad();
    void textChanged(const std::string& text) { m_text = text; }
    void clickOk();

private:
    void accept(core::UserInfo& own, const std::string& text) override { own.nickname = text; }
};

// The settings screen's pages.
inline constexpr const char* kForumTitle = "RV官方论坛";
inline constexpr const char* kSettingsTitle = "设置";
inline constexpr const char* kNetworkSettingsEvent = "修改网络设置";
inline constexpr const char* kLogoutEvent = "点击退出登录";
inline constexpr const char* kAnnounceEvent = "点击官方公告";
inline constexpr const char* kForumEvent = "点击官方论坛";
inline constexpr std::int32_t kNetworkModeAllowed = 3;
inline constexpr std::int32_t kNetworkModeDenied = 0;
inline constexpr std::int32_t kVideoShutdownBySettings = 2;

[[nodiscard]] std::string announcePageUrl(const WebSettings& settings);
[[nodiscard]] std::string forumPageUrl(const WebSettings& settings);

// The two mobile-network settings and the room's running video and voice.
class NetworkSwitches {
public:
    virtual ~NetworkSwitches() = default;
    [[nodiscard]] virtual std::int32_t videoNetworkMode() const = 0;
    [[nodiscard]] virtual std::int32_t audioNetworkMode() const = 0;
    virtual void setVideoNetworkMode(std::int32_t mode) = 0;
    virtual void setAudioNetworkMode(std::int32_t mode) = 0;
    // None when no video (voice) runs.
    [[nodiscard]] virtual core::IVideoManager* videoManager() = 0;
    [[nodiscard]] virtual core::IVoiceManager* voiceManager() = 0;
    // Drops the manager from the session; called after it was stopped.
    virtual void dropVideoManager() = 0;
    virtual void dropVoiceManager() = 0;
};

class SettingViewController {
public:
    struct Services {
        NetworkSwitches& switches;
        HallSession& session;
        // The network test of the directory server's host.
        HostReach directory;
        // Reports a statistics event by name.
        std::function<void(const std::string&)> track;
        kit::Navigator& navigator;
        const WebSettings& web;
        // Tears the stack down to the start screen and shows the login screen.
        std::function<void()> showLogin;
    };
    explicit SettingViewController(Services services) : m_services(std::move(services)) {}

    // The switch states the screen shows: on for any value but 0.
    [[nodiscard]] bool videoSwitchOn() const { return m_services.switches.videoNetworkMode() != 0; }
    [[nodiscard]] bool audioSwitchOn() const { return m_services.switches.audioNetworkMode() != 0; }
    void videoSwitchChanged(bool on);
    void audioSwitchChanged(bool on);
    void doCheckWifiAndVideo();
    void doCheckWifiAndAudio();

    void clickAnnounce();
    void clickBbs();
    void clickFeedback();
    void clickAbout();
    void clickLogout();
    void return2personal() { m_services.navigator.pop(true); }

private:
    [[nodiscard]] bool onMobileNetwork() const;
    void event(const std::string& name);

    Services m_services;
};

// Told the number chosen in the picker sheet.
class GiftSelectDelegate {
public:
    virtual ~GiftSelectDelegate() = default;
    virtual void onSelectNum(std::int32_t number) = 0;
};

struct ActionSheetLayout {
    kit::Rect picker;
    kit::Rect bar;
};

// A picker of the numbers 0 to 9 under a bar with "取消" and "确定". No screen opens it yet; the
// widget and the tests reach it directly.
class CustomActionSheet {
public:
    static constexpr std::int32_t kRows = 10;
    static constexpr double kWidth = 320;
    static constexpr double kBarHeight = 40;

    // screenHeight: the main screen's height in points (568 or 480).
    CustomActionSheet(platform::Loop& loop, std::string title, double viewHeight, double screenHeight);

    [[nodiscard]] const std::string& title() const { return m_title; }
    [[nodiscard]] ActionSheetLayout layout() const;
    [[nodiscard]] static std::string rowTitle(std::int32_t row);
    // The delegate is not owned: one that is gone by the next turn is not called.
    void setActionDelegate(std::weak_ptr<GiftSelectDelegate> delegate) { m_delegate = std::move(delegate); }
    void selectRow(std::int32_t row);
    [[nodiscard]] std::int32_t selectedRow() const { return m_selected; }
    // Dismisses with button 0 and tells the delegate the row on the loop's next turn.
    void done();
    // Dismisses with button 1; nobody is told.
    void docancel();
    // The button the sheet was dismissed with; none while shown.
    [[nodiscard]] std::optional<std::int32_t> dismissedWith() const { return m_dismissedWith; }

private:
    platform::Loop& m_loop;
    std::string m_title;
    double m_viewHeight;
    double m_baseHeight;
    std::int32_t m_selected = 0;
    std::weak_ptr<GiftSelectDelegate> m_delegate;
    std::optional<std::int32_t> m_dismissedWith;
};

}  // namespace hall
