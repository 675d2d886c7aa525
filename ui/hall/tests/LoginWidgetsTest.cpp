// The start, guide, login, picture-code, web and about screens offscreen over fake services: what
// each shows, the controls wired to their controllers, and the screenshots under screens/hall/.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "DialogKeyRows.h"
#include "FakeLogin.h"
#include "QtTestApp.h"
#include "hall/HallRoutes.h"
#include "hall/login/LoginInstall.h"
#include "hall/startup/StartupController.h"
#include "hall/web/TextPageView.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/Shell.h"
#include "peers/HttpPeer.h"
#include "platform/Http.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "platform/UrlOpener.h"
#include "testsupport/TempDir.h"

namespace uitest::loginwidgets {
namespace {

// Looks through all descendants by object name, not at the root itself, and gives null when no
// widget has both the name and the type T. Callers assert on the pointer where absence is a likely
// failure.
template <class T = QWidget>
T* find(QWidget& root, const char* name) {
    return root.findChild<T*>(QString::fromLatin1(name));
}

// A picture in a format other than PNG, as the login library may hand one over.
core::Bytes codePicture() {
    QImage image(120, 48, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before anything is drawn on it.
    image.fill(QColor(250, 245, 230));
    QPainter painter(&image);
    painter.setPen(QColor(40, 60, 140));
    QFont font = painter.font();
    font.setPixelSize(30);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("abcd"));
    // The painter has to let go of the image before it is saved, so that all drawing is finished.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Written as BMP into memory; the buffer fills the byte array, which is then copied into the
    // type the login service hands over.
    image.save(&buffer, "BMP");
    return core::Bytes(bytes.begin(), bytes.end());
}

// Everything the login screens need, with fakes for the login and the defaults but the real shell
// and picture codec. The shell is declared last, so within this struct it is destroyed first,
// before the services its screens use. The optionals allow members to be built in the constructor
// body, in an order that depends on withHttp.
struct ScreensRig {
    platform::ManualLoop loop;
    kit::ScreenRegistry registry;
    FakeLoginService login;
    FakeLaunchDefaults defaults;
    kit::QtImageCodec codec;
    platform::StaticResolver resolver;
    std::optional<platform::HttpClient> http;
    std::optional<hall::HttpPageSource> pages;
    std::optional<hall::LoginScreenServices> services;
    std::optional<kit::Shell> shell;

