// The editors, the settings screen, the number sheet, the crop and the upload's failure dialog
// offscreen over fakes; screenshots under screens/profile/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <cstdlib>
#include <optional>
#include <string>

#include "DialogKeyRows.h"
#include "FakeHall.h"
#include "FakeLogin.h"
#include "FakeProfile.h"
#include "QtTestApp.h"
#include "hall/HallRoutes.h"
#include "hall/login/LoginView.h"
#include "hall/profile/CustomActionSheet.h"
#include "hall/profile/CustomActionSheetView.h"
#include "hall/profile/ProfileInstall.h"
#include "hall/profile/QtHeadPicker.h"
#include "kit/widgets/Shell.h"
#include "platform/ManualLoop.h"
#include "platform/Reachability.h"
#include "testsupport/TempDir.h"

namespace uitest::profilewidgets {
namespace {

// Searches all descendants for the object name and the widget class together. Null can therefore
// mean a widget of that name but another class, so tests check the pointer before they use it.
template <class T = QWidget>
T* find(QWidget& root, const char* name) {
    return root.findChild<T*>(QString::fromLatin1(name));
}

// An empty screen at the bottom of the stack. Editors open on top of it, so a depth of 1 means
// that the editor has closed.
struct RootRoute {
    static constexpr std::string_view kName = "Root";
};

// Runs the real profile screens in a real shell over fakes. The login and root routes get blank
// screens. The shell is made before installProfile, which needs it together with the registry, and
// the root is pushed last, once the routes are known.
struct ProfileRig {
    ProfileRig() {
        account.own.uin = 10001;
        account.own.nickname = "小明";
        account.own.signature = "今天也要开心";
        account.own.headlogo = "10001";
        registry.add<hall::LoginRoute>(
            [](const hall::LoginRoute&, const kit::ScreenPlace&) { return new kit::ScreenWidget; });
        registry.add<RootRoute>(
            [](const RootRoute&, const kit::ScreenPlace&) { return new kit::ScreenWidget; });
        shell.emplace(loop, registry, QSize(320, 568));
        hall::installProfile(registry, *shell, services);
        shell->push<RootRoute>(false);
        shell->show();
    }
    template <kit::Route R>
    void open() {
        // Settles after the push, so a test may look for the screen's widgets as soon as open
        // returns.
        shell->push<R>(false);
        settle();
    }
    void settle() {
        // The loop goes first because its tasks may change widgets or post Qt events, which the
        // second call then handles. Tests call this after an answer or a click before they look at
        // the window.
        loop.runUntilIdle();
        processEvents();
    }

    // The order of the members matters: the services refer to the fakes above them, and the shell
    // is built on the loop and the registry. Being last, the shell is destroyed first, while
    // everything it uses still exists.
    platform::ManualLoop loop;
    FakeProfileAccount account;
    FakeNetworkSwitches switches;
    FakeHallSession session;
    // Mobile data is the network on which switching video off stops a running connection, which
    // the settings test relies on.
    platform::FakeReachability reach{platform::NetworkStatus::MobileData};
    std::vector<std::string> events;
    int loginShown = 0;
    hall::ProfileScreenServices services{account,
                                         switches,
                                         session,
                                         reach,
                                         "dir.test",
                                         [this](const std::string& event) { events.push_back(event); },
                                         hall::WebSettings{},
                                         [this] { ++loginShown; },
                                         {}};
    kit::ScreenRegistry registry;
    std::optional<kit::Shell> shell;
};

// Ctrl+V into the field, the text put on the clipboard first, as a user pastes.
void paste(QWidget& field, const QString& text) {
    // Replaces whatever the clipboard held. The events are run before returning, so that the
    // caller sees the field after the editor has applied its rule and not halfway through the
    // paste.
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
    processEvents();
}

// Selects the field's text from the first index to the last (both in UTF-16 units).
void select(QWidget& field, int from, int to) {
    // A line edit wants a start and a length, hence the subtraction; the signature's field below
    // works with two positions.
    if (auto* line = qobject_cast<QLineEdit*>(&field)) {
        line->setSelection(from, to - from);
        return;
    }
    // Any field that is not a line edit is taken to be a plain text edit without a check, so only
    // these two kinds may be passed. The same holds for fieldText.
    auto* edit = static_cast<QPlainTextEdit*>(&field);
    // textCursor returns a copy, so moving it changes nothing in the editor until it is set back.
    // The first position drops the anchor and the second moves away from it; when both are equal
    // there is only a cursor.
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
}

QString fieldText(QWidget& field) {
    if (auto* line = qobject_cast<QLineEdit*>(&field)) {
        return line->text();
    }
    return static_cast<QPlainTextEdit*>(&field)->toPlainText();
}

// One pass through the editor: six characters leave 50 - 6 = 44, and a paste of 60 over everything
// is cut to 50 and leaves 0. The confirm sends the cut text, and acceptance brings the stack back
// to the root.
TEST(ProfileWidgets, SignatureEditorCutsAPasteAndSends) {
    ProfileRig rig;
    rig.open<hall::ModifySigRoute>();
    auto* input = find<QPlainTextEdit>(*rig.shell, "sig");
    auto* counter = find<QLabel>(*rig.shell, "signum");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->toPlainText(), QStringLiteral("今天也要开心"));
    EXPECT_EQ(counter->text(), "44");
    EXPECT_FALSE(rig.shell->navigation().top()->ControllerCanBeDrag(rig.shell->navigation().drag()))
        << "the editor cannot be dragged away";
    saveScreen(*rig.shell, "profile", "ModifySigView");

