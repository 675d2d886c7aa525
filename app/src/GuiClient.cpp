#include "GuiClient.h"

#include <QApplication>
#include <QLabel>

#include <iostream>

#include "client/ClientServices.h"
#include "core/InterfaceManager.h"
#include "hall/LoginService.h"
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
    explicit EmptyHall(platform::Loop& loop) {
        auto* navigation = new hall::NavigationView(loop, this);
        auto* root = new hall::ScreenWidget;
        root->setWindowTitle(QStringLiteral("大厅"));
        navigation->pushScreen(root, false);
        m_navigation = navigation;
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override { m_navigation->setGeometry(rect()); }

private:
    QWidget* m_navigation = nullptr;
};

}  // namespace

int runGuiClient(const client::ClientSettings& settings, const GuiOptions& options, int& argc, char** argv) {
    QApplication application(argc, argv);
    if (!hall::UIUtil::loadApplicationFont()) {
        std::cerr << "voicerooms: the CJK font is not installed; the system's font stands in\n";
    }
    hall::QtMainLoop loop;
    client::ClientServices services(loop, settings);
    hall::ChainLoginService login(services.manager().loginHelper());
    hall::UserDefaultsLaunch defaults(services.manager().environment().defaults);
    hall::QtImageCodec codec;
    // Opens only the schemes a handler is registered for; none yet, so links go nowhere else.
    platform::UrlOpener urls;
    hall::LoginScreenServices screens{loop, login, defaults, codec, {}, &services.http(), &urls};
    if (settings.recoveryHost) {
        screens.web.recoveryHost = *settings.recoveryHost;
    }
    if (settings.agreementHost) {
        screens.web.agreementHost = *settings.agreementHost;
    }

    hall::ScreenFactory factory;
    factory.add(std::string(hall::kScreenRVXView), [&loop](const std::any&) { return new EmptyHall(loop); });
    // The screens go before the services: each releases the chain as it goes.
    hall::Shell shell(loop, factory, QSize(options.width, options.height));
    hall::addLoginScreens(factory, shell, screens);
    shell.setWindowTitle(QStringLiteral("语音房间"));
    shell.push(hall::kScreenStartup, {}, false);
    shell.show();
    return QApplication::exec();
}

}  // namespace app
