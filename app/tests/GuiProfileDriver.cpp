// Drives the client's window offscreen against the local servers in their own process, for
// e2e.gui_profile:
//
//   gui_profile_driver --settings FILE --mode change|restart [--screens DIR]
//
//   change:  signs in as 10001; the suite offers an update, whose "立即更新" hands its address to
//            the desktop (the driver stands in for the desktop's opener); renames the account
//            through the nickname editor and sees the new name in the personal centre; taps the
//            head and uploads a picture of one colour, which the driver gives in place of the file
//            dialog.
//   restart: a second launch of the same home, the update put off: the personal centre shows the
//            uploaded head (its stamp and colour) and the new name; the announcement page opens
//            over it with the suite's page; the settings screen opens the announcement and forum
//            pages, the about screen and from it the user agreement; its logout shows the login
//            screen.
// Prints one line per step and ends with "passed" or "failed <why>" (exit 1). Every wait has a
// deadline; nothing sleeps.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "GuiClient.h"
#include "GuiDriverSteps.h"
#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "core/InterfaceManager.h"
#include "kit/widgets/QtMainLoop.h"
#include "kit/widgets/Shell.h"
#include "kit/widgets/UiKit.h"

namespace {

using guidriver::Failed;
using guidriver::topLayer;
using guidriver::visible;
using guidriver::waitFor;

// The new name keeps to the nickname rule: letters and digits, three at least.
constexpr const char* kNewName = "xiaoming2";
// The uploaded picture's one colour, which the head shows after the restart.
const QColor kHeadColour(32, 192, 96);

void save(kit::Shell& shell, const std::string& screens, const std::string& name) {
    guidriver::saveShot(shell, screens, "gui_profile-" + name);
}

QPushButton& nameButton(QWidget& screen, const QString& name) {
    auto* button = visible<QPushButton>(screen, "userNameButton");
    if (button == nullptr) {
        throw Failed{"no name button"};
    }
    waitFor([&] { return button->text() == name; }, "the name " + name.toStdString());
    std::cout << "step name " << name.toStdString() << std::endl;
    return *button;
}

// The addresses the window handed to the desktop.
std::vector<std::string> g_opened;

// The suite's update offer over the hall, answered with the named button.
void answerUpdate(kit::Shell& shell, const char* button) {
    waitFor([&] { return topLayer(shell) == "UpdateDialog"; }, "the update offer");
    auto* pressed = visible<QPushButton>(*shell.topLayer(), button);
    if (pressed == nullptr) {
        throw Failed{std::string("no update button ") + button};
    }
    QTest::mouseClick(pressed, Qt::LeftButton);
    waitFor([&] { return topLayer(shell) == "RVXView"; }, "the hall after the offer");
}

void change(kit::Shell& shell, core::InterfaceManager& manager, const std::string& screens) {
    guidriver::pullPastTheGuide(shell);
    guidriver::signIn(shell, "10001", "demo-pass-1");
    answerUpdate(shell, "ok");
    waitFor([&] { return !g_opened.empty(); }, "the update's address handed to the desktop");
    std::cout << "step update-opened " << g_opened.front() << std::endl;
    guidriver::hallShown(shell);
    QWidget* screen = &guidriver::openPersonalTab(shell);
    nameButton(*screen, QStringLiteral("xiaoming")).click();

    QLineEdit* input = nullptr;
    waitFor([&] { return (input = visible<QLineEdit>(shell, "username")) != nullptr; }, "nickname editor");
    input->setText(QString::fromLatin1(kNewName));
    save(shell, screens, "editor");
    QTest::keyClick(input, Qt::Key_Return);
    waitFor([&] { return (screen = visible(shell, "PersonalView")) != nullptr; }, "personal centre again");
    nameButton(*screen, QString::fromLatin1(kNewName));
    std::cout << "step renamed " << kNewName << std::endl;

    auto* head = visible<QLabel>(*screen, "headImage");
    if (head == nullptr) {
        throw Failed{"no head"};
    }
    const std::uint32_t before = manager.account().getUserInfo().headtimestamp;
    QTest::mouseClick(head, Qt::LeftButton);
    QPushButton* library = nullptr;
    waitFor([&] { return (library = visible<QPushButton>(shell, "actionSheetButton0")) != nullptr; },
            "the head's source sheet");
    save(shell, screens, "sheet");
    library->click();
    QPushButton* use = nullptr;
    waitFor([&] { return (use = visible<QPushButton>(shell, "cropUse")) != nullptr; }, "the crop");
    save(shell, screens, "crop");
    use->click();
    waitFor([&] { return manager.account().getUserInfo().headtimestamp > before; },
            "the uploaded head's stamp");
    std::cout << "step uploaded " << manager.account().getUserInfo().headtimestamp << std::endl;
    save(shell, screens, "uploaded");
}

// What the user sees of that name: a shown widget on the topmost layer, not one left beneath it.
template <class T = QWidget>
T* onTop(kit::Shell& shell, const char* name) {
    QWidget* layer = shell.topLayer();
    return visible<T>(layer != nullptr ? *layer : static_cast<QWidget&>(shell), name);
}

// The line a page shows once it is no longer loading: why it has none, or "page" and the first
// line of the page shown.
std::string settledPageState(kit::Shell& shell) {
    QLabel* state = nullptr;
    waitFor(
        [&] {
            state = onTop<QLabel>(shell, "pageState");
            return state == nullptr || state->text() != QStringLiteral("正在加载…");
        },
        "the page's end of loading");
    if (state != nullptr) {
        return state->text().toStdString();
    }
    auto* page = onTop<QTextBrowser>(shell, "webView");
    return page != nullptr ? "page " + page->toPlainText().section(QLatin1Char('\n'), 0, 0).toStdString()
                           : std::string();
}

// From the settings screen: the announcement and forum pages, "关于我们" and from it the user
// agreement; back to the settings after each.
void settingsPages(kit::Shell& shell, const std::string& screens) {
    for (const char* row : {"announce", "bbs"}) {
        onTop<QPushButton>(shell, row)->click();
        waitFor([&] { return onTop(shell, "WebView") != nullptr; }, std::string("the page of ") + row);
        std::cout << "step settings-page " << onTop<QLabel>(shell, "navigationTitle")->text().toStdString()
                  << " " << settledPageState(shell) << std::endl;
        onTop<QPushButton>(shell, "navigationBack")->click();
        waitFor([&] { return onTop<QPushButton>(shell, "quit") != nullptr; }, "settings screen after a page");
    }
    onTop<QPushButton>(shell, "about")->click();
    QLabel* version = nullptr;
    waitFor(
        [&] {
            return onTop(shell, "AboutUsView") != nullptr &&
                   (version = onTop<QLabel>(shell, "version")) != nullptr;
        },
        "the about screen on top");
    std::cout << "step about " << version->text().toStdString() << std::endl;
    save(shell, screens, "about");
    auto* agreement = onTop<QLabel>(shell, "userprotocol");
    if (agreement == nullptr) {
        throw Failed{"no agreement link"};
    }
    QTest::mouseClick(agreement, Qt::LeftButton);
    waitFor([&] { return onTop(shell, "ProtocolView") != nullptr; }, "the agreement page on top");
    std::cout << "step agreement " << onTop<QLabel>(shell, "navigationTitle")->text().toStdString() << " "
              << settledPageState(shell) << std::endl;
    save(shell, screens, "agreement");
    for (const char* left : {"ProtocolView", "AboutUsView"}) {
        onTop<QPushButton>(shell, "navigationBack")->click();
        waitFor([&] { return onTop(shell, left) == nullptr; }, std::string("the way back from ") + left);
    }
    waitFor([&] { return onTop<QPushButton>(shell, "quit") != nullptr; }, "settings screen again");
}

void restart(kit::Shell& shell, core::InterfaceManager& manager, const std::string& screens) {
    answerUpdate(shell, "cancel");
    guidriver::hallShown(shell);
    QWidget& screen = guidriver::openPersonalTab(shell);
    nameButton(screen, QString::fromLatin1(kNewName));
    auto* head = visible<QLabel>(screen, "headImage");
    if (head == nullptr) {
        throw Failed{"no head"};
    }
    waitFor([&] { return head->property("headShown").toString().startsWith(QStringLiteral("stored ")); },
            "the stored head");
    const QColor shown = head->pixmap().toImage().pixelColor(32, 32);
    std::cout << "step head " << head->property("headShown").toString().mid(7).toStdString() << " "
              << shown.name().toStdString() << std::endl;
    save(shell, screens, "restarted");

    visible<QPushButton>(screen, "announceButton")->click();
    waitFor([&] { return visible(shell, "WebView") != nullptr; }, "the announcement page");
    std::cout << "step web " << onTop<QLabel>(shell, "navigationTitle")->text().toStdString() << std::endl;
    std::cout << "step web-state " << settledPageState(shell) << std::endl;
    save(shell, screens, "announce");
    visible<QPushButton>(shell, "navigationBack")->click();
    waitFor([&] { return visible(shell, "WebView") == nullptr && visible(shell, "PersonalView") != nullptr; },
            "the personal centre after the page");

    auto* settings = visible<QPushButton>(shell, "navigationRight");
    if (settings == nullptr) {
        throw Failed{"no settings button"};
    }
    settings->click();
    QPushButton* quit = nullptr;
    waitFor([&] { return (quit = visible<QPushButton>(shell, "quit")) != nullptr; }, "settings screen");
    settingsPages(shell, screens);
    quit = visible<QPushButton>(shell, "quit");
    quit->click();
    waitFor([&] { return topLayer(shell) == "LoginView"; }, "login screen");
    std::cout << "step login" << std::endl;
    save(shell, screens, "login");
    // The logout frame leaves before the channel closes; the run ends after both.
    waitFor([&] { return manager.proxyServer() == nullptr; }, "the proxy channel closed");
}

}  // namespace