    explicit ScreensRig(QSize size = QSize(320, 568), bool withHttp = false) {
        // The HTTP client and page source exist only for a test that asks for them; otherwise the
        // services get a null page source.
        if (withHttp) {
            http.emplace(resolver);
            pages.emplace(*http, loop);
        }
        services.emplace(hall::LoginScreenServices{
            loop, login, defaults, codec, {}, {}, pages ? &*pages : nullptr, nullptr});
        services->application = {"3.4", "3.4.0.12", "com.example.voicerooms"};
        services->web.recoveryHost = "127.0.0.1";
        // The hall itself is not part of these tests, so an empty widget answers its route.
        // Without a registration a successful login would have no screen to present.
        registry.add<hall::RvxRoute>(
            [](const hall::RvxRoute&, const kit::ScreenPlace&) { return new kit::ScreenWidget; });
        shell.emplace(loop, registry, size);
        // The screens see changes made to the services after this call: tests set the hosts or the
        // page source later, before they open the screen concerned.
        hall::installLogin(registry, *shell, *services);
        shell->show();
    }
    // The loop runs first because its tasks may change widgets; the Qt events handled afterwards
    // then include those changes.
    void settle() {
        loop.runUntilIdle();
        processEvents();
    }
};

TEST(StartScreens, StartShowsTheGuideOnceThenTheLoginScreen) {
    {
        ScreensRig rig;
        // Only Qt's events are processed after this and not the loop's tasks, which leaves the
        // start screen in place long enough to check its picture.
        rig.shell->push<hall::StartupRoute>();
        processEvents();
        auto* background = find<QLabel>(*rig.shell, "bkg");
        ASSERT_NE(background, nullptr);
        EXPECT_FALSE(background->pixmap().isNull()) << "the start screen shows its picture while it decides";
        saveScreen(*rig.shell, "hall", "StartupView-start");
        // Now the loop runs and the decision falls. With no flag in the defaults this is a first
        // launch, so the guide comes and the flag is stored.
        rig.settle();
        ASSERT_NE(rig.shell->topLayer(), nullptr);
        EXPECT_EQ(rig.shell->topLayer()->objectName(), "GuideLoginView");
        EXPECT_TRUE(rig.defaults.boolean(hall::kFirstLaunchKey));
        EXPECT_EQ(find(*rig.shell->topLayer(), "navigationBar")->isVisible(), false);
    }
    {
        ScreensRig rig;
        // With the flag already stored the guide is passed over, and the last user's number is
        // found in the account field.
        rig.defaults.values.emplace_back(hall::kFirstLaunchKey, true);
        rig.login.lastUser = "20480";
        rig.shell->push<hall::StartupRoute>();
        rig.settle();
        ASSERT_NE(rig.shell->topLayer(), nullptr);
        EXPECT_EQ(rig.shell->topLayer()->objectName(), "LoginView");
        EXPECT_EQ(find<QLineEdit>(*rig.shell->topLayer(), "account")->text(), "20480");
    }
}

TEST(StartScreens, GuidePagesAndThePullToTheLoginPanel) {
    ScreensRig rig;
    rig.shell->present<hall::GuideLoginRoute>();
    processEvents();
    auto* guide = find(*rig.shell, "GuideView");
    ASSERT_NE(guide, nullptr);
    auto* scroll = find<QScrollArea>(*guide, "scrollView");
    // The scroll area starts below a strip of 20 points, and its height is the 438 of the guide's
    // layout for a 568 screen.
    EXPECT_EQ(scroll->geometry(), QRect(0, 20, 320, 438));
    auto* pages = find(*guide, "pagecontrol");
    for (int page = 0; page < 3; ++page) {
        // Moves the scroll bar as a finished swipe would. The last value, 640, is exactly the
        // third page and not past it, so the guide must still be visible after the loop.
        scroll->horizontalScrollBar()->setValue(page * 320);
        processEvents();
        EXPECT_EQ(pages->property("page").toInt(), page);
        saveScreen(*rig.shell, "hall", "GuideView-page" + std::to_string(page + 1));
    }
    EXPECT_TRUE(guide->isVisible());
    find<QPushButton>(*guide, "loginBtn")->click();
    processEvents();
    // The dissolve works through a graphics effect on the guide, so its presence shows that the
    // button reached the container.
    EXPECT_NE(guide->graphicsEffect(), nullptr) << "the dissolve runs";
}

TEST(StartScreens, LoginScreenStates) {
    ScreensRig rig;
    rig.shell->present<hall::LoginRoute>();
    processEvents();
    QWidget& layer = *rig.shell->topLayer();
    saveScreen(*rig.shell, "hall", "LoginView-empty");
    auto* account = find<QLineEdit>(layer, "account");
    auto* password = find<QLineEdit>(layer, "password");
    account->setFocus();
    for (const char* key : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "1", "2"}) {
        // The same key code serves for all digits, because a line edit inserts the event's text.
        // The events go straight to the field, so the screen's own limit decides what is taken.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, QString::fromLatin1(key));
        QCoreApplication::sendEvent(account, &press);
    }
    EXPECT_EQ(account->text(), "12345678901") << "the twelfth digit is refused";
    password->setText(QStringLiteral("secret"));
    // Setting the text from code does not count as the user's edit: the password set just before
    // survives, otherwise the login below would be refused for an empty password.
    account->setText(QStringLiteral("10001"));
    saveScreen(*rig.shell, "hall", "LoginView-filled");
    find<QPushButton>(layer, "loginBtn")->click();
    processEvents();
    ASSERT_EQ(rig.login.calls.size(), 1u);
    EXPECT_EQ(rig.login.calls[0].text, "10001");
    // The overlay sits inside the login layer while the answer is awaited, and it must be gone
    // once the answer has been handled.
    EXPECT_NE(find(layer, "waitingOverlay"), nullptr);
    saveScreen(*rig.shell, "hall", "LoginView-progress");
    rig.login.answer(3, "帐号或密码错误，请重新输入。");
    rig.settle();
    EXPECT_EQ(find(layer, "waitingOverlay"), nullptr);
    // The alert is looked up from the shell, since it is not tied to the login layer. Its message
    // is the text of the answer, unchanged.
    auto* message = find<QLabel>(*rig.shell, "alertMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "帐号或密码错误，请重新输入。");
    EXPECT_EQ(find<QLabel>(*rig.shell, "alertTitle")->text(), "登录失败");
    saveScreen(*rig.shell, "hall", "LoginView-alert");
}

// A field at its limit takes no insertion, however it comes: a key, a paste by the keys or from
// the edit menu, the input method's commit. An insertion that starts below the limit goes in, and
// so does one that replaces a selection.
TEST(StartScreens, LoginFieldsRefuseEveryKindOfInsertionAtTheirLimits) {
    // The ways text can reach a line edit. They take different paths through Qt, so a limit placed
    // on key presses alone would miss the others.
    enum class How { Key, PasteKeys, MenuPaste, InputMethod };
    struct Row {
        const char* name;
        const char* field;
        const char* before;
        bool selected;
        How how;
        const char* inserted;
        const char* after;
    };
    // The limits are 11 and 16 characters, and what counts is the length before the insertion. So
    // "1234567890" with "234" pasted becomes 13 characters long, and a full field with everything
    // selected takes the paste.
    const Row rows[] = {
        {"key into a full account", "account", "12345678901", false, How::Key, "2", "12345678901"},
        {"Ctrl+V into a full account", "account", "12345678901", false, How::PasteKeys, "234", "12345678901"},
        {"menu paste into a full account", "account", "12345678901", false, How::MenuPaste, "234",
         "12345678901"},
        {"input method into a full account", "account", "12345678901", false, How::InputMethod, "234",
         "12345678901"},
        {"Ctrl+V into a full password", "password", "abcdefghijklmnop", false, How::PasteKeys, "xyz",
         "abcdefghijklmnop"},
        {"input method into a full password", "password", "abcdefghijklmnop", false, How::InputMethod, "xyz",
         "abcdefghijklmnop"},
        {"Ctrl+V below the limit", "account", "1234567890", false, How::PasteKeys, "234", "1234567890234"},
        {"input method below the limit", "password", "abcdefghijklmno", false, How::InputMethod, "xyz",
         "abcdefghijklmnoxyz"},
        {"key below the limit", "account", "1234567890", false, How::Key, "1", "12345678901"},
        {"Ctrl+V over a selection", "account", "12345678901", true, How::PasteKeys, "10001", "10001"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScreensRig rig;
        rig.shell->present<hall::LoginRoute>();
        processEvents();
        auto* field = find<QLineEdit>(*rig.shell->topLayer(), row.field);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->setText(QString::fromUtf8(row.before));
        if (row.selected) {
            field->selectAll();
        } else {
            // Puts the cursor at the end without selecting, so the insertion is a true one and not
            // a replacement.
            field->end(false);
        }
        const QString inserted = QString::fromUtf8(row.inserted);
        switch (row.how) {
            case How::Key: {
                // As with the digits, the text is what gets inserted; the key code plays no part
                // for a plain character.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, inserted);
                QCoreApplication::sendEvent(field, &press);
                break;
            }
            case How::PasteKeys: {
                QGuiApplication::clipboard()->setText(inserted);
                // As the X server sends Ctrl+V: its text is the control character.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
                QCoreApplication::sendEvent(field, &press);
                break;
            }
            case How::MenuPaste: {
                // The paste item of the field's own edit menu (its right-click menu).
                QGuiApplication::clipboard()->setText(inserted);
                // The caller owns this menu, hence the unique_ptr. The clipboard is filled before
                // the menu is made, because Qt enables the paste item according to what the
                // clipboard holds at that moment, and triggering a disabled action does nothing.
                std::unique_ptr<QMenu> menu(field->createStandardContextMenu());
                // Its items name their shortcuts: "粘贴(&P)\tCtrl+V".
                const QString keys = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
                QAction* paste = nullptr;
                for (QAction* action : menu->actions()) {
                    // The item is found by its shortcut because its label depends on the language.
                    // The test for an empty string matters: every text ends with an empty one, so
                    // without it the last item of the menu would be picked.
                    if (!keys.isEmpty() && action->text().endsWith(keys)) {
                        paste = action;
                    }
                }
                ASSERT_NE(paste, nullptr);
                paste->trigger();
                break;
            }
            case How::InputMethod: {
                // A commit without any composing text before it, which is how an input method
                // delivers a finished word in one piece.
                QInputMethodEvent commit;
                commit.setCommitString(inserted);
                QCoreApplication::sendEvent(field, &commit);
                break;
            }
        }
        EXPECT_EQ(field->text().toStdString(), row.after);
    }
}

TEST(StartScreens, CodeScreenShowsThePictureAndTheHallComesFromIt) {
    ScreensRig rig;
    rig.shell->present<hall::LoginRoute>();
    processEvents();
    QWidget& layer = *rig.shell->topLayer();
    // Both fields need valid content, since the screen checks them before it starts a login and
    // the fake can then demand a picture.
    find<QLineEdit>(layer, "account")->setText(QStringLiteral("10003"));
    find<QLineEdit>(layer, "password")->setText(QStringLiteral("demo-pass-3"));
    find<QPushButton>(layer, "loginBtn")->click();
    rig.login.picture(codePicture());
    rig.settle();
    auto* picture = find<QLabel>(layer, "picture");
    ASSERT_NE(picture, nullptr) << "the code screen is pushed inside the login container";
    // The view marks here that the bytes were decoded. With the real codec in use, this covers a
    // BMP and not just a PNG.
    EXPECT_TRUE(picture->property("shown").toBool());
    find<QLineEdit>(layer, "code")->setText(QStringLiteral("abcd"));
    saveScreen(*rig.shell, "hall", "PicCodeView-picture");
    find<QPushButton>(layer, "login")->click();
    // The button must send a code and not repeat the login; the fake tells the two apart by name.
    EXPECT_EQ(rig.login.calls.back().what, "code");
    rig.login.answer(0);
    rig.settle();
    EXPECT_EQ(rig.shell->topLayer()->objectName(), "RVXView");
}

// With "输入验证码错误" over the picture-code screen, the user's keys are the dialog's: Return and
// Escape close it, a letter does nothing, no code is sent and the field keeps its text; then the
// field has the keys.
TEST(StartScreens, TheWrongCodeDialogTakesTheKeysFromTheCodeScreen) {
    for (const DialogKeyRow& row : kDialogKeyRows) {
        SCOPED_TRACE(row.name);
        ScreensRig rig;
        rig.shell->activateWindow();
        // Keyboard focus exists only in an active window, and the key clicks below go to whatever
        // has the focus, so the test cannot go on before the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(rig.shell->window()));
        rig.shell->present<hall::LoginRoute>();
        processEvents();
        QWidget& layer = *rig.shell->topLayer();
        find<QLineEdit>(layer, "account")->setText(QStringLiteral("10003"));
        find<QLineEdit>(layer, "password")->setText(QStringLiteral("demo-pass-3"));
        find<QPushButton>(layer, "loginBtn")->click();
        rig.login.picture(codePicture());
        rig.settle();
        auto* code = find<QLineEdit>(layer, "code");
        ASSERT_NE(code, nullptr);
        QTest::mouseClick(code, Qt::LeftButton);
        // With a null widget QTest sends the keys to the widget that has the focus. That is the
        // point here: nothing steers them to the field or to the dialog.
        QTest::keyClicks(nullptr, QStringLiteral("zzzz"));
        // Return in the field sends the code. The cast is needed because a bare null pointer would
        // fit both the widget and the window overload.
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
        ASSERT_EQ(rig.login.calls.back().what, "code");
        // A second picture, now in answer to the code, is what brings up the wrong-code dialog.
        rig.login.picture(codePicture());
        rig.settle();
        // Counts just the calls that sent a code; the login that came first is recorded in the
        // same list and must not be included.
        const auto codesSent = [&] {
            return static_cast<std::size_t>(
                std::count_if(rig.login.calls.begin(), rig.login.calls.end(),
                              [](const auto& call) { return call.what == "code"; }));
        };
        // Gives the shared key check what it has to watch: the field beneath, the number of codes
        // sent and a way to let the screen settle.
        const UnderDialog under{*rig.shell, code, codesSent, [&] { rig.settle(); }};
        typeAtTheDialog(under, row);
        // In these rows the key leaves the dialog open, so its button closes it. All rows then
        // reach the focus check below in the same state.
        if (!row.closes) {
            QTest::mouseClick(find<QPushButton>(*rig.shell->topLayer(), "alertButton"), Qt::LeftButton);
            rig.settle();
        }
        EXPECT_EQ(QApplication::focusWidget(), code);
        QTest::keyClicks(nullptr, QStringLiteral("y"));
        // The four letters from before the dialog plus this one: the text was not cleared, and no
        // key meant for the dialog slipped into it.
        EXPECT_EQ(code->text(), QStringLiteral("zzzzy"));
    }
}

TEST(StartScreens, AboutAtBothHeights) {
    for (const int height : {568, 480}) {
        ScreensRig rig(QSize(320, height));
        // Opened from a screen beneath, as the hall does, so that it has its way back.
        rig.shell->push<hall::RvxRoute>(false);
        rig.shell->push<hall::AboutRoute>(false);
        processEvents();
        auto* version = find<QLabel>(*rig.shell, "version");
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->text(), "V3.4 (3.4.0.12)");
        // The same logo positions as in the layout for the two heights, now read from the real
        // widget.
        EXPECT_EQ(find(*rig.shell, "logo")->geometry().y(), height == 568 ? 72 : 27);
        saveScreen(*rig.shell, "hall", "AboutUsView-" + std::to_string(height));
    }
}

// The pages the test hands over, each fetch waiting for its answer.
class FakePageSource final : public hall::PageSource {
public:
    struct Fetch {
        std::string url;
        Done done;
        bool cancelled = false;
    };
    // The ticket is the index of the entry. Entries are never removed, so a ticket keeps its
    // meaning and a test can answer the fetches in any order.
    Ticket fetch(const std::string& url, Done done) override {
        fetches.push_back({url, std::move(done)});
        return fetches.size() - 1;
    }
    // Just noted, the callback stays callable. That is what lets a test deliver an answer after
    // the cancellation.
    void cancel(Ticket ticket) override { fetches.at(ticket).cancelled = true; }
    // Answers the fetch as a source would, also one cancelled (which the screen must then ignore).
    void answer(std::size_t index, std::optional<std::string> page, std::string why = "找不到服务器") {
        fetches.at(index).done(hall::PageAnswer{std::move(page), std::move(why)});
    }

