// The talk panel on a manual loop: press, slide and release of the talk button, the tap outside,
// the lock that outlives the panel, and the level views' cells and bars.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/ManualLoop.h"
#include "platform/Random.h"
#include "roomui/talk/VoiceController.h"
#include "roomui/talk/VoiceStatusLabel.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSpeakServices.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::VoiceController;

// Drives the talk controller and its two level views against recording fakes, with time moving
// just when a test advances the loop. The panel tests build a rig, open a panel on it and feed it
// touches; they then compare its state, its button, the lock flag in the fake room state and the
// log of voice calls. The log and the room state belong to the rig and not to the panel, so a
// second panel opened on the same rig meets what the first one left. The view tests need no rig:
// they set levels or advance a loop and read back column and bar heights.
struct TalkRig {
    // Takes the panel through load, presentation and appearance. With ready false the engine step
    // stays pending on the loop, so a test can act before it or advance to it itself.
    std::shared_ptr<VoiceController> open(bool ready = true) {
        auto panel = std::make_shared<VoiceController>(
            VoiceController::Environment{loop, services, speak, host, random});
        panel->viewDidLoad();
        host.presentVoicePanel(panel);
        panel->viewWillAppear();
        if (ready) {
            loop.advance(VoiceController::kPrepareAfter);
        }
        // Drops the calls made while opening, so expectations list just what the test's own steps
        // cause. After open(false) the log is emptied before the engine step, which is why a later
        // advance still shows its "voice.enableSpeakMode 1".
        services.log.clear();
        return panel;
    }
    // Read from the room state rather than from the panel, so the answer still holds once the
    // panel has closed.
    bool locked() { return services.roomFake.state.voice_speaker_locked; }

    platform::ManualLoop loop;
    // Declared before speak and host because members are initialised in declaration order and both
    // are given this object's log.
    FakeServices services;
    FakeSpeakServices speak{services.log};
    FakeVoiceHost host{services.log};
    platform::SeededRandom random{62};
};

// Runs the steps ("down", "up", "drag -4", "outside", "turn": one loop turn) and answers the state
// after each.
std::vector<std::int32_t> run(TalkRig& rig, VoiceController& panel, const std::vector<std::string>& steps) {
    std::vector<std::int32_t> states;
    // One state is recorded per step, even for a step that changes nothing, so the answer lines up
    // with the steps: "down", "drag -4", "up" gives 2, 2, 1.
    for (const auto& step : steps) {
        if (step == "down") {
            panel.onDown();
        } else if (step == "up") {
            panel.onUp();
        } else if (step == "outside") {
            panel.touchOutside();
        } else if (step == "turn") {
            // Closing without a lock finishes on the loop: the state is 4 after the tap and
            // reaches 5 in this turn.
            rig.loop.runUntilIdle();
        } else if (step.rfind("drag ", 0) == 0) {
            // The distance follows the five characters of "drag ", so "drag -4" passes -4.0.
            // Negative is up, and each drag is a further movement, not a position.
            panel.wasDragged(std::stod(step.substr(5)));
        } else {
            // The failure is not fatal; the state is still recorded, so the later entries keep
            // their places.
            ADD_FAILURE() << "unknown step " << step;
        }
        states.push_back(panel.status());
    }
    return states;
}