int main(int argc, char** argv) {
    const guidriver::Arguments arguments = guidriver::parseArguments(argc, argv);
    const QString headFile = QDir::temp().filePath(QStringLiteral("gui_profile_head_%1.png").arg(getpid()));
    QImage picture(200, 160, QImage::Format_RGB32);
    picture.fill(kHeadColour);
    if (!picture.save(headFile)) {
        std::cout << "failed head picture" << std::endl;
        return 1;
    }
    const int status =
        guidriver::runWindow(argc, argv, arguments,
                             [&](app::GuiScreens& window, client::ClientServices& services) {
                                 if (arguments.mode == "change") {
                                     change(window.shell(), services.manager(), arguments.screens);
                                 } else if (arguments.mode == "restart") {
                                     restart(window.shell(), services.manager(), arguments.screens);
                                 } else {
                                     throw Failed{"mode " + arguments.mode};
                                 }
                             },
                             // Stands in for the file dialog, which the offscreen window cannot answer, and
                             // for the desktop's opener, which would start a browser.
                             {{},
                              [headFile](std::function<void(const QString&)> chosen) { chosen(headFile); },
                              [](const QUrl& url) {
                                  g_opened.push_back(url.toString().toStdString());
                                  return true;
                              }});
    QFile::remove(headFile);
    return status;
}
