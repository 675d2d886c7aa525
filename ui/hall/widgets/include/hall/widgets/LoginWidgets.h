#pragma once
// The start, guide, login, picture-code, web and about screens over their controllers, and the
// navigation container the start screen presents them in. GUI thread only.

#include <QSize>
#include <QWidget>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "hall/LoginService.h"
#include "hall/PageSource.h"
#include "hall/WebScreens.h"
#include "kit/ImageCodec.h"
#include "kit/widgets/Shell.h"

namespace platform {
class UrlOpener;
}  // namespace platform

namespace hall {

// Alerts as the shell's alert layer, answering when its button is pressed.
class QtAlerts final : public Alerts {
public:
    explicit QtAlerts(kit::Shell& shell) : m_shell(shell) {}
    void showAlert(const std::string& title, const std::string& message, const std::string& button,
                   std::function<void()> onButton) override;

private:
    kit::Shell& m_shell;
};

struct LoginScreenServices {
    platform::Loop& loop;
    LoginService& login;
    LaunchDefaults& defaults;
    const kit::ImageCodec& codec;
    WebSettings web;
    // Pages come from the source and links open through the opener; either may be missing.
    PageSource* pages = nullptr;
    platform::UrlOpener* urls = nullptr;
};

inline constexpr std::string_view kScreenStartup = "StartupView";

// How long a page may take before its screen says it could not be loaded.
inline constexpr platform::Millis kPageLoadLimit{10000};

// The web, agreement, recovery and about screens, for a container that pushes them inside with
// itself as their navigator; none for another id. The web screen takes a WebPageRequest.
[[nodiscard]] kit::ScreenWidget* makeWebPageScreen(LoginScreenServices& services, std::string_view id,
                                                   const std::any& argument, kit::Navigator& navigator,
                                                   QSize screen);

// Registers the screens with the shell's factory under their ids (and the transitions later
// screens use). The services and the shell outlive every screen.
void addLoginScreens(kit::ScreenFactory& factory, kit::Shell& shell, LoginScreenServices& services);

}  // namespace hall
