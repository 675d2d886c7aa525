// The views offscreen: each test finds its widgets by object name, clicks them, and saves what it
// shows under screens/hall/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "core/TextUtil.h"
#include "hall/lists/ListCells.h"
#include "hall/pending/RoomPendingView.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/DialogViews.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/Shell.h"
#include "kit/widgets/UiKit.h"
#include "platform/ManualLoop.h"

namespace uitest::widgets {
namespace {

using namespace std::chrono_literals;

// Searches the whole tree below root, not just its direct children, and returns null if no widget
// has both the name and the type. If several share the name, only one comes back, so tests with
// leftover widgets have to search for themselves.
template <class T = QWidget>
T* find(QWidget& root, const char* name) {
    return root.findChild<T*>(QString::fromLatin1(name));
}

// A screen of one flat colour, so that saved pictures tell the screens apart. Its public fields
// steer what it answers to the shell and count the calls it gets.
class TitledScreen final : public kit::ScreenWidget {
public:
    explicit TitledScreen(QString title, QColor colour) : m_title(std::move(title)) {
        // The palette is copied, changed in one role and set again, which leaves its other colours
        // as they were.
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
    }
    QString title() const override { return m_title; }
    bool ControllerCanBeDrag(kit::DragBackController&) override { return canDrag; }
    void OnPrePopFromNav(kit::DragBackController&) override { ++prePops; }
    // With right unset the screen offers no picture for the bar. A test that wants the right
    // button sets it before the push.
    std::optional<std::string> rightBarImage() const override { return right; }
    void onRightBarItem() override { ++rightClicks; }
    bool canDrag = true;
    int prePops = 0;
    std::optional<std::string> right;
    int rightClicks = 0;

private:
    QString m_title;
};

struct HallRoute {
    static constexpr std::string_view kName = "Hall";
};
// The name is both the title of the screen built from this route and the value a test passes to
// tell two pushes apart. The kName becomes the object name of the screen, which tests compare with
// "RoomView".
struct NamedRoute {
    static constexpr std::string_view kName = "RoomView";
    std::string name = "房间";
};
// Opened, and installed by nobody.
struct NoSuchRoute {
    static constexpr std::string_view kName = "NoSuchScreen";
};

struct ShellRig {
    platform::ManualLoop loop;
    kit::ScreenRegistry registry;
    // Optional so that it can be built in the constructor body, after the routes are registered.
    // Being declared last, it is also destroyed first, while the loop and the registry it was
    // given still exist.
    std::optional<kit::Shell> shell;
    explicit ShellRig(QSize size = QSize(320, 568)) {
        registry.add<HallRoute>([](const HallRoute&, const kit::ScreenPlace&) {
            return new TitledScreen(QStringLiteral("大厅"), QColor(230, 240, 250));
        });
        registry.add<NamedRoute>([](const NamedRoute& route, const kit::ScreenPlace&) {
            return new TitledScreen(QString::fromStdString(route.name), QColor(250, 230, 210));
        });
        shell.emplace(loop, registry, size);
        // The root screen is pushed before the window is shown, so each test starts at depth 1
        // with the hall on top.
        shell->push<HallRoute>();
        shell->show();
        processEvents();
    }
};

class Answers final : public kit::DialogInterfaceDelegate {
public:
    void onClick(kit::DialogController&, std::int32_t button) override { buttons.push_back(button); }
    std::vector<std::int32_t> buttons;
};

// Runs the confirm dialog with one button or both, and checks which pictures the buttons get,
// where a lone button sits, and what taps inside and outside the box answer.
TEST(ConfirmDialog, LayoutsAnswersAndScreens) {
    using Opt = std::optional<std::string>;
    struct Row {
        const char* state;
        Opt cancel;
        Opt confirm;
    } rows[] = {{"cancel-only", "知道了", std::nullopt},
                {"confirm-only", std::nullopt, "确定"},
                {"both", "取消", "确定"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        ShellRig rig;
        auto answers = std::make_shared<Answers>();
        // The second value, the icon, is left out here, and the dialog is expected to fall back to
        // dialog_icon_warning.
        rig.shell->dialogs().showModel(
            {"当前处于移动网络，继续使用将产生流量费用。", std::nullopt, row.cancel, row.confirm, 1110},
            answers);
        auto* dialog = dynamic_cast<kit::AskMobileView*>(rig.shell->topLayer());
        ASSERT_NE(dialog, nullptr);
        processEvents();
        auto* icon = find<QLabel>(*dialog, "icon_image");
        EXPECT_EQ(icon->property("image").toString(), "dialog_icon_warning");
        // A lone button turns blue and spans the box whichever one it is: 18 + 204 + 18 makes the
        // width of 240. With both present, cancel is red and confirm is green.
        if (row.cancel && !row.confirm) {
            EXPECT_FALSE(dialog->confirmButton()->isVisible());
            EXPECT_EQ(dialog->cancelButton()->geometry(), QRect(18, 121, 204, 30));
            EXPECT_EQ(dialog->cancelButton()->property("image").toString(), "dialog_btn_blue");
        } else if (row.confirm && !row.cancel) {
            EXPECT_FALSE(dialog->cancelButton()->isVisible());
            EXPECT_EQ(dialog->confirmButton()->geometry(), QRect(18, 121, 204, 30));
            EXPECT_EQ(dialog->confirmButton()->property("image").toString(), "dialog_btn_blue");
        } else {
            EXPECT_EQ(dialog->cancelButton()->property("image").toString(), "dialog_btn_red");
            EXPECT_EQ(dialog->confirmButton()->property("image").toString(), "dialog_btn_green");
        }
        saveScreen(*rig.shell, "hall", std::string("AskMobileController-") + row.state);

        // The box's geometry is in its parent's coordinates, so its centre can be used as the
        // place to click on the dialog.
        click(*dialog, dialog->box()->geometry().center());
        EXPECT_TRUE(answers->buttons.empty()) << "a tap on the box does nothing";
        // The point lies outside the box in every layout. The answer is 1 even in the row that has
        // no cancel button, so 1 also stands for dismissal.
        click(*dialog, QPoint(5, 5));
        EXPECT_EQ(answers->buttons, (std::vector<std::int32_t>{1})) << "outside the box answers 1";
        EXPECT_EQ(rig.shell->topLayer(), nullptr);
    }
}

TEST(ConfirmDialog, ConfirmAnswersZeroAndAGoneScreenIsNotCalled) {
    ShellRig rig;
    auto answers = std::make_shared<Answers>();
    rig.shell->dialogs().showModel({"m", "dialog_icon_warning", "取消", "确定", 0}, answers);
    auto* dialog = dynamic_cast<kit::AskMobileView*>(rig.shell->topLayer());
    ASSERT_NE(dialog, nullptr);
    dialog->confirmButton()->click();
    EXPECT_EQ(answers->buttons, (std::vector<std::int32_t>{0}));

    std::weak_ptr<Answers> weak;
    {
        // This is the test's only strong reference to the delegate, and it ends with the block
        // while the dialog is still up. The dialog must therefore cope with a delegate that goes
        // first, and still close on a click.
        auto gone = std::make_shared<Answers>();
        weak = gone;
        rig.shell->dialogs().showModel({"m", std::nullopt, "取消", "确定", 0}, gone);
    }
    auto* orphan = dynamic_cast<kit::AskMobileView*>(rig.shell->topLayer());
    ASSERT_NE(orphan, nullptr);
    orphan->cancelButton()->click();  // must not reach the destroyed delegate
    EXPECT_EQ(rig.shell->topLayer(), nullptr);
}

TEST(Overlays, WaitingToastAlertAndActionSheet) {
    ShellRig rig;
    auto& dialogs = rig.shell->dialogs();
    // Counts by object name and tag together, so that another widget with the same name would not
    // be taken for a waiting overlay.
    const auto overlays = [&] {
        int n = 0;
        for (auto* w : rig.shell->findChildren<QWidget*>(QStringLiteral("waitingOverlay"))) {
            n += w->property("tag").toInt() == kit::kWaitingOverlayTag ? 1 : 0;
        }
        return n;
    };
    // A hide without a show must do nothing. If it took the count below zero, the two shows that
    // follow would no longer need two hides.
    dialogs.hideWaiting();
    EXPECT_EQ(overlays(), 0);
    dialogs.showWaiting();
    dialogs.showWaiting();
    processEvents();
    auto* box = find(*rig.shell, "waitingBox");
    ASSERT_NE(box, nullptr);
    // The box of 100 by 100 is centred in the shell: (320 - 100) / 2 is 110 and (568 - 100) / 2 is
    // 234.
    EXPECT_EQ(box->geometry(), QRect(110, 234, 100, 100));
    saveScreen(*rig.shell, "hall", "waiting-shown");
    dialogs.hideWaiting();
    EXPECT_EQ(overlays(), 1) << "two shows need two hides";
    dialogs.hideWaiting();
    // Checked before Qt's events are processed: an overlay that was merely hidden and still
    // waiting for its deletion under the same name would be counted.
    EXPECT_EQ(overlays(), 0);
    processEvents();

    // A duration of 0 still shows the toast; it goes when the manual loop next runs, not within
    // the call. The picture therefore has to be saved before runUntilIdle.
    dialogs.showToast("网络不可用", 0);
    processEvents();
    ASSERT_NE(find(*rig.shell, "toast"), nullptr) << "shown until the loop turns";
    saveScreen(*rig.shell, "hall", "toast-shown");
    rig.loop.runUntilIdle();
    processEvents();
    EXPECT_EQ(find(*rig.shell, "toast"), nullptr);
    dialogs.showToast("两秒", 2);
    // Time is the manual loop's, so no real seconds pass and the edge can be hit exactly: at 1999
    // ms the toast is there, and one millisecond later it is gone.
    rig.loop.advance(1999ms);
    processEvents();
    EXPECT_NE(find(*rig.shell, "toast"), nullptr);
    rig.loop.advance(1ms);
    processEvents();
    EXPECT_EQ(find(*rig.shell, "toast"), nullptr);

    dialogs.showDialog("密码错误", "提示", "确定");
    processEvents();
    saveScreen(*rig.shell, "hall", "alert-shown");
    find<QPushButton>(*rig.shell, "alertButton")->click();
    EXPECT_EQ(rig.shell->topLayer(), nullptr);

    // Collects the choices of all three sheets. Buttons are counted from 0, so the second one
    // gives 1, and cancel gives -1 whatever its label says.
    std::vector<std::int32_t> chosen;
    dialogs.showActionSheet("选择头像", {"拍照", "从相册选择"}, [&](std::int32_t i) { chosen.push_back(i); });
    processEvents();
    saveScreen(*rig.shell, "hall", "actionSheet-shown");
    find<QPushButton>(*rig.shell, "actionSheetButton1")->click();
    dialogs.showActionSheet("", {"a"}, [&](std::int32_t i) { chosen.push_back(i); });
    EXPECT_EQ(find<QPushButton>(*rig.shell, "actionSheetCancel")->text(), QStringLiteral("取消"));
    find<QPushButton>(*rig.shell, "actionSheetCancel")->click();
    dialogs.showActionSheet(
        "", {"a"}, [&](std::int32_t i) { chosen.push_back(i); }, "返回");
    processEvents();
    // The sheet before is hidden and goes at the next turn of the loop.
    QPushButton* cancel = nullptr;
    // findChild could return the button of the sheet that was just closed, so every button of that
    // name is looked at and the visible one is kept.
    for (auto* button : rig.shell->findChildren<QPushButton*>(QStringLiteral("actionSheetCancel"))) {
        cancel = button->isVisible() ? button : cancel;
    }
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("返回"));
    cancel->click();
    EXPECT_EQ(chosen, (std::vector<std::int32_t>{1, -1, -1}));
}

// The dialogs answer Return and Escape as a desktop dialog's buttons do: Return the confirm button
// (or the one button there is, or the button moved to with Tab), Escape as a tap outside the box.
TEST(DialogKeys, ReturnAndEscapeAnswerAsTheDialogsButtons) {
    using Opt = std::optional<std::string>;
    // Keys are sent in the order listed. An empty answers list says that the dialog must stay
    // open, which the last check of the loop derives from it.
    struct Row {
        const char* name;
        bool sheet;  // the action sheet, else the confirm dialog with these buttons
        Opt cancel;
        Opt confirm;
        std::vector<Qt::Key> keys;
        std::vector<std::int32_t> answers;
    };
    // The answer belongs to the button's role and not to its position: a lone cancel button
    // answers Return with 1 even when it is labelled as a confirmation. The sheet has no default
    // button, so Return needs a Tab first and then picks index 0.
    const Row rows[] = {
        {"both buttons, Return", false, "取消", "确定", {Qt::Key_Return}, {0}},
        {"both buttons, Enter", false, "取消", "确定", {Qt::Key_Enter}, {0}},
        {"both buttons, Escape", false, "取消", "确定", {Qt::Key_Escape}, {1}},
        {"both buttons, Tab to cancel then Return",
         false,
         "取消",
         "确定",
         {Qt::Key_Tab, Qt::Key_Return},
         {1}},
        {"cancel alone, Return", false, "确定", std::nullopt, {Qt::Key_Return}, {1}},
        {"confirm alone, Return", false, std::nullopt, "确定", {Qt::Key_Return}, {0}},
        {"confirm alone, Escape", false, std::nullopt, "确定", {Qt::Key_Escape}, {1}},
        {"a letter does nothing", false, "取消", "确定", {Qt::Key_A}, {}},
        {"action sheet, Escape", true, {}, {}, {Qt::Key_Escape}, {-1}},
        {"action sheet, Return alone does nothing", true, {}, {}, {Qt::Key_Return}, {}},
        {"action sheet, Tab to its first button then Return",
         true,
         {},
         {},
         {Qt::Key_Tab, Qt::Key_Return},
         {0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShellRig rig;
        rig.shell->activateWindow();
        // Keys sent without a target follow the keyboard focus, which needs an active window.
        // Without this wait they could be sent before anything has the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(rig.shell->window()));
        auto answers = std::make_shared<Answers>();
        std::vector<std::int32_t> chosen;
        if (row.sheet) {
            rig.shell->dialogs().showActionSheet("选择头像", {"拍照", "从相册选择"},
                                                 [&](std::int32_t i) { chosen.push_back(i); });
        } else {
            rig.shell->dialogs().showModel({"m", std::nullopt, row.cancel, row.confirm, 0}, answers);
        }
        processEvents();
        for (const Qt::Key key : row.keys) {
            // A null widget makes QTest deliver the key to whatever has the focus, as a keyboard
            // would. The cast picks the widget overload, since a bare nullptr would fit the window
            // overload as well.
            QTest::keyClick(static_cast<QWidget*>(nullptr), key);
        }
        processEvents();
        EXPECT_EQ(row.sheet ? chosen : answers->buttons, row.answers);
        // Ties closing to answering in both directions: a dialog that answered is gone, and one
        // that did not answer is still the top layer.
        EXPECT_EQ(rig.shell->topLayer() == nullptr, !row.answers.empty())
            << "the dialog closes as it answers";
    }
}

// Beneath a dialog nothing takes a key: not the field that had them, whatever is sent to it, nor a
// shortcut of the screen. A field beneath that takes the keys while the dialog shows gives them to
// the dialog, and has them once it closes. A toast takes no keys.
TEST(DialogKeys, NothingBeneathADialogTakesAKey) {
    ShellRig rig;
    rig.shell->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.shell->window()));
    // The two fields and the shortcut are children of the screen itself, so they lie beneath any
    // dialog that the shell puts up.
    QWidget& screen = *rig.shell->navigation().top();
    auto* field = new QLineEdit(&screen);
    auto* other = new QLineEdit(&screen);
    other->move(0, 40);
    field->show();
    other->show();
    int shortcuts = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &screen);
    // With this context Qt fires the shortcut anywhere in the active window. The dialog is part of
    // the same window, so focus alone would not hold the shortcut back.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &screen, [&] { ++shortcuts; });
    field->setFocus();
    processEvents();
    ASSERT_EQ(QApplication::focusWidget(), field);

