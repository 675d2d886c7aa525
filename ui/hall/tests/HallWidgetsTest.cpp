// The hall in its container and the feedback screen offscreen over fake services and local HTTP
// peers: the tab bar with its badge, the hall's dialogs, the kick-out to the login screen, the
// update prompt and the feedback input; screenshots under screens/hall/.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "DialogKeyRows.h"
#include "FakeHall.h"
#include "FakeLists.h"
#include "FakeLogin.h"
#include "QtTestApp.h"
#include "hall/HallRoutes.h"
#include "hall/desktop/DesktopAppControl.h"
#include "hall/desktop/DesktopLifecycle.h"
#include "hall/desktop/DesktopLinks.h"
#include "hall/hall/HallInstall.h"
#include "hall/hall/HallStackNavigator.h"
#include "hall/update/UpdateController.h"
#include "hall/update/UpdatePromptView.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/Shell.h"
#include "peers/HttpPeer.h"
#include "platform/AppLifecycle.h"
#include "platform/Http.h"
#include "platform/Lifecycle.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/UrlOpener.h"
#include "room/RoomChannel.h"

namespace uitest::hallwidgets {
namespace {

// Searches the whole tree below root by object name and returns null when nothing matches both the
// name and the type T. Tests assert on the result first wherever a missing widget is possible.
template <class T = QWidget>
T* find(QWidget& root, const char* name) {
    return root.findChild<T*>(QString::fromLatin1(name));
}

// Sends a press and a release straight to the target, at a point in the target's own coordinates.
// Qt does no hit testing for an event sent this way, so the caller must choose the widget that is
// to handle it. On release no button is held any more, hence NoButton in the buttons state.
void tap(QWidget& target, QPoint at) {
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(at), QPointF(target.mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &event);
    }
}

// Delivers one key press to the target whether or not it has the focus. Tests about where the keys
// go use QTest's key functions instead.
void typeKey(QWidget& target, int key, const QString& text) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&target, &event);
}

// An update reply: a 6-byte head, then the document.
std::vector<std::uint8_t> offer(int strategy, const std::string& url) {
    const std::string document = "<reply><result><code>1</code></result><update_config><strategy>" +
                                 std::to_string(strategy) +
                                 "</strategy><features>修复了几个问题，语音更清晰。</features><package>"
                                 "<url>" +
                                 url + "</url></package></update_config></reply>";
    // The length is given because the head begins with a zero byte: built from the literal alone,
    // the string would end there and be empty. The six bytes are the two escapes and the four
    // letters.
    const std::string body = std::string("\0\6head", 6) + document;
    return std::vector<std::uint8_t>(body.begin(), body.end());
}

// Member order matters here. The peers and the HTTP client come before the update manager, which
// takes the client and the peer's address, and the shell comes last, so that it and its screens go
// first while the services they use still stand. The optional members are those built in the
// constructor's body, and the shell is one that tests also destroy early.
struct HallRig {
    // feedbackResult: the feedback server's "RESULT" header; none: it sends none.
    // updateUrl: the offered update's address. desktop: links open through the desktop's links,
    // whose opener the rig stands in for, instead of the fake control.
    explicit HallRig(std::optional<int> updateStrategy = std::nullopt,
                     std::optional<std::string> feedbackResult = std::nullopt,
                     std::string updateUrl = "http://127.0.0.1/download", bool desktop = false)
        : updatePeer([updateStrategy, updateUrl](const peers::HttpRequestRecord&) {
              // The handler runs when a request comes in, after the constructor's arguments are
              // gone, so it holds copies of them. The 0 is a mere fallback: without a strategy the
              // manager gets no address and never asks this peer.
              peers::HttpReply reply;
              reply.pieces = {offer(updateStrategy.value_or(0), updateUrl)};
              return reply;
          }),
          feedbackPeer([feedbackResult](const peers::HttpRequestRecord&) {
              // With no header the reply does not count as a success and the feedback screen
              // offers a retry. A test of the success passes "1".
              peers::HttpReply reply;
              if (feedbackResult) {
                  reply.headers = {{"RESULT", *feedbackResult}};
              }
              return reply;
          }),
          updates(loop, http,
                  updateStrategy ? std::optional(updatePeer.url("/queryversionupdate")) : std::nullopt,
                  [] { return 10001U; }) {
        // The shell comes first because the desktop's links, built next, refer to it. Its 320 by
        // 568 size is what the geometry checks below are worked out from.
        shell.emplace(loop, registry, QSize(320, 568));
        if (desktop) {
            // The opener records the address and then answers with desktopOpens, read at the time
            // of the call. A test can therefore change the answer after the rig is built.
            links.emplace(urls, loop, *shell, [this](const QUrl& url) {
                desktopOpened.push_back(url.toString().toStdString());
                return desktopOpens;
            });
            desktopControl.emplace(*links);
        }
        // The cast gives both branches of the conditional a common type, since the fake and the
        // desktop control are related just through hall::AppControl. The services hold references
        // to the rig's members, which is another reason for the rig to own everything.
        services.emplace(
            hall::HallScreenServices{loop,
                                     session,
                                     defaults,
                                     notifications,
                                     reach,
                                     "192.0.2.1",
                                     wwan,
                                     desktop ? static_cast<hall::AppControl&>(*desktopControl) : app,
                                     &updates,
                                     &http,
                                     random,
                                     {feedbackPeer.url("/"), {"2.0", "15", "com.example.voicerooms"}},
                                     [] { return 10001U; },
                                     [] { return 0U; },
                                     {},
                                     {}});
        services->dva = &dva;
        // A blank screen is enough, as the kick-out tests check just which screen ends up on top.
        // The route has to be registered before a hall can leave for it.
        registry.add<hall::LoginRoute>(
            [](const hall::LoginRoute&, const kit::ScreenPlace&) { return new kit::ScreenWidget; });
        // Tests set makeTab and personalBadge on the services after this call and before the hall
        // opens, and the hall still sees them. The services are thus read when a hall is made, so
        // they must stay in place and not be copied here.
        hall::installHall(registry, *shell, *services);
        shell->show();
    }
    // Presents the hall as a layer and returns that layer. Stored tab, badge and tab factory must
    // be set before the call, and the reference is good just as long as the hall stays presented.
    QWidget& openHall() {
        shell->present<hall::RvxRoute>(false);
        settle();
        return *shell->topLayer();
    }
    // The loop runs first because its tasks may change widgets, whose events Qt then handles. Work
    // that those events post back to the loop waits for the next call, so a chain with two such
    // turns needs settle() twice.
    void settle() {
        loop.runUntilIdle();
        processEvents();
    }

