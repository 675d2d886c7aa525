// The room screen's logic on a manual loop with the recording fakes: uin 10001, main room 1000,
// sub-room 2000. The join rows, the time-out, the join results, the panels by mode, the mobile-data
// question, the paths out of the screen and the room events.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "core/Account.h"
#include "core/RVXBuffer.h"
#include "core/TransferData.h"
#include "platform/ManualLoop.h"
#include "roomui/room/RoomViewController.h"
#include "roomui/subrooms/SubRoomJoin.h"
#include "roomuitest/FakeRoomScreen.h"
#include "roomuitest/FakeRoomServices.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::RoomViewController;
using State = RoomViewController::State;

// The navigation's drag, which the screen is only asked about.
struct StillHost final : kit::DragBackHost {
    // The drag controller needs a host, but these tests put only yes-or-no questions to the
    // screen, so the host answers with fixed values and its animation methods do nothing.
    std::size_t stackDepth() const override { return 2; }
    kit::MLNavigationDelegate* topDelegate() override { return nullptr; }
    std::shared_ptr<const kit::ScreenShot> capture() override { return nullptr; }
    void showDrag(double, const kit::ScreenShot*, double, double, bool) override {}
    void animateTo(double, std::function<void()>) override {}
    void popWithoutAnimation() override {}
};

// One test's whole world: the fakes, the screen built on them, and shortcuts to drive the screen
// and read back what it did. Calls to the services land as text in services.log, in call order,
// while alerts, dialogs, navigation and placed views are kept by their own fakes. The bundle's
// callback captures this, so a Rig must stay where it was built.
struct Rig {
    Rig() {
        // The account starts inside a room. A test that wants to begin outside one sets the state
        // to 1 before open(), because viewDidLoad is where the screen chooses between showing and
        // joining.
        services.accountFake.state = roomui::AccountPort::kInRoom;
        // The screen is made in the constructor's body, when the members it is given are already
        // built.
        screen = RoomViewController::create(
            {loop, services, navigator, dialogs, display, children.sets(), wallClock, &notifications});
    }
    // Plays the part of the caller that opens the screen: op says how value and valueEx name the
    // room. The bundle has to be in place before viewDidLoad, which acts on it at once; for op 0
    // outside a room the join request is in the log when this returns.
    void open(std::int32_t op, std::int32_t value, std::int32_t valueEx = 0) {
        room::OperationBundle bundle;
        bundle.op = op;
        bundle.value = value;
        bundle.value_ex = valueEx;
        // Counts the runs, so a test can tell a callback that was posted to the loop from one
        // called directly.
        bundle.callback = [this] { ++callbacks; };
        screen->setBundle(bundle);
        screen->viewDidLoad();
    }
    // The log lines that start with one of the prefixes.
    std::vector<std::string> calls(std::initializer_list<std::string_view> prefixes) const {
        // Picks lines without reordering them, so comparing the result with a list also checks the
        // order of the calls. The dot in a prefix matters: "room." does not match
        // "roomList.joinMainRoom 1000", while "roomList.join" matches the main-room, short-number,
        // sub-room and destination joins alike.
        std::vector<std::string> picked;
        for (const auto& line : services.log) {
            if (std::any_of(prefixes.begin(), prefixes.end(), [&](auto p) { return line.starts_with(p); })) {
                picked.push_back(line);
            }
        }
        return picked;
    }
    // Exits and recorded join results are picked together with the joins. An expected list
    // therefore shows that the old room is left before the new one is asked for, and an empty one
    // that nothing was left either.
    std::vector<std::string> joins() const {
        return calls({"roomList.join", "roomList.exitMainRoom", "roomList.enterRoomResult"});
    }
    // Forgets the service calls alone. Alerts, dialogs, navigation calls and the children made so
    // far stay recorded.
    void clearLog() { services.log.clear(); }
    // Joins main room 1000 from the hall and lets the join and the room state answer.
    void joinAndShow(std::int32_t mode = 0, std::int32_t speakMode = 0) {
        // The account is put outside the room so that open() sends a join instead of showing the
        // room directly. It stays at 1 afterwards, so a test that needs the account in the room
        // later sets it again.
        services.accountFake.state = 1;
        open(0, 1000);
        // The mode must be set before the join answer, since onJoinRoom already refuses some
        // modes, and the speak mode before the room state's answer, which chooses the panels. With
        // the defaults, mode 0 and speak mode 0, the "free" set is built.
        services.roomFake.roomMode = mode;
        services.roomFake.speakMode = speakMode;
        screen->onJoinRoom(0, std::nullopt);
        screen->onQuerySpeakMode(speakMode);
        loop.runUntilIdle();
    }
    std::vector<roomui::RoomContainer> placed() const {
        std::vector<roomui::RoomContainer> containers;
        for (const auto& p : display.placed) {
            containers.push_back(p.container);
        }
        return containers;
    }
    // The last child made under the name.
    RecordedChild& child(std::string_view name) {
        // Searches from the newest child back, because a rebuild makes a second child under the
        // same name and the tests mean the one now in use. A closed child can still be found as
        // long as no later one took its name.
        for (auto made = children.made.rbegin(); made != children.made.rend(); ++made) {
            if ((*made)->name == name) {
                return **made;
            }
        }
        // An unknown name throws, which fails the test with the name in the message instead of
        // reading through a null pointer.
        throw std::runtime_error("no child " + std::string(name));
    }
    // Looks at the navigator only. A return to the root screen is counted by the display in
    // popsToRoot and does not show here.
    bool popped() const {
        return std::any_of(navigator.calls.begin(), navigator.calls.end(),
                           [](auto& c) { return c.what == "pop"; });
    }