    rig.shell->dialogs().showDialog("密码错误", "提示", "确定");
    processEvents();
    EXPECT_NE(QApplication::focusWidget(), field);
    // Sent to the field directly, past the focus, to show that moving the focus is not the only
    // thing that keeps the field from being typed in.
    QTest::keyClicks(field, QStringLiteral("ab"));
    // Composed text, such as Chinese from an input method, arrives as this event and not as key
    // presses, so blocking key events alone would let it through.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("文"));
    QCoreApplication::sendEvent(field, &commit);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QString()) << "keys sent straight to the field beneath";
    EXPECT_EQ(shortcuts, 0);
    // The field asks for the focus while covered. It must not get it now, but it is the one to get
    // it once the dialog closes, in place of the field that had it before.
    other->setFocus();
    processEvents();
    EXPECT_NE(QApplication::focusWidget(), other) << "the dialog keeps the keys";
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    processEvents();
    EXPECT_EQ(rig.shell->topLayer(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), other) << "the field given the keys last has them";
    QTest::keyClicks(nullptr, QStringLiteral("cd"));
    EXPECT_EQ(other->text(), QStringLiteral("cd"));
    // The same shortcut fires once the dialog is gone. This proves that the count of 0 above came
    // from the dialog and not from a shortcut that never worked.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(shortcuts, 1);

