#pragma once
// The start, guide, login, picture-code, web and about screens, each made as its view with its
// controller over it; the login screens come in navigation containers of their own. GUI thread
// only.

#include "hall/login/LoginService.h"
#include "hall/web/PageController.h"
#include "hall/web/PageSource.h"
#include "kit/ImageCodec.h"
#include "kit/widgets/Shell.h"
#include "platform/Loop.h"
#include "stats/StatsContext.h"

namespace platform {
class UrlOpener;
}  // namespace platform

namespace hall {

struct LoginScreenServices {
    platform::Loop& loop;
    LoginService& login;
    LaunchDefaults& defaults;
    const kit::ImageCodec& codec;
    WebSettings web;
    // The application's version, as its statistics send it: the about screen shows it.
    stats::ApplicationInfo application;
    // Pages come from the source and links open through the opener; either may be missing.
    PageSource* pages = nullptr;
    platform::UrlOpener* urls = nullptr;
};

// Installs the start, login, picture-code, web and about screens. The services and the shell
// outlive every screen.
void installLogin(kit::ScreenRegistry& registry, kit::Shell& shell, LoginScreenServices& services);

}  // namespace hall