    // The order of these members matters: the notification center takes the loop, the child sets
    // take the loop and the services, and the drag takes its host, so what is taken is declared
    // first. The screen comes after them all and its reference is released before they are
    // destroyed.
    platform::ManualLoop loop;
    // A fixed time, so that the access time of a recorded visit can be compared exactly.
    platform::ManualWallClock wallClock{std::chrono::seconds(1'700'000'000)};
    platform::NotificationCenter notifications{loop};
    FakeServices services;
    uitest::FakeNavigator navigator;
    uitest::FakeDialogs dialogs;
    FakeRoomDisplay display;
    FakeRoomSets children{loop, services};
    StillHost dragHost;
    kit::DragBackController drag{dragHost};
    std::shared_ptr<RoomViewController> screen;
    int callbacks = 0;
};

// Each op compares the bundle with the joined room in its own terms: op 0 by room id, op 1 by
// short number, op 4 by room id and sub-room id together. A match shows the room without any
// request; a mismatch leaves the joined room first and then joins. With room 1000 joined under
// short number 55, op 1 with 55 shows it, but op 1 with 1000 exits and joins short number 1000.
TEST(RoomViewBundleTest, EachOpJoinsOrShowsTheRoom) {
    struct Row {
        const char* name;
        bool inRoom;
        // The short number of the joined main room. Some rows set it to 1001, the very value op 0
        // or op 4 asks for, to show that it is not mistaken for the room id.
        std::int32_t shortNumber;
        std::int32_t op, value, valueEx;
        std::vector<std::string> joins;
        State state;
        bool timeout;
        bool popped;
    };
    const Row rows[] = {
        {"op 0 for the joined room", true, 55, 0, 1000, 0, {}, State::Shown, false, false},
        {"op 0 for another room",
         true,
         55,
         0,
         1001,
         0,
         {"roomList.exitMainRoom", "roomList.joinMainRoom 1001"},
         State::Loading,
         true,
         false},
        {"op 0 outside a room",
         false,
         55,
         0,
         1000,
         0,
         {"roomList.joinMainRoom 1000"},
         State::Loading,
         true,
         false},
        // The short number of the joined room does not name it by id.
        {"op 0 naming the joined short number",
         true,
         1001,
         0,
         1001,
         0,
         {"roomList.exitMainRoom", "roomList.joinMainRoom 1001"},
         State::Loading,
         true,
         false},
        {"op 1 with the joined short number", true, 55, 1, 55, 0, {}, State::Shown, false, false},
        // Nor does the joined room's id count as its short number.
        {"op 1 naming the joined id",
         true,
         55,
         1,
         1000,
         0,
         {"roomList.exitMainRoom", "roomList.joinMainRoomUseShortId 1000"},
         State::Loading,
         true,
         false},
        {"op 4 for the joined sub-room", true, 55, 4, 1000, 2000, {}, State::Shown, false, false},
        {"op 4 for another sub-room",
         true,
         55,
         4,
         1000,
         2001,
         {"roomList.exitMainRoom", "roomList.joinDstRoom 1000 2001"},
         State::Loading,
         true,
         false},
        {"op 4 naming the joined short number",
         true,
         1001,
         4,
         1001,
         2000,
         {"roomList.exitMainRoom", "roomList.joinDstRoom 1001 2000"},
         State::Loading,
         true,
         false},
        // No op to run: the screen goes, the room stays.
        {"op 2", true, 55, 2, 1000, 0, {}, State::Empty, false, true},
        {"op 3 outside a room", false, 55, 3, 1000, 0, {}, State::Empty, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        // 2 stands for an account inside the room and 1 for one outside. The Rig's own starting
        // state is overwritten before open() reads it.
        rig.services.accountFake.state = row.inRoom ? 2 : 1;
        rig.services.roomFake.mainInfo.roomShortId = static_cast<std::uint32_t>(row.shortNumber);
        rig.open(row.op, row.value, row.valueEx);
        // Runs what is ready without moving the clock as far as the join timer, which the timer
        // check below must still find set.
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.joins(), row.joins);
        EXPECT_EQ(rig.screen->state(), row.state);
        // The spinner must agree with the state in both directions: up while loading, and gone
        // when the room is shown or the screen leaves.
        EXPECT_EQ(rig.display.loading, row.state == State::Loading);
        EXPECT_EQ(rig.loop.hasTimer(rig.screen.get(), roomui::kJoinTimeoutTimer), row.timeout);
        EXPECT_EQ(rig.popped(), row.popped);
    }
}

// A join has five seconds. Then ops 0 and 1 send the same request once more and record the
// time-out, while op 4 records it without sending anything again.
TEST(RoomViewBundleTest, TimeOutResendsOnceExceptASubRoomJoin) {
    struct Row {
        std::int32_t op;
        std::vector<std::string> atTimeout;
    };
    const Row rows[] = {
        {0, {"roomList.joinMainRoom 1001", "roomList.enterRoomResult -1 进房超时 0"}},
        {1, {"roomList.joinMainRoomUseShortId 1001", "roomList.enterRoomResult -1 进房超时 0"}},
        {4, {"roomList.enterRoomResult -1 进房超时 0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.op);
        Rig rig;
        rig.services.accountFake.state = 1;
        // The third value names the sub-room for op 4; the requests of ops 0 and 1 do not contain
        // it.
        rig.open(row.op, 1001, 2001);
        // Drops the first join, which open() has just sent, so that the lists below hold only what
        // the time-out adds.
        rig.clearLog();
        // One millisecond short of the limit nothing may have happened yet; the next millisecond
        // makes it exactly 5000 and the time-out is due.
        rig.loop.advance(4999ms);
        EXPECT_FALSE(rig.display.cancelShown);
        EXPECT_TRUE(rig.joins().empty());
        rig.loop.advance(1ms);
        EXPECT_TRUE(rig.display.cancelShown);
        EXPECT_EQ(rig.screen->state(), State::TimedOut);
        EXPECT_EQ(rig.joins(), row.atTimeout);
        // A long wait after the time-out adds nothing to the list: the resent join does not start
        // another round of resending and recording.
        rig.loop.advance(60s);
        EXPECT_EQ(rig.joins(), row.atTimeout);
        // A late answer is still taken.
        rig.screen->onJoinRoom(0, std::nullopt);
        // Timing out does not close the screen to the answer, so TimedOut can still turn into
        // Joined.
        EXPECT_EQ(rig.screen->state(), State::Joined);
        // The cancel button leaves the screen, not the room.
        rig.clearLog();
        // The joins() check below also covers roomList.exitMainRoom, so its empty list shows that
        // no exit was sent.
        rig.screen->click_cancel_loading();
        EXPECT_TRUE(rig.popped());
        EXPECT_TRUE(rig.joins().empty());
    }
}

// A non-zero code fails with the server's text, or with one built from the code when the text is
// missing or empty, under tag 100. Code 0 can still fail on the room's mode: 4, 5 and 9 are
// refused under tag 400, while 8 and a negative mode pass. The tag later decides whether the
// alert's button also leaves the room.
TEST(RoomViewJoinTest, JoinResultsAlertOrQueryTheRoom) {
    struct Row {
        const char* name;
        int code;
        std::optional<std::string> text;
        std::int32_t mode;
        // No value means that the join succeeds. Otherwise it is a part of the alert's text, which
        // is why it is searched for and not compared whole: the row for code 7 leaves out the
        // title and the button.
        std::optional<std::string> alert;
        std::uint32_t tag;
        bool exitOnButton;
    };
    const Row rows[] = {
        {"server text", 7, "x", 0, "进房失败|x|确定", 100, false},
        {"no text", 7, std::nullopt, 0, "进房失败(code = 7)", 100, false},
        {"empty text", -3, "", 0, "进房失败(code = -3)", 100, false},
        {"mode 4", 0, std::nullopt, 4, "进房失败|手机RV暂时不支持此房间模式|确定", 400, true},
        {"mode 5", 0, std::nullopt, 5, "进房失败|手机RV暂时不支持此房间模式|确定", 400, true},
        {"mode 9", 0, std::nullopt, 9, "进房失败|手机RV暂时不支持此房间模式|确定", 400, true},
        {"mode 8", 0, std::nullopt, 8, std::nullopt, 0, false},
        {"a negative mode counts as below 4", 0, std::nullopt, -1, std::nullopt, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.services.accountFake.state = 1;
        rig.open(0, 1000);
        // Set between the request and its answer, the moment at which the screen reads it in these
        // rows.
        rig.services.roomFake.roomMode = row.mode;
        rig.clearLog();
        rig.screen->onJoinRoom(row.code, row.text);
        // Any answer stops the timer, a failed one too; otherwise a resend could follow while the
        // alert is already up.
        EXPECT_FALSE(rig.loop.hasTimer(rig.screen.get(), roomui::kJoinTimeoutTimer));
        if (!row.alert) {
            EXPECT_TRUE(rig.display.alerts.empty());
            EXPECT_EQ(rig.screen->state(), State::Joined);
            continue;
        }
        ASSERT_EQ(rig.display.alerts.size(), 1u);
        const std::string& text = rig.display.alerts[0].text;
        EXPECT_NE(text.find(*row.alert), std::string::npos) << text;
        EXPECT_EQ(rig.display.alerts[0].tag, row.tag);
        // After a failed or refused join the room is not queried. The list services are outside
        // this prefix.
        EXPECT_TRUE(rig.calls({"room."}).empty());
        rig.screen->alertViewClicked(row.tag, 0);
        EXPECT_TRUE(rig.popped());
        // The log was cleared after the request, so the one line counted here is the exit. Tag 400
        // needs it because the server had accepted the join before the screen refused the mode;
        // after tag 100 there is no joined room to leave.
        EXPECT_EQ(rig.joins().size(), row.exitOnButton ? 1u : 0u);
        // The screen takes itself off as the join delegate exactly once over the alert and its
        // button, so later join answers no longer reach it.
        EXPECT_EQ(rig.calls({"roomList.setJoinDelegate"}),
                  std::vector<std::string>{"roomList.setJoinDelegate none"});
    }
}

// The channel gives up while the join or the room's set-up is in progress: the join alert tells
// the code, a room already joined is left, and nothing is sent again; a room already shown stays.
TEST(RoomViewJoinTest, TheChannelGivingUpFailsAJoinOrSetUpInProgress) {
    // Every row first brings a screen to one phase and then lets the same give-up arrive. fails
    // tells whether the alert must come, exitSent whether a room was already joined and has to be
    // left.
    struct Row {
        const char* name;
        std::function<void(Rig&)> reach;
        bool fails;
        bool exitSent;
    };
    const Row rows[] = {
        {"the join in flight", [](Rig& r) { r.open(0, 1000); }, true, false},
        {"the join timed out",
         [](Rig& r) {
             r.open(0, 1000);
             // Goes just far enough for the timer to fire, so the give-up meets a join that has
             // already been sent twice.
             r.loop.advance(roomui::kJoinTimeout);
         },
         true, false},
        {"joined, the room state awaited",
         [](Rig& r) {
             r.open(0, 1000);
             r.screen->onJoinRoom(0, std::nullopt);
         },
         true, true},
        {"a transfer's join in flight",
         [](Rig& r) {
             r.joinAndShow();
             // joinAndShow leaves the account outside, so this puts it in the room before the
             // server moves the user.
             r.services.accountFake.state = roomui::AccountPort::kInRoom;
             r.screen->onTransferByMoveRoom(2001, roomui::Bytes{0x01});
         },
         true, true},
        {"the room shown", [](Rig& r) { r.joinAndShow(); }, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.services.accountFake.state = 1;
        row.reach(rig);
        // Requests sent on the way to the phase do not count; from here on the log holds only what
        // the give-up causes.
        rig.clearLog();
        rig.screen->onGivenUp(core::GiveUp{-6});
        // A join timer left running would fire here and send the join again. The empty list below
        // shows that the give-up stopped it.
        rig.loop.advance(roomui::kJoinTimeout);
        EXPECT_TRUE(rig.calls({"roomList.join"}).empty()) << "nothing sent again";
        EXPECT_EQ(rig.calls({"roomList.exitMainRoom"}).size(), row.exitSent ? 1u : 0u);
        if (!row.fails) {
            EXPECT_TRUE(rig.display.failures.empty());
            EXPECT_TRUE(rig.display.alerts.empty());
            EXPECT_EQ(rig.screen->state(), State::Shown);
            // A shown room stays open after a single give-up, so there is no alert and no button
            // to press for that row.
            continue;
        }
        EXPECT_EQ(rig.display.failures, std::vector<std::string>{"channel-break -6"});
        ASSERT_EQ(rig.display.alerts.size(), 1u);
        EXPECT_EQ(rig.display.alerts[0].text, "进房失败|进房失败(code = -6)|确定");
        EXPECT_EQ(rig.calls({"roomList.setJoinDelegate"}),
                  std::vector<std::string>{"roomList.setJoinDelegate none"});
        rig.screen->alertViewClicked(rig.display.alerts[0].tag, 0);
        EXPECT_TRUE(rig.popped());
        // The log still holds the exit sent by the give-up itself, so the count covers both
        // moments: pressing the alert's button must not send another.
        EXPECT_EQ(rig.calls({"roomList.exitMainRoom"}).size(), row.exitSent ? 1u : 0u) << "left once";
    }
}

// Links that keep breaking on what the room asks leave a room even once it shows: it tells why,
// leaves, and closes its panels.
TEST(RoomViewJoinTest, RepeatedBreaksLeaveEvenAShownRoom) {
    Rig rig;
    rig.services.accountFake.state = roomui::AccountPort::kInRoom;
    rig.joinAndShow();
    rig.clearLog();
    // The code is 0 here and the number of breaks is what counts: it turns the failure into
    // "channel-unstable 4", with its own text, instead of the "channel-break" of a plain code.
    rig.screen->onGivenUp(core::GiveUp{0, core::kBreaksBeforeGivingUp});
    // The exit goes out with the give-up, before the user presses anything. The button afterwards
    // only takes the screen away.
    EXPECT_EQ(rig.calls({"roomList.exitMainRoom"}).size(), 1u);
    EXPECT_EQ(rig.display.failures, std::vector<std::string>{"channel-unstable 4"});
    ASSERT_EQ(rig.display.alerts.size(), 1u);
    EXPECT_EQ(rig.display.alerts[0].text, "进房失败|与服务器的连接反复中断，已退出房间|确定");
    EXPECT_EQ(rig.screen->state(), State::Closed);
    rig.screen->alertViewClicked(rig.display.alerts[0].tag, 0);
    EXPECT_TRUE(rig.popped());
}

// The log is compared whole, so the test fixes the order of the queries and also that nothing else
// is sent. The room state is asked for first, then the audio configuration if the room has none
// yet, then the properties of the main room and of the sub-room.
TEST(RoomViewJoinTest, JoinedRoomIsQueriedAndTheCallbackPosted) {
    for (bool hasAudioConfig : {false, true}) {
        SCOPED_TRACE(hasAudioConfig);
        Rig rig;
        rig.services.accountFake.state = 1;
        rig.open(0, 1000);
        rig.services.roomFake.audioConfig = hasAudioConfig;
        rig.clearLog();
        rig.screen->onJoinRoom(0, std::nullopt);
        // Still zero straight after the answer: the callback is posted to the loop and not called
        // from inside onJoinRoom, so the caller's code does not run in the middle of the screen's
        // own work.
        EXPECT_EQ(rig.callbacks, 0);
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.callbacks, 1);
        std::vector<std::string> expected{"room.queryRoomState 2000"};
        if (!hasAudioConfig) {
            expected.push_back("roomList.queryRoomAudioConfig 1001 2000 0");
        }
        expected.push_back("roomList.queryRoomInfo 1000 106,13,114,112");
        expected.push_back("roomList.queryRoomInfo 2000 10,109,60,13,36,108,37,38,43,32,33,34,143");
        EXPECT_EQ(rig.services.log, expected);
        // The sub-room is taken over with the join answer, before its state or its properties have
        // come.
        EXPECT_EQ(rig.screen->curSubRoomId(), 2000u);
        EXPECT_TRUE(rig.display.barLeft && rig.display.barRight);
    }
}

// In mode 0 the speak mode chooses the set: 2 gives "micOrder" and 1 gives "free". Mode 3 gives
// "free" even with speak mode 2, and modes 1 and 8 give "video". The set also decides about the
// voice delegate, the pull of the video address and the extra hook of the chat input.
TEST(RoomViewPanelsTest, SpeakModeAnswerPlacesThePanelsOfTheMode) {
    using roomui::RoomContainer;
    struct Row {
        const char* name;
        std::int32_t mode, speakMode;
        // The set asked for the panel and the bar.
        std::string set;
        bool voiceDelegate;
        bool pullsVideo;
        // What the chat input must have been told by the time the panels stand; outside the video
        // modes that is nothing.
        std::vector<std::string> inputHooks;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> video{"sysface video"};
    const Row rows[] = {
        {"mode 0 speak mode 2", 0, 2, "micOrder", false, false, none},
        {"mode 0 speak mode 1", 0, 1, "free", true, false, none},
        {"mode 3", 3, 2, "free", true, false, none},
        {"mode 1", 1, 0, "video", false, true, video},
        {"mode 8", 8, 0, "video", false, true, video},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.joinAndShow(row.mode, row.speakMode);
        EXPECT_EQ(rig.screen->state(), State::Shown);
        // The containers are compared in the order of placing, and the frame check below relies on
        // the room container being the first.
        EXPECT_EQ(rig.placed(), (std::vector<RoomContainer>{RoomContainer::Room, RoomContainer::Action,
                                                            RoomContainer::TextScreen}));
        EXPECT_EQ(rig.display.placed[0].frame, (std::optional<kit::Rect>{kit::Rect{0, 0, 320, 290}}));
        // All three sets are looked at, so a row also fails when a second set is asked for
        // children by mistake.
        const std::pair<std::string, const FakeRoomSets::ModeSet*> sets[] = {
            {"free", &rig.children.free},
            {"micOrder", &rig.children.micOrder},
            {"video", &rig.children.video}};
        for (const auto& [name, set] : sets) {
            const bool asked = name == row.set;
            // Fatal on purpose, since the next check reads the first entry.
            ASSERT_EQ(set->screens.size(), asked ? 1u : 0u) << name;
            if (asked) {
                EXPECT_EQ(set->screens[0].lock(), rig.screen) << "the set wires the children to this screen";
            }
        }
        // The exact order matters: the panel is shown, then told that it appears, then given the
        // room number. The bar and the chat list get only the appearing.
        EXPECT_EQ(rig.child(row.set + " panel").hooks,
                  (std::vector<std::string>{"onShowView", "viewWillAppear", "showRoomId 1000"}));
        EXPECT_EQ(rig.child(row.set + " bar").hooks, std::vector<std::string>{"viewWillAppear"});
        EXPECT_EQ(rig.child("chat list").hooks, std::vector<std::string>{"viewWillAppear"});
        EXPECT_EQ(!rig.services.voiceFake.voiceDelegate.expired(), row.voiceDelegate);
        // Voice is joined once in every mode of the table, the video ones included; only the
        // delegate for it belongs to "free".
        EXPECT_EQ(rig.calls({"room.joinVoiceServer"}).size(), 1u);
        EXPECT_EQ(rig.calls({"roomList.pullVideoUrlNew"}),
                  row.pullsVideo ? std::vector<std::string>{"roomList.pullVideoUrlNew 1000 2000"}
                                 : std::vector<std::string>{});
        EXPECT_EQ(rig.display.title, "room");
        EXPECT_TRUE(rig.display.awake);
        EXPECT_FALSE(rig.services.roomFake.changeDelegate.expired());
        EXPECT_EQ(rig.child("chat input").hooks, row.inputHooks);
    }
}

// Uses a video mode so that the pulled address proves the showing ran through to its end; only the
// voice join is left out.
TEST(RoomViewPanelsTest, MutedUserDoesNotJoinTheVoiceServer) {
    Rig rig;
    rig.services.accountFake.muted = true;
    rig.joinAndShow(1);
    EXPECT_TRUE(rig.calls({"room.joinVoiceServer"}).empty());
    EXPECT_EQ(rig.calls({"roomList.pullVideoUrlNew"}).size(), 1u);
}

// Voice starts without a question when both network modes are 3, when there is no channel
// delegate, on wi-fi, or after an earlier yes. On mobile data without a yes the dialog comes and
// voice waits. With no network at all neither happens.
TEST(RoomViewConnectionTest, VoiceStartsOrTheQuestionComes) {
    struct Row {
        const char* name;
        std::int32_t networkMode;
        bool channelDelegate;
        // Written to both the video and the audio setting, so the table does not cover the two
        // being different.
        std::int32_t reachability;
        // As the rows use them, reachability is 0 for none, 1 for mobile data and 2 for wi-fi; the
        // stored answer is 0 for never asked, 1 for declined and 2 for allowed.
        std::int32_t answer;
        bool starts;
        bool asks;
    };
    const Row rows[] = {
        {"both network modes 3, unreachable", 3, true, 0, 0, true, false},
        {"no channel delegate", 0, false, 1, 0, true, false},
        {"wi-fi", 0, true, 2, 0, true, false},
        {"mobile, allowed before", 0, true, 1, 2, true, false},
        {"mobile, never asked", 0, true, 1, 0, false, true},
        {"mobile, declined before", 0, true, 1, 1, false, true},
        {"not reachable", 0, true, 0, 0, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.services.configFake.video = rig.services.configFake.audio = row.networkMode;
        rig.services.hasChannelDelegate = row.channelDelegate;
        rig.services.reachability.status = row.reachability;
        rig.services.wwan.answer = row.answer;
        // Called on a screen that was never opened, so the log holds no voice join from a showing
        // and the count comes from this call alone.
        rig.screen->checkConnection();
        EXPECT_EQ(rig.calls({"room.joinVoiceServer"}).size(), row.starts ? 1u : 0u);
        ASSERT_EQ(rig.dialogs.models.size(), row.asks ? 1u : 0u);
        if (row.asks) {
            const auto& request = rig.dialogs.models[0].request;
            EXPECT_EQ(request.message, "检测到当前连接的网络不是wifi网络,是否继续使用?");
            EXPECT_EQ(request.iconName, "dialog_icon_warning");
            EXPECT_EQ(request.cancelTitle, "取消");
            EXPECT_EQ(request.confirmTitle, "继续");
        }
    }
}

// Button 0 goes on: it stores 2 and joins voice at once. Button 1 refuses: it stores 1 and joins
// nothing.
TEST(RoomViewConnectionTest, AnswerIsKeptForTheProcess) {
    for (std::int32_t button : {0, 1}) {
        SCOPED_TRACE(button);
        Rig rig;
        rig.services.reachability.status = 1;
        rig.screen->checkConnection();
        ASSERT_EQ(rig.dialogs.models.size(), 1u);
        kit::DialogController dialog;
        // The dialog's delegate is held weakly; it can be locked here because the rig still keeps
        // the screen alive.
        rig.dialogs.models[0].delegate.lock()->onClick(dialog, button);
        EXPECT_EQ(rig.services.wwan.answer, button == 0 ? 2 : 1);
        EXPECT_EQ(rig.calls({"room.joinVoiceServer"}).size(), button == 0 ? 1u : 0u);
        // The next showing asks again only after a refusal.
        rig.screen->checkConnection();
        // After a yes the count stays at one, because the stored 2 lets voice start directly.
        // After a no a second dialog joins the first.
        EXPECT_EQ(rig.dialogs.models.size(), button == 0 ? 1u : 2u);
    }
}

// Every row starts from a shown room and takes one way out. The left bar item, the drag-back, the
// alert with tag 400 and the kick-out tell the server; tag 100 and the cancel button only pop the
// screen, and an alert with an unknown tag does nothing.
TEST(RoomViewExitTest, EachWayOutLeavesTheRoomOrNot) {
    struct Row {
        const char* name;
        std::function<void(Rig&)> leave;
        bool exitSent;
        // Empty for the drag-back, where the navigation is already popping the screen and a pop of
        // its own would be one too many, and for the kick-out, which goes to the root through the
        // display.
        std::vector<std::string> navigation;
        int popsToRoot;
    };
    const Row rows[] = {
        {"left bar item", [](Rig& r) { r.screen->clickLeftButton(); }, true, {"pop"}, 0},
        {"drag-back", [](Rig& r) { r.screen->OnPrePopFromNav(r.drag); }, true, {}, 0},
        {"join alert tag 100", [](Rig& r) { r.screen->alertViewClicked(100, 0); }, false, {"pop"}, 0},
        {"join alert tag 400", [](Rig& r) { r.screen->alertViewClicked(400, 0); }, true, {"pop"}, 0},
        {"another alert", [](Rig& r) { r.screen->alertViewClicked(7, 0); }, false, {}, 0},
        {"cancel during the join", [](Rig& r) { r.screen->click_cancel_loading(); }, false, {"pop"}, 0},
        {"kick-out", [](Rig& r) { r.screen->onKickOut(1, "bye"); }, true, {}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.joinAndShow();
        rig.clearLog();
        row.leave(rig);
        EXPECT_EQ(rig.calls({"roomList.exitMainRoom"}).size(), row.exitSent ? 1u : 0u);
        std::vector<std::string> navigation;
        for (const auto& call : rig.navigator.calls) {
            navigation.push_back(call.what);
        }
        EXPECT_EQ(navigation, row.navigation);
        EXPECT_EQ(rig.display.popsToRoot, row.popsToRoot);
        // Leaving the room also takes the panels down. They are the "free" ones because
        // joinAndShow ran with its defaults, and being closed must be the last thing each of them
        // hears.
        if (row.exitSent) {
            EXPECT_TRUE(rig.display.placed.empty());
            for (const char* child : {"free panel", "free bar", "chat list"}) {
                EXPECT_EQ(rig.child(child).hooks.back(), "onClosedView") << child;
            }
        }
    }
}

TEST(RoomViewExitTest, KickOutAlertsAfterLeaving) {
    Rig rig;
    rig.joinAndShow();
    rig.screen->onKickOut(1, "bye");
    EXPECT_EQ(rig.dialogs.alerts, std::vector<std::string>{"RVX提示|bye|确定"});
    // The room no longer has a delegate, so a later change of the room does not reach a screen
    // that has left it.
    EXPECT_TRUE(rig.services.roomFake.changeDelegate.expired());
}

// The server moves the user: the room screen keeps its title and both bar items, shows no join
// progress, and neither times out, resends nor records a time-out; the join's answer and the room
// state rebuild the panels.
TEST(RoomViewEventsTest, TransferJoinsWithoutProgressOrTimeOut) {
    struct Row {
        const char* name;
        // The three transfer handlers share one signature, so a row can name the handler to call
        // through a member pointer.
        void (RoomViewController::*transfer)(std::uint32_t, const roomui::Bytes&);
        std::uint32_t target;
        std::string join;
    };
    const Row rows[] = {
        {"deletion naming the main room", &RoomViewController::onTransferByDeleteRoom, 1000,
         "roomList.joinSubRoom 2005 1000 2 sig"},
        {"deletion naming a sub-room", &RoomViewController::onTransferByDeleteRoom, 2003,
         "roomList.joinSubRoom 2003 1000 2 sig"},
        {"move single", &RoomViewController::onTransferByMoveSingle, 2003,
         "roomList.joinSubRoom 2003 1000 2 sig"},
        {"move room", &RoomViewController::onTransferByMoveRoom, 2003,
         "roomList.joinSubRoom 2003 1000 2 sig"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        // The fallback for a deletion that names the main room: 1000 is no sub-room to move to, so
        // the join goes to the default one, 2005. A named sub-room such as 2003 is used as it
        // stands.
        rig.services.roomFake.mainInfo.defaultRoomId = 2005;
        rig.joinAndShow();
        // Taken after the first showing, so that the later check compares with the title the user
        // was seeing.
        const std::string title = rig.display.title;
        rig.clearLog();
        ((*rig.screen).*row.transfer)(row.target, roomui::Bytes{'s', 'i', 'g'});
        // One join and no exit: the user moves within main room 1000. The signature that came with
        // the transfer is passed on in the request.
        EXPECT_EQ(rig.joins(), std::vector<std::string>{row.join});
        EXPECT_TRUE(rig.display.placed.empty()) << "the panels go until the join answers";
        EXPECT_FALSE(rig.display.loading);
        EXPECT_EQ(rig.display.title, title);
        EXPECT_TRUE(rig.display.barLeft) << "the user can still leave";
        EXPECT_TRUE(rig.display.barRight);
        EXPECT_TRUE(rig.screen->ControllerCanBeDrag(rig.drag));
        // Twice the join's time limit, so a timer started for the transfer would have fired by
        // now.
        rig.loop.advance(10s);
        EXPECT_FALSE(rig.display.cancelShown);
        EXPECT_FALSE(rig.display.loading);
        EXPECT_EQ(rig.joins(), std::vector<std::string>{row.join}) << "no resend, no time-out record";
        // From here a transfer runs like a first join: the answer, then the speak mode, then three
        // containers placed again.
        rig.screen->onJoinRoom(0, std::nullopt);
        rig.screen->onQuerySpeakMode(0);
        EXPECT_EQ(rig.screen->state(), State::Shown);
        EXPECT_EQ(rig.placed().size(), 3u);
        EXPECT_FALSE(rig.display.loading);
    }
}

TEST(RoomViewEventsTest, SpeakModeChangeRebuildsCodecChangeOnlyReselects) {
    Rig rig;
    rig.joinAndShow(0, 1);
    rig.clearLog();
    // Emptied so that the list holds only what the speak mode change adds.
    rig.services.dvaFake.roomTypes.clear();
    // The room's own value is changed together with the one passed in, so both sources name the
    // same speak mode.
    rig.services.roomFake.speakMode = 2;
    rig.screen->onSpeakModeChange(2);
    EXPECT_EQ(rig.services.dvaFake.roomTypes, std::vector<std::int32_t>{2}) << "the statistics' room type";
    EXPECT_EQ(rig.children.micOrder.screens.size(), 1u);
    // The old panel is still found because the new set makes its children under another name; its
    // last hook shows that it was closed and not just covered.
    EXPECT_EQ(rig.child("free panel").hooks.back(), "onClosedView");
    EXPECT_EQ(rig.placed().size(), 3u);
    // The voice side hears of the change last, when the new panels already stand.
    EXPECT_EQ(rig.services.log.back(), "voice.onChangeModeOrCodec");
    rig.clearLog();
    // The whole log is this one line: a codec change sends no query, and no voice join is
    // repeated.
    rig.screen->onCodecAbilityChange(3);
    EXPECT_EQ(rig.services.log, std::vector<std::string>{"voice.onChangeModeOrCodec"});
}

// Walks one screen through three states: no drag while the join is loading, drag allowed once the
// room is shown, and no drag again in the away state.
TEST(RoomViewLifecycleTest, DragBackIsRefusedUnderTheSpinnerOrAway) {
    Rig rig;
    rig.services.accountFake.state = 1;
    rig.open(0, 1000);
    EXPECT_FALSE(rig.screen->ControllerCanBeDrag(rig.drag));
    rig.screen->onJoinRoom(0, std::nullopt);
    rig.screen->onQuerySpeakMode(0);
    EXPECT_TRUE(rig.screen->ControllerCanBeDrag(rig.drag));
    // With the session pending, the same call that would show the room's panels puts the away
    // panel up instead.
    rig.services.roomFake.session.isPending = true;
    rig.screen->onShowRoomView();
    EXPECT_EQ(rig.screen->state(), State::Away);
    EXPECT_EQ(rig.display.title, "省流量模式");
    EXPECT_FALSE(rig.screen->ControllerCanBeDrag(rig.drag));
}

TEST(RoomViewLifecycleTest, NeedChangeModeRebuildsForTheNewSubRoom) {
    Rig rig;
    rig.joinAndShow();
    // The room is already in another sub-room before the screen hears of it. The flag tells the
    // next viewWillAppear to take over the new id and rebuild.
    rig.services.roomFake.subInfo.roomId = 2001;
    rig.screen->setNeedChangeMode(true);
    rig.screen->viewWillAppear();
    // The flag is used up by the showing; left set, it would rebuild the panels each time the
    // screen appears.
    EXPECT_FALSE(rig.screen->needChangeMode());
    EXPECT_EQ(rig.screen->curSubRoomId(), 2001u);
    // The chat input once, the three children twice.
    EXPECT_EQ(rig.children.made.size(), 7u);
    EXPECT_EQ(rig.placed().size(), 3u);
}

TEST(RoomViewLifecycleTest, ShownAgainWithoutAMoveThePanelIsToldItAppears) {
    Rig rig;
    rig.joinAndShow();
    // The reference stays good for the checks below because no new panel is made.
    auto& panel = rig.child("free panel");
    panel.hooks.clear();
    rig.screen->viewWillAppear();
    // Compared with the first showing, onShowView is missing: the panel was not placed anew, it is
    // only told that it appears and which room it shows.
    EXPECT_EQ(panel.hooks, (std::vector<std::string>{"viewWillAppear", "showRoomId 1000"}));
    EXPECT_EQ(rig.children.made.size(), 4u) << "nothing is rebuilt";
}

TEST(RoomViewLifecycleTest, NoRoomAndAGoneScreenAreCopedWith) {
    Rig rig;
    rig.services.accountFake.state = 1;
    rig.open(0, 1000);
    // The room disappears between the request and its answer. The calls that follow ask for it in
    // turn and have to return without placing anything.
    rig.services.hasRoom = false;
    rig.screen->onJoinRoom(0, std::nullopt);
    rig.screen->onQuerySpeakMode(0);
    rig.screen->onTransferByDeleteRoom(1000, {});
    rig.screen->viewWillAppear();
    EXPECT_TRUE(rig.display.placed.empty());
    // A screen that is gone leaves no timer behind and is not called.
    Rig second;
    second.services.accountFake.state = 1;
    second.open(0, 1000);
    // The join and its timer are still running when the screen is released. The expired delegate
    // below shows that neither keeps it alive.
    second.screen.reset();
    second.loop.advance(10s);
    EXPECT_TRUE(second.services.roomListFake.joinDelegate.expired());
    // Ten seconds would cover the time-out, yet the log holds just the first join, so neither a
    // resend nor a time-out record came after the screen was gone.
    EXPECT_EQ(second.joins(), std::vector<std::string>{"roomList.joinMainRoom 1000"});
}

// The characters as they are, without a terminating zero. The replies file a value under its key,
// so the number 0 is used in all of these builders.
core::TLV text(const char* value) {
    const std::string s(value);
    return core::TLV(0, roomui::Bytes(s.begin(), s.end()));
}
// Four bytes with the highest first: 2009 is 0x07D9 and becomes 00 00 07 D9. The casts keep the
// low byte of each shifted value.
core::TLV number(std::uint32_t value) {
    return core::TLV(0, roomui::Bytes{std::uint8_t(value >> 24), std::uint8_t(value >> 16),
                                      std::uint8_t(value >> 8), std::uint8_t(value)});
}
core::TLV flag(bool on) {
    return core::TLV(0, roomui::Bytes{std::uint8_t(on ? 1 : 0)});
}
// A property that is present but has no bytes. It differs from a missing key, and the tests expect
// it to change no more than a missing one would.
core::TLV empty() {
    return core::TLV(0, roomui::Bytes{});
}

// Builds a successful property reply. Passing room id 0 leaves the RoomId key out altogether,
// which is how a test gets a reply that does not say whose it is.
core::TransferData reply(std::uint32_t roomId, std::vector<std::pair<const char*, core::TLV>> properties) {
    core::TransferData info;
    info.setIntValue(0, "result");
    if (roomId != 0) {
        info.setUIntValue(roomId, "RoomId");
    }
    for (auto& [key, tlv] : properties) {
        info.setValue(tlv, key);
    }
    return info;
}

// The reply sets the title, the number shown on the panel, the visiting history and the stored
// room entry. The panel shows the short number if there is one and the room id otherwise, so the
// full row shows 55 and the others 1000.
TEST(RoomViewPropertiesTest, MainRoomReplyNamesTheRoomAndRecordsItsShortNumber) {
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, core::TLV>> properties;
        std::string idText;
        // The record reads short number, room id, name, with 0 for a missing short number. The
        // update line writes a dash in that place.
        std::string history;
        std::string update;
    };
    const Row rows[] = {
        {"no short number",
         {{"Name", text("Hall")}},
         "1000",
         "0 1000 Hall",
         "roomList.updateRoomInfo 1000 - Hall 0"},
        {"an empty short number",
         {{"Name", text("Hall")}, {"ShortId", empty()}},
         "1000",
         "0 1000 Hall",
         "roomList.updateRoomInfo 1000 - Hall 0"},
        {"short number, default sub-room and logo",
         {{"Name", text("Hall")}, {"ShortId", text("55")}, {"DefaultId", number(2009)}, {"Logo", number(77)}},
         "55",
         "55 1000 Hall",
         "roomList.updateRoomInfo 1000 55 Hall 77"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        // The room starts with short number 12, so the rows without one prove that the reply
        // clears the old number and does not just leave it.
        rig.services.roomFake.mainInfo.shortId = "12";
        rig.services.roomFake.mainInfo.roomShortId = 12;
        rig.joinAndShow();
        rig.clearLog();
        rig.screen->onQueryRoomInfo(reply(1000, row.properties));
        EXPECT_EQ(rig.display.title, "Hall");
        EXPECT_EQ(rig.child("free panel").hooks.back(), "showRoomId " + row.idText);
        EXPECT_EQ(rig.services.history.records, std::vector<std::string>{row.history});
        EXPECT_EQ(rig.calls({"roomList.updateRoomInfo"}), std::vector<std::string>{row.update});
        const auto& main = rig.services.roomFake.mainInfo;
        // The number 55 occurs only in the row that also brings the default sub-room, so it serves
        // to pick the expected values of that row here and in the next check.
        EXPECT_EQ(main.roomShortId, row.idText == "55" ? 55u : 0u);
        EXPECT_EQ(main.defaultRoomId, row.idText == "55" ? 2009u : 0u);
    }
}

TEST(RoomViewPropertiesTest, SubRoomReplySetsTheRoomStateAndRecordsTheVisit) {
    Rig rig;
    rig.joinAndShow();
    auto& fake = rig.services.roomFake;
    // Set beforehand so that the empty TextBan in the reply has something to spoil: the ban must
    // still be on afterwards.
    fake.state.text_ban = true;
    rig.screen->onQueryRoomInfo(reply(2000, {{"SpeakMode", core::TLV(0, roomui::Bytes{2})},
                                             {"Interval", number(0)},
                                             {"CodecAbility", number(3)},
                                             {"Name", text("Corner")},
                                             {"TextLenLimit", core::TLV(0, roomui::Bytes{0, 40})},
                                             {"TextFrequency", number(5)},
                                             {"SpeakDelayTime", number(9)},
                                             {"TextBan", empty()},
                                             {"VoiceBan", flag(true)},
                                             {"Tourist_cTicketBan", flag(true)}}));
    EXPECT_EQ(fake.speakMode, 2);
    // An interval of 0 is replaced by 300. The second reply below brings 60, which is taken as it
    // is.
    EXPECT_EQ(fake.micTime, 300);
    EXPECT_EQ(fake.codecAbility, 3);
    // Sent as two bytes, 0 and 40, read with the high one first: 0 * 256 + 40 = 40. The speak mode
    // comes in one byte and the plain numbers in four.
    EXPECT_EQ(fake.state.text_len_limit, 40);
    EXPECT_EQ(fake.state.text_frequency, 5);
    EXPECT_EQ(fake.state.speak_delay_time, 9);
    EXPECT_TRUE(fake.state.text_ban);
    EXPECT_TRUE(fake.state.vocie_ban);
    EXPECT_TRUE(fake.state.tourist_ticket_ban);
    ASSERT_EQ(rig.services.databaseFake.visits.size(), 1u);
    EXPECT_EQ(rig.services.databaseFake.visits[0].roomId, 2000u);
    EXPECT_EQ(rig.services.databaseFake.visits[0].name, "Corner");
    // The visit is stamped with the rig's fixed wall clock.
    EXPECT_EQ(rig.services.databaseFake.visits[0].lastAccessTime, 1'700'000'000u);
    EXPECT_EQ(rig.services.dvaFake.roomTypes, std::vector<std::int32_t>{2});
    rig.screen->onQueryRoomInfo(reply(2000, {{"Interval", number(60)}}));
    EXPECT_EQ(fake.micTime, 60);
}

// A room joined without a sub-room is its own sub-room: both queries name it, and each reply must
// go where it belongs (the sub-room's was taken for the main room's, so its state and the visit
// were lost and the short number cleared).
TEST(RoomViewPropertiesTest, RoomThatIsItsOwnSubRoomTellsTheTwoRepliesApart) {
    Rig rig;
    auto& fake = rig.services.roomFake;
    // Both records are set up before the join, so from the first query on the main room and the
    // sub-room share id 1000 and the id alone cannot tell the replies apart.
    fake.subInfo = roomuitest::FakeRoom::record(1000, "room");
    fake.subInfo.parentRoomId = 1000;
    rig.joinAndShow();
    rig.screen->onQueryRoomInfo(reply(1000, {{"Name", text("Hall")}, {"ShortId", text("55")}}));
    // This reply brings an interval and no short number. Read as the main room's, it would reset
    // the short number from 55 to 0 and leave the mic time and the visit unset.
    rig.screen->onQueryRoomInfo(
        reply(1000, {{"Flag", number(0)}, {"Interval", number(90)}, {"Name", text("Hall")}}));
    EXPECT_EQ(fake.mainInfo.roomShortId, 55u);
    EXPECT_EQ(fake.micTime, 90);
    ASSERT_EQ(rig.services.databaseFake.visits.size(), 1u);
    EXPECT_EQ(rig.services.databaseFake.visits[0].roomId, 1000u);
    EXPECT_EQ(rig.services.databaseFake.visits[0].name, "Hall");
    // One record only: the sub-room's reply does not count as another visit to the main room.
    EXPECT_EQ(rig.services.history.records, std::vector<std::string>{"55 1000 Hall"});
}

// Room id 0 stands for a reply without any RoomId, and 2001 for one about a sub-room that is not
// the current one.
TEST(RoomViewPropertiesTest, ReplyForAnotherRoomChangesNothing) {
    for (std::uint32_t roomId : {0u, 2001u}) {
        SCOPED_TRACE(roomId);
        Rig rig;
        rig.joinAndShow();
        rig.clearLog();
        // The interval of 0 is chosen with care: if the reply were taken, the mic time would
        // become 300, so finding 0 shows that it was ignored.
        rig.screen->onQueryRoomInfo(reply(roomId, {{"Name", text("Other")}, {"Interval", number(0)}}));
        EXPECT_TRUE(rig.services.log.empty());
        EXPECT_EQ(rig.services.roomFake.micTime, 0);
        EXPECT_TRUE(rig.services.databaseFake.visits.empty());
        EXPECT_EQ(rig.display.title, "room");
    }
}

// What the away panel's own logic needs, which the screen does not look at.
class AwayEnvironment final : public hall::RoomPendingEnvironment {
public:
    std::uint32_t pendingTimestamp() const override { return 0; }
    void setPendingTimestamp(std::uint32_t) override {}
    // Hands out the object's own counters by reference, so the environment has to outlive the
    // panel built on it.
    room::NetDataStatic& netStatic() override { return counters; }
    void trackEvent(const std::string&) override {}
    room::NetDataStatic counters;
};

TEST(RoomViewEventsTest, AwayPanelAndResumeTellTheProxyBeforeTheVoiceJoin) {
    Rig rig;
    // The flags are set before the room's state is answered, so the showing ends in the away panel
    // from the start and no room panel is placed.
    rig.services.roomFake.session.isPending = true;
    rig.services.roomFake.session.isPendingAudio = true;
    rig.joinAndShow();
    EXPECT_EQ(rig.screen->state(), State::Away);
    // The panel is centred across the 320 wide screen: (320 - 214) / 2 = 53.
    EXPECT_EQ(rig.display.pendingFrame, (std::optional<kit::Rect>{kit::Rect{53, 64, 214, 200}}));
    EXPECT_EQ(rig.display.title, "省流量模式");
    EXPECT_TRUE(rig.display.containersHidden);
    EXPECT_FALSE(rig.display.barRight);
    EXPECT_TRUE(rig.display.barLeft);
    EXPECT_TRUE(rig.display.placed.empty());
    rig.clearLog();
    ASSERT_FALSE(rig.display.pendingDelegate.expired());
    AwayEnvironment away;
    // Made only because the delegate call takes a panel as its argument. The environment is
    // declared first and so is destroyed after it.
    hall::RoomPendingController panel(rig.loop, rig.wallClock, away);
    rig.display.pendingDelegate.lock()->onClickCancel(panel);
    // The panels' showing starts voice again as every showing does.
    EXPECT_EQ(rig.calls({"roomList.pendingProxy", "room.setUserState", "room.joinVoiceServer"}),
              (std::vector<std::string>{"roomList.pendingProxy 0", "room.setUserState 2000 0",
                                        "room.joinVoiceServer", "room.joinVoiceServer"}));
    // Both flags are cleared by the resume; the pending flag left on would lead the next showing
    // back to the away panel.
    EXPECT_FALSE(rig.services.roomFake.session.isPending || rig.services.roomFake.session.isPendingAudio);
    EXPECT_FALSE(rig.display.pendingFrame);
    EXPECT_EQ(rig.screen->state(), State::Shown);
}

TEST(RoomViewExitTest, ReconnectFailureClosesWithoutAnExitRequest) {
    Rig rig;
    rig.joinAndShow();
    rig.clearLog();
    // Posted and then delivered by running the loop, as the notification center was built on it.
    rig.notifications.post(core::kExitRoomWithReconnectFail);
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.popped());
    // The panels go and the screen pops as on other ways out, but without telling the server.
    EXPECT_TRUE(rig.calls({"roomList.exitMainRoom"}).empty());
    EXPECT_TRUE(rig.display.placed.empty());
    // Unattached: a second notice finds nobody.
    rig.notifications.post(core::kExitRoomWithReconnectFail);
    rig.loop.runUntilIdle();
    // Still the single pop from the first notice.
    EXPECT_EQ(rig.navigator.calls.size(), 1u);
}

TEST(RoomViewLifecycleTest, ChatKeyboardIsPlacedOnceThenShownAgain) {
    Rig rig;
    rig.joinAndShow();
    auto& input = rig.child("chat input");
    // Asked to hide before the keyboard was ever placed. The hooks at the end begin with
    // showKeyboard, so this call did not reach the input.
    rig.screen->hideKeyBoard();
    rig.screen->showKeyBoard();
    EXPECT_TRUE(rig.display.inputPlaced);
    rig.display.setInputViewHidden(true);
    // The input is placed by now, so this only lifts the hidden flag and the child gets no further
    // hook.
    rig.screen->showKeyBoard();
    EXPECT_FALSE(rig.display.inputHidden);
    // The drag-back question first puts the keyboard away.
    EXPECT_TRUE(rig.screen->ControllerCanBeDrag(rig.drag));
    // The list covers the whole test: the first showing accounts for two entries, and the
    // drag-back question for the last.
    EXPECT_EQ(input.hooks, (std::vector<std::string>{"showKeyboard", "initViews", "hideKeyBoard"}));
}

}  // namespace
}  // namespace roomuitest
