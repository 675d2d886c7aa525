// The voice rooms' views offscreen: the talk panel driven by the mouse and by the keys, and the
// panels, bars and current-room panel as they show; screenshots go under screens/room/.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "QtTestApp.h"
#include "kit/widgets/DialogViews.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"
#include "platform/ManualLoop.h"
#include "platform/Random.h"
#include "roomui/actionbar/ActionBarView.h"
#include "roomui/current/CurrentRoomView.h"
#include "roomui/free/FreeModeView.h"
#include "roomui/free/FreeModeViews.h"
#include "roomui/micorder/MicModeView.h"
#include "roomui/micorder/MicOrderModeViews.h"
#include "roomui/panel/ViewMaker.h"
#include "roomui/talk/QtVoicePanelHost.h"
#include "roomui/talk/VoicePanelView.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSpeakServices.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::VoiceController;

// Fills in the buttons as Qt reports them: a move names no button as its cause but has the left
// one held, and a release names the left button with none held any more. sendEvent goes straight
// to the target, whatever lies over it, and returns once the event is handled.
void mouse(QWidget& target, QEvent::Type type, QPointF at) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &event);
}

void click(QWidget& target, QPointF at) {
    mouse(target, QEvent::MouseButtonPress, at);
    mouse(target, QEvent::MouseButtonRelease, at);
}

// With repeat set the event carries Qt's auto-repeat mark, by which a view tells a held key from
// one struck again.
void key(QWidget& target, QEvent::Type type, int code, bool repeat = false) {
    QKeyEvent event(type, code, Qt::NoModifier, QString(), repeat);
    QCoreApplication::sendEvent(&target, &event);
}

// The talk panel presented on a plain 320 by 480 widget and ready to talk. Tests drive it in named
// steps, so that the mouse and the keys can be given as lists in a table.
struct TalkViewRig {
    TalkViewRig() {
        screen.resize(320, 480);
        // The order is that of a real showing: the controller loads, the host makes its view, then
        // it appears. After kPrepareAfter the panel is ready, and the log is cleared so that it
        // holds only what the steps cause.
        auto panel = std::make_shared<VoiceController>(
            VoiceController::Environment{loop, services, speak, host, random});
        panel->viewDidLoad();
        host.presentVoicePanel(panel);
        panel->viewWillAppear();
        loop.advance(VoiceController::kPrepareAfter);
        services.log.clear();
    }
    // Valid only while the panel is on show, since the host returns null once it has closed;
    // panel() goes through it and has the same limit.
    roomui::VoicePanelView& view() { return *host.shown(); }
    VoiceController& panel() { return view().controller(); }

    // "press", "move N" (points down), "release", "outside", "space", "space-repeat", "space-up",
    // "up", "down", "escape", "turn".
    void run(const std::vector<std::string>& steps) {
        for (const auto& step : steps) {
            // Taken before the check for a shown panel, because this step lets a closing panel
            // finish and may find none left.
            if (step == "turn") {
                loop.runUntilIdle();
                continue;
            }
            // Ends only this run and not the test that called it; the caller's own checks still
            // follow.
            ASSERT_NE(host.shown(), nullptr) << step;
            auto& target = view();
            if (step == "press") {
                // Each press starts at the centre of the button where it now is, so a press after
                // locking lands on the moved button. The point is remembered for the moves and the
                // release that follow.
                at = QRectF(target.buttonRect()).center();
                mouse(target, QEvent::MouseButtonPress, at);
            } else if (step.rfind("move ", 0) == 0) {
                // Moves add up from the press: -3 and then -2 end 5 points above it, as y grows
                // downwards in Qt. The number is what follows the five characters of "move ".
                at.ry() += std::stod(step.substr(5));
                mouse(target, QEvent::MouseMove, at);
            } else if (step == "release") {
                mouse(target, QEvent::MouseButtonRelease, at);
            } else if (step == "outside") {
                click(target, QPointF(10, 10));
            } else if (step == "space") {
                key(target, QEvent::KeyPress, Qt::Key_Space);
            } else if (step == "space-repeat") {
                // Qt reports a held key as pairs of release and press, both marked as repeats. The
                // panel must not take such a release for letting go.
                key(target, QEvent::KeyRelease, Qt::Key_Space, true);
                key(target, QEvent::KeyPress, Qt::Key_Space, true);
            } else if (step == "space-up") {
                key(target, QEvent::KeyRelease, Qt::Key_Space);
            } else if (step == "up") {
                key(target, QEvent::KeyPress, Qt::Key_Up);
            } else if (step == "down") {
                key(target, QEvent::KeyPress, Qt::Key_Down);
            } else if (step == "escape") {
                key(target, QEvent::KeyPress, Qt::Key_Escape);
            } else {
                // A misspelt step in a table fails here instead of being passed over.
                ADD_FAILURE() << "unknown step " << step;
            }
        }
    }

