#include "GuiClient.h"

#include <QApplication>

#include <iostream>

#include "HallLists.h"
#include "core/Caches.h"
#include "core/InterfaceManager.h"
#include "hall/AsyncImageLoader.h"
#include "hall/ImageCaches.h"
#include "hall/LoginService.h"
#include "hall/widgets/ListWidgets.h"
#include "hall/widgets/LoginWidgets.h"
#include "hall/widgets/QtImageCodec.h"
#include "hall/widgets/QtMainLoop.h"
#include "hall/widgets/Shell.h"
#include "hall/widgets/UiKit.h"
#include "platform/UrlOpener.h"

namespace app {

namespace {

// The hall's container until the hall's screens come: an empty navigation stack under its bar.
class EmptyHall final : public hall::ScreenWidget {
public:
    explicit EmptyHall(platform::Loop& loop) : m_navigation(new hall::NavigationView(loop, this)) {
        auto* root = new hall::ScreenWidget;
        root->setWindowTitle(QStringLiteral("大厅"));
        m_navigation->pushScreen(root, false);
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override { m_navigation->setGeometry(rect()); }

private:
    hall::NavigationView* m_navigation;
};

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

// Room heads from the image host, recommendation logos from the logo host.
hall::ImageCacheSetup imageSetup(hall::AsyncImageLoader& loader, client::ClientServices& services,
                                 const client::ClientSettings& settings) {
    core::UrlHosts hosts;
    if (settings.imageHost) {
        hosts.imageHost = *settings.imageHost;
    }
    if (settings.logoHost) {
        hosts.secondImageHost = *settings.logoHost;
    }
    return hall::ImageCacheSetup{&loader, services.root().caches(), core::UrlConfig(hosts)};
}

}  // namespace

struct GuiScreens::Parts {
    Parts(platform::Loop& loop, client::ClientServices& services, const client::ClientSettings& settings,
          QSize size)
        : login(services.manager().loginHelper()),
          defaults(services.manager().environment().defaults),
          screens{loop, login, defaults, codec, webSettings(settings), &services.http(), &urls},
          listSession(services.manager(), services.roomSession()),
          joinCounters(services.joinEvents()),
          loader(loop, services.http(), codec),
          logos(imageSetup(loader, services, settings)),
          cache(services.root().caches()),
          lists{loop,
                platform::systemWallClock(),
                listSession,
                services.manager().dva(),
                joinCounters,
                logos,
                cache,
                [&services]() -> core::QuickHistory& {
                    return core::QuickHistory::defaultHistory(services.root().caches(),
                                                              services.manager().loginHelper().uin());
                }},
          shell(loop, factory, size) {
        factory.add(std::string(hall::kScreenRVXView),
                    [&loop](const std::any&) { return new EmptyHall(loop); });
        hall::addLoginScreens(factory, shell, screens);
        hall::addListScreens(factory, shell, lists);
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
    ClientListSession listSession;
    ReportJoinCounters joinCounters;
    hall::AsyncImageLoader loader;
    hall::CachedListLogos logos;
    const core::CacheUtil cache;
    hall::ListScreenServices lists;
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
    hall::QtMainLoop loop;
    client::ClientServices services(loop, settings);
    GuiScreens screens(loop, services, settings, QSize(options.width, options.height));
    return QApplication::exec();
}

}  // namespace app
