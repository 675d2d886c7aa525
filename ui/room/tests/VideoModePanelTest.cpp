// The video panel on a manual loop with fakes of the room, the video manager and the anchor
// service: starting and stopping the video, the anchor bar, subscriptions, paid-gift results, the
// full-screen turn with its lock button and status bar, and the gift board.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "platform/ManualLoop.h"
#include "roomui/video/VideoActionController.h"
#include "roomui/video/VideoModeController.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeVideoServices.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::VideoModeController;

// Sets only the uin and the name; the other fields keep their defaults. The name must not be null,
// since it is assigned to a string, but it may be empty, as the nameless broadcast test needs.
room::AnchorInfo anchor(std::uint64_t uin, const char* name) {
    room::AnchorInfo info;
    info.uin = uin;
    info.username = name;
    return info;
}

// A panel over the fakes of the room in the given mode. Time passes only when a test advances the
// loop, so time-outs and turns can be checked to the millisecond.
struct PanelRig : VideoRoomFakes {
    // Whatever building the fakes and the panel logged is dropped, so a test can compare the
    // entire log with the calls it caused itself.
    explicit PanelRig(std::int32_t mode = 1) : VideoRoomFakes(mode) { services.log.clear(); }
    // The log lines that start with the prefix.
    std::vector<std::string> calls(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const auto& line : services.log) {
            // rfind with position 0 can match only at the start of the line, so this is a prefix
            // test: "video." keeps "video.stop" but not a line with "video." further in.
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    // A live anchor whose first 640 x 480 picture is showing.
    void showVideo() {
        // The order matters: the answer starts the anchor, onVideoBegin sets the picture's size,
        // and only the first frame makes the picture count as showing. A null frame is enough for
        // that. The log is cleared last, so a test sees only what follows. 640 x 480 has the
        // player's own proportions and fills its 320 x 240 without margins.
        const auto live = anchor(42, "Ann");
        panel->onQueryVideoState(0, &live);
        panel->onVideoBegin({640, 480});
        panel->player().onShowVideoFrame(nullptr);
        services.log.clear();
    }
    // Runs the clock to the exact end of the turn's animation, after which the panel no longer
    // moves. To look at the state in mid-turn, call OnOrientationChanged directly, as the tests of
    // the turn itself do.
    void turn(std::int64_t orientation) {
        panel->OnOrientationChanged(orientation);
        loop.advance(VideoModeController::kTurn);
    }
};

TEST(VideoModePanelTest, VideoStateAnswerStartsTheAnchorOrShowsNone) {
    PanelRig rig;
    const auto live = anchor(42, "Ann");
    rig.panel->onQueryVideoState(0, &live);
    // The whole log is compared, so the order counts as well: the video is made, started and
    // playing before the anchor service is asked about the subscriber and the profile.
    EXPECT_EQ(rig.services.log,
              (CallLog{"video.make", "video.start 42", "video.play", "anchors.queryAnchorSubscriber 42 2000",
                       "anchors.queryAnchorProfile 42 [2]"}));
    EXPECT_FALSE(rig.panel->anchorBar().subscribeHidden);
    EXPECT_EQ(rig.panel->anchorBar().name, "Ann");
    EXPECT_TRUE(rig.bar->hasAnchor());
    EXPECT_EQ(rig.bar->anchorUin(), 42U);

    rig.services.log.clear();
    // The second answer arrives on a panel that already has an anchor, so the checks below prove
    // that the name, the subscribe button and the action bar's anchor are taken back, not merely
    // left unset.
    rig.panel->onQueryVideoState(3, nullptr);
    EXPECT_EQ(rig.panel->anchorBar().frame, (kit::Rect{0, 240, 320, 50}));
    EXPECT_EQ(rig.panel->anchorBar().name, "当前无主播，请耐心稍等....");
    EXPECT_TRUE(rig.panel->anchorBar().subscribeHidden);
    EXPECT_FALSE(rig.bar->hasAnchor());
    EXPECT_EQ(rig.panel->player().state(), video::VideoPlayerView::kStateNoneAnchor);
    // The answer came, so the time-out no longer fires.
    EXPECT_FALSE(rig.loop.hasTimer(rig.panel.get(), "onQueryVideoStateTimeout"));
}

// The info bar shows the room's online number as the panel appears, not 0 until the count's reply.
TEST(VideoModePanelTest, AppearingPutsTheRoomsOnlineNumberIntoTheInfoBar) {
    PanelRig rig;
    rig.services.roomFake.mainInfo.roomNum = 37;
    rig.panel->viewWillAppear(false);
    EXPECT_EQ(rig.panel->roomInfoBar().state().numText, "37");
    // A changed number and a second appearance show that the count is read anew when the panel
    // appears, not kept from the first time.
    rig.services.roomFake.mainInfo.roomNum = 12;
    rig.panel->viewWillAppear(false);
    EXPECT_EQ(rig.panel->roomInfoBar().state().numText, "12");
}

TEST(VideoModePanelTest, NoAnswerWithinTenSecondsShowsNoAnchor) {
    PanelRig rig;
    EXPECT_EQ(rig.panel->player().state(), video::VideoPlayerView::kStateLoading);
    // The time-out runs from the building of the panel, as nothing else has been called. One
    // millisecond short of ten seconds the player still loads; the last millisecond tips it over.
    rig.loop.advance(9999ms);
    EXPECT_EQ(rig.panel->player().state(), video::VideoPlayerView::kStateLoading);
    rig.loop.advance(1ms);
    EXPECT_EQ(rig.panel->player().state(), video::VideoPlayerView::kStateNoneAnchor);
}

TEST(VideoModePanelTest, VideoAddressFailureAlertsAndStartsNothing) {
    struct Row {
        std::int32_t mode;
        std::uint32_t cResult;
        CallLog calls;
        std::size_t alerts;
    };
    // Result 0 goes on to ask for the video state; in mode 4 the gift list is asked for first.
    // Result 999 gives one alert and no call to the room at all.
    const std::vector<Row> rows{
        {1, 0, {"room.queryVideoStateNew"}, 0},
        {4, 0, {"room.queryGamePresentList", "room.queryVideoStateNew"}, 0},
        {1, 999, {}, 1},
    };
    for (const auto& row : rows) {
        PanelRig rig(row.mode);
        core::PullVideoUrlResult result;
        result.cResult = row.cResult;
        rig.panel->onPullVideoUrl(result);
        EXPECT_EQ(rig.services.log, row.calls) << row.cResult;
        // ASSERT, not EXPECT: with a missing alert the test must stop here, because the next check
        // reads alerts[0].
        ASSERT_EQ(rig.dialogs.alerts.size(), row.alerts);
        if (row.alerts > 0) {
            EXPECT_EQ(rig.dialogs.alerts[0], "错误|连接视频服务器失败，请重新进房|确定");
        }
    }
}

TEST(VideoModePanelTest, GameRoomStartsVideoButLeavesTheBarToThePresenter) {
    PanelRig rig(4);
    const auto live = anchor(42, "Ann");
    rig.panel->onQueryVideoState(0, &live);
    // In mode 4 the same answer starts anchor 42's stream but asks the anchor service nothing; the
    // subscriber query waits for the presenter.
    EXPECT_EQ(rig.services.log, (CallLog{"video.make", "video.start 42", "video.play"}));
    EXPECT_TRUE(rig.panel->anchorBar().subscribeHidden);
    EXPECT_EQ(rig.panel->anchorBar().name, "当前无主播，请耐心稍等....");

    rig.services.log.clear();
    // The presenter, 77, differs from the anchor whose video runs, 42, so the checks can tell
    // which of the two the name, the query and the action bar follow.
    rig.panel->onQueryGameVideoState(0, 77, "Host");
    EXPECT_EQ(rig.panel->anchorBar().name, "Host");
    EXPECT_EQ(rig.services.log, (CallLog{"anchors.queryAnchorSubscriber 77 2000"}));
    EXPECT_EQ(rig.bar->anchorUin(), 77U);
    rig.panel->onGameVideoBroadcastDelPresent({}, {});
    EXPECT_FALSE(rig.bar->hasAnchor());
    EXPECT_TRUE(rig.panel->anchorBar().subscribeHidden);
}

TEST(VideoModePanelTest, StartWhileAwayStopsInstead) {
    PanelRig rig;
    // With a manager already there and the session pending, the answer that would otherwise start
    // anchor 42 leads to a stop and a drop, and the player shows no anchor.
    rig.video.hasManager = true;
    rig.services.roomFake.session.isPending = true;
    const auto live = anchor(42, "Ann");
    rig.panel->onQueryVideoState(0, &live);
    EXPECT_EQ(rig.calls("video."), (CallLog{"video.stop", "video.drop"}));
    EXPECT_EQ(rig.panel->player().state(), video::VideoPlayerView::kStateNoneAnchor);
}

TEST(VideoModePanelTest, StopBroadcastWhileLockedAndTurnedUnlocksTurnsBackStopsAndClearsTheBoard) {
    PanelRig rig;
    rig.panel->initGiftBoardView();
    rig.showVideo();
    rig.turn(roomui::kLandscapeLeft);
    ASSERT_TRUE(rig.panel->fullScreen().backdrop);
    // Locked while sideways, the picture would ignore a plain turn back, so the stop has to
    // release the lock as well. The charm of 30 puts a number on the board that clearing must
    // visibly take to 0.
    rig.panel->toggleForLockScreen();
    rig.panel->onQueryAnchorCharm(0, 42, 30);

    rig.panel->onVideoStateBroadcast(0, 0, nullptr);
    EXPECT_FALSE(rig.panel->screenLocked());
    EXPECT_EQ(rig.panel->deviceOrientation(), roomui::kPortrait);
    EXPECT_FALSE(rig.panel->fullScreen().backdrop);
    EXPECT_EQ(rig.calls("video."), (CallLog{"video.stop", "video.drop"}));
    EXPECT_EQ(rig.panel->boardCells()[1].giftNum, 0);
    EXPECT_FALSE(rig.bar->hasAnchor());
    // The stop sets the orientation and removes the backdrop at once, but the picture travels back
    // with the animation. Only after kTurn has it left the window.
    rig.loop.advance(VideoModeController::kTurn);
    EXPECT_FALSE(rig.panel->fullScreen().pictureOnWindow);
    EXPECT_FALSE(rig.panel->isMoving());
}

TEST(VideoModePanelTest, NamelessBroadcastShowsTheUin) {
    PanelRig rig;
    // 4000000000 is above 2147483647, the largest signed 32-bit number, so a uin squeezed through
    // an int on the way to the bar or to the video would show up as a wrong number.
    const auto live = anchor(4000000000ULL, "");
    rig.panel->onVideoStateBroadcast(1, 0, &live);
    EXPECT_EQ(rig.panel->anchorBar().name, "4000000000");
    EXPECT_EQ(rig.calls("video.start"), (CallLog{"video.start 4000000000"}));
}

TEST(VideoModePanelTest, SubscribedAnchorAsksBeforeUnsubscribingTheShownAnchor) {
    PanelRig rig;
    const auto first = anchor(42, "Ann");
    rig.panel->onQueryVideoState(0, &first);
    const auto second = anchor(43, "Bob");
    // The broadcast replaces anchor 42 by 43 before the subscription answer, which is for 43. That
    // sets up the check at the end: a uin kept from the first answer would unsubscribe 42.
    rig.panel->onVideoStateBroadcast(1, 0, &second);
    rig.panel->onQueryAnchorSubscribers(0, 43, 1, 1);
    EXPECT_EQ(rig.panel->anchorBar().subscribeImage, "video_subscribed");
    rig.services.log.clear();

    rig.panel->clickSubscribe();
    ASSERT_EQ(rig.dialogs.sheets.size(), 1U);
    EXPECT_EQ(rig.dialogs.sheets[0].buttons, (std::vector<std::string>{"取消订阅"}));
    EXPECT_EQ(rig.dialogs.sheets[0].cancelTitle, "返回");
    // The fake keeps the sheet's callback, so one sheet can be answered twice: -1 is the cancel
    // button and must do nothing, 0 is the first button and unsubscribes.
    rig.dialogs.sheets[0].onChoice(-1);
    EXPECT_TRUE(rig.services.log.empty());
    rig.dialogs.sheets[0].onChoice(0);
    // The anchor on screen, not the one of the first video-state answer.
    EXPECT_EQ(rig.services.log, (CallLog{"anchors.unSubcribeAnchor 43"}));
}

TEST(VideoModePanelTest, SubscriptionAnswersListTheShownAnchorAndNotify) {
    PanelRig rig;
    std::vector<std::string> notes;
    auto subscription = rig.video.followsHub.subscribe([&notes](const hall::AnchorFollow& follow) {
        notes.push_back(std::to_string(follow.anchor.uin) + " " + follow.anchor.nickname.value_or("-") +
                        (follow.followed ? " followed" : " ended"));
    });
    const auto live = anchor(42, "Ann");
    rig.panel->onQueryVideoState(0, &live);
    rig.services.log.clear();

    // A non-zero result is a failure: nothing is listed and the anchor stays unsubscribed. It
    // comes before the success so that the state is still untouched when checked.
    rig.panel->OnSubscribeAnchors(5, 1);
    EXPECT_TRUE(rig.services.log.empty());
    EXPECT_FALSE(rig.panel->subscribeAnchor());

    rig.panel->OnSubscribeAnchors(0, 1);
    // Runs whatever is queued on the loop before the log, the event and the notes are read, so a
    // notification that is posted rather than sent directly is counted too.
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.services.log, (CallLog{"anchors.addSubcribeAnchor 42 Ann 1"}));
    ASSERT_EQ(rig.services.dvaFake.events.size(), 1U);
    EXPECT_EQ(rig.services.dvaFake.events[0].first, "视频房间订阅主播");
    EXPECT_TRUE(rig.panel->subscribeAnchor());
    EXPECT_EQ(rig.panel->anchorBar().subscribePressedImage, "video_subscribed_pressed");
    EXPECT_EQ(notes, (std::vector<std::string>{"42 Ann followed"}));
}

