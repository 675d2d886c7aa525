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
#include "hall/login/LoginService.h"
#include "hall/startup/GuideController.h"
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
class StartupController final : public core::RvloginDelegate {
public:
    struct Services {
        LoginService& login;
        LaunchDefaults& defaults;
        kit::Navigator& navigator;
        Alerts& alerts;
    };
    explicit StartupController(Services services);
    ~StartupController() override;
    StartupController(const StartupController&) = delete;
    StartupController& operator=(const StartupController&) = delete;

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

inline constexpr int kGuidePages = 3;
inline constexpr double kGuidePullBeyond = 0.3;
inline constexpr const char* kLoginButtonTitle = "登    录";

[[nodiscard]] GuideLayout guideLayout(kit::Size screen);
// The page the indicator shows for the horizontal offset x.
[[nodiscard]] int guidePageForOffset(double x, double width);
// Whether the offset pulls the last page far enough to open the login panel.
[[nodiscard]] bool guidePulledPastEnd(double x, double width);

inline constexpr double kGuideSwitchSeconds = 1.0;

}  // namespace hall