    input->selectAll();
    paste(*input, QString(60, QChar('x')));
    EXPECT_EQ(input->toPlainText(), QString(50, QChar('x')));
    EXPECT_EQ(counter->text(), "0");
    saveScreen(*rig.shell, "profile", "ModifySigView-pasted");
    rig.shell->navigation().top()->onRightBarItem();
    EXPECT_EQ(rig.account.requests, std::vector<std::string>{"name=- sig=" + std::string(50, 'x')});
    rig.account.answer(0);
    rig.settle();
    EXPECT_EQ(rig.shell->navigation().depth(), 1U);
    EXPECT_EQ(rig.account.own.signature, std::string(50, 'x'));
}

TEST(ProfileWidgets, NicknameEditorShowsTheRuleDialog) {
    ProfileRig rig;
    rig.open<hall::ModifyUserNameRoute>();
    auto* input = find<QLineEdit>(*rig.shell, "username");
    ASSERT_NE(input, nullptr);
    // Four characters that pass the rule, set for the screenshot only. The hyphenated name that
    // follows is the one confirmed: three characters long, yet refused for the hyphen, so no
    // request goes out.
    input->setText(QStringLiteral("新的名字"));
    saveScreen(*rig.shell, "profile", "ModifyUserNameView");
    input->setText(QStringLiteral("a-b"));
    rig.shell->navigation().top()->onRightBarItem();
    rig.settle();
    EXPECT_TRUE(rig.account.requests.empty());
    saveScreen(*rig.shell, "profile", "ModifyUserNameView-rule");
}

// A paste through the clipboard, wherever it goes, leaves the editor alive with the text its rule
// makes of it (the signature: its first 50 units), and the confirm sends that text.
TEST(ProfileWidgets, APasteGoesIntoTheEditorsAtTheEndOverASelectionAndIntoAnEmptyField) {
    struct Row {
        const char* name;
        bool signature;
        // Where the paste goes: from..to selected, to alone the cursor; -1 for an emptied field.
        int from;
        int to;
        QString pasted;
        QString after;
        const char* counter;  // the signature's; none for the nickname
    };
    // Longer than the limit by itself, so wherever it goes the result has to be cut. At the end of
    // the six stored characters 44 of it remain. Over units 2 to 4 the first two characters stay,
    // 48 of it follow, and the old text behind the selection falls off the end.
    const QString sixty(60, QChar('x'));
    const Row rows[] = {
        {"signature, 60 at the end", true, 6, 6, sixty,
         QStringLiteral("今天也要开心") + QString(44, QChar('x')), "0"},
        {"signature, over a selection", true, 2, 4, QStringLiteral("不"), QStringLiteral("今天不开心"), "45"},
        {"signature, 60 over a selection", true, 2, 4, sixty,
         QStringLiteral("今天") + QString(48, QChar('x')), "0"},
        {"signature, 60 into an empty field", true, -1, -1, sixty, QString(50, QChar('x')), "0"},
        {"signature, 3 into an empty field", true, -1, -1, QStringLiteral("abc"), QStringLiteral("abc"),
         "47"},
        {"nickname, at the end", false, 2, 2, QStringLiteral("abc"), QStringLiteral("小明abc"), nullptr},
        {"nickname, over a selection", false, 0, 2, QStringLiteral("new_name"), QStringLiteral("new_name"),
         nullptr},
        {"nickname, into an empty field", false, -1, -1, QStringLiteral("abc"), QStringLiteral("abc"),
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProfileRig rig;
        if (row.signature) {
            rig.open<hall::ModifySigRoute>();
        } else {
            rig.open<hall::ModifyUserNameRoute>();
        }
        QWidget* field = find(*rig.shell, row.signature ? "sig" : "username");
        ASSERT_NE(field, nullptr);
        field->setFocus();
        // The field is emptied with a selection and the Delete key instead of through its setter,
        // so the paste meets the state that a user's own editing leaves.
        if (row.from < 0) {
            select(*field, 0, static_cast<int>(fieldText(*field).size()));
            QTest::keyClick(field, Qt::Key_Delete);
            processEvents();
            ASSERT_TRUE(fieldText(*field).isEmpty());
        } else {
            select(*field, row.from, row.to);
        }
        paste(*field, row.pasted);
        EXPECT_EQ(fieldText(*field), row.after);
        if (row.counter != nullptr) {
            EXPECT_EQ(find<QLabel>(*rig.shell, "signum")->text(), row.counter);
        }
        // The bar item confirms as the user would, and the request has to match what the field
        // shows. A row whose text was cut therefore also proves that the controller holds the cut
        // text and not the pasted one.
        rig.shell->navigation().top()->onRightBarItem();
        const std::string sent = row.after.toStdString();
        EXPECT_EQ(rig.account.requests,
                  std::vector<std::string>{row.signature ? "name=- sig=" + sent : "name=" + sent + " sig=-"});
    }
}

// The cut comes once the paste has ended, never from inside the change signal the paste sends
// while it still edits the document: text set anew there pulls the document from under the paste
// (the window crashed in it). What the field holds at each of its change signals, in order.
TEST(ProfileWidgets, TheSignatureIsCutAfterThePasteNotFromInsideIt) {
    ProfileRig rig;
    rig.open<hall::ModifySigRoute>();
    auto* input = find<QPlainTextEdit>(*rig.shell, "sig");
    ASSERT_NE(input, nullptr);
    // The paste replaces the whole text, so the first length seen is exactly 60 and the six old
    // characters play no part in it.
    input->selectAll();
    std::vector<int> seen;
    QObject::connect(input, &QPlainTextEdit::textChanged, input,
                     [&] { seen.push_back(static_cast<int>(input->toPlainText().size())); });
    paste(*input, QString(60, QChar('x')));
    // A 60 in front means the text was still whole when the paste announced itself. A cut made
    // before that point would leave no 60 in the list.
    EXPECT_EQ(seen, (std::vector<int>{60, 50})) << "the paste's own signal, then the cut's";
    EXPECT_EQ(find<QLabel>(*rig.shell, "signum")->text(), "0");
}

// A key typed into a full signature is cut off again, as a paste is.
TEST(ProfileWidgets, AKeyTypedIntoAFullSignatureKeepsItsFirstFifty) {
    ProfileRig rig;
    // Set before the editor opens, because the screen takes its text from the account as it loads.
    rig.account.own.signature = std::string(50, 'x');
    rig.open<hall::ModifySigRoute>();
    auto* input = find<QPlainTextEdit>(*rig.shell, "sig");
    ASSERT_NE(input, nullptr);
    // In the middle, not at the end, where the new letter would itself be the one cut off. Here
    // the ten before it stay, the "a" is unit 11, and of the 40 behind it the last is dropped,
    // leaving 39.
    select(*input, 10, 10);
    QTest::keyClick(input, Qt::Key_A);
    processEvents();
    EXPECT_EQ(input->toPlainText(), QString(10, QChar('x')) + QStringLiteral("a") + QString(39, QChar('x')));
    EXPECT_EQ(find<QLabel>(*rig.shell, "signum")->text(), "0");
}

// Each editor opens with the keyboard in its field: what the user types at once goes there.
TEST(ProfileWidgets, TheEditorsTakeTheKeysAsTheyOpen) {
    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the rig comes in
        // as the argument.
        void (*open)(ProfileRig&);
        const char* field;
        QString expected;
    };
    const Row rows[] = {
        {"nickname", [](ProfileRig& rig) { rig.open<hall::ModifyUserNameRoute>(); }, "username",
         QStringLiteral("小明abc")},
        {"signature", [](ProfileRig& rig) { rig.open<hall::ModifySigRoute>(); }, "sig",
         QStringLiteral("今天也要开心abc")},
    };
    for (const auto& row : rows) {
        ProfileRig rig;
        // Qt reports a focus widget only for an active window. The window is therefore activated
        // and waited for before the editor opens, or the focus check would say nothing about the
        // editor.
        rig.shell->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(rig.shell->window())) << row.name;
        row.open(rig);
        auto* field = find(*rig.shell, row.field);
        ASSERT_NE(field, nullptr) << row.name;
        EXPECT_EQ(QApplication::focusWidget(), field) << row.name;
        // Typed into whatever has the keyboard, as a user's keys are.
        QTest::keyClicks(nullptr, QStringLiteral("abc"));
        // The comparison goes through std::string so that the contents are compared and not two
        // pointers. The expected texts end in "abc", so the cursor has to stand behind the stored
        // text when the editor opens.
        const QString text = row.field == std::string("sig")
                                 ? static_cast<QPlainTextEdit*>(field)->toPlainText()
                                 : static_cast<QLineEdit*>(field)->text();
        EXPECT_EQ(text, row.expected) << row.name;
    }
}

