#pragma once
// The start screen's decision (guide, automatic login or login screen) and the first-launch guide:
// three snapping pages, the page indicator from the offset, and the switch to the login panel.
// Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/LoginChain.h"
#include "hall/LoginService.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"

namespace hall {

inline constexpr const char* kFirstLaunchKey = "firstLaunch";
inline constexpr const char* kLoginFailedTitle = "登录失败";
inline constexpr const char* kOkButton = "确定";
// The screens whose layout changes are those exactly this tall.
inline constexpr double kTallScreenHeight = 568;

[[nodiscard]] inline bool isTallScreen(double height) {
    return height == kTallScreenHeight;
}

// The start screen: decides each time it has appeared where the user goes.
class StartupViewController final : public core::RvloginDelegate {
public:
    struct Services {
        LoginService& login;
        LaunchDefaults& defaults;
        kit::Navigator& navigator;
        Alerts& alerts;
    };
    explicit StartupViewController(Services services);
    ~StartupViewController() override;
    StartupViewController(const StartupViewController&) = delete;
    StartupViewController& operator=(const StartupViewController&) = delete;

    // The background picture; none keeps the screen's own.
    [[nodiscard]] static std::optional<std::string> backgroundImage(double screenHeight);

    void viewDidAppear() { processLogin(); }
    void processLogin();
    void gotoLogin();

    void onLoginResult(int result, const std::optional<std::string>& errInfo) override;
    void onLoginNeedPicture(const core::Bytes& picture) override;

private:
    Services m_services;
    // Lets an alert that outlives the screen answer nobody.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The guide panel's geometry for a screen of that size (W its width).
struct GuidePage {
    kit::Rect background;  // "guide_page_bkg", stretched with 5-point caps
    kit::Rect picture;
    std::string pictureName;
};
struct GuideLayout {
    std::optional<std::string> background;  // "guide_view_bkg_i5" on a tall screen
    std::optional<kit::Rect> scrollFrame;   // fixed on a tall screen
    double pageHeight = 0;
    double pictureTop = 0;
    std::vector<GuidePage> pages;
    kit::Size contentSize;
};
inline constexpr int kGuidePages = 3;
inline constexpr double kGuidePullBeyond = 0.3;
inline constexpr const char* kLoginButtonTitle = "登    录";

[[nodiscard]] GuideLayout guideLayout(kit::Size screen);
// The page the indicator shows for the horizontal offset x.
[[nodiscard]] int guidePageForOffset(double x, double width);
// Whether the offset pulls the last page far enough to open the login panel.
[[nodiscard]] bool guidePulledPastEnd(double x, double width);

// The guide panel: pages, indicator, and the request to move on.
class GuideViewController {
public:
    // requestLogin: the container's switch to the login panel.
    explicit GuideViewController(std::function<void()> requestLogin)
        : m_requestLogin(std::move(requestLogin)) {}
    // The scroll view moved; answers the page the indicator shows.
    int scrollViewDidScroll(double offsetX, double width);
    void onLoginButton() { m_requestLogin(); }
    [[nodiscard]] int currentPage() const { return m_page; }

private:
    std::function<void()> m_requestLogin;
    int m_page = 0;
};

// Runs the cross-dissolve from the guide to the login panel and calls done at its end.
class PanelSwitcher {
public:
    virtual ~PanelSwitcher() = default;
    virtual void crossDissolve(double seconds, std::function<void()> done) = 0;
};

inline constexpr double kGuideSwitchSeconds = 1.0;

// The first-launch container: login panel beneath, guide above, one switch between them. Requests
// that come while the dissolve runs, or after it, are ignored: the guide asks on every scroll
// event past the end.
class GuideLoginController {
public:
    explicit GuideLoginController(PanelSwitcher& switcher) : m_switcher(switcher) {}
    void onLogin();
    [[nodiscard]] bool switching() const { return m_switching; }
    [[nodiscard]] bool loginShown() const { return m_loginShown; }
    [[nodiscard]] int switchesStarted() const { return m_started; }

private:
    PanelSwitcher& m_switcher;
    bool m_switching = false;
    bool m_loginShown = false;
    int m_started = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace hall