    std::vector<Fetch> fetches;
};

// The rig with a page source under the test's control. Its member pages hides the base's HTTP
// source of the same name, so rig.pages here means the fake.
struct PagesRig : ScreensRig {
    FakePageSource pages;
    platform::UrlOpener urls;
    std::vector<std::string> opened;

    PagesRig() {
        services->pages = &pages;
        services->urls = &urls;
        services->web.recoveryHost = "account.test";
        services->web.agreementHost = "pages.test:8081";
        // A link opened through the opener ends up in this list instead of a browser. It is
        // registered with the loop, so a test runs the loop before it looks.
        urls.registerScheme("http", loop, [this](const std::string& url) { opened.push_back(url); });
    }
};

TEST(WebPageWidgets, EachLoadsOnEveryAppearance) {
    struct Row {
        kit::RouteRequest route;
        const char* title;
        const char* url;
    };
    const std::vector<Row> rows = {
        {kit::RouteRequest::of(hall::ForgetWebRoute{}), "找回密码",
         "http://account.test/account/recover/mobile_index"},
        {kit::RouteRequest::of(hall::ProtocolRoute{}), "用户协议",
         "http://pages.test:8081/mobile/rv_m_license.html"},
        {kit::RouteRequest::of(hall::WebRoute{{"活动", "http://127.0.0.1:9/event"}}), "活动",
         "http://127.0.0.1:9/event"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.route.name()));
        PagesRig rig;
        // Opened without animation, so the screen has appeared and asked for its page once the
        // pending events are processed.
        rig.shell->open(row.route, kit::Presentation::Push, false);
        processEvents();
        auto* page = find<QTextBrowser>(*rig.shell, "webView");
        ASSERT_NE(page, nullptr);
        // The title is on the screen that holds the browser, not on the browser itself.
        EXPECT_EQ(page->parentWidget()->windowTitle(), QString::fromUtf8(row.title));
        ASSERT_EQ(rig.pages.fetches.size(), 1u);
        EXPECT_EQ(rig.pages.fetches[0].url, row.url);
        rig.pages.answer(0, "<p>第一次</p>");
        EXPECT_EQ(page->toPlainText(), "第一次");

        // A screen pushed above and popped: the page is fetched again from the start.
        rig.shell->push<hall::AboutRoute>(false);
        rig.shell->pop(false);
        processEvents();
        ASSERT_EQ(rig.pages.fetches.size(), 2u);
        EXPECT_EQ(rig.pages.fetches[1].url, row.url);
        EXPECT_TRUE(page->toPlainText().isEmpty()) << "the old page goes while the new one loads";
        EXPECT_EQ(find<QLabel>(*page, "pageState")->text(), "正在加载…");
        EXPECT_TRUE(find<QLabel>(*page, "pageState")->isVisible());

        // Shown again before its page came: the first load is dropped and its late answer ignored.
        rig.shell->push<hall::AboutRoute>(false);
        rig.shell->pop(false);
        processEvents();
        ASSERT_EQ(rig.pages.fetches.size(), 3u);
        EXPECT_TRUE(rig.pages.fetches[1].cancelled);
        // The newest load is answered first and the dropped one after it. If the late answer were
        // still accepted, it would overwrite the third page with an outdated one.
        rig.pages.answer(2, "<p>第三次</p>");
        rig.pages.answer(1, "<p>过时</p>");
        EXPECT_EQ(page->toPlainText(), "第三次");
        EXPECT_FALSE(find<QLabel>(*page, "pageState")->isVisible());
    }
}

// A page that cannot be had says why in its place: the source's reason at once, or after the
// load's limit that it took too long, with a late answer then ignored.
TEST(WebPageWidgets, APageThatDoesNotComeSaysWhy) {
    struct Row {
        const char* name;
        std::optional<std::string> why;  // none: no answer
        const char* shown;
    };
    const std::vector<Row> rows = {
        {"no such host", "找不到服务器", "页面加载失败：找不到服务器"},
        {"no answer", std::nullopt, "页面加载超时，请稍后再试"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PagesRig rig;
        rig.shell->push(hall::WebRoute{{"RV官方公告", "http://news.invalid/"}}, false);
        processEvents();
        auto* page = find<QTextBrowser>(*rig.shell, "webView");
        ASSERT_NE(page, nullptr);
        auto* state = find<QLabel>(*page, "pageState");
        // One millisecond short of the limit the page must still count as loading, so the next
        // step meets the limit exactly.
        rig.loop.advance(hall::kPageLoadLimit - std::chrono::milliseconds(1));
        processEvents();
        EXPECT_EQ(state->text(), "正在加载…");
        if (row.why) {
            rig.pages.answer(0, std::nullopt, *row.why);
        } else {
            // The last millisecond completes the limit. The load is then cancelled at its source,
            // and the answer sent afterwards must neither replace the message nor fill the page.
            rig.loop.advance(std::chrono::milliseconds(1));
            EXPECT_TRUE(rig.pages.fetches[0].cancelled);
            rig.pages.answer(0, "<p>太晚了</p>");
        }
        processEvents();
        EXPECT_TRUE(state->isVisible());
        EXPECT_EQ(state->text(), QString::fromUtf8(row.shown));
        // The reason is shown in a label of its own and the document stays empty.
        EXPECT_TRUE(page->toPlainText().isEmpty());
        if (!row.why) {
            saveScreen(*rig.shell, "hall", "WebView-timed-out");
        }
    }
}

TEST(WebPageWidgets, APageRunsNoScriptReadsNoLocalFileAndOpensLinksThroughTheOpener) {
    testsupport::TempDir dir;
    const auto picture = dir.path() / "local.png";
    // A real picture on disk, so that an attempt to read it would succeed and be noticed. With a
    // missing file the test would pass whatever the page did.
    QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(picture.string()));
    const std::string local = "file://" + picture.string();
    PagesRig rig;
    rig.shell->push<hall::ForgetWebRoute>(false);
    processEvents();
    auto* page = find<QTextBrowser>(*rig.shell, "webView");
    ASSERT_NE(page, nullptr);
    // The file is named twice, as a file address and as a bare path, because the two could be
    // resolved in different ways.
    rig.pages.answer(0, "<p>看<a href=\"http://127.0.0.1:9/help\">帮助</a></p><img src=\"" + local +
                            "\"><img src=\"" + picture.string() +
                            "\"><script>document.write('never');</script>");
    EXPECT_FALSE(page->toPlainText().contains(QStringLiteral("never")));
    for (const auto& name : {local, picture.string()}) {
        // Asks the document for the picture by the same lookup that drawing it would use, so the
        // result does not depend on whether the page has been painted.
        const QVariant read =
            page->document()->resource(QTextDocument::ImageResource, QUrl(QString::fromStdString(name)));
        // The document keeps a file it read as its bytes or, once drawn, as the decoded picture.
        const bool readTheFile =
            read.typeId() == QMetaType::QImage    ? qvariant_cast<QImage>(read).size() == QSize(8, 8)
            : read.typeId() == QMetaType::QPixmap ? qvariant_cast<QPixmap>(read).size() == QSize(8, 8)
                                                  : !read.toByteArray().isEmpty();
        EXPECT_FALSE(readTheFile) << name;
    }
    // The signal is raised directly, which avoids having to find the link's place on the screen.
    // The loop must run afterwards for the opener to pass the address on.
    emit page->anchorClicked(QUrl(QStringLiteral("http://127.0.0.1:9/help")));
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.opened, std::vector<std::string>{"http://127.0.0.1:9/help"});
}