TEST(VideoModePanelTest, GameRoomSubscribesThePresenterWithoutASheet) {
    PanelRig rig(4);
    const auto live = anchor(42, "Ann");
    rig.panel->onQueryVideoState(0, &live);
    rig.panel->onQueryGameVideoState(0, 77, "Host");
    rig.services.log.clear();
    rig.panel->clickSubscribe();
    // The successful answer is what turns the presenter into a subscribed one, so the same click
    // that subscribed before now unsubscribes, and without the sheet that the mode 1 room shows.
    rig.panel->OnSubscribeAnchors(0, 1);
    rig.panel->clickSubscribe();
    EXPECT_TRUE(rig.dialogs.sheets.empty());
    // The presenter is listed, not the video-state anchor.
    EXPECT_EQ(rig.services.log, (CallLog{"anchors.subcribeAnchor 77", "anchors.addSubcribeAnchor 77 Host 1",
                                         "anchors.unSubcribeAnchor 77"}));
}

TEST(VideoModePanelTest, PaidGiftResultsUpdateTheBalanceOrExplain) {
    struct Row {
        std::int32_t result;
        const char* message;  // none: the balance is taken
    };
    // Four error codes have a text of their own; 5 has none and gets the general network message.
    const std::vector<Row> rows{
        {0, nullptr},
        {-40089, "当前艺人不是签约艺人"},
        {-40085, "当前艺人不是该房间艺人，不能赠送礼物"},
        {-40084, "您的Lumo豆余额不足，请先到电脑上的RV充值"},
        {-40086, "你一次赠送的礼物过多，请重新输入"},
        {5, "网络连接异常，请稍后重试"},
    };
    for (const auto& row : rows) {
        // A new rig for each row, so the balance starts at 0 and no alert is left from the row
        // before. The 321 sent with a failed result must not reach the bar.
        PanelRig rig;
        rig.panel->onPresentDelegate(row.result, 321);
        if (row.message == nullptr) {
            EXPECT_EQ(rig.bar->balance(), 321);
            EXPECT_TRUE(rig.dialogs.alerts.empty());
        } else {
            EXPECT_EQ(rig.bar->balance(), 0) << row.result;
            EXPECT_EQ(rig.dialogs.alerts,
                      (std::vector<std::string>{std::string("赠送礼物失败|") + row.message + "|确定"}));
        }
    }
}

