/*
 * Tells the screen registry how to build the startup, login, picture-code and web screens. An
 * entry usually pairs a function that makes the view with one that makes the controller over it,
 * so the view exists first and can be passed in. The two login entries instead wrap their pair in
 * a new navigation container, while the others use the place they are given. The functions run
 * when a screen is opened, long after installLogin has returned, so the services, and the shell
 * they capture by reference, must outlive the registry's use.
 */
#include "hall/login/LoginInstall.h"

#include <QSize>

#include <memory>

#include "hall/HallRoutes.h"
#include "hall/login/CodeView.h"
#include "hall/login/LoginView.h"
#include "hall/login/QtAlerts.h"
#include "hall/startup/GuideLoginView.h"
#include "hall/startup/StartupView.h"
#include "hall/web/AboutView.h"
#include "hall/web/PageView.h"

namespace hall {

namespace {

// A web screen's view: the page, which the controller made over it loads.
template <class Controller>
auto pageView(LoginScreenServices& services) {
    // Captures the services by reference, so the returned function must not be called after they
    // are gone.
    return [&services](const auto& /*route*/, const kit::ScreenPlace& /*place*/) {
        return new PageView<Controller>(services.loop, services.pages, services.urls);
    };
}

}  // namespace

void installLogin(kit::ScreenRegistry& registry, kit::Shell& shell, LoginScreenServices& services) {
    // The functions below share ownership by copying the pointer, but controllers receive a plain
    // reference. Some copy must therefore live as long as any controller does.
    auto alerts = std::make_shared<QtAlerts>(shell);
    // Read once at installation; a later change of the shell's size does not reach the screens
    // built from it.
    const QSize screen = shell.size();
    registry.add<StartupRoute>(
        [&services, screen](const StartupRoute&, const kit::ScreenPlace&) {
            return new StartupView(services.loop, screen);
        },
        [&services, alerts](const StartupRoute&, const kit::ScreenPlace& place, StartupView&) {
            return std::make_unique<StartupController>(
                StartupController::Services{services.login, services.defaults, place.navigator, *alerts});
        });
    // The login screen, on the stack of whoever shows it.
    auto login = kit::pairScreen<LoginRoute>(
        [screen](const LoginRoute&, const kit::ScreenPlace&) { return new LoginView(screen); },
        [&services, alerts, screen](const LoginRoute&, const kit::ScreenPlace& place, LoginView& view) {
            // The height decides how far the keyboard raises the input block, see isTallScreen.
            return std::make_unique<LoginController>(
                LoginController::Services{services.login, place.navigator, *alerts}, view, screen.height());
        });
    // The login screens come in containers of their own, which push the screens they open inside.
    registry.add<LoginRoute>([&shell, login](const LoginRoute& route, const kit::ScreenPlace&) {
        // The container has to exist before the screen, because the screen's place is made from
        // it. What the login pushes, such as the picture-code screen, then opens inside this
        // container.
        auto* container = new kit::NavigationContainer(shell);
        container->setRoot(login(route, {*container, container->navigation()}));
        return container;
    });
    auto guideLogin = kit::pairScreen<GuideLoginRoute>(
        [login, screen](const GuideLoginRoute&, const kit::ScreenPlace& place) {
            // Calls the login pair directly with the guide's own place. Opening the route through
            // the registry would put the embedded login in a second container with a separate
            // stack.
            return new GuideLoginView(screen, login(LoginRoute{}, place));
        },
        [](const GuideLoginRoute&, const kit::ScreenPlace&, GuideLoginView& view) {
            // This controller works on its view alone and needs neither services nor navigator.
            return std::make_unique<GuideLoginController>(view);
        });
    registry.add<GuideLoginRoute>(
        [&shell, guideLogin](const GuideLoginRoute& route, const kit::ScreenPlace&) {
            // Same wrapping as for the plain login, so the guide and the login embedded in it
            // share one stack.
            auto* container = new kit::NavigationContainer(shell);
            container->setRoot(guideLogin(route, {*container, container->navigation()}));
            return container;
        });
    // No container here: the screen joins the stack it is pushed on, and going back pops it to the
    // login.
    registry.add<PicCodeRoute>(
        [](const PicCodeRoute&, const kit::ScreenPlace&) { return new CodeView; },
        [&services, alerts](const PicCodeRoute& route, const kit::ScreenPlace& place, CodeView& view) {
            // The controller takes the picture by value, so the route need not outlive this call.
            return std::make_unique<CodeController>(
                CodeController::Services{services.login, place.navigator, *alerts, services.codec}, view,
                route.picture);
        });
    registry.add<ForgetWebRoute>(pageView<ForgetWebController>(services),
                                 [&services](const ForgetWebRoute&, const kit::ScreenPlace& place,
                                             PageView<ForgetWebController>& view) {
                                     // The controller works on the page inside the view, which is
                                     // why the view is made first.
                                     return std::make_unique<ForgetWebController>(place.navigator,
                                                                                  view.page(), services.web);
                                 });
    registry.add<ProtocolRoute>(
        pageView<ProtocolController>(services),
        [&services](const ProtocolRoute&, const kit::ScreenPlace& place, PageView<ProtocolController>& view) {
            return std::make_unique<ProtocolController>(place.navigator, view.page(), services.web);
        });
    registry.add<WebRoute>(
        pageView<WebController>(services),
        [](const WebRoute& route, const kit::ScreenPlace& place, PageView<WebController>& view) {
            // Title and address come with the route, so this one entry serves different pages.
            return std::make_unique<WebController>(place.navigator, view.page(), route.page.title,
                                                   route.page.url);
        });
    registry.add<AboutRoute>(
        [screen](const AboutRoute&, const kit::ScreenPlace&) { return new AboutView(screen); },
        [&services](const AboutRoute&, const kit::ScreenPlace& place, AboutView&) {
            // Unlike the web screens above, this one has no page to load and gets the application
            // service instead.
            return std::make_unique<AboutUsController>(place.navigator, services.application);
        });
}

}  // namespace hall