    // A bare widget that lets the mouse through, added with addLayer as a dialog would be. It must
    // not take the focus, so the next letter still lands in the field.
    auto* toast = new QWidget;
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    rig.shell->addLayer(toast, "toast");
    processEvents();
    QTest::keyClicks(nullptr, QStringLiteral("e"));
    EXPECT_EQ(other->text(), QStringLiteral("cde")) << "a toast leaves the keys where they are";
    rig.shell->removeLayer(toast);
}

// A field's Return that brings a dialog does not answer it too: the field hands the key it ignored
// on to its parents after the dialog came.
TEST(DialogKeys, ADialogThatReturnBringsIsNotAnsweredByIt) {
    // The three kinds are opened by different calls, and each has to ignore the key press that is
    // still on its way when it appears.
    enum class Kind { Alert, Confirm, Sheet };
    const std::pair<const char*, Kind> rows[] = {
        {"alert", Kind::Alert}, {"confirm dialog", Kind::Confirm}, {"action sheet", Kind::Sheet}};
    for (const auto& [name, kind] : rows) {
        SCOPED_TRACE(name);
        ShellRig rig;
        rig.shell->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(rig.shell->window()));
        auto* field = new QLineEdit(rig.shell->navigation().top());
        field->show();
        field->setFocus();
        auto answers = std::make_shared<Answers>();
        std::vector<std::int32_t> chosen;
        // The dialog is opened from inside the field's handling of Return, so it exists before
        // that key event has finished travelling. The kind is copied into a variable of the
        // lambda's own, while the rest is captured by reference.
        QObject::connect(field, &QLineEdit::returnPressed, field, [&, kind = kind] {
            auto& dialogs = rig.shell->dialogs();
            if (kind == Kind::Alert) {
                dialogs.showDialog("请输入数字", "提示", "确定");
            } else if (kind == Kind::Confirm) {
                // Only a cancel button is given, the case where a stray Return would be answered
                // at once by the sole button and recorded as 1.
                dialogs.showModel({"请输入数字", std::nullopt, "确定", std::nullopt, 0}, answers);
            } else {
                dialogs.showActionSheet("", {"a"}, [&](std::int32_t i) { chosen.push_back(i); });
            }
        });
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
        processEvents();
        ASSERT_NE(rig.shell->topLayer(), nullptr) << "answered by the key that brought it";
        EXPECT_TRUE(answers->buttons.empty());
        EXPECT_TRUE(chosen.empty());
        // A fresh key is answered as usual, so the dialog ignores just the press that opened it
        // and does not stay deaf afterwards. The focus then returns to the field.
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
        processEvents();
        EXPECT_EQ(rig.shell->topLayer(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
}

// An overlay a screen lays over the whole window (the talk panel) above a presented screen keeps
// its keys; under a dialog that comes later it has none, and gets them back as the dialog goes.
TEST(DialogKeys, AnOverlayAboveTheLayersKeepsItsKeysUntilADialogComes) {
    ShellRig rig;
    rig.shell->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.shell->window()));
    rig.shell->present<NamedRoute>();
    // Parented to the shell directly and raised, without addLayer. That is why topLayer() still
    // names the presented screen below, even though the overlay covers it.
    auto* overlay = new QLineEdit(&*rig.shell);
    overlay->show();
    overlay->raise();
    overlay->setFocus();
    processEvents();
    ASSERT_EQ(QApplication::focusWidget(), overlay);
    QTest::keyClicks(nullptr, QStringLiteral("a"));
    EXPECT_EQ(overlay->text(), QStringLiteral("a"));

    rig.shell->dialogs().showDialog("密码错误", "提示", "确定");
    processEvents();
    // Sent straight to the overlay while the alert is up; its text must stay as it was, although
    // it had the focus until the alert came.
    QTest::keyClicks(overlay, QStringLiteral("b"));
    EXPECT_EQ(overlay->text(), QStringLiteral("a"));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
    processEvents();
    // Escape removes the alert alone. The presented screen is the top layer again and the overlay
    // has its focus back, so "c" follows "a" and the refused "b" is missing.
    EXPECT_EQ(rig.shell->topLayer()->objectName(), "RoomView");
    EXPECT_EQ(QApplication::focusWidget(), overlay);
    QTest::keyClicks(nullptr, QStringLiteral("c"));
    EXPECT_EQ(overlay->text(), QStringLiteral("ac"));
}