    // The members stand in the order they need each other: the speak fake writes into the log of
    // the services, so that the calls of both stand in one order, and the host needs the screen.
    platform::ManualLoop loop;
    FakeServices services;
    FakeSpeakServices speak{services.log};
    // A fixed seed gives the same random values, and so the same pictures, on each run.
    platform::SeededRandom random{62};
    QWidget screen;
    roomui::QtVoicePanelHost host{screen};
    QPointF at;
};

TEST(SpeakWidgetsTest, TheMouseAndTheKeysDriveTheTalkButtonAlike) {
    // One gesture told twice, once for each kind of input, with the single outcome expected of
    // both.
    struct Row {
        const char* name;
        std::vector<std::string> mouseSteps;
        std::vector<std::string> keySteps;
        std::int32_t state;
        kit::Rect frame;
        bool closed;
        std::vector<std::string> calls;
    };
    constexpr kit::Rect kNormal = VoiceController::kButtonFrame;
    constexpr kit::Rect kLocked = VoiceController::kLockedButtonFrame;
    // The expected states are 1 when ready, 2 while talking, 3 when locked and 5 once closed. The
    // lock needs five points: -2 and -2 make 4 and letting go stops the talk, while -3 and -2 make
    // 5 and it goes on. The Up key locks in one stroke.
    const std::vector<Row> rows{
        {"hold talks",
         {"press"},
         {"space", "space-repeat", "space-repeat"},
         2,
         kNormal,
         false,
         {"voice.startSpeak"}},
        {"letting go stops",
         {"press", "release"},
         {"space", "space-repeat", "space-up"},
         1,
         kNormal,
         false,
         {"voice.startSpeak", "voice.stopSpeak"}},
        {"four up and letting go does not lock",
         {"press", "move -2", "move -2", "release"},
         {"space", "space-up"},
         1,
         kNormal,
         false,
         {"voice.startSpeak", "voice.stopSpeak"}},
        {"five up locks and letting go keeps talking",
         {"press", "move -3", "move -2", "release"},
         {"space", "up", "space-up"},
         3,
         kLocked,
         false,
         {"voice.startSpeak", "voice.enableVAD 1"}},
        {"five down while locked unlocks",
         {"press", "move -5", "release", "press", "move 5", "release"},
         {"space", "up", "space-up", "down"},
         1,
         kNormal,
         false,
         {"voice.startSpeak", "voice.enableVAD 1", "voice.enableVAD 0", "voice.stopSpeak"}},
        {"the tap outside closes with the speak mode off",
         {"outside", "turn"},
         {"escape", "turn"},
         5,
         kNormal,
         true,
         {"voice.enableSpeakMode 0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool keys : {false, true}) {
            SCOPED_TRACE(keys ? "keys" : "mouse");
            // A new rig for each kind of input, so that the keys do not start from the state the
            // mouse left.
            TalkViewRig rig;
            // Holds the controller by a share of its own: in the last row the panel closes, and
            // view() can then no longer be used to reach it.
            auto panel = rig.view().controller().shared_from_this();
            rig.run(keys ? row.keySteps : row.mouseSteps);
            EXPECT_EQ(panel->status(), row.state);
            EXPECT_EQ(panel->button().frame, row.frame);
            EXPECT_EQ(rig.host.shown() == nullptr, row.closed);
            // The list is compared whole, so an extra call or a changed order fails as much as one
            // left out.
            EXPECT_EQ(voiceCalls(rig.services.log), row.calls);
        }
    }
}

TEST(SpeakWidgetsTest, TheTalkPanelShowsReadyTalkingAndLocked) {
    TalkViewRig rig;
    uitest::saveScreen(rig.screen, "room", "voice-panel-1-ready");
    // The level is set first and the loop then moved by one refresh, as the panel picks up the
    // level when it refreshes.
    rig.speak.voiceFake.level = 40000;
    rig.run({"press"});
    rig.loop.advance(roomui::VoiceStatusPanel::kRefreshEvery);
    uitest::saveScreen(rig.screen, "room", "voice-panel-2-talking");
    // Five points up and letting go lock the button, so the next picture shows talk going on with
    // nothing held.
    rig.run({"move -5", "release"});
    rig.speak.voiceFake.level = 60000;
    rig.loop.advance(roomui::VoiceStatusPanel::kRefreshEvery);
    EXPECT_EQ(rig.panel().status(), VoiceController::kLocked);
    uitest::saveScreen(rig.screen, "room", "voice-panel-3-locked");
}

TEST(SpeakWidgetsTest, TheFreePanelShowsTwoSpeakersLitAndItsWelcomeBarOpensTheMembers) {
    platform::ManualLoop loop;
    platform::ManualWallClock wallClock{1'700'000'000s};
    FakeServices services;
    FakeSpeakServices speak{services.log};
    uitest::FakeNavigator navigator;
    auto controller = std::make_shared<roomui::FreeModeController>(roomui::FreeModeController::Environment{
        loop, services, speak, navigator, wallClock, roomui::plainTextSize});
    controller->viewDidLoad();
    controller->onShowView();
    controller->showRoomId("8866");
    roomui::FreeModeView view(controller, nullptr);
    // The first notice from each speaker gives him the next free tile: 20002 gets tile 0, 20003
    // tile 1 and 20004 tile 2. The wall clock is moved by hand between them, so that their arrival
    // times differ.
    for (std::uint32_t uin : {20002u, 20003u, 20004u}) {
        controller->onVoiceUin(uin);
        loop.runUntilIdle();
        wallClock.advance(1s);
    }
    std::vector<core::RoomMemberInfo> members(3);
    // A Chinese name, a Latin one and one of ten characters, to see in the picture how each fits
    // its tile.
    const char* names[] = {"小明", "Lily", "一二三四五六七八九十"};
    for (std::size_t i = 0; i < members.size(); ++i) {
        members[i].uin = 20002 + static_cast<std::uint32_t>(i);
        members[i].nickname = names[i];
    }
    // The names come after the speakers have their tiles, matched by uin, as an answer to a query
    // comes later than the voice.
    speak.profileFake.tell(
        [&](roomui::ProfileListener& listener) { listener.onBatchQueryRoomMemberInfo(1000, members); });
    // A speaker's first notice only places him and the next one lights his mark. So 20002 and
    // 20004 are lit by these two, and 20003, heard once, stays dark.
    controller->onVoiceUin(20002);
    controller->onVoiceUin(20004);
    loop.runUntilIdle();
    EXPECT_TRUE(controller->tile(0).state().micShown);
    EXPECT_FALSE(controller->tile(1).state().micShown);
    EXPECT_TRUE(controller->tile(2).state().micShown);
    uitest::saveScreen(view, "room", "free-panel-two-speaking");

    click(view, QRectF(roomui::FreeModeView::welcomeRect()).center());
    // Exactly one navigation: a tap handled twice would leave two calls here.
    ASSERT_EQ(navigator.calls.size(), 1u);
    EXPECT_EQ(navigator.calls[0].id, "MemberView");
    controller->onClosedView();
}

// The free panel's view shown on its own over a manual loop, the info bar already folded away.
struct FreeViewRig {
    // Waits until the info bar has folded, so that its own redrawing does not fall into the paint
    // counts and pictures of the tests.
    FreeViewRig() {
        controller->viewDidLoad();
        controller->onShowView();
        view.show();
        loop.advance(roomui::RoomInfoBarShowing::kHideAfter);
        uitest::processEvents();
    }
    // Closes the panel while the view, the fakes and the loop are still there, as members are
    // destroyed only after this body.
    ~FreeViewRig() { controller->onClosedView(); }
    // One voice packet's notice, then what is due on the screen.
    void packet(std::uint32_t uin) {
        controller->onVoiceUin(uin);
        loop.runUntilIdle();
        uitest::processEvents();
    }
    // The speaker's end of speech, told apart from mere silence: the mark need not wait for its
    // time to run out.
    void end(std::uint32_t uin) {
        controller->onEOSUin(uin);
        loop.runUntilIdle();
        uitest::processEvents();
    }
    // Moves the timers of the loop only; the wall clock stays where it was.
    void advance(std::chrono::milliseconds by) {
        loop.advance(by);
        uitest::processEvents();
    }
    // Cuts the tile out of the picture the screen keeps, in which only the parts asked for are
    // drawn again. A grab would draw the whole view anew and hide a tile that was not updated.
    [[nodiscard]] QImage tileOnScreen(std::size_t index) {
        return uitest::onScreen(view).copy(roomui::FreeModeView::tileRect(index));
    }

    // The view comes last and so is destroyed first, while its controller and all that the
    // controller uses still exist.
    platform::ManualLoop loop;
    platform::ManualWallClock wallClock{1'700'000'000s};
    FakeServices services;
    FakeSpeakServices speak{services.log};
    uitest::FakeNavigator navigator;
    std::shared_ptr<roomui::FreeModeController> controller =
        std::make_shared<roomui::FreeModeController>(roomui::FreeModeController::Environment{
            loop, services, speak, navigator, wallClock, roomui::plainTextSize});
    roomui::FreeModeView view{controller, nullptr};
};

// A speaker's voice comes as a notice per packet; the view draws only the tile whose look changed,
// when it lights and when it goes out, and nothing for the notices between.
TEST(SpeakWidgetsTest, AVoiceRedrawsOnlyItsTileAndOnlyWhenTheMarkLightsOrGoesOut) {
    FreeViewRig rig;
    // Places 21 in tile 0 and 22 in tile 1 before anything is counted, so that only changes of the
    // marks are measured.
    rig.packet(21);
    rig.packet(22);
    uitest::PaintCount count(rig.view);
    // Held by pointer because the region is cleared by making a new watcher after each check.
    auto painted = std::make_unique<uitest::PaintedRegion>(rig.view);
    // Checks one step and then clears both the count and the region for the next. The box around
    // all that was drawn must lie inside the tile, so a redraw of the whole view fails even when
    // the count is right.
    const auto drawnOnly = [&](std::size_t tile, int paints, const char* what) {
        EXPECT_EQ(count.paints, paints) << what;
        EXPECT_TRUE(QRegion(roomui::FreeModeView::tileRect(tile)).contains(painted->region.boundingRect()))
            << what << ": drawn " << painted->region.boundingRect().x() << ","
            << painted->region.boundingRect().y() << " " << painted->region.boundingRect().width() << "x"
            << painted->region.boundingRect().height();
        count.paints = 0;
        painted = std::make_unique<uitest::PaintedRegion>(rig.view);
    };

    // The second packet of this speaker, and so the one that lights his mark.
    rig.packet(21);
    ASSERT_TRUE(rig.controller->tile(0).state().micShown);
    drawnOnly(0, 1, "the mark lit");
    // Two seconds of 20-ms packets.
    for (int i = 0; i < 100; ++i) {
        rig.advance(20ms);
        rig.packet(21);
    }
    EXPECT_EQ(count.paints, 0) << "packets that keep the mark lit";
    // The time is counted from the last packet and not from the first; going dark is again a
    // single paint of the one tile.
    rig.advance(roomui::FreeUserView::kMarkFor);
    ASSERT_FALSE(rig.controller->tile(0).state().micShown);
    drawnOnly(0, 1, "the mark out a second after the last packet");

    rig.packet(22);
    drawnOnly(1, 1, "the second tile lit");
    // The mark goes out at once, without waiting for kMarkFor.
    rig.end(22);
    drawnOnly(1, 1, "the second tile out at the end of speech");
    // A repeated end changes nothing, and the time that the mark would have run out must not bring
    // a late redraw either.
    rig.end(22);
    rig.advance(roomui::FreeUserView::kMarkFor);
    EXPECT_EQ(count.paints, 0) << "an end of speech for a dark tile, and its second gone by";
}

// What the screen shows of a speaker's tile follows his packets: lit within 100 ms of his first
// (a newcomer is placed by it and lit by the next), out a second after his last, whatever the
// packets' pace, and drawn alike by the screen's picture kept over the changes and by a fresh one.
TEST(SpeakWidgetsTest, TheScreenShowsTheMarkWithinATenthOfASecondAndPutsItOutASecondAfterTheLastPacket) {
    struct Row {
        const char* name;
        std::chrono::milliseconds every;
        bool newcomer;
    };
    const std::vector<Row> rows = {
        {"a newcomer, 20-ms packets", 20ms, true},
        {"a newcomer, 60-ms packets", 60ms, true},
        {"a speaker on his tile, 40-ms packets", 40ms, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FreeViewRig rig;
        // Places the speaker, lights him and lets the mark go out, so that this row starts from a
        // known but dark tile, where a newcomer starts from an empty one.
        if (!row.newcomer) {
            rig.packet(21);
            rig.packet(21);
            rig.advance(roomui::FreeUserView::kMarkFor);
        }
        const QImage emptyOrDark = rig.tileOnScreen(0);
        std::chrono::milliseconds since{0};
        rig.packet(21);
        // Sends the packets that fit into the first 100 ms: five more at 20 ms, two at 40 ms, and
        // a single one at 60 ms, since the next would come at 120. That one has to be enough to
        // light a newcomer.
        while (since + row.every <= 100ms) {
            rig.advance(row.every);
            since += row.every;
            rig.packet(21);
        }
        const QImage lit = rig.tileOnScreen(0);
        EXPECT_NE(lit, emptyOrDark) << "lit within 100 ms of the first packet";
        // The kept picture and a full redraw must be the same, or some part that changed was not
        // asked to be drawn again.
        EXPECT_EQ(uitest::onScreen(rig.view), rig.view.grab().toImage()) << "lit, as drawn afresh";
        uitest::saveScreen(rig.view, "room", "free-panel-tile-lit");
        // Goes on at the same pace up to two seconds from the first packet, so that the mark is
        // kept lit by later packets and not by the first ones.
        for (; since < 2s; since += row.every) {
            rig.advance(row.every);
            rig.packet(21);
        }
        // Looks at both sides of the limit: 10 ms before it the tile must be unchanged, and those
        // 10 ms later it must be dark.
        rig.advance(roomui::FreeUserView::kMarkFor - 10ms);
        EXPECT_EQ(rig.tileOnScreen(0), lit) << "still lit just before the second is out";
        rig.advance(10ms);
        const QImage dark = rig.tileOnScreen(0);
        EXPECT_NE(dark, lit) << "out a second after the last packet";
        // Only a known speaker can be compared with the start; a newcomer's tile was empty then
        // and now holds him with his mark out.
        if (!row.newcomer) {
            EXPECT_EQ(dark, emptyOrDark) << "as dark as before";
        }
        EXPECT_EQ(uitest::onScreen(rig.view), rig.view.grab().toImage()) << "dark, as drawn afresh";
        uitest::saveScreen(rig.view, "room", "free-panel-tile-dark");
    }
}

// Counts the times the watched view is drawn.
class PaintCounter final : public QObject {
public:
    // Returning false lets the event go on to the view, so that watching does not change what is
    // drawn.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int paints = 0;
};

// The info bar is the base panel's: when its online count comes or it folds away, the free and the
// mic-order panels' views draw it again, as they do their own parts.
TEST(SpeakWidgetsTest, TheVoicePanelsDrawTheirInfoBarAgainWhenItChanges) {
    // Keeps the controller by its base type, through which the info bar is reached, together with
    // the view made for it. The view is declared last and so is destroyed before its controller.
    struct Made {
        std::shared_ptr<roomui::RoomModeController> panel;
        std::unique_ptr<QWidget> view;
    };
    platform::ManualLoop loop;
    platform::ManualWallClock wallClock{1'700'000'000s};
    FakeServices services;
    FakeSpeakServices speak{services.log};
    uitest::FakeNavigator navigator;
    // Each row makes its panel only when its turn comes, from the fakes shared by both, so the
    // first panel is gone before the second is made.
    const std::vector<std::pair<const char*, std::function<Made()>>> rows = {
        {"free",
         [&] {
             auto panel =
                 std::make_shared<roomui::FreeModeController>(roomui::FreeModeController::Environment{
                     loop, services, speak, navigator, wallClock, roomui::plainTextSize});
             panel->viewDidLoad();
             return Made{panel, std::make_unique<roomui::FreeModeView>(panel, nullptr)};
         }},
        {"mic order",
         [&] {
             auto panel = std::make_shared<roomui::MicModeController>(
                 roomui::MicModeController::Environment{loop, services, speak});
             panel->viewDidLoad();
             return Made{panel, std::make_unique<roomui::MicModeView>(panel, nullptr)};
         }},
    };
    for (const auto& [name, make] : rows) {
        SCOPED_TRACE(name);
        Made made = make();
        // The first drawing is over before the counter is installed; what it counts afterwards
        // comes from the changes alone.
        made.view->show();
        uitest::processEvents();
        PaintCounter counter;
        made.view->installEventFilter(&counter);
        made.panel->onPullMyRoomNum(7);
        uitest::processEvents();
        EXPECT_EQ(made.panel->roomInfoBar().state().numText, "7");
        // The text shows that the state has changed and the paint that the view was told. Only
        // some paint is asked for, as the number of them is not the point here.
        EXPECT_GT(counter.paints, 0) << "the count";
        counter.paints = 0;
        // The second change comes from the bar's own timer, with no call from the test.
        loop.advance(roomui::RoomInfoBarShowing::kHideAfter);
        uitest::processEvents();
        EXPECT_TRUE(made.panel->roomInfoBar().state().collapsed);
        EXPECT_GT(counter.paints, 0) << "the bar folded";
        made.view->removeEventFilter(&counter);
    }
}

TEST(SpeakWidgetsTest, TheMicOrderPanelOpensItsQueueAreaAndTheBarGreysTheLastHeart) {
    platform::ManualLoop loop;
    FakeServices services;
    FakeSpeakServices speak{services.log};
    auto controller = std::make_shared<roomui::MicModeController>(
        roomui::MicModeController::Environment{loop, services, speak});
    controller->viewDidLoad();
    controller->onShowView();
    controller->showRoomId("8866");
    roomui::MicModeView view(controller, nullptr);
    std::vector<room::MicUserInfo> queue;
    // The third user has no name, so the picture also shows how such a row looks.
    const char* names[] = {"麦主", "第二位", "", "Lily"};
    for (std::uint32_t i = 0; i < 4; ++i) {
        room::MicUserInfo entry;
        entry.uin = static_cast<std::int32_t>(30001 + i);
        entry.username = names[i];
        entry.headlogo = "h" + std::to_string(i);
        queue.push_back(entry);
    }
    controller->onQueryMicOrderList(0, 95, 1, 0, &queue, 12);
    uitest::saveScreen(view, "room", "mic-panel-closed");
    // The queue area is tapped near the bottom of the panel while it is closed and near its top
    // once it is open, as its header moves up when the area expands.
    click(view, QPointF(100, 260));
    EXPECT_EQ(controller->micliststatus(), roomui::MicModeController::kExpanded);
    uitest::saveScreen(view, "room", "mic-panel-open");
    click(view, QPointF(100, 20));
    EXPECT_EQ(controller->micliststatus(), roomui::MicModeController::kCollapsed);

    uitest::FakeDialogs dialogs;
    FakeVoiceHost host(services.log);
    platform::SeededRandom random(1);
    auto bar = roomui::MicOrderActionController::create({loop, services, speak, dialogs, host, random});
    bar->viewDidLoad();
    roomui::ActionBarView barView(bar, nullptr);
    // The bar is told who holds the mic before the hearts are tapped.
    bar->onCurrentMicChanged(30001);
    // The button's place is asked for at each tap, as the bar lays out its buttons itself.
    for (int i = 0; i < 3; ++i) {
        click(barView, QRectF(barView.buttonRect(roomui::VoiceActionBar::Button::Heart)).center());
    }
    core::TransferData given;
    // The value comes first and the key second. This answer after the three taps is what must
    // leave the heart grey.
    given.setIntValue(0, "rescode");
    bar->onHeartbeat(given);
    EXPECT_TRUE(bar->heartButton().grey);
    uitest::saveScreen(barView, "room", "mic-bar-grey-heart");
    controller->onClosedView();
}

// In its pause after a join the join button takes a tap and does nothing: no request, and the info
// bar behind it stays as it was; once the pause is over the tap leaves the queue.
TEST(SpeakWidgetsTest, ATapOnThePausedJoinButtonDoesNothing) {
    platform::ManualLoop loop;
    FakeServices services;
    FakeSpeakServices speak{services.log};
    auto controller = std::make_shared<roomui::MicModeController>(
        roomui::MicModeController::Environment{loop, services, speak});
    controller->viewDidLoad();
    controller->onShowView();
    roomui::MicModeView view(controller, nullptr);
    const QPointF button = QRectF(roomui::MicModeView::kJoinButton).center();
    click(view, button);
    ASSERT_EQ(services.log.back(), "room.joinMicOrderList");
    // The answer to the join starts the pause: the button is disabled but still lies there to be
    // tapped.
    controller->onJoinMic(0, 1);
    ASSERT_FALSE(controller->joinButton().enabled);
    services.log.clear();
    // Tried with the info bar shown and folded, because a tap that fell through to the background
    // would turn either state into the other. The log was cleared just before, so any request
    // would show.
    for (const bool collapsed : {false, true}) {
        SCOPED_TRACE(collapsed ? "the bar folded" : "the bar shown");
        if (collapsed) {
            // Folding the bar takes up part of the pause but not all of it, as the tap after it
            // still does nothing.
            loop.advance(roomui::RoomInfoBarShowing::kHideAfter);
        }
        ASSERT_EQ(controller->roomInfoBar().state().collapsed, collapsed);
        click(view, button);
        EXPECT_TRUE(services.log.empty());
        EXPECT_EQ(controller->roomInfoBar().state().collapsed, collapsed) << "the tap reached the background";
    }
    // A full pause from here is enough, whatever part of it has already gone by.
    loop.advance(roomui::MicModeController::kJoinButtonPause);
    ASSERT_TRUE(controller->joinButton().enabled);
    click(view, button);
    // The same button now does the opposite of the first tap, since the user is in the queue.
    EXPECT_EQ(services.log.back(), "room.exitMicOrderList");
    controller->onClosedView();
}

// The queue area's header names the list; the number of users queued is the head area's alone.
// With the holder alone the table has no row: a count of the rows there read 0 beside "1 queued".
TEST(SpeakWidgetsTest, TheQueueAreaHeaderShowsNoCountOfItsOwn) {
    platform::ManualLoop loop;
    FakeServices services;
    FakeSpeakServices speak{services.log};
    auto controller = std::make_shared<roomui::MicModeController>(
        roomui::MicModeController::Environment{loop, services, speak});
    controller->viewDidLoad();
    controller->onShowView();
    roomui::MicModeView view(controller, nullptr);
    // Only the holder of the mic is queued, which is the case where the number of users and the
    // number of rows differ.
    std::vector<room::MicUserInfo> queue(1);
    queue[0].uin = 30001;
    queue[0].username = "麦主";
    controller->onQueryMicOrderList(0, 95, 1, 0, &queue, 0);
    EXPECT_EQ(view.property("count").toString(), QStringLiteral("当前1人排麦"));

    const QImage shown = view.grab().toImage();
    // The area comes from the controller in its own units and is rounded to pixels, so that the
    // picture can be read by whole points.
    const QRect area = kit::roundedQRect(controller->micArea());
    // The title starts 16 from the left edge of the area; its width is measured in the 13-point
    // font, so the check holds whichever font the machine has.
    const int titleEnd =
        area.x() + 16 +
        QFontMetrics(kit::UIUtil::defaultFontWithSize(13)).horizontalAdvance(QStringLiteral("排麦列表"));
    // Between the title and the arrow at the right end: nothing but the header's background.
    const QRgb background = shown.pixel(titleEnd + 4, area.y() + 4);
    // Counts the pixels that differ from one sample taken just after the title. The scan covers 36
    // rows and leaves out 4 at the top, a small gap after the title and 48 at the right for the
    // arrow, so a single drawn digit would be enough to fail.
    int painted = 0;
    for (int y = area.y() + 4; y < area.y() + 40; ++y) {
        for (int x = titleEnd + 2; x < area.right() - 48; ++x) {
            painted += shown.pixel(x, y) != background ? 1 : 0;
        }
    }
    EXPECT_EQ(painted, 0) << "pixels painted after the header's title";
    uitest::saveScreen(view, "room", "mic-panel-holder-alone");
    controller->onClosedView();
}

TEST(SpeakWidgetsTest, AForbiddenTalkShowsItsReasonInTheDialog) {
    platform::ManualLoop loop;
    FakeServices services;
    FakeSpeakServices speak{services.log};
    uitest::FakeDialogs dialogs;
    FakeVoiceHost host(services.log);
    platform::SeededRandom random(1);
    auto bar = roomui::FreeActionController::create({loop, services, speak, dialogs, host, random});
    bar->viewDidLoad();
    roomui::ActionBarView barView(bar, nullptr);
    // Set once the bar is up and before the tap: the state is looked at when the user asks to
    // talk.
    speak.roomFake.audioState = 5;
    click(barView, QRectF(barView.buttonRect(roomui::VoiceActionBar::Button::Voice)).center());
    ASSERT_EQ(dialogs.models.size(), 1u);
    // The fake dialogs only record what was asked for, so the real dialog view is built here from
    // that request to take its picture.
    kit::AskMobileView dialog(dialogs.models[0].request, {}, QSize(320, 480), nullptr);
    dialog.resize(320, 480);
    uitest::saveScreen(dialog, "room", "forbidden-dialog");
    // The reason takes the place of the talk panel, which must not have been presented at all.
    EXPECT_EQ(host.shown, nullptr);
}

// The session in a room, for the current-room button and panel.
struct CurrentRoomRig {
    explicit CurrentRoomRig(std::uint32_t seed) : random(seed) {
        // The button belongs to a user who is in a room, so each test starts there; a test that
        // needs him outside changes the state itself.
        services.accountFake.state = roomui::AccountPort::kInRoom;
    }
    // Built from the rig's own members, so the rig must outlive the screens made with it.
    roomui::CurrentRoomEnvironment environment() { return {loop, services, navigator, random, {}}; }
    platform::ManualLoop loop;
    FakeServices services;
    uitest::FakeNavigator navigator;
    platform::SeededRandom random;
};

TEST(SpeakWidgetsTest, TheCurrentRoomButtonDropsThePanelAndExitTakesBothAway) {
    CurrentRoomRig rig(4);
    auto& loop = rig.loop;
    auto& services = rig.services;
    services.roomFake.mainInfo.shortId = "8866";
    services.roomFake.mainInfo.roomNum = 23;
    auto screen = std::make_shared<roomui::StateController>(rig.environment());
    roomui::CurrentRoomView view(screen, nullptr);
    screen->viewWillAppear();
    // One step of the simulated voice status, so that the label has something to show before the
    // button is tapped.
    loop.advance(roomui::VoiceStatusLabel::kSimulateEvery);
    click(view, QRectF(roomui::CurrentRoomView::kButton).center());
    EXPECT_TRUE(screen->activePanelVisible());
    uitest::saveScreen(view, "room", "current-room-panel");
    click(view, QRectF(roomui::CurrentRoomView::kExit).center());
    // The panel goes away through the loop, so its state is read only when nothing is due any
    // more.
    loop.runUntilIdle();
    EXPECT_FALSE(screen->activePanelVisible());
    EXPECT_FALSE(screen->voiceStatusVisible());
    // The log was never cleared, so this also says that showing the button and opening the panel
    // sent no request.
    EXPECT_EQ(services.log, std::vector<std::string>{"roomList.exitMainRoom"});
}

TEST(SpeakWidgetsTest, OverAListTheButtonSitsInTheBarAboveAndOnlyItAndThePanelTakeTheMouse) {
    CurrentRoomRig rig(5);
    auto& services = rig.services;
    services.roomFake.mainInfo.name = "晚间音乐厅";
    services.roomFake.mainInfo.roomNum = 3;
    // A bar of 44 above a list of 524 fills the 568 of the window. The button belongs to the
    // list's screen but has to be seen in the bar, outside the list.
    QWidget window;
    window.resize(320, 568);
    QWidget bar(&window);
    bar.setGeometry(0, 0, 320, 44);
    bar.setStyleSheet(QStringLiteral("background: #4050c0;"));
    QWidget list(&window);
    list.setGeometry(0, 44, 320, 524);
    list.setStyleSheet(QStringLiteral("background: #e0e0e0;"));
    // Only the list is given; the view must find its own way to cover the window above it, and it
    // appears with the controller's viewWillAppear and not before.
    const auto screen = roomui::attachCurrentRoom(list, rig.environment());
    window.show();
    auto* view = window.findChild<roomui::CurrentRoomView*>(QStringLiteral("currentRoom"));
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isVisible()) << "no button before the list appears in a room";

    screen->viewWillAppear();
    ASSERT_TRUE(view->isVisible());
    EXPECT_EQ(view->geometry(), QRect(0, 0, 320, 568));
    const QPoint button = QRect(roomui::CurrentRoomView::kButton).center();
    const QPoint row(160, 300);
    // The view covers the whole window, yet childAt finds it only at the button while the panel is
    // closed; the point in the rows goes through it to the list.
    EXPECT_EQ(window.childAt(button), view);
    EXPECT_EQ(window.childAt(row), &list) << "the list's rows stay the list's";

    click(*view, button);
    ASSERT_TRUE(screen->activePanelVisible());
    // With the panel open the same point belongs to the view, so that a tap beside the panel
    // closes it and does not also choose a row.
    EXPECT_EQ(window.childAt(row), view) << "a tap outside the panel closes it";
    uitest::saveScreen(window, "room", "current-room-over-list");
    click(*view, row);
    rig.loop.runUntilIdle();
    EXPECT_FALSE(screen->activePanelVisible());
    // Once the panel has closed, the rows must be the list's again, or the list could no longer be
    // used.
    EXPECT_EQ(window.childAt(row), &list);

    // The view reaches beyond the list and so must follow its hiding and showing: otherwise the
    // button would stay in the bar over another screen.
    list.hide();
    EXPECT_FALSE(view->isVisible()) << "gone with its screen";
    list.show();
    EXPECT_TRUE(view->isVisible());
    services.accountFake.state = 1;
    // The changed account state is noticed at the next appearance of the screen, so that is called
    // again here.
    screen->viewWillAppear();
    EXPECT_FALSE(view->isVisible()) << "out of the room, no button";
}

TEST(SpeakWidgetsTest, TheVoiceModesSetsMakeTheirChildrensViews) {
    platform::ManualLoop loop;
    platform::ManualWallClock wallClock{1'700'000'000s};
    FakeServices services;
    FakeSpeakServices speak{services.log};
    uitest::FakeNavigator navigator;
    uitest::FakeDialogs dialogs;
    FakeVoiceHost host{services.log};
    platform::SeededRandom random{2};
    // One set of services for the bars of both modes, as neither bar is used for more than making
    // its view.
    const roomui::VoiceActionBar::Environment bars{loop, services, speak, dialogs, host, random};
    roomui::FreeModeSet free({{loop, services, speak, navigator, wallClock}, bars}, roomui::freeModeViews);
    roomui::MicOrderModeSet micOrder({{loop, services, speak}, bars}, roomui::micOrderModeViews);
    QWidget room;
    // Holds the set by reference to its base, so that both kinds go through the same loop; the
    // sets themselves live in the test.
    struct Row {
        const char* name;
        roomui::RoomModeSet& set;
        const char* panel;
    };
    for (const auto& row : {Row{"free speech", free, "freeMode"}, Row{"mic order", micOrder, "micMode"}}) {
        SCOPED_TRACE(row.name);
        // Kept for the whole turn, as the views made below belong to these children.
        const roomui::ModeChildren children = row.set.make({});
        // Checks the panel and the bar alike: there is a maker, it makes a view, and the view has
        // the name by which the room screen's tests look for it.
        for (const auto& [maker, name] :
             {std::pair{children.panel.view, row.panel}, std::pair{children.bar.view, "actionBar"}}) {
            ASSERT_NE(maker, nullptr) << name;
            QWidget* view = maker->make(&room);
            ASSERT_NE(view, nullptr) << name;
            EXPECT_EQ(view->objectName().toStdString(), name);
            EXPECT_EQ(view->parentWidget(), &room);
            // Deleted within the turn, while the children are still there. Left to its parent it
            // would go only at the end of the test, after them.
            delete view;
        }
    }
}

}  // namespace
}  // namespace roomuitest