// The service refuses the change: after its "修改失败" dialog the editor's field has the keys back,
// whether Return or the bar's confirm item sent it, and what the user types goes on into it.
TEST(ProfileWidgets, TheEditorTakesTheKeysBackWhenTheFailureDialogCloses) {
    // Both ways of confirming are tried because they treat the focus differently: Return is typed
    // in the field itself, while a click goes to another widget, which can take the keys away.
    struct Row {
        const char* name;
        bool byReturn;
    };
    for (const Row& row : {Row{"Return", true}, Row{"the confirm item", false}}) {
        SCOPED_TRACE(row.name);
        ProfileRig rig;
        rig.shell->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(rig.shell->window()));
        rig.open<hall::ModifyUserNameRoute>();
        auto* field = find<QLineEdit>(*rig.shell, "username");
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(QApplication::focusWidget(), field);
        QTest::keyClicks(nullptr, QStringLiteral("abc"));
        if (row.byReturn) {
            // keyClick has overloads for QWidget and QWindow pointers, so a bare nullptr would be
            // ambiguous. As a null widget it sends the key to whatever has the focus.
            QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
        } else {
            auto* confirm = find<QPushButton>(*rig.shell, "navigationRight");
            ASSERT_NE(confirm, nullptr);
            QTest::mouseClick(confirm, Qt::LeftButton);
        }
        ASSERT_EQ(rig.account.requests.size(), 1U);
        // Any refusal will do here; the name "小明abc" passes the rule, so the dialog comes from the
        // answer and not from the check before sending.
        rig.account.answer(5);
        rig.settle();
        ASSERT_NE(rig.shell->topLayer(), nullptr);
        auto* ok = find<QPushButton>(*rig.shell->topLayer(), "alertButton");
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
        rig.settle();
        EXPECT_EQ(rig.shell->topLayer(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), field);
        // Typing is the stronger check: "d" landing behind "小明abc" shows that the focus is back,
        // and that the text and the cursor's place survived the dialog as well.
        QTest::keyClicks(nullptr, QStringLiteral("d"));
        EXPECT_EQ(field->text(), QStringLiteral("小明abcd"));
    }
}