// Both dialogs of the test write to this one log, so it shows the order of the answers as well as
// which button gave them.
class DialogAnswers final : public kit::RVXDialogDelegate {
public:
    void onClickCancel(kit::RVXDialogView&) override { log.push_back("cancel"); }
    void onClickDone(kit::RVXDialogView&) override { log.push_back("done"); }
    std::vector<std::string> log;
};

TEST(CodeBuiltDialog, FramesAnswersAndScreens) {
    QWidget host;
    host.resize(320, 568);
    auto answers = std::make_shared<DialogAnswers>();
    // Three calls that must build nothing: no message, no button at all, and no host. Each returns
    // null, so a caller has to check before it uses the dialog.
    EXPECT_EQ(kit::RVXDialogView::showDialogInView(&host, "t", std::nullopt, "c", "d", answers), nullptr);
    EXPECT_EQ(kit::RVXDialogView::showDialogInView(&host, "t", "m", std::nullopt, std::nullopt, answers),
              nullptr);
    EXPECT_EQ(kit::RVXDialogView::showDialogInView(nullptr, "t", "m", "c", "d", answers), nullptr);

    auto* untitled = kit::RVXDialogView::showDialogInView(&host, std::nullopt, "确定要退出房间吗？", "取消",
                                                          std::nullopt, answers, 7);
    ASSERT_NE(untitled, nullptr);
    EXPECT_EQ(untitled->tag(), 7);
    EXPECT_EQ(find(*untitled, "message")->geometry(), QRect(67, 199, 180, 70));
    // The host is not shown yet, so isVisible() would be false for every child. isVisibleTo() asks
    // whether the title would show once the dialog does.
    EXPECT_FALSE(find(*untitled, "title")->isVisibleTo(untitled));
    // The lone button is centred in the host: 58 + 204 + 58 is 320.
    EXPECT_EQ(find(*untitled, "cancel")->geometry(), QRect(58, 289, 204, 30));
    host.show();
    processEvents();
    saveScreen(host, "hall", "RVXDialog-untitled-one-button");
    find<QPushButton>(*untitled, "cancel")->click();
    processEvents();

    auto* full =
        kit::RVXDialogView::showDialogInView(&host, "提示", "确定要退出房间吗？", "取消", "确定", answers);
    ASSERT_NE(full, nullptr);
    processEvents();
    saveScreen(host, "hall", "RVXDialog-two-buttons");
    find<QPushButton>(*full, "done")->click();
    processEvents();
    EXPECT_EQ(answers->log, (std::vector<std::string>{"cancel", "done"}));
    // Both dialogs removed themselves after their click; the test deletes neither of them.
    EXPECT_EQ(host.findChild<kit::RVXDialogView*>(), nullptr);
}

// Holds the panel's surroundings in plain fields, so that a test can feed traffic in through
// counters and read back the stamp and the tracked events.
class PanelEnvironment final : public hall::RoomPendingEnvironment {
public:
    std::uint32_t pendingTimestamp() const override { return stamp; }
    void setPendingTimestamp(std::uint32_t s) override { stamp = s; }
    room::NetDataStatic& netStatic() override { return counters; }
    void trackEvent(const std::string& id) override { events.push_back(id); }
    std::uint32_t stamp = 0;
    room::NetDataStatic counters;
    std::vector<std::string> events;
};