TEST(VideoModePanelTest, SectorsOfTheTiltAngle) {
    struct Row {
        float angle;
        std::int64_t orientation;
    };
    // Angles are in radians. The pairs sit on both sides of the sector edges: -0.25 still belongs
    // to 1 and -0.24 to 3, while 2.25 is 2 and 2.26 is 4. Sector 4 lies across the half turn, so
    // it is reached from 2.26 upwards and from -2.26 downwards.
    const std::vector<Row> rows{{-0.25F, 1}, {-0.24F, 3}, {0.75F, 3}, {2.25F, 2},
                                {2.26F, 4},  {-2.25F, 1}, {-2.26F, 4}};
    for (const auto& row : rows) {
        EXPECT_EQ(roomui::orientationOfAngle(row.angle), row.orientation) << row.angle;
    }
    // Lying flat is no orientation; at the edge it still counts.
    EXPECT_EQ(roomui::orientationOfSample(-1, 0, 0.6F), std::nullopt);
    EXPECT_EQ(roomui::orientationOfSample(-1, 0, 0.5F), roomui::kLandscapeLeft);
    // The limit applies to the size of the third value: -0.5 counts just as 0.5 does.
    EXPECT_EQ(roomui::orientationOfSample(0, -1, -0.5F), roomui::kPortrait);
}

