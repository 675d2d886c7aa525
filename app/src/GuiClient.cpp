#include "GuiClient.h"

#include <QApplication>
#include <QPointer>

#include <iostream>

#include "HallLists.h"
#include "core/Caches.h"
#include "core/InterfaceManager.h"
#include "core/Settings.h"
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
#include "roomui/ClientPorts.h"
#include "roomui/widgets/RoomWidgets.h"

namespace app {

namespace {

// The hall's container until the hall's screens come: an empty navigation stack under its bar, on
// which the hall's joins push the room screen.
class EmptyHall final : public hall::ScreenWidget, public hall::Navigator {
public:
    EmptyHall(platform::Loop& loop, hall::Shell& shell, roomui::RoomScreenServices& rooms)
        : m_shell(shell), m_rooms(rooms), m_navigation(new hall::NavigationView(loop, this)) {
        auto* root = new hall::ScreenWidget;
        root->setWindowTitle(QStringLiteral("大厅"));
        m_navigation->pushScreen(root, false);
    }

    void push(std::string_view screenId, std::any argument, bool animated) override {
        if (screenId == hall::kScreenRoomView) {
            m_navigation->pushScreen(roomui::makeRoomScreen(m_rooms, argument, *this, *m_navigation),
                                     animated);
        } else {
            m_shell.push(screenId, std::move(argument), animated);
        }
    }
    void pop(bool animated) override { m_navigation->popScreen(animated); }
    void present(std::string_view screenId, std::any argument, bool animated) override {
        m_shell.present(screenId, std::move(argument), animated);
    }
    void dismiss(std::string_view screenId, bool animated) override { m_shell.dismiss(screenId, animated); }
    void performSegue(std::string_view segueId, std::any argument) override {
        m_shell.performSegue(segueId, std::move(argument));
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override { m_navigation->setGeometry(rect()); }

private:
    hall::Shell& m_shell;
    roomui::RoomScreenServices& m_rooms;
    hall::NavigationView* m_navigation;
};

}  // namespace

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

namespace {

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
          pages(services.http(), loop),
          screens{loop, login, defaults, codec, webSettings(settings), &pages, &urls},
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
          ports(services, core::Config::sharedConfig()),
          pending(ports),
          rooms{loop, ports, shell, platform::systemWallClock(), pending, &services.notifications(), {}, {}},
          shell(loop, factory, size) {
        factory.add(std::string(hall::kScreenRVXView), [this, &loop](const std::any&) {
            auto* container = new EmptyHall(loop, shell, rooms);
            hall = container;
            return container;
        });
        roomui::addRoomScreens(factory, rooms);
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
    hall::HttpPageSource pages;
    hall::LoginScreenServices screens;
    ClientListSession listSession;
    ReportJoinCounters joinCounters;
    hall::AsyncImageLoader loader;
    hall::CachedListLogos logos;
    const core::CacheUtil cache;
    hall::ListScreenServices lists;
    hall::ScreenFactory factory;
    roomui::ClientPorts ports;
    roomui::RoomPendingPorts pending;
    roomui::RoomScreenServices rooms;
    // The hall's container while it is shown.
    QPointer<EmptyHall> hall;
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

bool GuiScreens::joinRoom(const room::OperationBundle& bundle) {
    if (!m_parts->hall) {
        return false;
    }
    m_parts->hall->push(hall::kScreenRoomView, bundle, true);
    return true;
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