// With "修改失败" over the nickname editor, the user's keys are the dialog's: Return and Escape close
// it, a letter does nothing, no change is sent and the name beneath stays; then the field has them.
TEST(ProfileWidgets, TheFailureDialogTakesTheKeysFromTheNicknameEditor) {
    for (const DialogKeyRow& row : kDialogKeyRows) {
        SCOPED_TRACE(row.name);
        ProfileRig rig;
        rig.shell->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(rig.shell->window()));
        rig.open<hall::ModifyUserNameRoute>();
        auto* field = find<QLineEdit>(*rig.shell, "username");
        ASSERT_NE(field, nullptr);
        // Makes "小明ab", four characters that pass the rule, so Return really sends a request. The
        // dialog under test is then the one for the refused answer.
        QTest::keyClicks(nullptr, QStringLiteral("ab"));
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
        ASSERT_EQ(rig.account.requests.size(), 1U);
        rig.account.answer(5);
        rig.settle();
        // Gives the shared helper what has to stay unchanged while keys go to the dialog: the
        // field and the number of requests. The last callback lets it settle the rig between keys.
        const UnderDialog under{*rig.shell, field, [&] { return rig.account.requests.size(); },
                                [&] { rig.settle(); }};
        typeAtTheDialog(under, row);
        // A key that does not close the dialog leaves it open, so the button closes it here. Both
        // kinds of row then meet the same final checks on the focus and the text.
        if (!row.closes) {
            saveScreen(*rig.shell, "profile", "ModifyUserNameView-failed-keys");
            QTest::mouseClick(find<QPushButton>(*rig.shell->topLayer(), "alertButton"), Qt::LeftButton);
            rig.settle();
        }
        EXPECT_EQ(rig.shell->topLayer(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), field);
        QTest::keyClicks(nullptr, QStringLiteral("d"));
        EXPECT_EQ(field->text(), QStringLiteral("小明abd"));
    }
}