TEST(VideoModePanelTest, PictureFitsThePlayerCentred) {
    struct Row {
        roomui::VideoSize size;
        kit::Rect frame;
    };
    // The player is 320 x 240. 640 x 360 is halved to 320 x 180, leaving 60 points of height, 30
    // above. 240 x 320 is scaled by 0.75 to 180 x 240, leaving 140 points of width, 70 at the
    // left.
    const std::vector<Row> rows{{{640, 360}, {0, 30, 320, 180}}, {{240, 320}, {70, 0, 180, 240}}};
    for (const auto& row : rows) {
        PanelRig rig;
        rig.panel->onVideoBegin(row.size);
        EXPECT_EQ(rig.panel->origFrame(), row.frame);
        ASSERT_NE(rig.panel->player().video_frame(), nullptr);
        EXPECT_EQ(rig.panel->player().video_frame()->frame.y, row.frame.y);
    }
}

TEST(VideoModePanelTest, TurningNeedsAShowingPictureAndIgnoresUpsideDown) {
    PanelRig rig;
    rig.panel->onVideoBegin({640, 480});
    rig.panel->OnOrientationChanged(roomui::kLandscapeLeft);
    EXPECT_FALSE(rig.panel->lockButton().onWindow);
    EXPECT_FALSE(rig.panel->isMoving());

    // With a frame showing, a turn is now possible, so the checks below fail or pass on the
    // upside-down side alone and not for want of a picture.
    rig.panel->player().onShowVideoFrame(nullptr);
    rig.panel->OnOrientationChanged(roomui::kUpsideDown);
    EXPECT_FALSE(rig.panel->lockButton().onWindow);
    EXPECT_EQ(rig.panel->deviceOrientation(), roomui::kPortrait);
}

