// The room modes' sets on a manual loop with the recording fakes: each makes its panel and its action
// bar loaded, hands them typed to its views, and wires them to each other and to the room screen.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "platform/ManualLoop.h"
#include "platform/Random.h"
#include "roomui/free/FreeModeSet.h"
#include "roomui/micorder/MicOrderModeSet.h"
#include "roomui/video/VideoModeSet.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSpeakServices.h"
#include "roomuitest/FakeVideoServices.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;

// The room screen as the children reach it, recording the keyboard calls.
class RecordingScreen final : public roomui::RoomScreen {
public:
    void showKeyBoard() override { calls.push_back("showKeyBoard"); }
    void hideKeyBoard() override { calls.push_back("hideKeyBoard"); }
    void setNeedChangeMode(bool /*need*/) override {}
    void exitRoom() override {}
    void unattach() override {}
    // Returns a reference, so the pointer has to be a member and not a temporary. It is not
    // assigned here, and callers get null.
    [[nodiscard]] const std::shared_ptr<roomui::RoomModeController>& roomViewController() const override {
        return m_panel;
    }
    std::vector<std::string> calls;

private:
    std::shared_ptr<roomui::RoomModeController> m_panel;
};

// The three sets over the fakes, each keeping what it last handed its views.
struct SetsRig {
    // The body runs after all members are built, but the sets make their children when a test
    // calls make, so the room mode is in place by then.
    SetsRig() { services.roomFake.roomMode = 1; }

    // The order of declaration matters: services comes before the fakes that write to its log, and
    // the video fake needs the loop as well. That one log therefore holds the calls of several
    // fakes in sequence.
    platform::ManualLoop loop;
    platform::ManualWallClock wallClock{std::chrono::seconds(1'700'000'000)};
    FakeServices services;
    FakeSpeakServices speak{services.log};
    FakeVideoServices video{services.log, loop};
    uitest::FakeNavigator navigator;
    uitest::FakeDialogs dialogs;
    FakeVoiceHost host{services.log};
    platform::SeededRandom random{2};
    roomui::LockOrientationMemory lockMemory;
    std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();

    // Empty until the matching set's make has run its callback. They stand below the fakes and so
    // are destroyed before them.
    roomui::FreeModeChildren free;
    roomui::MicOrderModeChildren micOrder;
    roomui::VideoModeChildren videoMode;
    // The callbacks of the three sets capture this rig's address, so a rig must stay where it was
    // built; a copy's callbacks would still fill the original.
    roomui::FreeModeSet freeSet{
        {{loop, services, speak, navigator, wallClock}, {loop, services, speak, dialogs, host, random}},
        [this](const roomui::FreeModeChildren& made) {
            free = made;
            return roomui::ModeViews{};
        }};
    roomui::MicOrderModeSet micOrderSet{
        {{loop, services, speak}, {loop, services, speak, dialogs, host, random}},
        [this](const roomui::MicOrderModeChildren& made) {
            micOrder = made;
            return roomui::ModeViews{};
        }};
    roomui::VideoModeSet videoSet{
        {loop, services, video, dialogs, roomui::plainTextSize, {320, 480}, {0, 64}, lockMemory},
        [this](const roomui::VideoModeChildren& made) {
            videoMode = made;
            return roomui::ModeViews{};
        }};
};

TEST(RoomModeSets, EachHandsItsLoadedChildrenTypedToItsViewsAndTheBarsSayButtonToTheScreen) {
    // The three modes have different panel and bar types. Holding them by their common bases, with
    // the click wrapped in a function, lets one loop check them all.
    struct Made {
        roomui::ModeChildren children;
        std::shared_ptr<roomui::RoomModeController> panel;
        std::shared_ptr<roomui::RoomScreenChild> bar;
        std::function<void()> say;
    };
    struct Row {
        const char* name;
        std::function<Made(SetsRig&)> make;
    };
    const Row rows[] = {
        {"free speech",
         [](SetsRig& rig) {
             // make runs the callback before it returns, which is why the typed panel can be read
             // on the next line. The text there is the sign that the panel has loaded.
             auto children = rig.freeSet.make(rig.screen);
             EXPECT_EQ(rig.free.panel->joinLabel(), "欢迎您进入该房间") << "loaded";
             // The click refers to the rig and does not own it, so it may be called just while the
             // rig lives. In the loop below the rig is declared first and outlives it.
             return Made{children, rig.free.panel, rig.free.bar,
                         [&rig] { rig.free.bar->onClick(roomui::VoiceActionBar::Button::Say); }};
         }},
        {"mic order",
         [](SetsRig& rig) {
             auto children = rig.micOrderSet.make(rig.screen);
             EXPECT_EQ(rig.micOrder.bar->status(), 0) << "loaded";
             return Made{children, rig.micOrder.panel, rig.micOrder.bar,
                         [&rig] { rig.micOrder.bar->onClick(roomui::VoiceActionBar::Button::Say); }};
         }},
        {"video",
         [](SetsRig& rig) {
             auto children = rig.videoSet.make(rig.screen);
             // The flower's frame shows that the bar has been laid out. Its x of 116 centres 88 in
             // the 320 given to the set: (320 - 88) / 2.
             EXPECT_EQ(rig.videoMode.bar->state().flower.frame, (kit::Rect{116, -149, 88, 88})) << "loaded";
             return Made{children, rig.videoMode.panel, rig.videoMode.bar,
                         [&rig] { rig.videoMode.bar->onClick(roomui::VideoActionController::Button::Say); }};
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetsRig rig;
        const Made made = row.make(rig);
        ASSERT_NE(made.panel, nullptr);
        // The controllers returned by make and those handed to the views must be the same objects,
        // or the views would drive a pair the room screen does not hold.
        EXPECT_EQ(made.children.panel.controller, made.panel);
        EXPECT_EQ(made.children.bar.controller, made.bar);
        EXPECT_EQ(made.children.panel.view, nullptr) << "the views made none";
        made.say();
        // One entry proves two things: the bar reached the screen passed to make, and loading made
        // no keyboard call of its own.
        EXPECT_EQ(rig.screen->calls, std::vector<std::string>{"showKeyBoard"});
    }
}

TEST(RoomModeSets, TheVideoPanelTellsItsBarOfTheAnchorAndPutsTheKeyboardAwayAsItTurns) {
    SetsRig rig;
    (void)rig.videoSet.make(rig.screen);
    room::AnchorInfo live;
    live.uin = 42;
    live.username = "Ann";
    // The answer goes to the panel alone, so the bar can know the anchor just through the wiring
    // done by make.
    rig.videoMode.panel->onQueryVideoState(0, &live);
    EXPECT_TRUE(rig.videoMode.bar->hasAnchor());
    EXPECT_EQ(rig.videoMode.bar->anchorUin(), 42U);

    // The video is begun and one frame delivered before the turn. The frame may be null here, as
    // the test needs its arrival and not its picture.
    rig.videoMode.panel->onVideoBegin({640, 480});
    rig.videoMode.panel->player().onShowVideoFrame(nullptr);
    rig.videoMode.panel->OnOrientationChanged(roomui::kLandscapeLeft);
    // Comparing the whole list shows that the turn puts the keyboard away once and that the steps
    // before it left the keyboard alone.
    EXPECT_EQ(rig.screen->calls, std::vector<std::string>{"hideKeyBoard"});
}

}  // namespace
}  // namespace roomuitest