TEST(VoicePanelTest, PressSlideReleaseAndTapOutsideMoveThroughTheStates) {
    constexpr kit::Rect kNormal = VoiceController::kButtonFrame;
    constexpr kit::Rect kLocked = VoiceController::kLockedButtonFrame;
    struct Row {
        const char* name;
        bool ready;
        std::vector<std::string> steps;
        std::vector<std::int32_t> states;
        kit::Rect frame;
        bool locked;
        // Whether the host shows no panel at the end. A locked panel closes with its state still
        // 3, so the states alone would not tell.
        bool closed;
        std::vector<std::string> calls;
    };
    // The states read 0 before the engine is ready, 1 ready, 2 talking, 3 locked, 4 closing and 5
    // closed. Movements add up within a press: -2 and then -3 make -5 and lock, while -4, a
    // release and -1 in a new press do not.
    const std::vector<Row> rows{
        {"press talks", true, {"down"}, {2}, kNormal, false, false, {"voice.startSpeak"}},
        {"release stops",
         true,
         {"down", "up"},
         {2, 1},
         kNormal,
         false,
         false,
         {"voice.startSpeak", "voice.stopSpeak"}},
        {"a slide of 4 up follows the finger and springs back on release",
         true,
         {"down", "drag -4", "up"},
         {2, 2, 1},
         kNormal,
         false,
         false,
         {"voice.startSpeak", "voice.stopSpeak"}},
        {"a slide of 5 up locks",
         true,
         {"down", "drag -2", "drag -3"},
         {2, 2, 3},
         kLocked,
         true,
         false,
         {"voice.startSpeak", "voice.enableVAD 1"}},
        {"release while locked keeps the microphone",
         true,
         {"down", "drag -5", "up"},
         {2, 3, 3},
         kLocked,
         true,
         false,
         {"voice.startSpeak", "voice.enableVAD 1"}},
        {"a slide of 5 down while locked unlocks",
         true,
         {"down", "drag -5", "up", "down", "drag 5"},
         {2, 3, 3, 3, 1},
         kNormal,
         false,
         false,
         {"voice.startSpeak", "voice.enableVAD 1", "voice.enableVAD 0", "voice.stopSpeak"}},
        {"sliding down while held moves nothing",
         true,
         {"down", "drag 3", "drag 3"},
         {2, 2, 2},
         kNormal,
         false,
         false,
         {"voice.startSpeak"}},
        {"sliding up while locked moves nothing",
         true,
         {"down", "drag -5", "up", "down", "drag -3"},
         {2, 3, 3, 3, 3},
         kLocked,
         true,
         false,
         {"voice.startSpeak", "voice.enableVAD 1"}},
        {"a short slide of an earlier press does not count towards the next",
         true,
         {"down", "drag -4", "up", "down", "drag -1", "up"},
         {2, 2, 1, 2, 2, 1},
         kNormal,
         false,
         false,
         {"voice.startSpeak", "voice.stopSpeak", "voice.startSpeak", "voice.stopSpeak"}},
        {"tap outside before the engine is ready does nothing",
         false,
         {"outside", "turn"},
         {0, 0},
         kNormal,
         false,
         false,
         {}},
        {"tap outside when ready closes with the speak mode off",
         true,
         {"outside", "turn"},
         {4, 5},
         kNormal,
         false,
         true,
         {"voice.enableSpeakMode 0"}},
        {"tap outside while held closes the microphone and the speak mode",
         true,
         {"down", "outside", "turn"},
         {2, 4, 5},
         kNormal,
         false,
         true,
         {"voice.startSpeak", "voice.stopSpeak", "voice.enableSpeakMode 0"}},
        {"tap outside while locked closes at once and keeps talking",
         true,
         {"down", "drag -5", "up", "outside"},
         {2, 3, 3, 3},
         kLocked,
         true,
         true,
         {"voice.startSpeak", "voice.enableVAD 1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh rig for each row, since the lock lives in the room state and would make the next
        // row's panel open locked.
        TalkRig rig;
        auto panel = rig.open(row.ready);
        EXPECT_EQ(run(rig, *panel, row.steps), row.states);
        EXPECT_EQ(panel->button().frame, row.frame);
        EXPECT_EQ(rig.locked(), row.locked);
        EXPECT_EQ(rig.host.shown == nullptr, row.closed);
        EXPECT_EQ(voiceCalls(rig.services.log), row.calls);
    }
}

TEST(VoicePanelTest, TitlesAndImagesFollowTheState) {
    TalkRig rig;
    auto panel = rig.open(false);
    EXPECT_EQ(panel->title(), "加载中...");
    EXPECT_FALSE(panel->button().enabled);
    rig.loop.advance(VoiceController::kPrepareAfter);
    EXPECT_EQ(voiceCalls(rig.services.log), std::vector<std::string>{"voice.enableSpeakMode 1"});
    EXPECT_EQ(panel->title(), "按住说话");
    EXPECT_TRUE(panel->button().enabled);

    panel->onDown();
    EXPECT_EQ(panel->title(), "松开停止, 向上锁住");
    EXPECT_EQ(panel->button().normalImage, "voice_button_voicing");
    EXPECT_FALSE(panel->button().highlightedImage);
    // A single movement of 5 locks just as -2 followed by -3 does.
    panel->wasDragged(-5);
    EXPECT_EQ(panel->title(), "向下解锁");
    // Talking to locked keeps the talking images; an equal state changes nothing.
    EXPECT_EQ(panel->button().normalImage, "voice_button_voicing");
    panel->setStatus(VoiceController::kLocked);
    EXPECT_EQ(panel->title(), "向下解锁");
    // The finger is still down from the press that locked. Moving -5 and then 5 ends where the
    // press began, and that is enough to unlock, so the way down counts from the lock.
    panel->wasDragged(5);
    EXPECT_EQ(panel->title(), "按住说话");
    EXPECT_EQ(panel->button().normalImage, "voice_button_normal");
    EXPECT_EQ(panel->button().highlightedImage, "voice_button_voicing");
}

TEST(VoicePanelTest, ALockOutlivesThePanelAndTheNextOneOpensLockedWithLevels) {
    TalkRig rig;
    auto first = rig.open();
    run(rig, *first, {"down", "drag -5", "up", "outside", "turn"});
    // Fatal on failure, because the rest is about a second panel opened after the first has gone.
    ASSERT_EQ(rig.host.shown, nullptr);
    // Closing under a lock adds neither "voice.stopSpeak" nor "voice.enableSpeakMode 0"; the
    // microphone stays open.
    EXPECT_EQ(voiceCalls(rig.services.log),
              (std::vector<std::string>{"voice.startSpeak", "voice.enableVAD 1"}));

    rig.speak.voiceFake.level = roomui::kFullLevel;
    // Opened without waiting for the engine step, so the locked state checked next comes from the
    // room state and not from anything the loop ran.
    auto second = rig.open(false);
    EXPECT_EQ(second->status(), VoiceController::kLocked);
    EXPECT_TRUE(second->activated());
    EXPECT_EQ(second->button().frame, VoiceController::kLockedButtonFrame);
    // One refresh period is enough for the view to pick up the level set on the fake voice.
    rig.loop.advance(roomui::VoiceStatusPanel::kRefreshEvery);
    EXPECT_EQ(second->voiceStatus().energy(), roomui::kFullLevel);
    EXPECT_GT(second->voiceStatus().column(0), 0);
    // The locked panel never switches the speak mode on again.
    rig.loop.advance(1s);
    EXPECT_TRUE(voiceCalls(rig.services.log).empty());
}

TEST(VoicePanelTest, APanelClosedBeforeTheEngineStepNeverSwitchesTheSpeakModeOn) {
    TalkRig rig;
    auto panel = rig.open(false);
    // Dismissed while the engine step is still pending; the log was emptied in open, so any call
    // from that step would show up below.
    panel->dismiss();
    rig.loop.advance(1s);
    EXPECT_TRUE(voiceCalls(rig.services.log).empty());
}

TEST(VoicePanelTest, LevelColumnsStayInTheirBandOfTheRows) {
    struct Row {
        const char* name;
        std::int32_t energy;
        std::int32_t lowPercent;
        std::int32_t highPercent;
    };
    // The percentages bound the column heights. With 20 rows, silence allows 0 to 49 * 20 / 100 =
    // 9 and full scale 90 * 20 / 100 = 18 to 99 * 20 / 100 = 19, so even a full column stops short
    // of the top row.
    const std::vector<Row> rows{
        {"silence", 1, 0, 49},
        {"full scale", roomui::kFullLevel, 90, 99},
        {"a reading below the scale counts as silence", -300, 0, 49},
        {"a reading above the scale counts as full", 90000, 90, 99},
    };
    platform::ManualLoop loop;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The same seed for each row keeps the drawn heights repeatable and independent of the
        // order of the rows.
        platform::SeededRandom random(7);
        roomui::VoiceStatusPanel panel(loop, random, {0, 0, 190, 100}, {4, 4});
        // A cell of 4 with its gap takes 5: (100 + 1) / 5 = 20 rows and (190 + 1) / 5 = 38
        // columns. The bands below are computed from these.
        ASSERT_EQ(panel.rows(), 20);
        ASSERT_EQ(panel.cols(), 38);
        // The extremes start at the opposite ends, so the first column read replaces them unless
        // it already sits at that end.
        std::int32_t lowest = panel.rows();
        std::int32_t highest = 0;
        for (std::int32_t round = 0; round < 20; ++round) {
            // Through another level first, so that every round draws the columns afresh.
            panel.setEnergy(30000);
            // The loop is never advanced here, so the columns read next are the ones this call
            // draws.
            panel.setEnergy(row.energy);
            for (std::size_t c = 0; c < static_cast<std::size_t>(panel.cols()); ++c) {
                lowest = std::min(lowest, panel.column(c));
                highest = std::max(highest, panel.column(c));
            }
        }
        EXPECT_GE(lowest, row.lowPercent * panel.rows() / 100);
        EXPECT_LE(highest, row.highPercent * panel.rows() / 100);
    }
}

TEST(VoicePanelTest, GridFitsTheFrameAndClearsWhenStopped) {
    platform::ManualLoop loop;
    platform::SeededRandom random(1);
    roomui::VoiceStatusPanel panel(loop, random, {0, 0, 23, 9}, {4, 4});
    // Cells of 5: 24 / 5 = 4 columns, margin (24 % 5) / 2 = 2; 10 / 5 = 2 rows, margin 0.
    EXPECT_EQ(panel.cols(), 4);
    EXPECT_EQ(panel.leftMargin(), 2);
    EXPECT_EQ(panel.rows(), 2);
    EXPECT_EQ(panel.topMargin(), 0);
    panel.simulate();
    // Lets the simulation refresh a few times before stopping, so that the zeros expected
    // afterwards have something to clear.
    loop.advance(roomui::VoiceStatusPanel::kRefreshEvery * 3);
    EXPECT_TRUE(panel.running());
    panel.stop();
    EXPECT_FALSE(panel.running());
    EXPECT_EQ(panel.energy(), 0);
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(panel.column(c), 0);
    }
    // A frame lower than a cell has no rows and must not divide by them.
    panel.setFrame({0, 0, 23, 2});
    // (2 + 1) / 5 = 0 rows.
    EXPECT_EQ(panel.rows(), 0);
    // No expectation follows: the check is that drawing with zero rows returns at all.
    panel.genMatrixInCircle();
}