    platform::ManualLoop loop;
    platform::NotificationCenter notifications{loop};
    platform::FakeReachability reach{platform::NetworkStatus::MobileData};
    room::WwanAnswer wwan;
    FakeHallSession session;
    FakeLaunchDefaults defaults;
    FakeAppControl app;
    FakeDva dva;
    platform::SeededRandom random{7};
    platform::StaticResolver resolver;
    platform::HttpClient http{resolver};
    peers::HttpPeer updatePeer;
    peers::HttpPeer feedbackPeer;
    hall::UpdateManager updates;
    // The desktop's side: what its opener was handed and whether it opens.
    platform::UrlOpener urls;
    std::vector<std::string> desktopOpened;
    bool desktopOpens = true;
    std::optional<hall::DesktopLinks> links;
    std::optional<hall::DesktopAppControl> desktopControl;
    std::optional<hall::HallScreenServices> services;
    kit::ScreenRegistry registry;
    std::optional<kit::Shell> shell;
};

// No tab factory is set, so the hall shows its placeholders, and the test can look at the bar
// alone: the tab it opens on, the badge, a refused reselection and the storing of each new choice.
TEST(HallWidgets, TabsWithTheBadgeAndTheSwitchRule) {
    HallRig rig;
    rig.session.pushNew = true;
    rig.session.lastTab = 1;
    QWidget& hallLayer = rig.openHall();
    EXPECT_EQ(hallLayer.objectName(), "RVXView");
    auto* bar = find<kit::BadgeUITabBar>(hallLayer, "tabBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getSelectIndex(), 1U);
    EXPECT_TRUE(bar->badge(2)->isVisibleTo(bar));
    EXPECT_EQ(rig.session.calls, (std::vector<std::string>{"attach", "queryGlobalAudioConfig 1001"}));
    // The dot at 0.6 of the item's width from its left edge, 8 down: beside the picture, above the
    // title.
    const QRect dot = bar->badge(2)->geometry();
    // The bar is 320 wide, so an item takes about 106.7 and the third starts at about 213.3.
    // Adding 0.6 of the width, 64, gives 277 for the left edge.
    EXPECT_EQ(dot, QRect(277, 8, 14, 14));
    EXPECT_FALSE(dot.intersects(bar->titleRect(2))) << "the dot covers the title";
    saveScreen(*rig.shell, "hall", "RVXView-tab1");

    rig.session.calls.clear();
    find<QPushButton>(hallLayer, "tabItem1")->click();
    EXPECT_EQ(bar->getSelectIndex(), 1U);
    // A click on the chosen item must not store the tab again, which a bar that passed on each
    // click would do.
    EXPECT_TRUE(rig.session.calls.empty()) << "reselecting is refused";
    for (int tab : {0, 2}) {
        find<QPushButton>(hallLayer, tab == 0 ? "tabItem0" : "tabItem2")->click();
        rig.settle();
        EXPECT_EQ(bar->getSelectIndex(), static_cast<std::size_t>(tab));
        EXPECT_TRUE(find(hallLayer, tab == 0 ? "tabPlaceholder0" : "tabPlaceholder2")->isVisible());
        saveScreen(*rig.shell, "hall", "RVXView-tab" + std::to_string(tab));
    }
    // The two real changes are stored in the order they were made. The refused click on tab 1
    // leaves no trace.
    EXPECT_EQ(rig.session.calls, (std::vector<std::string>{"setLastTab 0", "setLastTab 2"}));
}

// A tab screen that counts its appearances and names itself as it appears.
class CountingTab final : public kit::ScreenWidget {
public:
    explicit CountingTab(QString name = {}) : m_name(std::move(name)) {}
    // The title is set here and not in the constructor, so a bar that read it once when the tab
    // was made would show nothing.
    void viewWillAppear() override {
        ++appeared;
        setWindowTitle(m_name);
    }
    int appeared = 0;

private:
    QString m_name;
};

TEST(HallWidgets, ASelectedTabAppears) {
    HallRig rig;
    std::array<CountingTab*, hall::kHallTabCount> tabs{};
    // The hall asks this factory for its tabs and takes the widgets it returns. The array keeps
    // plain pointers for the checks, valid while the hall lives.
    rig.services->makeTab = [&tabs](int index, const kit::ScreenPlace&) -> hall::HallTab {
        tabs[static_cast<std::size_t>(index)] = new CountingTab;
        return {tabs[static_cast<std::size_t>(index)], nullptr};
    };
    QWidget& hallLayer = rig.openHall();
    ASSERT_NE(tabs[0], nullptr);
    // How often the first tab appears while the hall opens is not fixed beyond at least once, so
    // the count is kept and the return to the tab is checked as one more than it.
    const int opening = tabs[0]->appeared;
    EXPECT_GE(opening, 1) << "the tab the hall opens on";
    find<QPushButton>(hallLayer, "tabItem1")->click();
    rig.settle();
    EXPECT_EQ(tabs[1]->appeared, 1) << "a tab chosen in the bar loads as it appears";
    find<QPushButton>(hallLayer, "tabItem0")->click();
    rig.settle();
    EXPECT_EQ(tabs[0]->appeared, opening + 1);
    // The last tab has been made, as the pointer is used here, but it was not chosen and so must
    // not have appeared. A tab that loads its data on appearing would otherwise do so for nothing.
    EXPECT_EQ(tabs[2]->appeared, 0);
}

// The bar above the hall shows the chosen tab's title, also one the tab gives itself later.
TEST(HallWidgets, TheBarShowsTheChosenTabsTitle) {
    HallRig rig;
    const std::array<const char*, hall::kHallTabCount> names = {"精彩推荐", "最近访问", "个人中心"};
    std::array<CountingTab*, hall::kHallTabCount> tabs{};
    rig.services->makeTab = [&](int index, const kit::ScreenPlace&) -> hall::HallTab {
        tabs[static_cast<std::size_t>(index)] =
            new CountingTab(QString::fromUtf8(names[static_cast<std::size_t>(index)]));
        return {tabs[static_cast<std::size_t>(index)], nullptr};
    };
    // Each tab gives itself a title as it appears, so the first title reaches the bar after the
    // hall has been built. The bar has to follow title changes and not read them once.
    QWidget& hallLayer = rig.openHall();
    auto* title = find<QLabel>(hallLayer, "navigationTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text().toStdString(), names[0]);
    find<QPushButton>(hallLayer, "tabItem1")->click();
    rig.settle();
    EXPECT_EQ(title->text().toStdString(), names[1]);
    // Checked without settling, so the bar takes the new title as part of the change itself. The
    // same change on tab 0, which is no longer chosen, must not reach the bar.
    tabs[1]->setWindowTitle(QStringLiteral("最近"));
    EXPECT_EQ(title->text(), QStringLiteral("最近")) << "a later title of the chosen tab";
    tabs[0]->setWindowTitle(QStringLiteral("别的"));
    EXPECT_EQ(title->text(), QStringLiteral("最近")) << "a tab not chosen names nothing";
}

// A tab with its own bar item, which opens a screen through the navigator the hall gave it.
class SettingTab final : public kit::ScreenWidget {
public:
    // Keeps a reference, so the navigator the hall passes in its place must outlive the tab.
    explicit SettingTab(kit::Navigator& navigator) : m_navigator(navigator) {}
    void viewWillAppear() override { setWindowTitle(QStringLiteral("个人中心")); }
    [[nodiscard]] std::optional<std::string> rightBarImage() const override { return "nav_setting"; }
    // The push goes to whichever stack the given navigator stands for. The test below uses that to
    // see whether the hall handed over its own.
    void onRightBarItem() override { m_navigator.push<hall::SettingRoute>(); }

private:
    kit::Navigator& m_navigator;
};

// The chosen tab's bar item shows above the hall, and a screen it opens through the navigator the
// hall gave it is pushed inside the hall's stack, on top, not under the hall's layer.
TEST(HallWidgets, TheChosenTabsBarItemOpensAScreenInsideTheHall) {
    HallRig rig;
    // Just the third tab has a bar item. The other two return none, so the button must be missing
    // at first and appear with the change of tab.
    rig.services->makeTab = [](int index, const kit::ScreenPlace& place) -> hall::HallTab {
        if (index == 2) {
            return {new SettingTab(place.navigator), nullptr};
        }
        return {new CountingTab(QStringLiteral("推荐")), nullptr};
    };
    rig.registry.add<hall::SettingRoute>([](const hall::SettingRoute&, const kit::ScreenPlace&) {
        return new CountingTab(QStringLiteral("设置"));
    });
    QWidget& hallLayer = rig.openHall();
    // Several screens may have a button of this name, and findChild could return a hidden one, so
    // the visible one is searched for. The cast of nullptr makes both returns the same type, which
    // the lambda's deduced return type requires.
    const auto right = [&] {
        for (auto* button : hallLayer.findChildren<QPushButton*>(QStringLiteral("navigationRight"))) {
            if (button->isVisible()) {
                return button;
            }
        }
        return static_cast<QPushButton*>(nullptr);
    };
    EXPECT_EQ(right(), nullptr) << "a tab without an item";
    find<QPushButton>(hallLayer, "tabItem2")->click();
    rig.settle();
    ASSERT_NE(right(), nullptr) << "the chosen tab's item";
    right()->click();
    rig.settle();
    // The top layer is still the hall, so the new screen was pushed inside it. Pushed on the
    // window's stack it would lie hidden below the hall's layer.
    EXPECT_EQ(rig.shell->topLayer(), &hallLayer);
    auto* setting = find(hallLayer, "SettingView");
    ASSERT_NE(setting, nullptr) << "pushed inside the hall's stack";
    EXPECT_TRUE(setting->isVisible());
    EXPECT_EQ(find<QLabel>(hallLayer, "navigationTitle")->text(), QStringLiteral("设置"));
}

// The channel is called directly, in the account's place. Both dialogs have the same object name,
// so the name alone cannot tell a break-down from a question.
TEST(HallWidgets, QuestionAndBreakDownDialogs) {
    HallRig rig;
    rig.openHall();
    ASSERT_NE(rig.session.channel, nullptr);
    std::vector<std::string> heard;
    FakeAsker account("account", heard);
    rig.session.channel->askChannelSupportWWAN(account);
    rig.settle();
    QWidget* question = rig.shell->topLayer();
    ASSERT_EQ(question->objectName(), "AskMobileController");
    saveScreen(*rig.shell, "hall", "RVXView-question");
    // A point near the corner lies outside the dialog's box. The tap has to count as the cancel
    // button does: the asker is denied and the refusal is stored.
    tap(*question, QPoint(10, 10));
    rig.settle();
    EXPECT_EQ(heard, std::vector<std::string>{"account denied"}) << "a tap outside the box refuses";
    EXPECT_EQ(rig.wwan.get(), room::WwanAnswer::kRefused);
    EXPECT_EQ(rig.shell->topLayer()->objectName(), "RVXView");

    // An earlier refusal does not stop a new ask. The break-down is reported before the loop runs
    // again, so the question has given way by the time the layers are looked at, and the restore
    // then has one dialog to close.
    rig.session.channel->askChannelSupportWWAN(account);
    rig.session.channel->channelBreakDown(core::kChannelNetworkLost);
    rig.settle();
    QWidget* breakDown = rig.shell->topLayer();
    ASSERT_EQ(breakDown->objectName(), "AskMobileController");
    EXPECT_NE(breakDown, question);
    saveScreen(*rig.shell, "hall", "RVXView-break-down");
    rig.session.channel->channelRestore();
    rig.settle();
    EXPECT_EQ(rig.shell->topLayer()->objectName(), "RVXView") << "the restore closes the break-down";
}

// A link tried again and again through an outage shows its break-down once: closed by the user, it
// stays closed while each retry fails (it came back every few seconds over the room's menu); the
// restore ends the outage, and the next one shows again.
TEST(HallWidgets, OneBreakDownDialogAnOutage) {
    using namespace std::chrono_literals;
    // The test follows one outage past the user's closing of its dialog. What the hall must
    // remember is that this outage has been shown, not just whether a dialog is open now.
    HallRig rig;
    QWidget& hallLayer = rig.openHall();
    ASSERT_NE(rig.session.channel, nullptr);
    rig.session.channel->channelDown(1000ms);
    rig.settle();
    QWidget* breakDown = rig.shell->topLayer();
    ASSERT_EQ(breakDown->objectName(), "AskMobileController");
    auto* known = find<QPushButton>(*breakDown, "cancel_button");
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->text(), QStringLiteral("知道了"));
    tap(*known, known->rect().center());
    rig.settle();
    ASSERT_EQ(rig.shell->topLayer(), &hallLayer) << "closed by the user";

    for (const auto pause : {2000ms, 4000ms, 5000ms}) {
        // Both kinds of report are sent in each round, the link lost with a pause and the channel
        // broken down, since either could bring the dialog back by itself.
        rig.session.channel->channelDown(pause);
        rig.session.channel->channelBreakDown(core::kChannelNetworkLost);
        rig.settle();
        EXPECT_EQ(rig.shell->topLayer(), &hallLayer) << "back after a retry of " << pause.count() << " ms";
    }

    // There is no dialog to close here, yet the restore still counts: it ends the outage, and
    // without it the report below would be taken for one more retry and stay silent.
    rig.session.channel->channelRestore();
    rig.settle();
    rig.session.channel->channelDown(1000ms);
    rig.settle();
    EXPECT_EQ(rig.shell->topLayer()->objectName(), "AskMobileController") << "the next outage shows";
    rig.session.channel->channelRestore();
    rig.settle();
    EXPECT_EQ(rig.shell->topLayer(), &hallLayer) << "and the restore closes it";
}

TEST(HallWidgets, TheWindowClosesWithTheHallsDialogOpen) {
    HallRig rig;
    rig.openHall();
    std::vector<std::string> heard;
    FakeAsker account("account", heard);
    rig.session.channel->askChannelSupportWWAN(account);
    rig.settle();
    ASSERT_EQ(rig.shell->topLayer()->objectName(), "AskMobileController");
    // The hall closes its question as it goes, with the window's layers and dialogs still there.
    rig.shell.reset();
    // The question closed by the hall's own end is not a refusal, so the asker hears nothing. The
    // empty listener list shows that the hall also unregistered from the session, which outlives
    // it.
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(rig.session.listeners.empty());
}

// The alert lies over the hall, and its button must remove the hall's layer with it. The session
// is put in a room first, so the way out begins with the room exit and still ends with the detach.
TEST(HallWidgets, KickOutLeavesEveryLayerForTheLoginScreen) {
    HallRig rig;
    rig.openHall();
    rig.session.state = core::kSessionInRoom;
    rig.session.kick();
    rig.settle();
    QWidget* alert = rig.shell->topLayer();
    ASSERT_EQ(alert->objectName(), "alert");
    saveScreen(*rig.shell, "hall", "RVXView-kick-out");
    find<QPushButton>(*alert, "alertButton")->click();
    rig.settle();
    ASSERT_NE(rig.shell->topLayer(), nullptr);
    EXPECT_EQ(rig.shell->topLayer()->objectName(), "LoginView");
    // The search covers the whole shell and not just the top layer, so a hall merely hidden under
    // the login screen would be found.
    EXPECT_EQ(rig.shell->findChild<QWidget*>(QStringLiteral("RVXView")), nullptr) << "the hall is released";
    EXPECT_TRUE(rig.session.listeners.empty());
    EXPECT_EQ(rig.session.channel, nullptr);
    EXPECT_EQ(rig.session.calls.back(), "detach");
}

// With the kick-out alert over the feedback screen, the user's keys are the alert's: Return and
// Escape answer it (to the login screen), a letter does nothing, and no suggestion goes out as the
// user who was put out.
TEST(HallWidgets, TheKickOutAlertTakesTheKeysFromTheFeedbackScreen) {
    // Runs the shared table of dialog keys against the alert. Whether a row's key closes the alert
    // or not, the round ends on the login screen with no request at the feedback peer.
    for (const DialogKeyRow& row : kDialogKeyRows) {
        SCOPED_TRACE(row.name);
        HallRig rig;
        rig.shell->activateWindow();
        // The keys typed below go to the widget with the focus, which Qt gives in an active
        // window. Without the wait they could be lost, and the round would pass without testing
        // anything.
        ASSERT_TRUE(QTest::qWaitForWindowActive(rig.shell->window()));
        rig.openHall();
        rig.shell->presentedStack<hall::RvxRoute>()->push<hall::FeedbackRoute>(false);
        rig.settle();
        auto* input = find<QPlainTextEdit>(*rig.shell->topLayer(), "input_text");
        ASSERT_NE(input, nullptr);
        QTest::mouseClick(input->viewport(), Qt::LeftButton);
        // With no widget named, QTest sends the keys to the one that has the focus. The check that
        // follows proves the field was getting the keys before the alert came up.
        QTest::keyClicks(nullptr, QStringLiteral("ok"));
        ASSERT_EQ(input->toPlainText(), QStringLiteral("ok"));
        rig.session.state = core::kSessionInRoom;
        rig.session.kick();
        rig.settle();
        // A send shows its waiting box at once, before the request leaves.
        const auto sent = [&] {
            // Adds the requests that have arrived and 1 if a waiting box is on screen. A
            // suggestion just sent is thus noticed before its request reaches the peer: 0 arrived
            // and a box shown already gives 1.
            return rig.feedbackPeer.requests().size() +
                   static_cast<std::size_t>(shown<QWidget>(*rig.shell, QStringLiteral("waitingOverlay")) !=
                                            nullptr);
        };
        const UnderDialog under{*rig.shell, input, sent, [&] { rig.settle(); }};
        typeAtTheDialog(under, row);
        // A key that leaves the alert open has passed its check by now, so the button is clicked
        // to bring this row to the same end as the others.
        if (!row.closes) {
            QTest::mouseClick(find<QPushButton>(*rig.shell->topLayer(), "alertButton"), Qt::LeftButton);
            rig.settle();
        }
        ASSERT_NE(rig.shell->topLayer(), nullptr);
        EXPECT_EQ(rig.shell->topLayer()->objectName(), "LoginView");
        EXPECT_TRUE(rig.feedbackPeer.requests().empty());
    }
}

// The feedback screen goes while its suggestion is still being sent (the user put out and the
// alert answered, or the window closed): its waiting box goes with it and the window lives on.
TEST(HallWidgets, AFeedbackScreenThatGoesWhileItsSuggestionIsSentTakesItsWaitingBox) {
    // The loop is not run after the send, so the request is still pending when the screen goes.
    // Its waiting box is looked for at once for the same reason.
    for (const bool kickedOut : {true, false}) {
        SCOPED_TRACE(kickedOut ? "put out" : "the window closed");
        HallRig rig;
        rig.openHall();
        rig.shell->presentedStack<hall::RvxRoute>()->push<hall::FeedbackRoute>(false);
        rig.settle();
        auto* input = find<QPlainTextEdit>(*rig.shell->topLayer(), "input_text");
        ASSERT_NE(input, nullptr);
        input->setPlainText(QStringLiteral("ok"));
        find<QPushButton>(*rig.shell->topLayer(), "navigationRight")->click();
        ASSERT_NE(shown<QWidget>(*rig.shell, QStringLiteral("waitingOverlay")), nullptr);
        if (!kickedOut) {
            // With the shell gone there is nothing left to look at, and the later lines would use
            // it. What this round checks is that the window can be destroyed with a send pending.
            rig.shell.reset();
            continue;
        }
        rig.session.state = core::kSessionInRoom;
        rig.session.kick();
        // Just Qt's events are handled here, not the loop: settle() could let the pending send
        // finish, and the waiting box would then close for another reason than the one tested.
        processEvents();
        find<QPushButton>(*rig.shell->topLayer(), "alertButton")->click();
        processEvents();
        EXPECT_EQ(rig.shell->topLayer()->objectName(), "LoginView");
        EXPECT_EQ(shown<QWidget>(*rig.shell, QStringLiteral("waitingOverlay")), nullptr);
    }
}

// This takes the whole way, from the hall's query over local HTTP through the reading of the reply
// to the prompt. A cancelled forced update ends the process once, and an accepted optional one
// opens the address from the reply.
TEST(HallWidgets, UpdatePromptFromTheServersAnswer) {
    struct Row {
        const char* name;
        int strategy;
        const char* button;
        std::vector<int> terminated;
        std::vector<std::string> opened;
    };
    const std::vector<Row> rows = {
        {"forced, cancelled", 1, "cancel", {0}, {}},
        {"optional, accepted", 0, "ok", {}, {"http://127.0.0.1/download"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HallRig rig(row.strategy);
        rig.openHall();
        // The reply comes over a socket, so a single settle() may be too early. The loop runs
        // until the prompt is the top layer.
        ASSERT_TRUE(rig.loop.runUntil([&] { return rig.shell->topLayer()->objectName() == "UpdateDialog"; }));
        processEvents();
        QWidget* prompt = rig.shell->topLayer();
        auto* description = find<QLabel>(*prompt, "message2");
        EXPECT_EQ(description->text(), "修复了几个问题，语音更清晰。");
        // One line at the text's own width, from the label's origin.
        const QFontMetrics metrics(description->font());
        EXPECT_FALSE(description->wordWrap());
        EXPECT_EQ(description->geometry(),
                  QRect(16, 48, metrics.horizontalAdvance(description->text()), metrics.height()));
        if (row.strategy == 1) {
            saveScreen(*rig.shell, "hall", "UpdateDialog");
        }
        // The object name in the row picks the button. After it the hall is the top layer again in
        // both rows, even where the process was asked to end, as the fake control just records the
        // call.
        find<QPushButton>(*prompt, row.button)->click();
        rig.settle();
        EXPECT_EQ(rig.shell->topLayer()->objectName(), "RVXView");
        EXPECT_EQ(rig.app.terminated, row.terminated);
        EXPECT_EQ(rig.app.opened, row.opened);
    }
}

TEST(HallWidgets, ALongUpdateDescriptionIsCutToOneLine) {
    auto prompt = std::make_shared<hall::UpdateController>();
    prompt->setMessageContent(
        "修复了几个问题，语音更清晰，房间列表更快，礼物动画更流畅，还有更多改进等你发现。");
    // The view is made by itself, without a shell, so it is given the usual window size by hand
    // before its layout is read.
    hall::UpdatePromptView view(prompt, nullptr);
    view.resize(320, 568);
    auto* description = find<QLabel>(view, "message2");
    ASSERT_NE(description, nullptr);
    EXPECT_FALSE(description->wordWrap());
    // The origin is the same as for a short text, but the width stops at 228, so the label ends at
    // 16 + 228 = 244. The height is that of one line, which wrapped text would exceed.
    EXPECT_EQ(description->geometry(), QRect(16, 48, 228, QFontMetrics(description->font()).height()))
        << "cut at the box's margin, not wrapped";
}

TEST(HallWidgets, FeedbackInputLimitAndRetry) {
    HallRig rig;
    // Pushed on the window's own stack with no hall open, so the screen has to work without one.
    rig.shell->push<hall::FeedbackRoute>(false);
    rig.settle();
    auto* input = find<QPlainTextEdit>(*rig.shell, "input_text");
    auto* left = find<QLabel>(*rig.shell, "left_count_label");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(rig.dva.events, std::vector<std::string>{"点击意见反馈"}) << "counted as it opens";
    EXPECT_EQ(left->text(), "999");
    // A paste of 1500 characters outside the 16-bit range: cut to 999 whole ones.
    QString pasted;
    // Each of these characters takes two 16-bit units in a QString, so the text has 3000 units. A
    // limit counted in units would cut after 999, in the middle of a pair. Counted in characters
    // it keeps 999 * 2 = 1998 units.
    for (int i = 0; i < 1500; ++i) {
        pasted += QString::fromUtf8("\xF0\x9F\x98\x80");
    }
    input->setPlainText(pasted);
    processEvents();
    EXPECT_EQ(input->toPlainText().size(), 999 * 2);
    // A last unit that is a high surrogate would mean the cut had split a character and left half
    // of it.
    EXPECT_FALSE(input->toPlainText().back().isHighSurrogate());
    EXPECT_EQ(left->text(), "0");
    typeKey(*input, Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(input->toPlainText().size(), 999 * 2) << "the 1000th character is refused";

    input->setPlainText(QStringLiteral("语音很清楚，谢谢！"));
    processEvents();
    // The text has nine characters with its punctuation, and 999 - 9 is 990.
    EXPECT_EQ(left->text(), "990");
    auto* send = find<QPushButton>(*rig.shell, "navigationRight");
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->text(), "发送");
    EXPECT_EQ(send->size(), QSize(60, 33));
    saveScreen(*rig.shell, "hall", "FeedbackView");
    typeKey(*input, Qt::Key_Return, QStringLiteral("\r"));
    // The rig's feedback peer sends no result header, so the send ends in the retry dialog. Before
    // that no layer is presented and topLayer() is null, so the condition checks for null first.
    ASSERT_TRUE(rig.loop.runUntil([&] {
        return rig.shell->topLayer() != nullptr &&
               rig.shell->topLayer()->objectName() == "AskMobileController";
    }));
    processEvents();
    EXPECT_EQ(input->toPlainText(), QStringLiteral("语音很清楚，谢谢！")) << "Return sends, it adds no line";
    auto* icon = find<QLabel>(*rig.shell->topLayer(), "icon_image");
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->property("image").toString(), "dialog_icon_warning") << "the retry dialog's default icon";
    saveScreen(*rig.shell, "hall", "FeedbackView-retry");
    ASSERT_TRUE(rig.feedbackPeer.waitForRequests(1));
    EXPECT_EQ(rig.feedbackPeer.requests().front().header("ROOM_ID"), "0");
}

// Text that would make the suggestion 1000 characters or longer is refused whole, whether pasted
// or committed by an input method; what keeps it below goes in, at the end, over a selection or
// into an empty field.
TEST(HallWidgets, FeedbackRefusesAPasteOrInputPastTheLimit) {
    struct Row {
        const char* name;
        int typed;
        int selected;
        bool paste;
        int incoming;
        int after;
    };
    // The new length is typed - selected + incoming, and the text goes in if that is at most 999.
    // For 995 typed and 10 incoming it is 1005, so none of it goes in and 995 stay. With 999 typed
    // and 10 selected it is 999 again, and 10 - 4 + 2 gives 8.
    const std::vector<Row> rows = {
        {"a paste past the limit", 995, 0, true, 10, 995},
        {"a paste up to 999", 995, 0, true, 4, 999},
        {"a paste over as much selected", 999, 10, true, 10, 999},
        {"a paste into an empty field", 0, 0, true, 10, 10},
        {"a paste over a selection", 10, 4, true, 2, 8},
        {"an input method's text past the limit", 995, 0, false, 10, 995},
        {"an input method's text up to 999", 995, 0, false, 4, 999},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HallRig rig;
        rig.shell->push<hall::FeedbackRoute>(false);
        rig.settle();
        auto* input = find<QPlainTextEdit>(*rig.shell, "input_text");
        ASSERT_NE(input, nullptr);
        input->setFocus();
        input->setPlainText(QString(row.typed, QLatin1Char('a')));
        QTextCursor cursor = input->textCursor();
        cursor.movePosition(QTextCursor::End);
        // Moving left with the anchor kept selects the last characters of the text. For 0 the
        // cursor does not move, so nothing is selected and the text goes in at the end.
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, row.selected);
        input->setTextCursor(cursor);
        // This character takes a single 16-bit unit, as the typed letter does, so size() equals
        // the number of characters in these rows.
        const QString incoming(row.incoming, QChar(0x6587));
        if (row.paste) {
            QGuiApplication::clipboard()->setText(incoming);
            // The shortcut goes through the field's own paste handling, which setting the text
            // directly would pass by. A committed text reaches the field as an event of its own,
            // so the limit has to hold on both ways.
            QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(incoming);
            QCoreApplication::sendEvent(input, &commit);
        }
        processEvents();
        EXPECT_EQ(input->toPlainText().size(), row.after);
        // The counter must agree with the text also after a refusal: 995 kept leaves 4, not a
        // count that takes in the refused characters.
        EXPECT_EQ(find<QLabel>(*rig.shell, "left_count_label")->text(), QString::number(999 - row.after));
    }
}

// A suggestion the server took: "发送成功!" under the dialogs' default icon, and its button closes
// the screen.
TEST(HallWidgets, FeedbackSentSaysSoUnderTheDefaultIcon) {
    HallRig rig(std::nullopt, "1");
    // The hall is pushed here and not presented, so it lies under the feedback screen on the same
    // stack. Closing that screen then leaves the hall at the top of the stack and no layer above
    // it, as the last checks expect.
    rig.shell->push<hall::RvxRoute>(false);
    rig.shell->push<hall::FeedbackRoute>(false);
    rig.settle();
    auto* input = find<QPlainTextEdit>(*rig.shell, "input_text");
    ASSERT_NE(input, nullptr);
    input->setPlainText(QStringLiteral("语音很清楚，谢谢！"));
    auto* send = find<QPushButton>(*rig.shell, "navigationRight");
    ASSERT_NE(send, nullptr);
    tap(*send, send->rect().center());
    // The answer comes over a socket, so the loop runs until the dialog is up. No layer is
    // presented before it, hence the check for null.
    ASSERT_TRUE(rig.loop.runUntil([&] {
        return rig.shell->topLayer() != nullptr &&
               rig.shell->topLayer()->objectName() == "AskMobileController";
    }));
    processEvents();
    QWidget* dialog = rig.shell->topLayer();
    EXPECT_EQ(find<QLabel>(*dialog, "msg_label")->text(), "发送成功!");
    auto* icon = find<QLabel>(*dialog, "icon_image");
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->property("image").toString(), "dialog_icon_warning");
    saveScreen(*rig.shell, "hall", "FeedbackView-sent");
    auto* known = find<QPushButton>(*dialog, "cancel_button");
    EXPECT_EQ(known->text(), "知道了");
    tap(*known, known->rect().center());
    rig.settle();
    EXPECT_EQ(rig.shell->topLayer(), nullptr);
    EXPECT_EQ(rig.shell->navigation().top()->objectName(), "RVXView") << "the screen closed";
}