// Return on a name the rule refuses brings "修改失败" and leaves it up: keys typed then change
// nothing beneath, and Escape closes it with the field keeping its text.
TEST(ProfileWidgets, TheRuleDialogThatReturnBringsStaysUpOverTheNickname) {
    ProfileRig rig;
    rig.shell->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.shell->window()));
    rig.open<hall::ModifyUserNameRoute>();
    auto* field = find<QLineEdit>(*rig.shell, "username");
    ASSERT_NE(field, nullptr);
    // The typed text replaces the stored name. Added behind it, "a-b" would be refused as well,
    // but the later check for exactly "a-b" would fail.
    field->selectAll();
    QTest::keyClicks(nullptr, QStringLiteral("a-b"));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    rig.settle();
    // Exactly one dialog after the loop has settled: the Return that brought it up has neither
    // closed it again nor opened a second one.
    ASSERT_EQ(dialogsShown(*rig.shell), 1);
    EXPECT_EQ(find<QLabel>(*rig.shell->topLayer(), "alertTitle")->text(), "修改失败");
    QTest::keyClicks(nullptr, QStringLiteral("cd"));
    rig.settle();
    EXPECT_EQ(field->text(), QStringLiteral("a-b"));
    EXPECT_EQ(dialogsShown(*rig.shell), 1);
    saveScreen(*rig.shell, "profile", "ModifyUserNameView-rule-keys");
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
    rig.settle();
    EXPECT_EQ(dialogsShown(*rig.shell), 0);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_TRUE(rig.account.requests.empty());
}

// Checks that the buttons are wired to the controller. The video button starts checked from the
// stored 3 and its click runs the whole stop, since the rig is on mobile data. State 2 then makes
// the quit button go through the longest logout, with the room left first.
TEST(ProfileWidgets, SettingsSwitchesRowsAndLogout) {
    ProfileRig rig;
    rig.switches.video = 3;
    rig.switches.hasVideo = true;
    rig.open<hall::SettingRoute>();
    auto* video = find<QPushButton>(*rig.shell, "video_switcher");
    auto* audio = find<QPushButton>(*rig.shell, "audio_switcher");
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(video->isChecked());
    EXPECT_FALSE(audio->isChecked());
    saveScreen(*rig.shell, "profile", "SettingView");

    video->click();
    EXPECT_EQ(rig.switches.video, 0);
    EXPECT_EQ(rig.switches.calls, (std::vector<std::string>{"shutdown 2", "drop video"}));

    rig.session.state = 2;
    find<QPushButton>(*rig.shell, "quit")->click();
    rig.settle();
    EXPECT_EQ(rig.session.calls, (std::vector<std::string>{"exitMainRoom", "logout", "resetQuickHistory"}));
    EXPECT_EQ(rig.loginShown, 1);
    EXPECT_EQ(rig.events, (std::vector<std::string>{"修改网络设置", "点击退出登录"}));
}