TEST(VoicePanelTest, BarsAreNeverFlatWhileSimulating) {
    platform::ManualLoop loop;
    platform::SeededRandom random(3);
    roomui::VoiceStatusLabel label(loop, random, {14, 4, 22, 22});
    // Bars of 4 with gaps of 1: 23 / 5 = 4 bars, margin 1, 18 points high at most.
    EXPECT_EQ(label.cols(), 4);
    EXPECT_EQ(label.leftMargin(), 1);
    EXPECT_EQ(label.pillarHeightMax(), 18);
    label.simulate();
    // The heights are random, so the bounds are checked over 30 ticks and not just one.
    for (int tick = 0; tick < 30; ++tick) {
        loop.advance(roomui::VoiceStatusLabel::kSimulateEvery);
        for (std::size_t bar = 0; bar < 4; ++bar) {
            EXPECT_GE(label.bar(bar), 1);
            EXPECT_LE(label.bar(bar), 18);
        }
    }
    for (const std::int32_t quiet : {1, 2, 3}) {
        // The simulation is still on, but the loop stands still, so no tick comes between setting
        // the level and reading the bars. Even the lowest levels must leave a bar of 1.
        label.setEnergy(quiet);
        for (std::size_t bar = 0; bar < 4; ++bar) {
            EXPECT_GE(label.bar(bar), 1);
        }
    }
}

}  // namespace
}  // namespace roomuitest
