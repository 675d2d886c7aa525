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

#include "hall/login/LoginService.h"
#include "hall/web/PageController.h"
#include "hall/web/PageSource.h"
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

// How long a page may take before its screen says it could not be loaded.
inline constexpr platform::Millis kPageLoadLimit{10000};

// Installs the start, login, picture-code, web and about screens. The services and the shell
// outlive every screen.
void installLogin(kit::ScreenRegistry& registry, kit::Shell& shell, LoginScreenServices& services);

}  // namespace hall