TEST(VideoModePanelTest, TurningSidewaysTakesThePictureFullScreen) {
    PanelRig rig;
    rig.showVideo();
    rig.panel->accelerometer(-1, 0.2F, 0);  // angle 0.2: landscape left
    EXPECT_TRUE(rig.panel->isMoving());
    EXPECT_TRUE(rig.panel->lockButton().onWindow);
    EXPECT_NEAR(rig.panel->lockButton().rotation, M_PI / 2, 1e-9);
    // A reference, not a copy: the backdrop is read through it again after the clock has moved.
    const auto& full = rig.panel->fullScreen();
    EXPECT_TRUE(full.pictureOnWindow);
    // The panel lies 64 points below the window's top. Moved to the window, the picture starts at
    // 64 so that it does not jump on screen before the animation.
    EXPECT_EQ(full.pictureFrame, (kit::Rect{0, 64, 320, 240}));
    ASSERT_TRUE(full.animatingTo.has_value());
    // Centred on the screen's middle, turned a quarter, scaled to fill its height.
    EXPECT_FLOAT_EQ(full.animatingTo->ty, 240 - 64 - 120);
    EXPECT_FLOAT_EQ(full.animatingTo->rotation, M_PI / 2);
    // Turned, the picture's 240 side lies across the 320 wide screen and grows by 320 / 240 = 4/3;
    // its 320 side becomes about 427 of the 480 points of height.
    EXPECT_FLOAT_EQ(full.animatingTo->scale, 4.0F / 3.0F);
    // A turn in progress blocks taps.
    rig.panel->singleTapRecognized();
    EXPECT_EQ(rig.video.bar.style, 0);

    rig.loop.advance(VideoModeController::kTurn);
    EXPECT_FALSE(rig.panel->isMoving());
    EXPECT_TRUE(full.backdrop);
    EXPECT_TRUE(rig.video.bar.hidden);
    EXPECT_EQ(rig.panel->deviceOrientation(), roomui::kLandscapeLeft);
    rig.loop.advance(VideoModeController::kLockButtonShown);
    EXPECT_FALSE(rig.panel->lockButton().onWindow);
}

