#include "GuiClient.h"

#include <QApplication>

#include <iostream>

#include "core/InterfaceManager.h"
#include "core/Settings.h"
#include "core/Utilities.h"
#include "hall/LoginService.h"
#include "hall/widgets/HallWidgets.h"
#include "hall/widgets/LoginWidgets.h"
#include "hall/widgets/QtImageCodec.h"
#include "hall/widgets/QtMainLoop.h"
#include "hall/widgets/Shell.h"
#include "hall/widgets/UiKit.h"
#include "platform/Random.h"
#include "platform/UrlOpener.h"
#include "room/RoomChannel.h"

namespace app {

namespace {

// The system's URL opener and the end of the process through the event loop, so that the
// services are torn down in order after it returns.
class GuiAppControl final : public hall::AppControl {
public:
    explicit GuiAppControl(platform::UrlOpener& urls) : m_urls(urls) {}
    bool openUrl(const std::string& url) override { return m_urls.open(url); }
    void terminate(int status) override { QCoreApplication::exit(status); }

private:
    platform::UrlOpener& m_urls;
};

core::UrlHosts urlHosts(const client::ClientSettings& settings) {
    core::UrlHosts hosts;
    if (settings.feedbackScheme) {
        hosts.feedbackScheme = *settings.feedbackScheme;
    }
    if (settings.feedbackHost) {
        hosts.feedbackHost = *settings.feedbackHost;
    }
    if (settings.feedbackPort) {
        hosts.feedbackPort = *settings.feedbackPort;
    }
    return hosts;
}

std::uint32_t ownUin(client::ClientServices& services) {
    return static_cast<std::uint32_t>(services.manager().account().getUserInfo().uin);
}

hall::WebSettings webSettings(const client::ClientSettings& settings) {
    hall::WebSettings web;
    if (settings.recoveryHost) {
        web.recoveryHost = *settings.recoveryHost;
    }
    if (settings.agreementHost) {
        web.agreementHost = *settings.agreementHost;
    }
    return web;
}

}  // namespace

struct GuiScreens::Parts {
    Parts(platform::Loop& loop, client::ClientServices& services, const client::ClientSettings& settings,
          QSize size)
        : login(services.manager().loginHelper()),
          defaults(services.manager().environment().defaults),
          screens{loop, login, defaults, codec, webSettings(settings), &services.http(), &urls},
          config(core::Config::sharedConfig()),
          session(services.manager(), config, nullptr),
          app(urls),
          updates(loop, services.http(), settings.updateUrl, [&services] { return ownUin(services); }),
          hallServices{loop,
                       session,
                       defaults,
                       services.notifications(),
                       services.reachability(),
                       settings.chain.lastResortProxy,
                       room::WwanAnswer::shared(),
                       app,
                       &updates,
                       &services.http(),
                       random,
                       {core::UrlConfig(urlHosts(settings)).getFeedbackURL(),
                        webSettings(settings).buildVersion, webSettings(settings).shortVersion},
                       [&services] { return ownUin(services); },
                       [&services]() -> std::uint32_t {
                           core::IRoom* room = services.manager().getRoomInterface();
                           return room != nullptr ? room->getSubRoomId() : 0;
                       },
                       {},
                       {}},
          shell(loop, factory, size) {
        (void)config.load();
        hall::addHallScreens(factory, shell, hallServices);
        hall::addLoginScreens(factory, shell, screens);
        shell.setWindowTitle(QStringLiteral("语音房间"));
        shell.push(hall::kScreenStartup, {}, false);
        shell.show();
    }

    hall::ChainLoginService login;
    hall::UserDefaultsLaunch defaults;
    hall::QtImageCodec codec;
    // Opens only the schemes a handler is registered for; none yet, so links go nowhere else.
    platform::UrlOpener urls;
    hall::LoginScreenServices screens;
    // The process's settings, which the room screens share.
    core::Config& config;
    hall::CoreHallSession session;
    GuiAppControl app;
    platform::SecureRandom random;
    hall::UpdateManager updates;
    hall::HallScreenServices hallServices;
    hall::ScreenFactory factory;
    // Last, so the screens go first: each releases the chain as it goes.
    hall::Shell shell;
};

GuiScreens::GuiScreens(platform::Loop& loop, client::ClientServices& services,
                       const client::ClientSettings& settings, QSize size)
    : m_parts(std::make_unique<Parts>(loop, services, settings, size)) {}

GuiScreens::~GuiScreens() = default;

hall::Shell& GuiScreens::shell() {
    return m_parts->shell;
}

int runGuiClient(const client::ClientSettings& settings, const GuiOptions& options, int& argc, char** argv) {
    QApplication application(argc, argv);
    if (!hall::UIUtil::loadApplicationFont()) {
        std::cerr << "voicerooms: the CJK font is not installed; the system's font stands in\n";
    }
    int status = 0;
    {
        hall::QtMainLoop loop;
        client::ClientServices services(loop, settings);
        GuiScreens screens(loop, services, settings, QSize(options.width, options.height));
        status = QApplication::exec();
    }
    // Once, with every user of the XML library gone.
    hall::releaseXmlParser();
    return status;
}

}  // namespace app
