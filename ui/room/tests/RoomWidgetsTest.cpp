// The room screen's views offscreen over the recording fakes: what each state shows, the answers
// of its buttons, and the screenshots under the build's screens/room/.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <optional>

#include "QtTestApp.h"
#include "WindowSets.h"
#include "hall/HallRoutes.h"
#include "kit/widgets/Shell.h"
#include "platform/ManualLoop.h"
#include "room/NetDataStatic.h"
#include "roomui/chat/ChatInputChild.h"
#include "roomui/chat/ChatInputView.h"
#include "roomui/chat/TextScreenView.h"
#include "roomui/chat/TouchableTableView.h"
#include "roomui/password/AskPasswordView.h"
#include "roomui/room/RoomInstall.h"
#include "roomui/room/RoomView.h"
#include "roomuitest/FakeChatPort.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSpeakServices.h"
#include "roomuitest/FakeVideoServices.h"

namespace {

using namespace std::chrono_literals;
using uitest::processEvents;
using uitest::saveScreen;
using uitest::shown;

// Keeps the pending timestamp and the traffic counters in plain fields, so that they start at zero
// time with each rig and last as long as it does. Tracked events are dropped, as no test here asks
// about them.
class PendingEnvironment final : public hall::RoomPendingEnvironment {
public:
    std::uint32_t pendingTimestamp() const override { return stamp; }
    void setPendingTimestamp(std::uint32_t seconds) override { stamp = seconds; }
    // Hands out the member itself and not a copy, so what the screen counts in one call is still
    // there in the next.
    room::NetDataStatic& netStatic() override { return counters; }
    void trackEvent(const std::string& /*id*/) override {}
    std::uint32_t stamp = 0;
    room::NetDataStatic counters;
};

// A bare screen with a title, there to be the first entry of the navigation stack: going back from
// the room then leaves a depth of 1.
class HallScreen final : public kit::ScreenWidget {
public:
    HallScreen() { setWindowTitle(QStringLiteral("大厅")); }
};

// Compares whole lines, arguments included: "roomList.pendingProxy 0" is found only with its 0.
// Neither the place of the line in the log nor how often it stands there matters.
bool logged(const roomuitest::CallLog& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// The window with the hall beneath the room screen, joining main room 1000 by its id.
// The screen beneath the room screen.
struct HallRoute {
    static constexpr std::string_view kName = "Hall";
};

// Builds the whole screen stack and stops in the joining state; a test goes on from there by
// giving the answers the fakes would get from the server. Members are destroyed from the last to
// the first, so the shell and its screens go before the sets, and the loop, the clock and the
// fakes outlive them all.
struct ScreenRig {
    platform::ManualLoop loop;
    platform::ManualWallClock wall{std::chrono::seconds(1'700'000'000)};
    roomuitest::FakeServices services;
    PendingEnvironment pending;
    kit::ScreenRegistry registry;
    // Before the shell, so that the screens go first.
    std::optional<roomuitest::WindowSets> sets;
    std::optional<roomui::RoomScreenServices> screens;
    std::optional<kit::Shell> shell;

    // When it returns, the room screen is on top, laid out and waiting for its join answer. The
    // mode is the room's as the fake reports it.
    explicit ScreenRig(std::int32_t mode = 0) {
        // The room's facts are put in place before the route is pushed, as the join answer itself
        // carries only a code and a text.
        services.roomFake.mainInfo.name = "自由麦房间";
        services.roomFake.mainInfo.shortId = "8080";
        services.roomFake.roomMode = mode;
        registry.add<HallRoute>([](const HallRoute&, const kit::ScreenPlace&) { return new HallScreen; });
        // The fixed positions in the tests rest on this size: under the 44-pixel bar the room's
        // own view is 524 high.
        shell.emplace(loop, registry, QSize(320, 568));
        // The shell is declared after the sets but made before them, because they need it in their
        // constructor. The optionals allow this: the declarations settle the order of destruction,
        // this body the order of making.
        sets.emplace(loop, services, *shell, wall);
        screens.emplace(
            roomui::RoomScreenServices{loop, services, *shell, wall, pending, nullptr, sets->sets()});
        roomui::installRoom(registry, *screens);
        // The hall goes in first, so that the room is the second entry and leaving it has a screen
        // to return to.
        shell->push<HallRoute>();
        shell->show();
        room::OperationBundle bundle;
        bundle.value = 1000;
        shell->push(hall::RoomRoute{bundle});
        processEvents();
    }
    // The cast is not checked, so call this only while the room is on top; after going back the
    // top is the HallScreen. The tests look at the navigation depth instead once they have left.
    roomui::RoomView& screen() { return *static_cast<roomui::RoomView*>(shell->navigation().top()); }
    // Code 0 is a successful join, other codes a refusal whose text is shown. The account state is
    // changed first, so that a delegate reading it while it handles the answer finds it set. The
    // delegate is held weakly and is not checked, so the room screen must still be alive.
    void answerJoin(int code, std::optional<std::string> text = std::nullopt) {
        services.accountFake.state = roomui::AccountPort::kInRoom;
        services.roomListFake.joinDelegate.lock()->onJoinRoom(code, text);
        processEvents();
    }
    // Takes the room from joining to shown in two answers, the join first and then the speak mode.
    // The fake keeps the speak mode too, so that the value told and the value asked for agree. In
    // a room of mode 0 the default 0 gives the free panel, as 1 does.
    void showRoom(std::int32_t speakMode = 0) {
        answerJoin(0);
        services.roomFake.speakMode = speakMode;
        services.roomFake.stateDelegate.lock()->onQuerySpeakMode(speakMode);
        processEvents();
    }
    // Needs the title label to be on show, as the pointer is used unchecked.
    std::string title() { return shown<QLabel>(*shell, "roomTitle")->text().toStdString(); }
};

// Each mode shows the views its set makes: the panel in the room container, the bar in the action
// container, and the chat list in the chat container.
TEST(RoomScreenView, EachModeShowsTheViewsOfItsSetInTheContainers) {
    struct Row {
        const char* name;
        std::int32_t mode;
        std::int32_t speakMode;
        const char* panel;
        const char* bar;
    };
    // In a room of mode 0 the speak mode picks the panel, 1 for free speech and 2 for the mic
    // order, over a bar of the same name; mode 1 brings a panel and a bar of its own.
    const Row rows[] = {
        {"free speech", 0, 1, "freeMode", "actionBar"},
        {"mic order", 0, 2, "micMode", "actionBar"},
        {"video", 1, 0, "videoMode", "videoActionBar"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScreenRig rig(row.mode);
        rig.showRoom(row.speakMode);
        // The row gives the first two pairs; the chat list is expected in the same place in each
        // mode.
        const std::pair<const char*, const char*> placed[] = {
            {row.panel, "roomContainer"},
            {row.bar, "actionContainer"},
            {"TextScreenController", "textScreenContainer"}};
        for (const auto& [view, container] : placed) {
            auto* shownView = shown(*rig.shell, view);
            // This has to end the test, not just fail it, because the next line reads the view's
            // parent.
            ASSERT_NE(shownView, nullptr) << view;
            EXPECT_EQ(shownView->parentWidget()->objectName().toStdString(), container) << view;
        }
    }
}

// While the join has no answer the screen shows its progress only; after five seconds it offers a
// way back. Taking it returns to the hall without an exit request.
TEST(RoomScreenView, LoadingTimesOutAndCancelGoesBackWithoutLeaving) {
    ScreenRig rig;
    ASSERT_NE(shown(*rig.shell, "loadingView"), nullptr);
    // Neither the cancel button nor the room's own way out is on show before the time-out.
    EXPECT_EQ(shown(*rig.shell, "cancelLoading"), nullptr);
    EXPECT_EQ(shown(*rig.shell, "roomLeft"), nullptr);
    EXPECT_EQ(shown(*rig.shell, "roomContainer"), nullptr);
    EXPECT_EQ(rig.title(), "正在进房");
    auto* joining = shown<QLabel>(*rig.shell, "loadingLabel");
    ASSERT_NE(joining, nullptr);
    EXPECT_EQ(joining->text().toStdString(), "正在进房...");
    saveScreen(*rig.shell, "room", "RoomView-loading");

    // The manual loop fires the time-out at once, with no real wait; the Qt events after it bring
    // the change onto the screen.
    rig.loop.advance(5000ms);
    processEvents();
    auto* cancel = shown<QPushButton>(*rig.shell, "cancelLoading");
    ASSERT_NE(cancel, nullptr);
    saveScreen(*rig.shell, "room", "RoomView-timed-out");
    cancel->click();
    processEvents();
    EXPECT_EQ(rig.shell->navigation().depth(), 1U);
    // No join was ever answered, so there is no room to exit from.
    EXPECT_FALSE(logged(rig.services.log, "roomList.exitMainRoom"));
}

// Both alerts end in the hall, but by different ways: with code 7 the user never got in and
// nothing is exited, while with code 0 and mode 5 the join succeeded, so the room has to be left
// on the server too.
TEST(RoomScreenView, AJoinAlertsButtonGoesBack) {
    struct Row {
        const char* name;
        int code;
        std::optional<std::string> text;
        std::int32_t mode;
        bool leaves;
    };
    const Row rows[] = {
        {"join-alert", 7, std::string("房间已满"), 0, false},
        {"mode-alert", 0, std::nullopt, 5, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScreenRig rig;
        // Set after the room was pushed with mode 0 and before the join answer: the alert for mode
        // 5 shows that the screen reads the mode when the answer comes.
        rig.services.roomFake.roomMode = row.mode;
        rig.answerJoin(row.code, row.text);
        auto* button = shown<QPushButton>(*rig.shell, "alertButton");
        ASSERT_NE(button, nullptr);
        saveScreen(*rig.shell, "room", std::string("RoomView-") + row.name);
        button->click();
        processEvents();
        EXPECT_EQ(rig.shell->navigation().depth(), 1U);
        // Checks both ways: the exit request must be there for the mode alert and must not be
        // there for the refused join.
        EXPECT_EQ(logged(rig.services.log, "roomList.exitMainRoom"), row.leaves);
    }
}

TEST(RoomScreenView, MobileQuestionThenTheShownRoomWithItsBar) {
    ScreenRig rig;
    // Has to be set before the room is shown, since the question about mobile data comes up as the
    // room appears.
    rig.services.reachability.status = 1;
    rig.showRoom();
    EXPECT_EQ(rig.title(), "自由麦房间");
    EXPECT_EQ(shown(*rig.shell, "loadingView"), nullptr);
    auto* confirm = shown<QPushButton>(*rig.shell, "confirm_button");
    ASSERT_NE(confirm, nullptr) << "the mobile-data question";
    saveScreen(*rig.shell, "room", "RoomView-mobile-data");
    // The voice server waits for the answer: the same line must be absent before the tap and
    // present after it.
    EXPECT_FALSE(logged(rig.services.log, "room.joinVoiceServer"));
    confirm->click();
    processEvents();
    EXPECT_TRUE(logged(rig.services.log, "room.joinVoiceServer"));
    EXPECT_EQ(rig.services.wwan.answer, 2);

    auto* panel = shown(*rig.shell, "freeMode");
    ASSERT_NE(panel, nullptr);
    // The panel sits at the origin of its container, as wide as the window and 290 high.
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 320, 290));
    ASSERT_NE(shown(*rig.shell, "roomLeft"), nullptr);
    saveScreen(*rig.shell, "room", "RoomView-shown");
    rig.loop.advance(5000ms);
    processEvents();
    saveScreen(*rig.shell, "room", "RoomView-shown-collapsed");

    shown<QPushButton>(*rig.shell, "roomLeft")->click();
    processEvents();
    // Unlike the cancel during loading, leaving a joined room sends the exit request before the
    // hall is back.
    EXPECT_TRUE(logged(rig.services.log, "roomList.exitMainRoom"));
    EXPECT_EQ(rig.shell->navigation().depth(), 1U);
}

// The chat list fills the chat container; the chat input is placed over the screen once, with the
// face set of the room's mode, and shown again afterwards.
TEST(RoomScreenView, TheChatListAndInputTakeTheirPlaces) {
    struct Row {
        std::int32_t mode;
        bool videoFaces;
    };
    for (const auto& row : {Row{0, false}, Row{1, true}}) {
        SCOPED_TRACE(row.mode);
        ScreenRig rig(row.mode);
        rig.showRoom();
        auto* list = shown<roomui::TextScreenView>(*rig.shell, "TextScreenController");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->parentWidget()->objectName(), QStringLiteral("textScreenContainer"));
        EXPECT_EQ(list->geometry(), list->parentWidget()->rect());
        // Taken by reference and asked again after the keyboard came, because the controller is
        // null until the first showKeyBoard makes it.
        const auto& input = rig.sets->input;
        ASSERT_TRUE(input);
        EXPECT_EQ(input->controller(), nullptr) << "no input view before the first keyboard";

        rig.screen().controller().showKeyBoard();
        processEvents();
        auto* panel = shown<roomui::ChatInputView>(*rig.shell, "ChatInputController");
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(input->controller(), nullptr);
        EXPECT_EQ(input->controller()->sysfaceForVideo(), row.videoFaces);
        QTest::keyClicks(panel->textField(), QStringLiteral("hi"));
        // Return sends the text to the chat port and closes the input; the list compared next
        // holds exactly one line, so a message sent twice would fail.
        QTest::keyClick(panel->textField(), Qt::Key_Return);
        processEvents();
        EXPECT_EQ(rig.sets->chatPort.said, std::vector<std::string>{"hi"});
        EXPECT_FALSE(rig.screen().isInputViewVisible());

        rig.screen().controller().showKeyBoard();
        processEvents();
        // The same pointer means that the view was only hidden after sending and not destroyed.
        EXPECT_EQ(shown<roomui::ChatInputView>(*rig.shell, "ChatInputController"), panel)
            << "the same view shows again";
        // findChildren counts hidden widgets too, so a second input view made and left out of
        // sight would be found here.
        EXPECT_EQ(rig.shell->findChildren<QWidget*>(QStringLiteral("ChatInputController")).size(), 1);
    }
}

// The server moves the user to another sub-room: the room screen keeps its title and its way out,
// shows no join progress, and its panels come back with the room state.
TEST(RoomScreenView, DuringATransferTheRoomKeepsItsBarAndShowsNoProgress) {
    ScreenRig rig;
    rig.showRoom();
    // The move is told to the controller directly, with the number of the new sub-room and a few
    // bytes to go with it; no join answer has come for it yet.
    rig.screen().controller().onTransferByMoveRoom(2001, roomui::Bytes{'s', 'i', 'g'});
    processEvents();
    EXPECT_EQ(shown(*rig.shell, "loadingView"), nullptr);
    EXPECT_EQ(shown(*rig.shell, "freeMode"), nullptr) << "the panels wait for the new sub-room";
    EXPECT_NE(shown(*rig.shell, "roomLeft"), nullptr);
    EXPECT_EQ(rig.title(), "自由麦房间");
    saveScreen(*rig.shell, "room", "RoomView-transfer");
    // Twice the five seconds after which a first join offers its cancel button, so a time-out
    // running in the background would show by now.
    rig.loop.advance(10s);
    processEvents();
    EXPECT_EQ(shown(*rig.shell, "cancelLoading"), nullptr);
    // The new sub-room gives the same two answers as the first join, and with them the panel
    // returns.
    rig.showRoom();
    EXPECT_NE(shown(*rig.shell, "freeMode"), nullptr);
}

// The lightness of the pixel at the point of the picture.
int lightness(const QImage& picture, QPoint at) {
    return QColor(picture.pixel(at)).lightness();
}

// Opened by a tap, the chat list reaches the top of the room's own view, below the bar: the title
// and both bar items stay on show and take their taps, and the mode panel shows through the
// list's translucent grey.
TEST(RoomScreenView, TheOpenedChatListStopsAtTheBarAndLetsThePanelShowThrough) {
    struct Row {
        const char* name;
        std::int32_t mode;
        std::int32_t speakMode;
    };
    const Row rows[] = {
        {"free", 0, 1},
        {"mic-order", 0, 2},
        {"video", 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScreenRig rig(row.mode);
        rig.showRoom(row.speakMode);
        roomui::RoomView& screen = rig.screen();
        auto* list = shown<roomui::TextScreenView>(*rig.shell, "TextScreenController");
        ASSERT_NE(list, nullptr);
        // The row of the panel where its picture changes most: there the list must let it show.
        const QImage before = screen.grab().toImage();
        // For each row of pixels the darkest and the lightest points are found, and the row with
        // the greatest difference is kept. A row running from 60 to 200 differs by 140 and
        // replaces one that differs by 90; of equal rows the first stays. Starting from -1 lets
        // even a plain first row count.
        int y = 0;
        int darkest = 0;
        int lightest = 0;
        int beneath = -1;
        // Here row is a height in the picture and hides the table's row of the same name. It runs
        // from 44, just below the bar, over the 290 rows of the mode panel.
        for (int row = 44; row < 44 + 290; ++row) {
            int dark = 0;
            int light = 0;
            for (int x = 0; x < before.width(); ++x) {
                if (lightness(before, {x, row}) < lightness(before, {dark, row})) {
                    dark = x;
                }
                if (lightness(before, {x, row}) > lightness(before, {light, row})) {
                    light = x;
                }
            }
            if (lightness(before, {light, row}) - lightness(before, {dark, row}) > beneath) {
                beneath = lightness(before, {light, row}) - lightness(before, {dark, row});
                y = row;
                darkest = dark;
                lightest = light;
            }
        }
        // More than 40 also gives the later check a real bound: a fifth of 41 is 8, so a flat grey
        // could not pass it.
        ASSERT_GT(beneath, 40) << "a panel without a picture to see through to";

        QWidget* table = list->findChild<roomui::TouchableTableView*>();
        ASSERT_NE(table, nullptr);
        // A scroll area takes its mouse events at the viewport, so the tap goes there, at its
        // centre.
        QTest::mouseClick(static_cast<QAbstractScrollArea*>(table)->viewport(), Qt::LeftButton);
        processEvents();
        QWidget* container = list->parentWidget();
        EXPECT_EQ(container->mapTo(&screen, QPoint(0, 0)), QPoint(0, 44)) << "opened to just below the bar";
        // These are the coordinates of the view below the bar: 568 less the bar's 44 and another
        // 49 at the bottom gives 475. QRect's bottom is the last row inside, hence the 1 added.
        EXPECT_EQ(container->geometry().bottom() + 1, 568 - 44 - 49) << "above the same bottom edge";
        for (const char* item : {"roomTitle", "roomLeft"}) {
            QWidget* widget = shown(screen, item);
            ASSERT_NE(widget, nullptr) << item;
            // childAt gives the innermost widget under the point, so the item itself or a child of
            // it is right; anything else lies over it.
            QWidget* top = screen.childAt(widget->mapTo(&screen, widget->rect().center()));
            EXPECT_TRUE(top == widget || widget->isAncestorOf(top)) << item << " is covered";
        }
        const QImage opened = screen.grab().toImage();
        // The same two points are measured again through the list. With 100 beneath, the
        // difference must now be from 21 to 99: more than a fifth, so that the panel is seen, but
        // less than before, so that the grey is.
        const int through = lightness(opened, {lightest, y}) - lightness(opened, {darkest, y});
        EXPECT_GT(through, beneath / 5) << "the panel does not show through the opened list";
        EXPECT_LT(through, beneath) << "the list's grey lies over the panel";
        saveScreen(*rig.shell, "room", std::string("RoomView-chat-open-") + row.name);
    }
}

// After the face panel, the keyboard puts the input bar back at the bottom of the room's view (a
// desktop keyboard takes no room on the screen), whether the mode button or a tap on the text
// brings it, and what is typed goes into the field.
TEST(RoomScreenView, TheInputBarReturnsToTheBottomAfterTheFacePanel) {
    struct Row {
        const char* name;
        bool backByTheText;
    };
    const Row rows[] = {
        {"face then keyboard by the mode button", false},
        {"face then keyboard by a tap on the text", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScreenRig rig;
        rig.showRoom();
        // Qt gives a widget the keyboard focus only in an active window, and this test moves
        // between the text field and the face panel.
        rig.shell->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&*rig.shell));
        rig.screen().controller().showKeyBoard();
        processEvents();
        auto* input = shown<roomui::ChatInputView>(*rig.shell, "ChatInputController");
        ASSERT_NE(input, nullptr);
        auto* bar = shown(*input, "chat_input_panel");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(input->mapTo(&rig.screen(), QPoint(0, 0)), QPoint(0, 44))
            << "the room's view, below the bar";
        // Measures afresh at each call, in the coordinates of the input view, as the bar moves
        // during the test.
        const auto atTheBottom = [&] { return bar->geometry().bottom() + 1 == input->height(); };
        EXPECT_TRUE(atTheBottom()) << "y " << bar->y() << " of " << input->height();

        auto* mode = shown<QPushButton>(*input, "chat_input_mode");
        ASSERT_NE(mode, nullptr);
        // The mode button works both ways: from the keyboard this tap opens the faces, and the
        // same button closes them again below.
        QTest::mouseClick(mode, Qt::LeftButton);
        processEvents();
        ASSERT_NE(shown(*input, "chat_faces_panel"), nullptr);
        EXPECT_FALSE(atTheBottom()) << "above the face panel";
        saveScreen(*rig.shell, "room", "RoomView-input-faces");

        if (row.backByTheText) {
            QTest::mouseClick(input->textField()->viewport(), Qt::LeftButton);
        } else {
            QTest::mouseClick(mode, Qt::LeftButton);
        }
        processEvents();
        EXPECT_EQ(shown(*input, "chat_faces_panel"), nullptr);
        EXPECT_EQ(bar->y(), input->height() - bar->height());
        QTest::keyClicks(input->textField(), QStringLiteral("hi"));
        processEvents();
        EXPECT_EQ(input->textField()->toPlainText(), QStringLiteral("hi"));
        // Checked once more after typing, since a change of the text must not move the bar either.
        EXPECT_EQ(bar->y(), input->height() - bar->height());
        saveScreen(*rig.shell, "room",
                   std::string("RoomView-input-after-faces-") + (row.backByTheText ? "text" : "button"));
    }
}

// The chat input lies over the room, but not over its bar: one tap on the back item leaves, as it
// does with the input closed.
TEST(RoomScreenView, WithTheChatInputOpenOneTapOnTheBackItemLeaves) {
    std::optional<ScreenRig> rig;
    rig.emplace();
    rig->showRoom();
    rig->screen().controller().showKeyBoard();
    processEvents();
    ASSERT_NE(shown<roomui::ChatInputView>(*rig->shell, "ChatInputController"), nullptr);
    auto* left = shown<QPushButton>(*rig->shell, "roomLeft");
    ASSERT_NE(left, nullptr);
    // At the window, so that whatever lies over the item gets the tap first.
    QWindow* window = rig->shell->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    // The item's centre is turned into window coordinates, so that Qt itself looks for the widget
    // under the point.
    QTest::mouseClick(window, Qt::LeftButton, {}, left->mapTo(rig->shell->window(), left->rect().center()));
    processEvents();
    EXPECT_TRUE(logged(rig->services.log, "roomList.exitMainRoom"));
    EXPECT_EQ(rig->shell->navigation().depth(), 1U);
}

TEST(RoomScreenView, AwayPanelThenResume) {
    ScreenRig rig;
    // The session must be pending before the room is shown: the away panel then takes the place of
    // the whole room container.
    rig.services.roomFake.session.isPending = true;
    rig.showRoom();
    auto* away = shown(*rig.shell, "RoomPendingView");
    ASSERT_NE(away, nullptr);
    // The panel is centred, as 53 + 214 + 53 makes the width of 320, and lies 64 below the top of
    // the room's view, which begins under the 44 of the bar.
    EXPECT_EQ(QRect(away->mapTo(&rig.screen(), QPoint(0, 0)), away->size()), QRect(53, 64 + 44, 214, 200));
    EXPECT_EQ(rig.title(), "省流量模式");
    EXPECT_EQ(shown(*rig.shell, "roomContainer"), nullptr);
    saveScreen(*rig.shell, "room", "RoomView-away");

    // Cleared so that the search below finds only the calls made by resuming.
    rig.services.log.clear();
    shown<QPushButton>(*away, "cancel")->click();
    processEvents();
    EXPECT_EQ(shown(*rig.shell, "RoomPendingView"), nullptr);
    ASSERT_NE(shown(*rig.shell, "freeMode"), nullptr);
    const auto& log = rig.services.log;
    const auto proxy = std::find(log.begin(), log.end(), "roomList.pendingProxy 0");
    const auto voice = std::find(log.begin(), log.end(), "room.joinVoiceServer");
    ASSERT_NE(proxy, log.end());
    // The order matters: the proxy for the pending state is switched off before the voice server
    // is joined.
    EXPECT_LT(proxy, voice);
}

// Keeps each accepted password in order, so that a second acceptance would show as a second entry.
class PasswordAnswers final : public roomui::AskPasswordDelegate {
public:
    void onAcceptPassword(const std::string& password) override { passwords.push_back(password); }
    std::vector<std::string> passwords;
};

TEST(AskPasswordView, TypedUnitsAreCappedAndReturnConfirms) {
    ScreenRig rig;
    auto answers = std::make_shared<PasswordAnswers>();
    rig.shell->present(roomui::AskPasswordRoute{answers});
    processEvents();
    auto* field = shown<QLineEdit>(*rig.shell, "passwordField");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("0123456789abcdefXYZ"));
    // Nineteen characters were typed and sixteen are kept; the last three are dropped as they
    // come.
    EXPECT_EQ(field->text().toStdString(), "0123456789abcdef");
    saveScreen(*rig.shell, "room", "AskPassword");
    QTest::keyClick(field, Qt::Key_Return);
    processEvents();
    // The test holds its own share of the delegate, so the answers can still be read after Return
    // has closed the dialog.
    EXPECT_EQ(answers->passwords, (std::vector<std::string>{"0123456789abcdef"}));
    EXPECT_EQ(shown(*rig.shell, "passwordField"), nullptr);
}

}  // namespace