TEST(VideoModePanelTest, LeftThenRightComesBackUprightFirst) {
    PanelRig rig;
    rig.showVideo();
    rig.turn(roomui::kLandscapeLeft);
    // From one side to the other the panel passes through upright: this call only brings the
    // picture back, and its new place in the player, at 0 instead of 64, holds once the turn is
    // over.
    rig.panel->OnOrientationChanged(roomui::kLandscapeRight);
    EXPECT_EQ(rig.panel->deviceOrientation(), roomui::kPortrait);
    EXPECT_FALSE(rig.panel->fullScreen().backdrop);
    EXPECT_FALSE(rig.video.bar.hidden);
    rig.loop.advance(VideoModeController::kTurn);
    EXPECT_FALSE(rig.panel->fullScreen().pictureOnWindow);
    EXPECT_EQ(rig.panel->fullScreen().pictureFrame, (kit::Rect{0, 0, 320, 240}));
    EXPECT_EQ(rig.panel->fullScreen().transform, roomui::PictureTransform{});

    // A further sample on the new side goes full screen again.
    rig.turn(roomui::kLandscapeRight);
    EXPECT_EQ(rig.panel->deviceOrientation(), roomui::kLandscapeRight);
    EXPECT_FLOAT_EQ(rig.panel->fullScreen().transform.rotation, -M_PI / 2);
    EXPECT_TRUE(rig.panel->fullScreen().backdrop);
}