// The update prompt's "立即更新" hands an http or https address to the desktop's opener; another
// scheme, or an address the desktop cannot open, is said in a toast.
TEST(HallWidgets, UpdatePromptOkOpensTheAddressOnTheDesktop) {
    // The opened list and the toast are separate because the failures differ: a file address is
    // never handed to the opener, while an http address the desktop cannot open is handed over and
    // then reported.
    struct Row {
        const char* name;
        std::string url;
        bool desktopOpens;
        std::vector<std::string> opened;
        bool toast;
    };
    const std::vector<Row> rows = {
        {"http", "http://127.0.0.1/download", true, {"http://127.0.0.1/download"}, false},
        {"https", "https://127.0.0.1/download", true, {"https://127.0.0.1/download"}, false},
        {"another scheme", "file:///etc/passwd", true, {}, true},
        {"the desktop cannot", "http://127.0.0.1/download", false, {"http://127.0.0.1/download"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An optional update with its own address, and the last argument makes the rig use the
        // desktop's links in place of the fake control.
        HallRig rig(0, std::nullopt, row.url, true);
        rig.desktopOpens = row.desktopOpens;
        rig.openHall();
        ASSERT_TRUE(rig.loop.runUntil([&] { return rig.shell->topLayer()->objectName() == "UpdateDialog"; }));
        processEvents();
        auto* ok = find<QPushButton>(*rig.shell->topLayer(), "ok");
        tap(*ok, ok->rect().center());
        // The click's answer, then the opener's handler on the loop.
        rig.settle();
        rig.settle();
        EXPECT_EQ(rig.desktopOpened, row.opened);
        QWidget* toast = rig.shell->findChild<QWidget*>(QStringLiteral("toast"));
        // A toast that was never made and one that is hidden both count as no toast, so the
        // pointer is checked before the visibility.
        EXPECT_EQ(toast != nullptr && toast->isVisible(), row.toast);
        // Holds for the file address alone: the row where the desktop fails shows a toast too but
        // has desktopOpens false. The picture is thus taken once.
        if (row.toast && row.desktopOpens) {
            saveScreen(*rig.shell, "hall", "UpdateDialog-cannot-open");
        }
    }
}

// The personal centre shows and hides the dot of its item on the hall made last.
TEST(HallWidgets, ThePersonalItemsDotFollowsThePersonalCentre) {
    HallRig rig;
    std::function<void(bool)> personalBadge;
    // The services carry a pointer to this empty function, and the hall fills it in as it is made.
    // The pointer must be set before the hall opens, or the personal centre would have nothing to
    // call.
    rig.services->personalBadge = &personalBadge;
    QWidget& hallLayer = rig.openHall();
    ASSERT_TRUE(personalBadge) << "set as the hall is made";
    auto* bar = find<kit::BadgeUITabBar>(hallLayer, "tabBar");
    ASSERT_NE(bar, nullptr);
    for (const bool shown : {true, false}) {
        personalBadge(shown);
        processEvents();
        EXPECT_EQ(bar->badge(2)->isVisible(), shown);
    }
}

// The window back at the front after another one was: the hall takes the personal tab when a push
// opened the application; an activation of the application already active is no return.
TEST(HallWidgets, BackAtTheFrontAfterAPushShowsThePersonalTab) {
    // The whole chain is used: a Qt state change reaches DesktopLifecycle, which works on the
    // application shell, and that shares the rig's notification centre with the hall.
    HallRig rig;
    QWidget& hallLayer = rig.openHall();
    auto* bar = find<kit::BadgeUITabBar>(hallLayer, "tabBar");
    ASSERT_EQ(bar->getSelectIndex(), 0U);
    platform::FakeAppLifecycle app;
    platform::ApplicationShell application(rig.notifications, app);
    (void)application.launch();
    hall::DesktopLifecycle life(*rig.shell->window(), application);
    // Set after the hall has opened, so the first tab is not affected and tab 2 can come just from
    // a later return to the front.
    rig.defaults.setBoolean("rv_push_need_switch", true);
    const auto state = [&](Qt::ApplicationState to) {
        // The event is sent to the application object itself, so the test does not depend on a
        // window manager changing the focus.
        QApplicationStateChangeEvent event(to);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
        rig.settle();
    };
    // The application was launched already, so this first activation is no change and must leave
    // tab 0. Going inactive does not move the tab either. Just the step from inactive back to
    // active reads the push flag and selects tab 2.
    state(Qt::ApplicationActive);
    EXPECT_EQ(bar->getSelectIndex(), 0U);
    state(Qt::ApplicationInactive);
    EXPECT_EQ(bar->getSelectIndex(), 0U);
    state(Qt::ApplicationActive);
    EXPECT_EQ(bar->getSelectIndex(), 2U);
}

// What the lists and the room's panels push goes on the hall's stack once the hall is shown, so
// that it is not hidden under the hall's layer; before that, and for what they present, the window's.
TEST(HallWidgets, ListPushesGoOnTheHallsStackWhileItIsShown) {
    // One navigator is used before and after the hall opens, so it has to look for the hall's
    // stack at each call and not once when it is made.
    HallRig rig;
    rig.shell->push<hall::LoginRoute>(false);
    hall::HallStackNavigator navigator(*rig.shell);
    EXPECT_EQ(navigator.hallStack(), nullptr);
    // The depth with the login screen alone is the measure for both halves: a push without a hall
    // adds one to it, and a push with a hall must leave it unchanged.
    const auto windowDepth = rig.shell->navigation().depth();
    navigator.push(hall::FeedbackRoute{}, false);
    rig.settle();
    EXPECT_EQ(rig.shell->navigation().depth(), windowDepth + 1) << "no hall: the window's stack";
    // The pop takes the screen off the window's stack again, so the depth is back at its starting
    // value before the hall is presented.
    navigator.pop(false);
    rig.settle();

    QWidget& hallLayer = rig.openHall();
    ASSERT_NE(navigator.hallStack(), nullptr);
    navigator.push(hall::FeedbackRoute{}, false);
    rig.settle();
    EXPECT_EQ(rig.shell->navigation().depth(), windowDepth) << "the window's stack stays as it was";
    EXPECT_EQ(rig.shell->topLayer(), &hallLayer);
    // An unchanged window depth could also mean that the push was lost, so the feedback field is
    // looked for inside the hall's layer. The pop must then remove it from there.
    EXPECT_NE(find<QPlainTextEdit>(hallLayer, "input_text"), nullptr) << "the screen is in the hall's layer";
    navigator.pop(false);
    rig.settle();
    EXPECT_EQ(find<QPlainTextEdit>(hallLayer, "input_text"), nullptr) << "and leaves it again";
}

}  // namespace
}  // namespace uitest::hallwidgets