TEST(AwayPanelView, ShowsTheTwoLinesAndResumes) {
    platform::ManualLoop loop;
    platform::ManualWallClock wall(std::chrono::seconds(1'700'000'000));
    PanelEnvironment env;
    QWidget room;
    room.resize(320, 480);
    room.setStyleSheet(QStringLiteral("background:%1").arg(kit::Palette::css(kit::Palette::Role::Dark)));
    auto* panel = new hall::RoomPendingView(loop, wall, env, &room);
    panel->setGeometry(53, 64, 214, 200);
    room.show();
    panel->controller().startTimingWithDelegate({});
    // The traffic is added after timing has begun, so it counts as used while away: 1536 bytes
    // divided by 1024 is 1.50KB.
    env.counters.addProxyData(1536);
    // The wall clock gives the duration and the loop only brings the tick that redraws it. They
    // advance separately, so the text shows 3661 seconds, which is 3600 + 60 + 1, and not the
    // loop's extra second.
    wall.advance(std::chrono::seconds(3661));
    loop.advance(1000ms);
    processEvents();
    EXPECT_EQ(find<QLabel>(*panel, "time")->text().toStdString(), "时间： 1时 1分 1秒");
    EXPECT_EQ(find<QLabel>(*panel, "flow")->text().toStdString(), "流量：1.50KB");
    EXPECT_EQ(find<QLabel>(*panel, "pendingIcon")->property("image").toString(), "pending_icon@2x.png");
    saveScreen(room, "hall", "RoomPendingView-timing");
    // Resuming reports one event and leaves the stored timestamp at 0, so no pending time remains
    // behind.
    find<QPushButton>(*panel, "cancel")->click();
    EXPECT_EQ(env.events, (std::vector<std::string>{"首页点击习惯"}));
    EXPECT_EQ(env.stamp, 0U);
}

TEST(Badges, TabBarDotsAndButtonDot) {
    kit::BadgeUITabBar bar({QStringLiteral("推荐"), QStringLiteral("分类"), QStringLiteral("最近")}, true,
                           nullptr);
    bar.resize(320, 49);
    bar.show();
    // The bar has tabs 0 to 2, so 3 is just past the end. The call must be ignored, and the loop
    // below checks that no dot came on.
    bar.setIsBadge(3, true);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(bar.badge(i)->isVisibleTo(&bar));
        EXPECT_EQ(bar.badge(i)->property("tag").toInt(), 500 + static_cast<int>(i));
    }
    bar.setIsBadge(2, true);
    EXPECT_TRUE(bar.badge(2)->isVisibleTo(&bar));
    // The dot sits six tenths of the way across the third tab: 320 × 2.6 / 3 is 277.33. The
    // property keeps the fraction, which a widget's whole-number position would lose.
    EXPECT_NEAR(bar.badge(2)->property("badgeX").toDouble(), 277.33, 0.01);
    EXPECT_EQ(bar.badge(2)->y(), 8);
    // With nothing selected the index reads 0, the same as with the first tab selected, so it
    // cannot be used to tell the two apart.
    EXPECT_EQ(bar.getSelectIndex(), 0U) << "nothing selected";
    bar.setSelectedIndex(1);
    EXPECT_EQ(bar.getSelectIndex(), 1U);
    processEvents();
    saveScreen(bar, "hall", "BadgeUITabBar-third-dot");
    bar.setIsBadge(2, false);
    EXPECT_FALSE(bar.badge(2)->isVisibleTo(&bar));

    // Built with false the bar has no dots at all, and badge() returns null instead of a hidden
    // widget.
    kit::BadgeUITabBar inCode({QStringLiteral("a")}, false, nullptr);
    EXPECT_EQ(inCode.badge(0), nullptr);

    for (bool unread : {true, false}) {
        kit::BadgeButton button(unread, nullptr);
        button.resize(100, 44);
        button.show();
        EXPECT_EQ(button.badge()->isVisibleTo(&button), unread);
        EXPECT_EQ(button.badge()->geometry(), QRect(70, 10, 14, 14));
        if (unread) {
            processEvents();
            saveScreen(button, "hall", "BadgeButton-unread");
        }
    }
}

// Two sections: the rooms, which can be deleted, and a single row after them, which cannot. It
// counts the cells it creates and records the rows selected, so that the test can see reuse and
// clicks.
class RoomRows final : public kit::TableDataSource {
public:
    std::vector<std::string> rows{"音乐之声", "夜话", "游戏开黑"};
    int made = 0;
    std::vector<int> selected;
    int numberOfSections(kit::TableView&) override { return 2; }
    int numberOfRows(kit::TableView&, int section) override {
        return section == 0 ? static_cast<int>(rows.size()) : 1;
    }
    int heightForRow(kit::TableView&, kit::IndexPath path) override { return path.section == 0 ? 70 : 44; }
    int heightForHeader(kit::TableView&, int section) override { return section == 1 ? 10 : 0; }
    // A cell is asked for by identifier first and created only when the table has none to give
    // back. It is filled in both cases, because a returned cell still shows the row it served
    // before.
    kit::TableCell* cellForRow(kit::TableView& table, kit::IndexPath path) override {
        const std::string id = path.section == 0 ? "RecommendRoomCell" : "MoreCell";
        if (auto* cell = table.dequeueReusableCell(id)) {
            fill(cell, path);
            return cell;
        }
        ++made;
        // The cast gives both branches a common type; two pointers to different cell classes could
        // not meet in one conditional expression.
        kit::TableCell* cell =
            path.section == 0
                ? static_cast<kit::TableCell*>(new hall::RecommendRoomCell("RecommendRoomCell", nullptr))
                : new hall::MoreCell(nullptr);
        fill(cell, path);
        return cell;
    }
    // Serves both kinds of cell: a label that the cell lacks is skipped. The title is read before
    // that, so rows must hold an entry at path.row even for the second section.
    void fill(kit::TableCell* cell, kit::IndexPath path) {
        const QString title = QString::fromStdString(rows[static_cast<std::size_t>(path.row)]);
        const std::string id = std::to_string(30001 + path.row);
        const std::pair<const char*, QString> texts[] = {
            {"room_name_label", title},
            {"room_brief_label", QStringLiteral("一起来聊天吧")},
            {"room_id_label", QStringLiteral("ID %1").arg(QString::fromStdString(id))},
            {"room_online_count_label", QStringLiteral("在线 %1").arg(12 * (path.row + 1))},
        };
        for (const auto& [name, text] : texts) {
            if (auto* label = cell->findChild<QLabel*>(QString::fromLatin1(name))) {
                label->setText(text);
            }
        }
        if (auto* logo = cell->findChild<QLabel*>(QStringLiteral("room_logo_image"))) {
            kit::UIUtil::showPlaceholder(*logo, "roomlist_default_roomhead", id, title, false);
        }
    }
    // The table asks this before commitDelete, which erases by row alone. Letting the second
    // section through would remove a room instead.
    bool canDeleteRow(kit::TableView&, kit::IndexPath path) override { return path.section == 0; }
    void commitDelete(kit::TableView&, kit::IndexPath path) override { rows.erase(rows.begin() + path.row); }
    void didSelectRow(kit::TableView&, kit::IndexPath path) override { selected.push_back(path.row); }
};

TEST(Table, SectionsReuseDeleteSelectAndPull) {
    RoomRows source;
    kit::TableView table(nullptr);
    table.resize(320, 400);
    // The table gets a pointer and not a copy, so the source is declared first and outlives it.
    table.setDataSource(&source);
    int refreshes = 0;
    table.onRefresh = [&] { ++refreshes; };
    table.show();
    table.reloadData();
    // Three rooms and the one row after them make four cells.
    EXPECT_EQ(source.made, 4);
    // Three rows of 70 and the header of 10 lie above it, which gives y = 220. After one room is
    // deleted it is 2 × 70 + 10 = 150.
    EXPECT_EQ(table.rectForRow({1, 0}), QRect(0, 220, 320, 44));
    processEvents();
    saveScreen(table, "hall", "RecommendRoomCell-list");
    table.reloadData();
    EXPECT_EQ(source.made, 4) << "cells come back by identifier";
    table.deleteRowFromMenu({1, 0});
    EXPECT_EQ(source.rows.size(), 3U) << "the more row cannot be deleted";
    table.deleteRowFromMenu({0, 1});
    EXPECT_EQ(source.rows, (std::vector<std::string>{"音乐之声", "游戏开黑"}));
    EXPECT_EQ(table.rectForRow({1, 0}).y(), 150);

    // After the deletion, row 1 is what used to be the third room. The click must report the row
    // as it is now.
    click(*table.cellAt({0, 1}), QPoint(100, 30));
    EXPECT_EQ(source.selected, (std::vector<int>{1}));

    auto* viewport = table.viewport();
    // Builds the event by hand to control the held buttons, which have to be none on the release.
    // The place is given in the viewport's coordinates and mapped to the screen for the global
    // position.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, {100, 300}, Qt::LeftButton);
    // The release lies exactly kRefreshDistance below the press, so reaching the distance is
    // enough, and no move event is needed in between.
    send(QEvent::MouseButtonRelease, {100, 300 + kit::TableView::kRefreshDistance}, Qt::NoButton);
    EXPECT_EQ(refreshes, 1) << "a drag down past the top";
    // An angle of 120 is one notch upwards on a common mouse wheel. The content is 194 high in a
    // table of 400, so the list is already at its top.
    QWheelEvent wheel(QPointF(100, 100), QPointF(viewport->mapToGlobal(QPoint(100, 100))), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    EXPECT_EQ(refreshes, 2) << "a wheel turn past the top";
}

TEST(Cells, EachCellAndTheHighlight) {
    // The list is typed by the base class so that five different cells fit in it. Each pointer is
    // taken into a unique_ptr as the first step of its turn.
    for (kit::TableCell* cell : std::initializer_list<kit::TableCell*>{
             new hall::RecommendRoomCell("RecommendRoomCell", nullptr), new hall::MoreCell(nullptr),
             new hall::RoomCell(nullptr), new hall::CategoryCell(nullptr),
             new hall::InputRecordCell(nullptr)}) {
        std::unique_ptr<kit::TableCell> owned(cell);
        cell->resize(320, cell->reuseIdentifier() == "RecommendRoomCell" ? 70 : 44);
        for (auto* label : cell->findChildren<QLabel*>()) {
            // Labels without a picture show their own object name, so the saved screen tells which
            // label sits where. The background is left alone, since text would cover it.
            if (label->pixmap().isNull() && label->objectName() != "background_image") {
                label->setText(label->objectName());
            }
        }
        cell->show();
        processEvents();
        saveScreen(*cell, "hall", cell->reuseIdentifier() + "-normal");
    }
    hall::RecommendRoomCell cell("RecommendRoomCell", nullptr);
    const QImage before = cell.backgroundImage();
    cell.setHighlighted(true);
    EXPECT_NE(cell.backgroundImage(), before);
    const QImage highlighted = cell.backgroundImage();
    // Repeating the call must not tint the tinted picture again, nor keep it as the normal one.
    // The comparison with before, further down, would catch the latter.
    cell.setHighlighted(true);
    EXPECT_EQ(cell.backgroundImage(), highlighted) << "a second highlight changes nothing";
    cell.setHighlighted(false);
    EXPECT_EQ(cell.backgroundImage(), before);
    cell.resize(320, 70);
    cell.setHighlighted(true);
    cell.show();
    processEvents();
    saveScreen(cell, "hall", "RecommendRoomCell-highlighted");
}

// Draws a stripe over the cell's full height and records each rectangle it is handed, to show that
// painting reaches the subclass through the content view.
class StripeCell final : public kit::TableViewCell {
public:
    StripeCell() : kit::TableViewCell("StripeCell", nullptr) {}
    void drawContentView(QPainter& painter, const QRect& rect) override {
        drawn.push_back(rect);
        painter.fillRect(QRect(0, 0, 40, height()), QColor(0, 120, 255));
    }
    std::vector<QRect> drawn;
};

TEST(CustomDrawnCell, ContentDrawsWhatTheCellDrawsAboveTheDivider) {
    StripeCell cell;
    cell.resize(320, 44);
    cell.show();
    processEvents();
    // The content is one pixel lower than the cell, 43 of 44, which leaves the last line to the
    // divider. Hiding the divider gives that pixel back at once.
    EXPECT_EQ(cell.contentView()->geometry(), QRect(0, 0, 320, 43));
    EXPECT_EQ(&cell.contentView()->cell(), &cell);
    saveScreen(cell, "hall", "TableViewCell-divider");
    ASSERT_FALSE(cell.drawn.empty());
    cell.setDividerShown(false);
    EXPECT_EQ(cell.contentView()->height(), 44);
}

TEST(SearchAndTextField, FixedFieldAndMargins) {
    kit::RVSearchBar bar(nullptr);
    bar.resize(320, 44);
    bar.show();
    // A margin of 7 runs all round: 7 + 306 + 7 is 320 and 7 + 30 + 7 is 44.
    EXPECT_EQ(bar.field()->geometry(), QRect(7, 7, 306, 30));
    kit::InsetsTextField field(nullptr);
    EXPECT_EQ(field.textMargins(), QMargins(10, 0, 10, 0));
}

TEST(Navigation, PushPopPresentAndUnknownRoutes) {
    ShellRig rig;
    // An unregistered route must leave the stack as it is. It is pushed twice to show that its
    // name is listed only once.
    rig.shell->push<NoSuchRoute>();
    rig.shell->push<NoSuchRoute>();
    EXPECT_EQ(rig.registry.unknownIds(), (std::vector<std::string>{"NoSuchScreen"})) << "logged once";
    EXPECT_EQ(rig.shell->navigation().depth(), 1U);
    EXPECT_EQ(find(*rig.shell, "navigationBack"), nullptr) << "nothing to go back to";
    rig.shell->push(NamedRoute{"夜话"});
    EXPECT_EQ(rig.shell->navigation().depth(), 2U);
    auto* back = find<QPushButton>(*rig.shell, "navigationBack");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->size(), QSize(50, 30));
    EXPECT_EQ(back->property("image").toString(), "nav_back");
    EXPECT_EQ(rig.shell->navigation().top()->objectName(), "RoomView");
    // There is one screenshot per screen on the stack: two at depth 2, and one again after going
    // back.
    EXPECT_EQ(rig.shell->navigation().drag().screenShotsList().size(), 2U);
    // Presenting adds a layer over the stack and does not push, so dismissing it leaves the depth
    // at 2 for the back button.
    rig.shell->present(NamedRoute{"模态"});
    EXPECT_NE(rig.shell->topLayer(), nullptr);
    rig.shell->dismiss<NamedRoute>();
    EXPECT_EQ(rig.shell->topLayer(), nullptr);
    // The back button pops within the click, with no need to advance the loop, unlike the drag in
    // the next test.
    back->click();
    EXPECT_EQ(rig.shell->navigation().depth(), 1U);
    EXPECT_EQ(rig.shell->navigation().drag().screenShotsList().size(), 1U);
    rig.shell->pop();
    EXPECT_EQ(rig.shell->navigation().depth(), 1U) << "the root stays";

    auto* withItem = new TitledScreen(QStringLiteral("设置"), Qt::white);
    withItem->right = "nav_setting";
    rig.shell->navigation().pushScreen(withItem, false);
    processEvents();
    saveScreen(*rig.shell, "hall", "navigation-bar-items");
    auto* right = find<QPushButton>(*rig.shell, "navigationRight");
    ASSERT_NE(right, nullptr);
    right->click();
    EXPECT_EQ(withItem->rightClicks, 1);

    QLabel tappable;
    tappable.resize(50, 50);
    int taps = 0;
    kit::UIUtil::addTouchEventToView(tappable, [&] { ++taps; });
    click(tappable, QPoint(10, 10));
    EXPECT_EQ(taps, 1);
}

TEST(Navigation, HalfDragWithTheMouseThenPop) {
    ShellRig rig;
    rig.shell->push(NamedRoute{"夜话"});
    processEvents();
    auto& nav = rig.shell->navigation();
    auto* top = dynamic_cast<TitledScreen*>(nav.top());
    ASSERT_NE(top, nullptr);
    // Places are given in the shell's coordinates and mapped into the screen for each event. The
    // screen moves with the drag, so a fixed local position would mean a different place each
    // time.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(top->mapFrom(rig.shell.operator->(), at)),
                          QPointF(rig.shell->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(top, &event);
    };
    send(QEvent::MouseButtonPress, {20, 300}, Qt::LeftButton);
    send(QEvent::MouseMove, {22, 340}, Qt::LeftButton);  // mostly down: a scroll, not a drag
    EXPECT_FALSE(nav.drag().isMoving());
    // Now 20 to the right of the press and level with it, so the drag is recognised. Movement is
    // counted from here and not from the press at 20.
    send(QEvent::MouseMove, {40, 300}, Qt::LeftButton);
    ASSERT_TRUE(nav.drag().isMoving());
    EXPECT_EQ(nav.drag().startTouch().x, 40) << "where the drag was recognised";
    send(QEvent::MouseMove, {200, 300}, Qt::LeftButton);
    // 200 - 40 is 160, half the width of 320; the scale and the mask below are the values expected
    // at this half-way point.
    EXPECT_EQ(nav.drag().viewX(), 160);
    EXPECT_FLOAT_EQ(static_cast<float>(nav.drag().shotScale()), 0.975F);
    EXPECT_FLOAT_EQ(static_cast<float>(nav.drag().maskAlpha()), 0.2F);
    processEvents();
    saveScreen(*rig.shell, "hall", "navigation-half-drag");
    send(QEvent::MouseButtonRelease, {200, 300}, Qt::NoButton);
    EXPECT_EQ(nav.depth(), 2U) << "the pop waits for the slide";
    // The slide runs on the manual loop, so 300 ms are let pass there before the screen leaves the
    // stack.
    rig.loop.advance(300ms);
    EXPECT_EQ(nav.depth(), 1U);
    // The counter is read before Qt's events are processed again, since the popped screen may be
    // deleted by them.
    EXPECT_EQ(top->prePops, 1);
    processEvents();
}

TEST(ShellSize, The480HighScreen) {
    ShellRig rig(QSize(320, 480));
    EXPECT_EQ(rig.shell->size(), QSize(320, 480));
    // No delegate is given, which the call must accept, as only the layout matters here.
    rig.shell->dialogs().showModel({"m", std::nullopt, "c", "d", 0}, {});
    auto* dialog = dynamic_cast<kit::AskMobileView*>(rig.shell->topLayer());
    ASSERT_NE(dialog, nullptr);
    // Centred in the lower window: (320 - 240) / 2 is 40, and (480 - 165) / 2 is 157.5, which
    // becomes 157.
    EXPECT_EQ(dialog->box()->geometry(), QRect(40, 157, 240, 165));
    processEvents();
    saveScreen(*rig.shell, "hall", "AskMobileController-480");
}

// A window manager that sizes the window otherwise (one that ignores its fixed size) gets the
// phone's frame back: no screen or dialog is ever stretched past it.
TEST(ShellSize, AWindowSizedOtherwiseKeepsThePhonesFrame) {
    ShellRig rig;
    rig.shell->dialogs().showDialog("密码错误", "提示", "确定");
    processEvents();
    QWindow* window = rig.shell->windowHandle();
    ASSERT_NE(window, nullptr);
    // Resizes the native window underneath the widget, as a window manager would, and so gets past
    // the fixed size that holds for the widget's own resize.
    window->resize(480, 800);
    processEvents();
    EXPECT_EQ(rig.shell->size(), QSize(320, 568));
    EXPECT_EQ(rig.shell->navigation().geometry(), QRect(0, 0, 320, 568));
    ASSERT_NE(rig.shell->topLayer(), nullptr);
    EXPECT_EQ(rig.shell->topLayer()->geometry(), QRect(0, 0, 320, 568));
}

TEST(ImagesAndFonts, NamesSizesCapsEffectsAndMeasures) {
    const auto& store = kit::QtImageStore::shared();
    EXPECT_TRUE(store.has("nav_button@2x.png"));
    EXPECT_EQ(store.sizeOf("nav_button@2x.png"), (kit::Size{50, 30}));
    EXPECT_EQ(store.capInsets("pending_cancel"), (kit::EdgeInsets{0, 6.5, 0, 6.5}));
    EXPECT_EQ(store.capInsets("dialog_btn_blue"), (kit::EdgeInsets{5, 5, 5, 5}));
    // A picture without caps gives an empty optional here, not insets of zero.
    EXPECT_FALSE(store.capInsets("nav_back"));
    EXPECT_FALSE(store.has("no_such_picture"));
    EXPECT_TRUE(store.named("no_such_picture").isNull());
    for (const char* name : {"pending_icon@2x.png", "update_word_bkg@2x.png", "close_x.png",
                             "leftside_shadow_bg", "search_bar_background.png", "personal_highlight.png"}) {
        EXPECT_TRUE(store.has(name)) << name;
    }

    EXPECT_EQ(kit::UIUtil::defaultFontWithSize(14).family(), "WenQuanYi Micro Hei");
    // The measurer is installed through a free function and not held by the test, so it is taken
    // out again below to leave nothing behind for other tests.
    platform::installTextMeasurer(std::make_shared<kit::QtTextMeasurer>());
    EXPECT_EQ(core::TextUtil::linesForString("短", 14, 200), 1);
    EXPECT_GE(core::TextUtil::linesForString(std::string(30, 'w') + " " + std::string(30, 'w'), 14, 200), 2);
    platform::installTextMeasurer(nullptr);

    QImage red(20, 20, QImage::Format_ARGB32_Premultiplied);
    red.fill(QColor(255, 0, 0));
    // Pure red becomes 76 because the usual brightness weight for red is 0.299, and 255 × 0.299 is
    // 76.2.
    EXPECT_EQ(kit::ImageUtil::grayImage(red).pixelColor(3, 3), QColor(76, 76, 76));
    // The last argument weighs the original: 1 keeps the picture, and 0 replaces it with the
    // colour, where 0x0084FF is (0, 132, 255).
    EXPECT_EQ(kit::ImageUtil::highlightImage(red, 0x0084FF, 1.0F).pixelColor(3, 3), QColor(255, 0, 0));
    EXPECT_EQ(kit::ImageUtil::highlightImage(red, 0x0084FF, 0.0F).pixelColor(3, 3), QColor(0, 132, 255));
    // r 5 rounds with radius 10: the corner pixel is gone, a pixel 10 in along the edge is kept.
    QImage square(40, 40, QImage::Format_ARGB32_Premultiplied);
    square.fill(QColor(0, 0, 255));
    const QImage round = kit::ImageUtil::roundCornerImage(square, 5);
    EXPECT_EQ(qAlpha(round.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(round.pixel(1, 1)), 0);
    // The pixel's middle is 7.5 from the centre of a radius 10 corner in each direction, about
    // 10.6 away and so outside. For radius 5 it would be 2.5 each way, about 3.5 away and inside.
    EXPECT_LT(qAlpha(round.pixel(2, 2)), 255) << "inside a radius 5 corner it would be kept";
    EXPECT_EQ(qAlpha(round.pixel(10, 0)), 255);
    EXPECT_EQ(qAlpha(round.pixel(20, 20)), 255);
    const QImage tinted = kit::ImageUtil::imageWithTint(square, 0xFF0000, 1.0);
    EXPECT_EQ(tinted.pixelColor(5, 5), QColor(255, 0, 0));
    EXPECT_TRUE(kit::ImageUtil::getImageNoneAlphaFromFile("/nonexistent/head.png").isNull());
}

// Every picture name is drawn in the client's own look: a drawing of its own, never an empty or a
// one-colour picture, at its size and stretched; a name without a drawing shows its label.
TEST(ImagesAndFonts, EveryNameRendersNonBlank) {
    // Stops the test here if the icon font is not installed, before the loop can fail once for
    // each picture.
    ASSERT_TRUE(kit::UIUtil::loadIconFont())
        << "fonts-material-design-icons-iconfont (scripts/install-deps.sh)";
    const auto& store = kit::QtImageStore::shared();
    // A null image counts as blank, which also keeps pixel(0, 0) from being read where there is
    // none. One differing pixel is enough to count as drawn.
    const auto blank = [](const QImage& image) {
        if (image.isNull()) {
            return true;
        }
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != first) {
                    return false;
                }
            }
        }
        return true;
    };
    const auto names = store.names();
    ASSERT_FALSE(names.empty());
    for (const auto name : names) {
        SCOPED_TRACE(std::string(name));
        EXPECT_TRUE(store.hasDrawing(name));
        const auto size = store.sizeOf(name).value();
        const QImage picture = store.named(name).toImage();
        EXPECT_EQ(picture.size(), QSize(static_cast<int>(size.width), static_cast<int>(size.height)));
        EXPECT_FALSE(blank(picture));
        // Twice the width plus 7, by 61, is no plain multiple of the usual sizes: a picture of 50
        // by 30 is asked for as 107 by 61. This tries the stretching with uneven room to fill.
        EXPECT_FALSE(blank(store.stretched(name, QSize(static_cast<int>(size.width * 2) + 7, 61)).toImage()));
    }
    // Pressed is a shade darker than normal.
    const QImage normal = store.named("dialog_btn_blue").toImage();
    // Both are sampled at the same pixel inside the button, so the lightness compares the two
    // fills and not an edge.
    const QImage pressed = store.named("dialog_btn_blue_press").toImage();
    EXPECT_LT(pressed.pixelColor(50, 15).lightness(), normal.pixelColor(50, 15).lightness());
    // Stretched, a button keeps its corner radius: the pixel beside the corner stays clear.
    const QImage wide = store.stretched("dialog_btn_blue", QSize(300, 90)).toImage();
    EXPECT_EQ(qAlpha(wide.pixel(0, 0)), 0);
    // Half-way down the left side and 8 pixels in, the button is solid, so the clear corner above
    // is rounding and not an empty border.
    EXPECT_EQ(qAlpha(wide.pixel(8, 45)), 255);

    // Heads and logos with nothing downloaded: the same seed gives the same colour.
    const QImage one = store.placeholder("10001", QStringLiteral("小明"), QSize(45, 45), true).toImage();
    const QImage again = store.placeholder("10001", QStringLiteral("小明"), QSize(45, 45), true).toImage();
    const QImage other = store.placeholder("10002", QStringLiteral("Lily"), QSize(45, 45), true).toImage();
    EXPECT_EQ(one, again);
    // Sampled near the top of the disc, where its colour is compared rather than the letter in the
    // middle.
    EXPECT_NE(one.pixelColor(22, 3), other.pixelColor(22, 3));
    EXPECT_EQ(qAlpha(one.pixel(0, 0)), 0) << "a disc";
    // The middle of the top edge is opaque, so the shape reaches the border of the picture.
    EXPECT_EQ(qAlpha(store.placeholder("30001", {}, QSize(45, 45), false).toImage().pixel(22, 0)), 255)
        << "a rounded square";

    // The full-window backgrounds as a user meets them.
    for (const char* name : {"login_bkg_568", "guide_page_1", "aboutus_bkg_i5"}) {
        QLabel window;
        window.resize(320, 568);
        kit::UIUtil::showImage(window, name);
        uitest::saveScreen(window, "hall", std::string("Background-") + name);
    }

    // A picture of the table and its placeholders side by side, for a look at the whole set.
    QWidget sheet;
    sheet.resize(320, 1180);
    sheet.setStyleSheet(
        QStringLiteral("background:%1").arg(kit::Palette::css(kit::Palette::Role::Background)));
    int x = 4;
    int y = 4;
    int rowHeight = 0;
    for (const auto name : names) {
        const auto size = store.sizeOf(name).value();
        const int w = static_cast<int>(std::min(size.width, 100.0));
        const int h = static_cast<int>(std::min(size.height, 70.0));
        // Starts a new row when the picture would pass 316, the width of 320 less the margin of 4.
        // Three pictures of 100 fit, at 4, 108 and 212, and a fourth wraps. The row moves down by
        // its tallest picture plus 4.
        if (x + w > 316) {
            x = 4;
            y += rowHeight + 4;
            rowHeight = 0;
        }
        auto* label = new QLabel(&sheet);
        label->setGeometry(x, y, w, h);
        label->setPixmap(store.stretched(name, QSize(w, h)));
        x += w + 4;
        rowHeight = std::max(rowHeight, h);
    }
    uitest::saveScreen(sheet, "hall", "ImageTable-all");
}

// The application's codec reads what the servers send (PNG, JPEG) and nothing else.
TEST(ImagesAndFonts, QtCodecReadsPngAndJpegAndRefusesJunk) {
    // Width and height differ so that swapping them would show. The format has no alpha channel,
    // which JPEG could not store.
    QImage source(12, 9, QImage::Format_RGB32);
    source.fill(QColor(80, 90, 200));
    const kit::QtImageCodec codec;
    for (const char* format : {"PNG", "JPEG"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(source.save(&buffer, format));
        const auto picture =
            codec.decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()));
        ASSERT_TRUE(picture) << format;
        // Only the size is compared, because JPEG is lossy and need not give back the exact
        // colour.
        EXPECT_EQ(picture->width(), 12);
        EXPECT_EQ(picture->height(), 9);
    }
    const std::vector<std::uint8_t> junk = {'<', 'h', 't', 'm', 'l', '>'};
    EXPECT_EQ(codec.decode(junk), nullptr);
    // An empty download must give null just as junk does, without reading through an empty span.
    EXPECT_EQ(codec.decode({}), nullptr);
}

}  // namespace
}  // namespace uitest::widgets