TEST(VideoModePanelTest, LockedPictureStaysButTheTurnedLockButtonShows) {
    PanelRig rig;
    rig.showVideo();
    // The normal image shows the present state, locked, and the pressed image what a press will
    // do, unlock.
    rig.panel->toggleForLockScreen();
    EXPECT_EQ(rig.panel->lockButton().image, "lock_normal");
    EXPECT_EQ(rig.panel->lockButton().highlightedImage, "unlock_press");
    rig.panel->OnOrientationChanged(roomui::kLandscapeRight);
    EXPECT_TRUE(rig.panel->lockButton().onWindow);
    EXPECT_NEAR(rig.panel->lockButton().rotation, -M_PI / 2, 1e-9);
    EXPECT_FALSE(rig.panel->isMoving());
    EXPECT_FALSE(rig.panel->fullScreen().pictureOnWindow);
    EXPECT_EQ(rig.panel->deviceOrientation(), roomui::kPortrait);
    // The button stays for 2500 ms from the turn, checked one millisecond before the end and at
    // the end.
    rig.loop.advance(2499ms);
    EXPECT_TRUE(rig.panel->lockButton().onWindow);
    rig.loop.advance(1ms);
    EXPECT_FALSE(rig.panel->lockButton().onWindow);
    // The same side again does not bring the button back: the last side is remembered.
    rig.panel->OnOrientationChanged(roomui::kLandscapeRight);
    EXPECT_FALSE(rig.panel->lockButton().onWindow);
    EXPECT_EQ(rig.lockMemory.value, roomui::kLandscapeRight);
}

TEST(VideoModePanelTest, TapShowsTheStatusBarWhichHidesTwoSecondsLaterUnlessUpright) {
    // The same tap sideways and upright. In both cases the bar appears at once with style 1; after
    // 2000 ms it hides only when the picture is full screen, so the expected hidden value is the
    // row's own flag.
    for (const bool full : {true, false}) {
        PanelRig rig;
        rig.showVideo();
        if (full) {
            rig.turn(roomui::kLandscapeLeft);
        }
        rig.panel->singleTapRecognized();
        EXPECT_FALSE(rig.video.bar.hidden);
        EXPECT_EQ(rig.video.bar.style, 1);
        EXPECT_EQ(rig.video.bar.orientation, full ? roomui::kLandscapeLeft : roomui::kPortrait);
        rig.loop.advance(1999ms);
        EXPECT_FALSE(rig.video.bar.hidden);
        rig.loop.advance(1ms);
        EXPECT_EQ(rig.video.bar.hidden, full);
    }
}

// --- Gift board

struct BoardRig : PanelRig {
    // Nothing builds the free-flower and charm cells but their own call.
    explicit BoardRig(bool fixedCells = true) {
        if (fixedCells) {
            panel->initGiftBoardView();
        }
        std::vector<room::GiftInfo> gifts;
        for (std::uint32_t id = 1; id <= 6; ++id) {
            room::GiftInfo gift;
            gift.dwGiftId = id;
            gift.bigIcon = "gift" + std::to_string(id);
            gifts.push_back(gift);
        }
        panel->onUpdateGiftList(0, gifts);
    }
    const roomui::GiftBoardCell& cellOf(std::int32_t giftId) const {
        for (const auto& cell : panel->boardCells()) {
            // Cells with an index above 0 are the ranked gifts; the fixed cells are passed over
            // even if their id matches. A missing gift throws, which fails the test instead of
            // returning a wrong cell.
            if (cell.giftId == giftId && cell.index > 0) {
                return cell;
            }
        }
        throw std::runtime_error("no cell");
    }
};