class Picked final : public hall::GiftSelectDelegate {
public:
    // Collects the numbers instead of acting on them, so the test can tell an undelivered number
    // from a wrong one.
    void onSelectNum(std::int32_t number) override { numbers.push_back(number); }
    std::vector<std::int32_t> numbers;
};

TEST(ProfileWidgets, NumberSheetSendsTheChosenRow) {
    ProfileRig rig;
    auto delegate = std::make_shared<Picked>();
    auto sheet = std::make_unique<hall::CustomActionSheet>(rig.loop, "选择数量", 216, 568);
    // The delegate is set before the sheet moves into the view; after that the local pointer is
    // empty and the sheet is reached only through the view.
    sheet->setActionDelegate(delegate);
    auto* view = new hall::CustomActionSheetView(std::move(sheet), *rig.shell);
    // The list takes its place from the sheet's layout: for a height of 568 it starts at 568 - 20
    // - 216 = 332.
    EXPECT_EQ(find<QListWidget>(*view, "picker")->geometry(), QRect(0, 332, 320, 216));
    find<QListWidget>(*view, "picker")->setCurrentRow(7);
    rig.settle();
    saveScreen(*rig.shell, "profile", "CustomActionSheet");
    find<QPushButton>(*view, "done")->click();
    // The click only queues the number. It reaches the delegate when settle runs the loop, by
    // which time the sheet has also left the shell.
    EXPECT_TRUE(delegate->numbers.empty());
    rig.settle();
    EXPECT_EQ(delegate->numbers, std::vector<std::int32_t>{7});
    EXPECT_EQ(rig.shell->topLayer(), nullptr);
}

class ReplyTransport final : public hall::HeadUploadTransport {
public:
    // Sends nothing and keeps the picture and the callback, so the test chooses when the reply
    // arrives and can look at the window before it. Address, form fields and file name are ignored
    // here.
    void upload(const std::string&, const std::vector<core::NameValuePair>&, const std::string&,
                const std::vector<std::uint8_t>& png,
                std::function<void(std::optional<std::string>)> onComm) override {
        sent = png;
        reply = std::move(onComm);
    }
    std::vector<std::uint8_t> sent;
    std::function<void(std::optional<std::string>)> reply;
};