// The desktop source over loopback: the page the server sends; for one too large or an error
// status, no page and the reason.
TEST(WebPageWidgets, ALoopbackPageOverHttp) {
    const std::string page =
        "<html><body><h2>找回密码</h2><p>请在<a href=\"http://127.0.0.1/help\">帮助</a>页面找回。</p>"
        "<script>document.write('never');</script></body></html>";
    // The handler refers to the page by reference, so the page is declared before the server and
    // outlives it. It answers by path: the normal page, an oversized body or a 404.
    peers::HttpPeer server([&page](const peers::HttpRequestRecord& request) {
        peers::HttpReply reply;
        reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        const std::string body =
            request.target == "/large" ? std::string(hall::HttpPageSource::kPageLimit + 1, 'x') : page;
        reply.pieces = {std::vector<std::uint8_t>(body.begin(), body.end())};
        if (request.target == "/missing") {
            reply.status = 404;
            reply.reason = "Not Found";
        }
        return reply;
    });
    ScreensRig rig(QSize(320, 568), true);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    // The port is known only once the server runs, so the host is set here, after the rig is built
    // but before the screen that reads it is opened.
    rig.services->web.recoveryHost = host;
    // As a user reaches it: from the login screen's link.
    rig.shell->present<hall::LoginRoute>();
    processEvents();
    auto* forget = find(*rig.shell->topLayer(), "forget");
    ASSERT_NE(forget, nullptr);
    click(*forget, forget->rect().center());
    processEvents();
    auto* view = find<QTextBrowser>(*rig.shell->topLayer(), "webView");
    ASSERT_NE(view, nullptr);
    // A single deadline for the whole test: the two fetches at the end share what is left of it.
    const auto deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
    // The answer comes over a real socket at a time the test cannot control, so the loop is run
    // again and again until the view reports the page loaded. The deadline turns a lost answer
    // into a failure instead of a hang.
    while (!view->property("loaded").toBool() && std::chrono::steady_clock::now() < deadline) {
        rig.settle();
        std::this_thread::yield();
    }
    ASSERT_TRUE(view->property("loaded").toBool());
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("帮助")));
    EXPECT_FALSE(view->toPlainText().contains(QStringLiteral("never")));
    saveScreen(*rig.shell, "hall", "ForgetWebView-loopback");
    // The view showed a page; this confirms that it came from the configured host with the
    // recovery path.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.requests()[0].target, "/account/recover/mobile_index");

    for (const auto& [path, why] : {std::pair<std::string, std::string>{"/large", "页面过大"},
                                    std::pair<std::string, std::string>{"/missing", "服务器返回 404"}}) {
        SCOPED_TRACE(path);
        // These fetches go to the source directly, without a screen. The empty optional means no
        // answer yet, which is different from an answer without a page.
        std::optional<hall::PageAnswer> answer;
        (void)rig.pages->fetch("http://" + host + path, [&answer](hall::PageAnswer got) { answer = got; });
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            rig.settle();
            std::this_thread::yield();
        }
        ASSERT_TRUE(answer);
        // A failed load carries no partial text: the page is absent and the reason says why, with
        // the status number included for the 404.
        EXPECT_FALSE(answer->page);
        EXPECT_EQ(answer->why, why);
    }
}

}  // namespace
}  // namespace uitest::loginwidgets