TEST(VideoModePanelTest, BoardTurnsToItsSecondPageOnceAtFiveVisibleGifts) {
    // Without the fixed cells only the gifts count as visible: four fit on one page of 280, the
    // fifth makes it two pages, 560, and moves the offset to 280.
    BoardRig rig(false);
    EXPECT_TRUE(rig.panel->board().hidden);
    for (std::uint32_t id = 1; id <= 4; ++id) {
        rig.panel->onBroadcastGift(id, 1, 10);
    }
    EXPECT_EQ(rig.panel->board().contentWidth, 280);
    EXPECT_EQ(rig.panel->board().offsetX, 0);
    rig.panel->onBroadcastGift(5, 1, 10);
    EXPECT_EQ(rig.panel->board().contentWidth, 560);
    EXPECT_EQ(rig.panel->board().offsetX, 280);
    EXPECT_EQ(rig.panel->board().page, 1);
    EXPECT_TRUE(rig.panel->board().rightArrowHidden);
    EXPECT_FALSE(rig.panel->board().leftArrowHidden);
    rig.panel->clickLeft();
    // After the user has paged back, a sixth gift must leave the first page in place; the board
    // turns by itself only once.
    rig.panel->onBroadcastGift(6, 1, 10);
    EXPECT_EQ(rig.panel->board().offsetX, 0);
    EXPECT_EQ(rig.panel->board().page, 0);
    EXPECT_FALSE(rig.panel->board().rightArrowHidden);
}

TEST(VideoModePanelTest, BoardOrdersByCountATieMovingAhead) {
    BoardRig rig;
    rig.panel->onBroadcastGift(1, 5, 0);
    rig.panel->onBroadcastGift(2, 3, 0);
    EXPECT_EQ(rig.cellOf(1).index, 1);
    EXPECT_EQ(rig.cellOf(2).index, 2);
    rig.panel->onBroadcastGift(2, 2, 0);  // 5 and 5: the tie moves ahead
    EXPECT_EQ(rig.cellOf(2).index, 1);
    EXPECT_EQ(rig.cellOf(1).index, 2);
    // Places are 56 points apart: index 1 starts at 168 and index 2 at 224, so the frames must
    // have been swapped along with the indexes.
    EXPECT_EQ(rig.cellOf(2).frame.x, 168);
    EXPECT_EQ(rig.cellOf(1).frame.x, 224);
    EXPECT_EQ(rig.cellOf(2).num().numberValue(), 5U);
    rig.panel->onBroadcastGift(3, 1, 0);
    EXPECT_EQ(rig.cellOf(3).index, 3);
    EXPECT_FALSE(rig.cellOf(3).hidden);
    EXPECT_TRUE(rig.cellOf(4).hidden);
}

TEST(VideoModePanelTest, UnknownGiftOnlyRepagesAndClearingKeepsThePlaces) {
    BoardRig rig;
    for (std::uint32_t id = 1; id <= 3; ++id) {
        rig.panel->onBroadcastGift(id, id, 9);
    }
    // A copy, since the calls below change the cells themselves. The gifts came with counts 1, 2
    // and 3, so the last one ranks first and the order kept differs from the order of the ids.
    const auto before = rig.panel->boardCells();
    // The third value, the charm total, stays 9 as in the broadcasts before, so even the charm
    // cell has to come out unchanged.
    rig.panel->onBroadcastGift(99, 4, 9);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(rig.panel->boardCells()[i].giftNum, before[i].giftNum);
        EXPECT_EQ(rig.panel->boardCells()[i].index, before[i].index);
    }
    rig.panel->onQueryAnchorPopularity(0, 42, 8);
    rig.panel->clearGiftBoard();
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto& cell = rig.panel->boardCells()[i];
        EXPECT_EQ(cell.giftNum, 0);
        EXPECT_EQ(cell.num().numberValue(), 0U);
        EXPECT_EQ(cell.frame, before[i].frame);
        EXPECT_EQ(cell.index, before[i].index);
        // Ranked cells hide when cleared, while the fixed ones, with no index above 0, stay
        // visible and show 0.
        EXPECT_EQ(cell.hidden, cell.index > 0);
    }
    EXPECT_EQ(rig.panel->board().contentWidth, 560);
}

}  // namespace
}  // namespace roomuitest
