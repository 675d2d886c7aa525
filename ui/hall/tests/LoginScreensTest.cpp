// The start, guide, login, picture-code and web controllers with fake services: the start
// decision, the guide's paging and switch, the login checks and fields, the picture-code answers
// and the pages' loading.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "FakeLogin.h"
#include "FakeScreens.h"
#include "hall/HallRoutes.h"
#include "hall/login/CodeController.h"
#include "hall/login/LoginController.h"
#include "hall/login/LoginTips.h"
#include "hall/startup/GuideController.h"
#include "hall/startup/GuideLoginController.h"
#include "hall/startup/StartupController.h"
#include "hall/web/AboutUsController.h"
#include "hall/web/PageController.h"
#include "login/protocol/PloginTips.h"
#include "platform/ManualLoop.h"
#include "platform/NotificationCenter.h"

namespace uitest::login {
namespace {

// Flattens the recorded calls into "what id" strings, or just "what" when the id is empty, so a
// pop reads "pop" and a presented screen "present LoginView". The order is kept, so comparing the
// result with a list checks the sequence and the absence of extra calls as well.
std::vector<std::string> navigation(const FakeNavigator& navigator) {
    std::vector<std::string> seen;
    for (const auto& call : navigator.calls) {
        seen.push_back(call.what + (call.id.empty() ? "" : " " + call.id));
    }
    return seen;
}

// The screen is built from the four fakes, so it is declared after them. Members are destroyed in
// reverse, so the screen goes first, while the login service whose delegate it clears on its way
// out is still alive.
struct StartRig {
    FakeLoginService login;
    FakeLaunchDefaults defaults;
    FakeNavigator navigator;
    FakeAlerts alerts;
    hall::StartupController screen{{login, defaults, navigator, alerts}};
};

// The login server's tips after a sign-in: an alert with its own button, whose press opens the
// message's link only when the message is of the linking type and has one.
TEST(LoginTips, TheMessageShowsAndItsLinkOpensOnThePress) {
    struct Row {
        const char* name;
        // Type 1 is the linking type in these rows. Type 0 with the same link must open nothing,
        // so the link alone does not decide.
        std::uint16_t type;
        const char* link;
        std::vector<std::string> opened;
    };
    const Row rows[] = {
        {"a link", 1, "https://tips.test/a", {"https://tips.test/a"}},
        {"a plain message", 0, "https://tips.test/a", {}},
        {"a link type without a link", 1, "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::ManualLoop loop;
        platform::NotificationCenter notifications(loop);
        FakeAlerts alerts;
        std::vector<std::string> opened;
        // Built before the post so that it is there to receive the notification. The opener passed
        // in just records the address, which lets the test see both that a link opened and which
        // one.
        const hall::LoginTips tips(notifications, alerts,
                                   [&](const std::string& url) { opened.push_back(url); });
        notifications.post(::login::kPloginTipsNotification,
                           ::login::PloginTips{row.type, "公告", "今晚维护", row.link, "确定"});
        loop.runUntilIdle();
        // The fake writes an alert as title, message and button joined by bars. The button's text
        // comes from the message itself, not from a fixed label.
        ASSERT_EQ(alerts.shown, std::vector<std::string>{"公告|今晚维护|确定"});
        EXPECT_TRUE(opened.empty()) << "nothing opens before the press";
        alerts.press();
        EXPECT_EQ(opened, row.opened);
    }
}

TEST(StartupScreen, DecidesWhereTheUserGoes) {
    struct Row {
        const char* name;
        bool launchedBefore;
        bool remembered;
        // What the login service returns at once when the auto-login is asked for. 0 means it has
        // started and an answer follows; a nonzero value means it never started, so no answer
        // comes and the screen must move on by itself.
        int immediate;
        std::function<void(FakeLoginService&)> answer;
        std::vector<std::string> calls;
        std::vector<std::string> shownAfterAnswer;
        std::vector<std::string> alerts;
        // The calls added by pressing the alert's button, not the whole list. The check appends
        // them to shownAfterAnswer.
        std::vector<std::string> shownAfterButton;
    };
    const auto none = [](FakeLoginService&) {};
    // The first-launch flag outranks a saved signature: that row expects the guide and no login
    // call at all. Of the ways an auto-login can end without success, just the answered failure
    // raises an alert; a demanded picture or a refusal at once leads straight to the login screen.
    const std::vector<Row> rows = {
        {"first launch, with a saved signature",
         false,
         true,
         0,
         none,
         {},
         {"present GuideLoginView"},
         {},
         {}},
        {"auto-login succeeds",
         true,
         true,
         0,
         [](FakeLoginService& l) { l.answer(0); },
         {"saved"},
         {"present RVXView"},
         {},
         {}},
        {"auto-login times out",
         true,
         true,
         0,
         [](FakeLoginService& l) { l.answer(258, "登录超时"); },
         {"saved"},
         {},
         {"登录失败|登录超时|确定"},
         {"present LoginView"}},
        {"picture demanded",
         true,
         true,
         0,
         [](FakeLoginService& l) {
             // The start screen does not show the picture itself. It gives the login up to the
             // login screen, where the user signs in by hand.
             l.picture({'P', 1});
         },
         {"saved"},
         {"present LoginView"},
         {},
         {}},
        {"refused at once", true, true, 16, none, {"saved"}, {"present LoginView"}, {}, {}},
        {"no saved signature", true, false, 0, none, {}, {"present LoginView"}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartRig rig;
        rig.login.lastUser = "10001";
        rig.login.remembered = row.remembered;
        rig.login.immediate = row.immediate;
        // A missing flag is what marks a first launch, so the row leaves the defaults empty rather
        // than storing false.
        if (row.launchedBefore) {
            rig.defaults.values.emplace_back(hall::kFirstLaunchKey, true);
        }
        rig.screen.viewDidAppear();
        std::vector<std::string> calls;
        for (const auto& call : rig.login.calls) {
            calls.push_back(call.what);
            // The auto-login must name the last user. Rows without a login call pass through this
            // loop without checking anything.
            EXPECT_EQ(call.text, "10001");
        }
        EXPECT_EQ(calls, row.calls);
        // For the rows with no answer this does nothing: whatever they show must already have come
        // from viewDidAppear.
        row.answer(rig.login);
        EXPECT_EQ(navigation(rig.navigator), row.shownAfterAnswer);
        EXPECT_EQ(rig.alerts.shown, row.alerts);
        if (row.immediate == 0) {
            EXPECT_EQ(rig.login.delegate, nullptr) << "the screen forgets itself on every answer";
        }
        // Pressed in the rows without an alert too. Their shownAfterButton is empty, so the
        // navigation must stay as it was. In the timeout row the login screen must appear here and
        // not earlier, so the user gets to read the reason first.
        rig.alerts.press();
        auto after = row.shownAfterAnswer;
        after.insert(after.end(), row.shownAfterButton.begin(), row.shownAfterButton.end());
        EXPECT_EQ(navigation(rig.navigator), after);
        // Holds in all rows: the first launch has to set the flag itself, or the guide would come
        // back at the next start.
        EXPECT_TRUE(rig.defaults.boolean(hall::kFirstLaunchKey));
    }
}

TEST(StartupScreen, GoingAwayWhileTheLoginRunsForgetsTheScreen) {
    FakeLoginService login;
    login.lastUser = "10001";
    login.remembered = true;
    FakeLaunchDefaults defaults;
    defaults.values.emplace_back(hall::kFirstLaunchKey, true);
    FakeNavigator navigator;
    FakeAlerts alerts;
    {
        // The screen lives in an inner scope while the fakes live outside it, so its destruction
        // can be followed by a late answer and the fakes can still be examined.
        hall::StartupController screen({login, defaults, navigator, alerts});
        screen.viewDidAppear();
        EXPECT_NE(login.delegate, nullptr);
    }
    EXPECT_EQ(login.delegate, nullptr);
    // The answer arrives after the screen is gone. With a delegate left behind this would call
    // into a destroyed object; with it cleared, the success leads nowhere.
    login.answer(0);
    EXPECT_TRUE(navigator.calls.empty());
}

TEST(StartupScreen, TallScreenBackground) {
    // 568 points is the tall screen with a picture of its own. For 480 there is no name at all,
    // which is an empty optional and not an empty string.
    EXPECT_EQ(hall::StartupController::backgroundImage(568), "Default-568h");
    EXPECT_EQ(hall::StartupController::backgroundImage(480), std::nullopt);
}

TEST(Guide, PageIndicatorAndPullPastTheEnd) {
    const double w = 320;
    struct Row {
        double offset;
        int page;
        bool switches;
    };
    // The indicator changes half way between pages: with a width of 320, offset 159 is still page
    // 0, 160 is page 1 and 480 is page 2. The last page rests at 640, and the switch needs a pull
    // of more than 0.3 beyond it, so 640.3 does not ask and 640.31 does.
    const std::vector<Row> rows = {
        {0, 0, false},         {w / 2 - 1, 0, false},   {w / 2, 1, false},
        {3 * w / 2, 2, false}, {2 * w + 0.3, 2, false}, {2 * w + 0.31, 2, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offset);
        int requests = 0;
        // A new controller for each row, so that neither the page nor a request from an earlier
        // offset carries over.
        hall::GuideController guide([&] { ++requests; });
        EXPECT_EQ(guide.scrollViewDidScroll(row.offset, w), row.page);
        EXPECT_EQ(guide.currentPage(), row.page);
        EXPECT_EQ(requests, row.switches ? 1 : 0);
    }
    int requests = 0;
    hall::GuideController guide([&] { ++requests; });
    // The button asks through the same callback as the pull and needs no scrolling to the last
    // page first.
    guide.onLoginButton();
    EXPECT_EQ(requests, 1);
}

TEST(Guide, LayoutForTallAndShortScreens) {
    struct Row {
        double height;
        double pageHeight;
        double pictureTop;
        bool tallBackground;
    };
    // The page area is the screen less 130 points: 568 - 130 = 438 and 480 - 130 = 350. The
    // picture also sits higher on the short screen, and the short one has no background picture.
    for (const auto& row : std::vector<Row>{{568, 438, 67, true}, {480, 350, 34, false}}) {
        SCOPED_TRACE(row.height);
        const auto layout = hall::guideLayout({320, row.height});
        EXPECT_EQ(layout.pageHeight, row.pageHeight);
        EXPECT_EQ(layout.pictureTop, row.pictureTop);
        EXPECT_EQ(layout.background.has_value(), row.tallBackground);
        ASSERT_EQ(layout.pages.size(), 3u);
        // Pages lie side by side, 320 wide, so the third starts at 640. Its picture is 296 wide
        // with 12 points on either side, hence x = 640 + 12 = 652.
        EXPECT_EQ(layout.pages[2].picture, (kit::Rect{652, row.pictureTop, 296, 296}));
        EXPECT_EQ(layout.pages[1].background, (kit::Rect{320, 0, 320, row.pageHeight}));
        EXPECT_EQ(layout.pages[0].pictureName, "guide_page_1");
        // Three pages of 320 make 960. A smaller content width would keep the last page from being
        // scrolled fully into view.
        EXPECT_EQ(layout.contentSize.width, 960);
    }
}

// Holds the completion callback instead of running it, so a test can look at the container in the
// middle of a dissolve and finish it when it chooses. A second dissolve would replace the pending
// callback but still add a duration, so the durations show how many were started.
class FakeSwitcher final : public hall::PanelSwitcher {
public:
    void crossDissolve(double seconds, std::function<void()> done) override {
        durations.push_back(seconds);
        pending = std::move(done);
    }
    std::vector<double> durations;
    std::function<void()> pending;
};

TEST(Guide, OneCrossDissolveAndRequestsDuringItAreIgnored) {
    FakeSwitcher switcher;
    hall::GuideLoginController container(switcher);
    // The guide's requests go straight to the container, as two pulls past 640.3 and a button
    // press. The first starts the dissolve and the other two arrive while it runs.
    hall::GuideController guide([&] { container.onLogin(); });
    (void)guide.scrollViewDidScroll(641, 320);
    (void)guide.scrollViewDidScroll(645, 320);
    guide.onLoginButton();
    EXPECT_EQ(switcher.durations, (std::vector<double>{1.0}));
    EXPECT_TRUE(container.switching());
    // Finishes the dissolve by hand. Before this the container is switching; after it the login
    // panel counts as shown.
    switcher.pending();
    EXPECT_TRUE(container.loginShown());
    // A request after the switch is ignored as well, so the count stays at 1 for the container's
    // whole life.
    guide.onLoginButton();
    EXPECT_EQ(container.switchesStarted(), 1);
}

// --- Login screen

struct LoginRig {
    // Members are initialised in the order they are declared, not in the order written here, so
    // the fakes and the view exist before the screen that is built from them. The height is a
    // parameter because the keyboard's shift depends on it.
    explicit LoginRig(double height = 568) : screen({login, navigator, alerts}, view, height) {}
    FakeLoginService login;
    FakeNavigator navigator;
    FakeAlerts alerts;
    FakeLoginView view;
    hall::LoginController screen;
};

// The account as the C library reads it, printed back: the oracle the checks follow.
std::string strtollPrinted(const std::string& text) {
    // The longest result is the smallest 64-bit value, 20 characters with its sign and 21 with the
    // terminator, so 24 is enough.
    char printed[24];
    // strtoll skips leading blanks, takes a sign and stops at the first character that is no
    // digit: " \t+20480x7" gives 20480 and "abc" gives 0. A number out of range is clamped, so
    // twenty nines become 9223372036854775807 instead of wrapping round.
    std::snprintf(printed, sizeof printed, "%lld", std::strtoll(text.c_str(), nullptr, 10));
    return printed;
}

TEST(LoginScreen, ChecksTheFieldsBeforeTheLogin) {
    struct Row {
        const char* account;
        const char* password;
        int immediate;
        const char* message;  // nullptr: the login starts with the account sent
        const char* sent;
    };
    // The account is judged before the password, so two empty fields report the account. The
    // number counts and not the text: 10000 and below is refused as not existing, 10001 is
    // accepted, and "0020480" is sent as 20480 without its zeros. The two overlong numbers get a
    // message of their own.
    const std::vector<Row> rows = {
        {"", "pw", 0, "号码不存在", nullptr},
        {"", "", 0, "号码不存在", nullptr},
        {"10000", "pw", 0, "号码不存在", nullptr},
        {"-5", "pw", 0, "号码不存在", nullptr},
        {"abc", "pw", 0, "号码不存在", nullptr},
        {"10001", "pw", 0, nullptr, "10001"},
        {"123456789012", "pw", 0, "号码错误", nullptr},
        {"99999999999999999999", "pw", 0, "号码错误", nullptr},
        {"0020480", "pw", 0, nullptr, "20480"},
        {" \t+20480x7", "pw", 0, nullptr, "20480"},
        {"10001", "", 0, "密码不能为空", nullptr},
        {"10001", "pw", 22, "登录异常", nullptr},
    };
    for (const auto& row : rows) {
        // The rows have no names, so both inputs go into the trace to tell a failing row from the
        // others.
        SCOPED_TRACE(std::string("account '") + row.account + "' password '" + row.password + "'");
        LoginRig rig;
        rig.login.immediate = row.immediate;
        rig.view.accountText = row.account;
        rig.view.passwordText = row.password;
        rig.screen.login();
        // The keyboard is put away exactly once for each attempt, also when a check then refuses
        // the fields.
        EXPECT_EQ(rig.view.resigned, 1);
        if (row.message != nullptr) {
            EXPECT_EQ(rig.alerts.shown,
                      (std::vector<std::string>{std::string("登录失败|") + row.message + "|确定"}));
            EXPECT_FALSE(rig.view.progress);
            // A refused field must stop before the service is reached. Only the row with immediate
            // 22 gets as far as the call, and there the progress display has to be taken down
            // again because no answer will follow.
            EXPECT_EQ(rig.login.calls.size(), row.immediate != 0 ? 1u : 0u);
            continue;
        }
        EXPECT_TRUE(rig.alerts.shown.empty());
        ASSERT_EQ(rig.login.calls.size(), 1u);
        EXPECT_EQ(rig.login.calls[0].text, row.sent);
        // Checked against the C library too, so the expected text in the row cannot drift from
        // what strtoll really reads.
        EXPECT_EQ(rig.login.calls[0].text, strtollPrinted(row.account));
        EXPECT_EQ(rig.login.calls[0].password, row.password);
        // Nothing has been answered yet, so the progress display must still be up.
        EXPECT_TRUE(rig.view.progress);
    }
}

TEST(LoginScreen, FieldsAcceptInsertionsUpToTheirLimit) {
    LoginRig rig;
    // The arguments are the length now in the field and the length about to be replaced. The
    // limits are 11 for the account and 16 for the password, and an insertion is refused once the
    // field has reached its limit. The inserted length is not asked for.
    EXPECT_TRUE(rig.screen.shouldChangeAccount(10, 0));
    EXPECT_FALSE(rig.screen.shouldChangeAccount(11, 0));
    EXPECT_TRUE(rig.screen.shouldChangeAccount(11, 1)) << "a replacement always goes in";
    EXPECT_TRUE(rig.screen.shouldChangeAccount(30, 2));
    EXPECT_TRUE(rig.screen.shouldChangePassword(15, 0));
    EXPECT_FALSE(rig.screen.shouldChangePassword(16, 0));
    EXPECT_TRUE(rig.screen.shouldChangePassword(16, 3));
}

TEST(LoginScreen, AppearanceAccountEditsAndReturn) {
    LoginRig rig;
    rig.login.lastUser = "20480";
    // A password from an earlier visit must not survive the next appearance, while the account is
    // filled in from the last user.
    rig.view.passwordText = "left over";
    rig.screen.viewWillAppear();
    EXPECT_EQ(rig.view.accountText, "20480");
    EXPECT_EQ(rig.view.passwordText, "");
    rig.view.passwordText = "secret";
    // An edited account makes the typed password belong to someone else, so it is cleared.
    rig.screen.onAccountDidChange();
    EXPECT_EQ(rig.view.passwordText, "");
    // Typed again because the edit above emptied it; with an empty password, Return would stop at
    // the check and send nothing.
    rig.view.passwordText = "secret";
    rig.screen.onReturn();
    ASSERT_EQ(rig.login.calls.size(), 1u);
    EXPECT_EQ(rig.login.calls[0].what, "login");
    rig.screen.clickForget();
    EXPECT_EQ(navigation(rig.navigator), (std::vector<std::string>{"push ForgetWebView"}));
}

TEST(LoginScreen, KeyboardRaisesTheInputBlockOncePerShow) {
    // The shorter screen has to move further to keep the fields above the keyboard: 200 points
    // against 140.
    for (const auto& [height, raise] : std::vector<std::pair<double, double>>{{568, 140}, {480, 200}}) {
        SCOPED_TRACE(height);
        LoginRig rig(height);
        rig.screen.keyboardWillShow();
        rig.screen.keyboardWillShow();
        EXPECT_TRUE(rig.screen.inputRaised());
        rig.screen.keyboardWillHide();
        rig.screen.keyboardWillHide();
        // The moves are relative, up as negative, so a pair must add up to zero: -140 and then
        // 140. Acting on the repeated show or hide would leave the block displaced.
        EXPECT_EQ(rig.view.moves, (std::vector<std::pair<double, double>>{{-raise, 0.3}, {raise, 0.3}}));
    }
}

TEST(LoginScreen, AnswersOfTheChain) {
    {
        SCOPED_TRACE("success: the hall over the login screen");
        LoginRig rig;
        rig.view.accountText = "10001";
        rig.view.passwordText = "pw";
        rig.screen.login();
        rig.login.answer(0);
        EXPECT_FALSE(rig.view.progress);
        // The screen drops itself as delegate once the login is over, so nothing later reaches it
        // through the service.
        EXPECT_EQ(rig.login.delegate, nullptr);
        EXPECT_EQ(navigation(rig.navigator), (std::vector<std::string>{"present RVXView"}));
    }
    {
        SCOPED_TRACE("failure: the chain's text, the screen stays");
        LoginRig rig;
        rig.view.accountText = "10001";
        rig.view.passwordText = "pw";
        rig.screen.login();
        rig.login.answer(3, "密码错误");
        EXPECT_FALSE(rig.view.progress);
        EXPECT_EQ(rig.alerts.shown, (std::vector<std::string>{"登录失败|密码错误|确定"}));
        EXPECT_TRUE(rig.navigator.calls.empty());
        // The account stays in its field after a failure, so the user can try again without
        // retyping it.
        EXPECT_EQ(rig.view.accountText, "10001");
    }
    {
        SCOPED_TRACE("picture: the code screen pushed with the bytes");
        LoginRig rig;
        rig.view.accountText = "10001";
        rig.view.passwordText = "pw";
        rig.screen.login();
        // A demanded picture ends the progress display without an alert: the login is not over, it
        // goes on in the code screen.
        rig.login.picture({'P', 7});
        EXPECT_FALSE(rig.view.progress);
        ASSERT_EQ(navigation(rig.navigator), (std::vector<std::string>{"push PicCodeView"}));
        // The names alone would not show that the picture travels along. The typed route is looked
        // at for the same bytes, since the new screen has to show this very picture.
        const auto* code = rig.navigator.calls[0].route.as<hall::PicCodeRoute>();
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(code->picture, (core::Bytes{'P', 7}));
    }
}

TEST(LoginScreen, LogoOnTallScreens) {
    EXPECT_EQ(hall::LoginController::logoImage(568), "login_bkg_568");
    EXPECT_EQ(hall::LoginController::logoImage(480), std::nullopt);
}

// --- Picture-code screen

struct CodeRig {
    // viewDidLoad runs in the constructor's body, when the fakes, view and screen are all built,
    // so a test starts with the first picture already handed to the view.
    CodeRig() : screen({login, navigator, alerts, codec}, view, core::Bytes{'P', 1}) { screen.viewDidLoad(); }
    FakeLoginService login;
    FakeNavigator navigator;
    FakeAlerts alerts;
    FakeCodec codec;
    FakeCodeView view;
    hall::CodeController screen;
};

TEST(CodeScreen, SendsTheCodeAndAnswers) {
    struct Row {
        const char* name;
        std::string code;
        int immediate;
        // When true, the row asks for a new picture instead of sending a code.
        bool refreshFirst;
        std::function<void(FakeLoginService&)> answer;
        std::vector<std::string> alerts;
        std::vector<std::string> shown;
        // The picture expected at the end. Rows whose answer brings none must keep the first,
        // {'P', 1}.
        core::Bytes picture;
    };
    const auto none = [](FakeLoginService&) {};
    const std::vector<Row> rows = {
        {"empty", "", 0, false, none, {"验证码失败|请输入验证码|确定"}, {}, {'P', 1}},
        {"not sent", "abcd", 6, false, none, {"验证码失败|服务器异常|确定"}, {}, {'P', 1}},
        {"wrong code",
         "abcd",
         0,
         false,
         [](FakeLoginService& l) {
             // A new picture in answer to a sent code is how a wrong code is told: the screen
             // shows the picture and raises the alert.
             l.picture({'P', 2});
         },
         {"登录失败|输入验证码错误|确定"},
         {},
         {'P', 2}},
        {"refreshed",
         "",
         0,
         true,
         [](FakeLoginService& l) {
             // The same event as for a wrong code, but after a refresh, so the picture changes
             // without an alert. The screen has to remember which of the two it asked for.
             l.picture({'P', 3});
         },
         {},
         {},
         {'P', 3}},
        {"right code",
         "abcd",
         0,
         false,
         [](FakeLoginService& l) { l.answer(0); },
         {},
         {"present RVXView"},
         {'P', 1}},
        {"chain failure",
         "abcd",
         0,
         false,
         [](FakeLoginService& l) { l.answer(258, "登录超时"); },
         {"登录失败|登录超时|确定"},
         {},
         {'P', 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CodeRig rig;
        EXPECT_EQ(rig.view.lastBytes(), (core::Bytes{'P', 1}));
        rig.login.immediate = row.immediate;
        rig.view.codeText = row.code;
        if (row.refreshFirst) {
            rig.screen.onRefreshCode();
        } else {
            rig.screen.loginWithCode();
        }
        row.answer(rig.login);
        EXPECT_EQ(rig.alerts.shown, row.alerts);
        EXPECT_EQ(navigation(rig.navigator), row.shown);
        EXPECT_EQ(rig.view.lastBytes(), row.picture);
        // The controller's own bytes and the view's must agree, so both are compared with the row.
        EXPECT_EQ(rig.screen.imageData(), row.picture);
    }
}

TEST(CodeScreen, AWrongCodeAfterARefreshIsStillReported) {
    CodeRig rig;
    rig.screen.onRefreshCode();
    // This picture answers the refresh and must end it. If the screen still believed it was
    // refreshing, the next picture would be taken for a refresh too and the wrong code would pass
    // in silence.
    rig.login.picture({'P', 2});
    rig.view.codeText = "abcd";
    rig.screen.loginWithCode();
    rig.login.picture({'P', 3});
    EXPECT_EQ(rig.alerts.shown, (std::vector<std::string>{"登录失败|输入验证码错误|确定"}));
}

TEST(CodeScreen, APictureTheCodecCannotReadShowsNothing) {
    FakeLoginService login;
    FakeNavigator navigator;
    FakeAlerts alerts;
    FakeCodec codec;
    FakeCodeView view;
    {
        // Bytes that the fake codec is expected to turn down.
        hall::CodeController screen({login, navigator, alerts, codec}, view, core::Bytes{0x89, 'P'});
        screen.viewDidLoad();
        // The view is still told once, with a null picture, rather than being skipped. The
        // assertion guards the index on the following line.
        ASSERT_EQ(view.shown.size(), 1u);
        EXPECT_EQ(view.shown[0], nullptr);
        // Starts a request that is never answered, so the screen leaves with the service still
        // pointing at it.
        screen.onRefreshCode();
        EXPECT_NE(login.delegate, nullptr);
        screen.onBack();
    }
    EXPECT_EQ(login.delegate, nullptr) << "a screen that goes away is never called";
    EXPECT_EQ(navigation(navigator), (std::vector<std::string>{"pop"}));
}

// --- Web pages and about

class FakePage final : public hall::PageDisplay {
public:
    void load(const std::string& url) override { loads.push_back(url); }
    std::vector<std::string> loads;
};

TEST(WebScreens, PagesLoadOnEveryAppearance) {
    FakeNavigator navigator;
    FakePage page;
    hall::WebSettings settings;
    settings.recoveryHost = "127.0.0.1:8080";
    settings.agreementHost = "localhost";
    hall::WebController web(navigator, page, "公告", "http://127.0.0.1/news");
    hall::ForgetWebController forget(navigator, page, settings);
    hall::ProtocolController agreement(navigator, page, settings);
    // The web page loads when it has appeared, the other two just before they do. Calling them in
    // the same order in both rounds gives three addresses and then the same three again.
    for (int appearance = 0; appearance < 2; ++appearance) {
        web.viewDidAppear();
        forget.viewWillAppear();
        agreement.viewWillAppear();
    }
    // The configured host is placed in front of a fixed path, and a port in it is kept.
    const std::vector<std::string> once = {"http://127.0.0.1/news",
                                           "http://127.0.0.1:8080/account/recover/mobile_index",
                                           "http://localhost/mobile/rv_m_license.html"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(page.loads, twice);
    EXPECT_EQ(web.title(), "公告");
    EXPECT_EQ(forget.title(), "找回密码");
    EXPECT_EQ(agreement.title(), "用户协议");
    web.back();
    forget.onBack();
    EXPECT_EQ(navigation(navigator), (std::vector<std::string>{"pop", "pop"}));
}

TEST(WebScreens, AboutFramesAndVersion) {
    struct Row {
        double height;
        const char* image;
        double logoY;
        double versionY;
    };
    // Only 568 has its own picture and positions. At 667, although taller, the values are those of
    // 480, so the choice is not a matter of being at least 568.
    for (const auto& row : std::vector<Row>{{568, "aboutus_bkg_i5", 72, 258},
                                            {480, "aboutus_bkg", 27, 213},
                                            {667, "aboutus_bkg", 27, 213}}) {
        SCOPED_TRACE(row.height);
        const auto layout = hall::AboutUsController::layout(row.height);
        EXPECT_EQ(layout.backgroundImage, row.image);
        // 166 wide and centred on a screen 320 wide: (320 - 166) / 2 = 77.
        EXPECT_EQ(layout.logo, (kit::Rect{77, row.logoY, 166, 166}));
        EXPECT_EQ(layout.version, (kit::Rect{77, row.versionY, 166, 14}));
    }
    FakeNavigator navigator;
    const stats::ApplicationInfo application{"3.4", "3.4.0.12", "com.example.voicerooms"};
    hall::AboutUsController about(navigator, application);
    // The short version comes first and the full build number follows in brackets.
    EXPECT_EQ(about.versionText(), "V3.4 (3.4.0.12)");
    about.clickUserProtocol();
    about.clickLeftButton();
    EXPECT_EQ(navigation(navigator), (std::vector<std::string>{"push ProtocolView", "pop"}));
}

}  // namespace
}  // namespace uitest::login
