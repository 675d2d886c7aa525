// The speaking events of the free-speech panel come from the voice thread: they reach the tiles
// only on the main loop, and a panel closed meanwhile is left alone.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "FakeScreens.h"
#include "platform/ManualLoop.h"
#include "roomui/free/FreeModeController.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSpeakServices.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::FreeModeController;

// Sends voice notices to the panel from a real second thread and steps the loop by hand on the
// test's own. ThreadRig holds the loop, the clock and the fakes but not the panel: makePanel hands
// it to the test, which can let go of it while a notice is still waiting. After fromVoiceThread a
// notice has been given but not acted on; running the loop is what carries it to the tiles.
struct ThreadRig {
    std::shared_ptr<FreeModeController> makePanel() {
        auto made = std::make_shared<FreeModeController>(
            FreeModeController::Environment{loop, services, speak, navigator, wallClock});
        made->viewDidLoad();
        return made;
    }
    // As the voice manager calls: from its own thread, holding the panel for the call.
    void fromVoiceThread(const std::shared_ptr<room::VoiceDelegate>& delegate, std::uint32_t uin,
                         bool end = false) {
        // The lambda takes the delegate by copy, so the thread has a hold of its own during the
        // call.
        std::thread voice([delegate, uin, end] {
            if (end) {
                delegate->onEOSUin(uin);
            } else {
                delegate->onVoiceUin(uin);
            }
        });
        // Joined here, so the notice has been given by the time the caller goes on, and the
        // notices keep their order.
        voice.join();
    }

    platform::ManualLoop loop;
    platform::ManualWallClock wallClock{1'700'000'000s};
    FakeServices services;
    FakeSpeakServices speak{services.log};
    uitest::FakeNavigator navigator;
};

TEST(FreeModeVoiceThreadTest, SixSpeakersASecondApartFillTheTilesAndTheSixthTakesTheFirst) {
    ThreadRig rig;
    auto panel = rig.makePanel();
    const std::vector<std::uint32_t> uins{31, 32, 33, 34, 35, 36};
    for (const auto uin : uins) {
        rig.fromVoiceThread(panel->voiceDelegate(), uin);
        // Run before the clock moves on, so each speaker is placed at a second of its own: 31 at
        // second 0, 35 at second 4. When 36 comes at second 5, tile 1 is the oldest and changes
        // hands.
        rig.loop.runUntilIdle();
        rig.wallClock.advance(1s);
    }
    const std::vector<std::uint32_t> expected{36, 32, 33, 34, 35};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(panel->tile(i).uin, expected[i]) << "tile " << i + 1;
    }
    // User 36 has the first tile by now, so this is a repeat and lights the mark.
    rig.fromVoiceThread(panel->voiceDelegate(), 36);
    rig.loop.runUntilIdle();
    EXPECT_TRUE(panel->tile(0).state().micShown);
    rig.fromVoiceThread(panel->voiceDelegate(), 36, true);
    rig.loop.runUntilIdle();
    EXPECT_FALSE(panel->tile(0).state().micShown);
}

TEST(FreeModeVoiceThreadTest, AnEventForAPanelClosedBeforeItsStepRunsIsDropped) {
    ThreadRig rig;
    auto panel = rig.makePanel();
    // Drops what opening the panel logged, so that a query for user 31 would stand out.
    rig.services.log.clear();
    std::shared_ptr<room::VoiceDelegate> delegate = panel->voiceDelegate();
    rig.fromVoiceThread(delegate, 31);
    // The test gives up both of its holds while the step is still queued; the step has to find the
    // panel gone and do nothing.
    delegate.reset();
    panel.reset();
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.services.log.empty());
}

}  // namespace
}  // namespace roomuitest