TEST(ProfileWidgets, CropThenUploadFailureDialog) {
    ProfileRig rig;
    testsupport::TempDir dir;
    QImage photo(640, 480, QImage::Format_RGB32);
    {
        // The painter lives in its own scope because its destructor ends the painting, which has
        // to be over before the image is saved.
        QPainter painter(&photo);
        painter.fillRect(photo.rect(), QColor(0x4F, 0x5B, 0xD5));
        painter.setBrush(QColor(0xFF, 0x7A, 0x59));
        painter.drawEllipse(QRect(200, 120, 240, 240));
    }
    const QString file = QString::fromStdString((dir.path() / "photo.png").string());
    ASSERT_TRUE(photo.save(file));
    // The second argument stands in for the file dialog and hands over the photo's path at once,
    // so no dialog opens and the crop screen comes up directly.
    hall::QtHeadPicker picker(*rig.shell,
                              [file](std::function<void(const QString&)> chosen) { chosen(file); });
    FakeAlerts alerts;
    FakeHeadView head;
    ReplyTransport transport;
    kit::UserHeadCacheManager cache{kit::ImageCacheSetup{nullptr, dir.path(), {}}};
    hall::HeadUploadController upload{
        {rig.account, rig.shell->dialogs(), alerts, picker, transport, head, cache, {}}};

    upload.actionSheet(1);
    EXPECT_EQ(alerts.shown, std::vector<std::string>{"警告|找不到照相机|Drat!"});
    upload.actionSheet(0);
    rig.settle();
    auto* crop = find<QWidget>(*rig.shell, "HeadCrop");
    ASSERT_NE(crop, nullptr);
    saveScreen(*rig.shell, "profile", "HeadCrop");
    find<QPushButton>(*crop, "cropUse")->click();
    rig.settle();
    ASSERT_EQ(head.shown.size(), 1U);
    QImage sent;
    // Decoding the bytes as PNG checks the format that is really sent, and the decoded size checks
    // the crop. From 640 by 480 the largest square is 480 a side, scaled down to 320.
    ASSERT_TRUE(sent.loadFromData(transport.sent.data(), static_cast<int>(transport.sent.size()), "PNG"));
    EXPECT_EQ(sent.size(), QSize(320, 320)) << "the largest square, made 320 a side";
    EXPECT_EQ(find<QWidget>(*rig.shell, "HeadCrop"), nullptr);

    ASSERT_TRUE(transport.reply);
    transport.reply(std::string("0501"));
    rig.settle();
    // The old head comes back under its own key and stamp. The rig sets the key "10001" but no
    // stamp, hence the 0.
    EXPECT_EQ(head.stored, std::vector<std::string>{"10001@0"});
    saveScreen(*rig.shell, "profile", "UploadFailed");
}

// The head's file dialog, as the window opens it: in Chinese, in the user's pictures folder (the
// home folder when there is none); closing it picks nothing.
TEST(ProfileWidgets, TheHeadsFileDialogSpeaksChineseInThePicturesFolder) {
    // Each row builds its own home folder, with or without "Pictures" in it, so the result does
    // not depend on the machine that runs the test.
    struct Row {
        const char* name;
        bool pictures;
    };
    for (const Row& row : {Row{"a pictures folder", true}, Row{"none", false}}) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir home;
        const QString homePath = QString::fromStdString(home.path().string());
        if (row.pictures) {
            ASSERT_TRUE(QDir(homePath).mkdir(QStringLiteral("Pictures")));
        }
        // Copied into strings because the pointer from getenv may not survive the setenv calls
        // below. An unset variable is kept apart from an empty one.
        const std::optional<std::string> oldHome =
            std::getenv("HOME") != nullptr ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
        // This variable can lead to folder settings outside HOME, so it is removed for the row;
        // otherwise the user's own pictures folder could be used in place of the temporary one.
        const std::optional<std::string> oldConfig =
            std::getenv("XDG_CONFIG_HOME") != nullptr
                ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME"))
                : std::nullopt;
        ::setenv("HOME", home.path().c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ProfileRig rig;
        // Built without a chooser, so this picker opens its real file dialog. It is made after the
        // environment has changed, so that the folder is looked up under the temporary home.
        hall::QtHeadPicker picker(*rig.shell);
        // Two layers: the outer one tells whether the callback ran at all, the inner one whether
        // it brought a picture. After the dialog is closed the outer has to be set and the inner
        // empty.
        std::optional<std::optional<hall::PickedHead>> picked;
        picker.pick(false, [&](std::optional<hall::PickedHead> head) { picked = std::move(head); });
        rig.settle();
        auto* dialog = rig.shell->findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(),
                  row.pictures ? QDir(homePath).filePath(QStringLiteral("Pictures"))
                               : QDir(homePath).absolutePath());
        // The button's text can be read only because the dialog is made of Qt widgets; a native
        // one would have no button box among its children.
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), "取消");
        if (row.pictures) {
            saveScreen(*dialog, "profile", "HeadFileDialog");
        }
        dialog->reject();
        rig.settle();
        ASSERT_TRUE(picked);
        EXPECT_FALSE(*picked);
        if (oldHome) {
            ::setenv("HOME", oldHome->c_str(), 1);
        }
        if (oldConfig) {
            ::setenv("XDG_CONFIG_HOME", oldConfig->c_str(), 1);
        }
    }
}

}  // namespace
}  // namespace uitest::profilewidgets
