// The free and mic-order action bars on a manual loop: who may open the talk panel and why not,
// the member-state changes, the turn and waiting timers, administrator control and the hearts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "platform/ManualLoop.h"
#include "platform/Random.h"
#include "roomui/actionbar/FreeActionController.h"
#include "roomui/actionbar/MicOrderActionController.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSpeakServices.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::FreeActionController;
using roomui::MicOrderActionController;
using roomui::VoiceActionBar;

// Builds one bar of either kind on fakes and a hand-driven clock, so the same helpers serve the
// free bar and the mic-order bar.
template <class Bar>
struct BarRig {
    // Loads the bar and lets it appear, as a screen would. The calls made while loading are saved
    // in loaded, and the log is then emptied so that a test sees just what its own steps cause.
    BarRig() {
        bar->viewDidLoad();
        loaded = services.log;
        bar->viewWillAppear(false);
        services.log.clear();
    }
    // The dialog messages shown, each with its cancel title.
    std::vector<std::string> dialogs() const {
        std::vector<std::string> texts;
        for (const auto& shown : dialogsFake.models) {
            // Joins message, cancel title and confirm title with bars, a missing title counting as
            // empty. A dialog with one button therefore ends in a bar, as in \"知道了|\".
            texts.push_back(shown.request.message + "|" + shown.request.cancelTitle.value_or("") + "|" +
                            shown.request.confirmTitle.value_or(""));
        }
        return texts;
    }
    // None: the talk panel opened; else the refusal's dialog with its one button.
    void expectOpenedOrRefused(const char* message) const {
        // A null message and an empty one differ: null expects the panel to open, while an empty
        // string expects a dialog whose text is empty.
        if (message == nullptr) {
            EXPECT_NE(host.shown, nullptr);
            EXPECT_TRUE(dialogs().empty());
        } else {
            EXPECT_EQ(host.shown, nullptr);
            EXPECT_EQ(dialogs(), std::vector<std::string>{std::string(message) + "|知道了|"});
        }
    }
    // Leaves talking locked: waits until the panel is ready, presses, drags by -5 and lets go. The
    // panel must be open already. The ASSERT leaves this helper alone, not the calling test.
    void lockTalking() {
        auto panel = bar->voiceController();
        ASSERT_NE(panel, nullptr);
        loop.advance(roomui::VoiceController::kPrepareAfter);
        panel->onDown();
        panel->wasDragged(-5);
        panel->onUp();
    }

    // Declaration order matters. speak and host borrow the log of services, and the bar borrows
    // everything above it, so it is built after them and destroyed before them.
    platform::ManualLoop loop;
    FakeServices services;
    FakeSpeakServices speak{services.log};
    uitest::FakeDialogs dialogsFake;
    FakeVoiceHost host{services.log};
    platform::SeededRandom random{5};
    std::shared_ptr<Bar> bar =
        Bar::create(VoiceActionBar::Environment{loop, services, speak, dialogsFake, host, random});
    // What the bar asked for as it loaded.
    std::vector<std::string> loaded;
};

TEST(ActionBarsTest, BothBarsSetTheVoiceRoomChatColourAsTheyLoad) {
    const BarRig<FreeActionController> free;
    const BarRig<MicOrderActionController> mic;
    for (const auto* loaded : {&free.loaded, &mic.loaded}) {
        ASSERT_FALSE(loaded->empty());
        // Checks the first logged call and not mere presence, so the colour must be set before
        // anything else the bar asks for.
        EXPECT_EQ(loaded->front(), "room.setChatColor FF000000");
    }
}

TEST(ActionBarsTest, FreeBarOpensThePanelOnlyInAudioStateZeroAndExplainsTheOthers) {
    struct Row {
        std::int32_t audioState;
        const char* message;  // none: the panel opens
    };
    const std::vector<Row> rows{
        {0, nullptr},
        {2, "该房间是主持人房间，只有主持人可以语音聊天"},
        {3, "该房间禁止无管理权限的人员语音聊天"},
        {5, "该房间已经禁止所有人语音聊天"},
        {6, "该房间已经禁止游客语音聊天"},
        {7, "您已经被管理员禁止在该房间进行语音聊天"},
        {1, ""},
        {4, ""},
    };
    // A fresh rig for each row keeps an opened panel or a shown dialog from leaking into the next
    // state. States 1 and 4 have no text of their own, yet they refuse with an empty dialog.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.audioState);
        BarRig<FreeActionController> rig;
        rig.speak.roomFake.audioState = row.audioState;
        rig.bar->onClick(VoiceActionBar::Button::Voice);
        rig.expectOpenedOrRefused(row.message);
    }
    BarRig<FreeActionController> outside;
    outside.speak.hasRoom = false;
    outside.bar->onClick(VoiceActionBar::Button::Voice);
    EXPECT_EQ(outside.host.shown, nullptr);
    EXPECT_TRUE(outside.dialogs().empty()) << "no room refuses silently";
}

TEST(ActionBarsTest, FreeBarFollowsTheVoiceBanAndTheAudioState) {
    // Starts from a panel that is open and locked, so the ban has something to close.
    BarRig<FreeActionController> rig;
    rig.bar->onClick(VoiceActionBar::Button::Voice);
    rig.lockTalking();
    ASSERT_TRUE(rig.services.roomFake.state.voice_speaker_locked);

    // The same event with another key must leave the button alone.
    core::TransferData other;
    other.setIntValue(1, "TextBan");
    rig.speak.roomFake.fanOut(
        [&](room::RoomEventListener& listener) { listener.onMemberStateChanged(other); });
    EXPECT_TRUE(rig.bar->voiceButton().enabled) << "only the voice ban counts";

    core::TransferData banned;
    banned.setIntValue(1, "VoiceBan");
    // Emptied here so that the comparison below proves the exact calls and their order: speaking
    // stops before the panel is dismissed.
    rig.services.log.clear();
    rig.speak.roomFake.fanOut(
        [&](room::RoomEventListener& listener) { listener.onMemberStateChanged(banned); });
    EXPECT_FALSE(rig.bar->voiceButton().enabled);
    EXPECT_EQ(rig.host.shown, nullptr);
    EXPECT_EQ(rig.services.log, (std::vector<std::string>{"voice.stopSpeak", "host.dismiss"}));
    EXPECT_FALSE(rig.services.roomFake.state.voice_speaker_locked);
    // The host has let go of the panel by now; the bar's own hold on it is checked once the queued
    // loop work has run.
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.bar->voiceController(), nullptr);

    core::TransferData lifted;
    lifted.setIntValue(0, "VoiceBan");
    rig.speak.roomFake.fanOut(
        [&](room::RoomEventListener& listener) { listener.onMemberStateChanged(lifted); });
    EXPECT_TRUE(rig.bar->voiceButton().enabled);

    // The event carries no data, so the bar can learn of state 5 only by asking the room again.
    rig.speak.roomFake.audioState = 5;
    rig.speak.roomFake.fanOut([&](room::RoomEventListener& listener) { listener.onMemberInfoChanged({}); });
    EXPECT_FALSE(rig.bar->voiceButton().enabled);
}

TEST(ActionBarsTest, MicBarChecksTheForbiddenRulesInOrder) {
    struct Row {
        const char* name;
        bool personalBan;
        std::uint32_t type;
        bool inCharge;
        bool roomBan;
        bool touristBan;
        const char* message;  // none: the panel opens
    };
    // Each row sets more than one rule where order matters. The second has control, room ban and
    // tourist ban all on, yet type 6 opens the panel; the third has the same rules with type 0 and
    // gets the message for administrator control, the first that applies.
    const std::vector<Row> rows{
        {"a personal ban stops even an administrator", true, 6, false, false, false,
         "您已经被管理员禁止在该房间进行语音聊天"},
        {"an administrator talks under every room rule", false, 6, true, true, true, nullptr},
        {"administrator control stops a member", false, 0, true, true, true, "房间管理员控麦，暂时不能说话"},
        {"a room-wide ban stops a member", false, 1, false, true, false, "该房间已经禁止所有人语音聊天"},
        {"a member who is no tourist passes the tourist ban", false, 1, false, false, true, nullptr},
        {"the tourist ban stops a tourist", false, 0, false, false, true, "该房间已经禁止游客语音聊天"},
        {"nothing stops a tourist otherwise", false, 0, false, false, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BarRig<MicOrderActionController> rig;
        auto& state = rig.services.roomFake.state;
        state.user_voice_ban = row.personalBan;
        state.vocie_ban = row.roomBan;
        state.tourist_voice_ban = row.touristBan;
        rig.speak.roomFake.userType = row.type;
        // The argument is true when control is given back, so false here puts the administrator in
        // charge.
        if (row.inCharge) {
            rig.bar->onMicInCharge(false);
        }
        rig.bar->onClick(VoiceActionBar::Button::Voice);
        rig.expectOpenedOrRefused(row.message);
        // The click is recorded before or despite a refusal: the event must be there for the rows
        // that open nothing as well.
        ASSERT_FALSE(rig.services.dvaFake.events.empty());
        EXPECT_EQ(rig.services.dvaFake.events.back().first, "麦序模式点击语音");
    }
}

TEST(ActionBarsTest, WaitingNextShowsTheLastMinuteAndTheTurnAtTheTickFindingOneSecond) {
    BarRig<MicOrderActionController> rig;
    // One person is ahead with 62 seconds left. The first tick leaves 61 and state 2, the second
    // leaves 60 and state 3, the 61st leaves 1 and still state 3, and the 62nd finds that one
    // second and gives the turn, state 4.
    rig.bar->onTimeChanged(1, 62, 0);
    EXPECT_EQ(rig.bar->status(), 2);
    EXPECT_FALSE(rig.bar->voiceButton().enabled);
    std::vector<std::int32_t> states;
    // The state is taken after each tick, so states[n] belongs to tick n + 1.
    for (int tick = 0; tick < 62; ++tick) {
        rig.loop.advance(MicOrderActionController::kSecond);
        states.push_back(rig.bar->status());
    }
    EXPECT_EQ(states[0], 2);
    EXPECT_EQ(states[1], 3);
    EXPECT_EQ(states[60], 3);
    EXPECT_EQ(states[61], 4);
    EXPECT_FALSE(rig.bar->waitingTimerRunning());
    EXPECT_TRUE(rig.bar->voiceButton().enabled);
}

TEST(ActionBarsTest, AdministratorControlDuringTheTurnClosesThePanelAndTheLockAndReleaseResumes) {
    BarRig<MicOrderActionController> rig;
    // Nobody ahead and 30 seconds to speak: the turn starts at once, without a waiting phase.
    rig.bar->onTimeChanged(0, 0, 30);
    EXPECT_EQ(rig.bar->status(), 4);
    EXPECT_EQ(rig.dialogsFake.toasts, std::vector<std::string>{"轮到您说话了|1"});
    rig.bar->onClick(VoiceActionBar::Button::Voice);
    rig.lockTalking();
    rig.loop.advance(5s);
    EXPECT_EQ(rig.bar->leftSeconds(), 25);

    // Cleared after the panel was opened and locked, leaving the calls caused by the
    // administrator's control.
    rig.services.log.clear();
    rig.bar->onMicInCharge(false);
    EXPECT_EQ(rig.dialogsFake.toasts.back(), "管理员已控麦|1");
    EXPECT_FALSE(rig.bar->voiceTimerRunning());
    EXPECT_EQ(rig.host.shown, nullptr);
    EXPECT_FALSE(rig.services.roomFake.state.voice_speaker_locked);
    EXPECT_EQ(rig.services.log, (std::vector<std::string>{"voice.stopSpeak", "host.dismiss"}));
    // Time passes while the administrator holds control, but the count stays at 25 because the
    // timer is stopped.
    rig.loop.advance(5s);
    EXPECT_EQ(rig.bar->leftSeconds(), 25);

    rig.bar->onMicInCharge(true);
    EXPECT_EQ(rig.dialogsFake.toasts.back(), "管理员已放麦|1");
    // The count resumes where it was: 25 less 3 gives 22, with the 5 seconds under control not
    // charged.
    rig.loop.advance(3s);
    EXPECT_EQ(rig.bar->leftSeconds(), 22);
}

TEST(ActionBarsTest, TheTurnEndsAtZeroAndTheEndOfTheOrderLeavesTheStateOfTheRest) {
    struct Row {
        bool othersRemain;
        std::int32_t state;
    };
    for (const auto& row : {Row{true, 0}, Row{false, 1}}) {
        BarRig<MicOrderActionController> rig;
        rig.bar->onTimeChanged(0, 0, 2);
        rig.bar->onClick(VoiceActionBar::Button::Voice);
        // Both seconds of the turn run out here. The timer stops and the bar is no longer on the
        // mic, but the panel remains until onVoiceEnd reports the change in the order.
        rig.loop.advance(2s);
        EXPECT_FALSE(rig.bar->voiceTimerRunning());
        EXPECT_NE(rig.host.shown, nullptr) << "the turn ends with the order's next word";
        EXPECT_FALSE(rig.bar->isSelfOnMic());
        // With others still in the order the bar goes to state 0, and with nobody left to state 1;
        // the talk button is disabled in both.
        rig.bar->onVoiceEnd(row.othersRemain);
        EXPECT_EQ(rig.host.shown, nullptr);
        EXPECT_EQ(rig.bar->status(), row.state);
        EXPECT_FALSE(rig.bar->voiceButton().enabled);
    }
    // A turn reported without seconds ends at its first tick.
    BarRig<MicOrderActionController> empty;
    // Zero seconds must not count downwards past zero, so one tick is enough to stop the timer.
    empty.bar->onTimeChanged(0, 0, 0);
    empty.loop.advance(1s);
    EXPECT_FALSE(empty.bar->voiceTimerRunning());
}

TEST(ActionBarsTest, ThreeHeartsPerHolderGreyAfterTheLastAndBackWithTheNextHolder) {
    BarRig<MicOrderActionController> rig;
    // Gives the latest alert as title, message and button joined by bars, or an empty text when
    // none was shown.
    const auto heartFailed = [&] {
        return rig.dialogsFake.alerts.empty() ? "" : rig.dialogsFake.alerts.back();
    };
    EXPECT_FALSE(rig.bar->heartButton().enabled);
    // Called directly because the button is disabled without a holder; the method has to refuse by
    // itself.
    rig.bar->sendHeart();
    EXPECT_EQ(heartFailed(), "送心失败|当前麦序无人|知道了");

    // Makes the user the holder, which enables a click but must not let a heart go to oneself.
    rig.bar->onCurrentMicChanged(rig.speak.roomFake.ownUin);
    rig.bar->onClick(VoiceActionBar::Button::Heart);
    EXPECT_EQ(heartFailed(), "送心失败|不能给自己送红心|知道了");

    rig.bar->onCurrentMicChanged(20002);
    for (int i = 0; i < 3; ++i) {
        rig.bar->sendHeart();
    }
    // Counting exact log lines proves that three hearts reached the room, one per call, each for
    // the current holder.
    EXPECT_EQ(std::count(rig.services.log.begin(), rig.services.log.end(), "room.offerHeartbeat 20002 1"), 3);
    EXPECT_FALSE(rig.bar->heartButton().enabled);
    // The fourth heart is refused with an alert, since the holder's three are spent.
    rig.bar->sendHeart();
    EXPECT_EQ(heartFailed(), "送心失败|暂时没有红心了|知道了");

    // The button is already disabled after the third heart, but it turns grey only on the room's
    // answer: a rescode of 1 leaves it as it was, and 0 greys it.
    core::TransferData refused;
    refused.setIntValue(1, "rescode");
    rig.bar->onHeartbeat(refused);
    EXPECT_FALSE(rig.bar->heartButton().grey);
    core::TransferData given;
    given.setIntValue(0, "rescode");
    rig.bar->onHeartbeat(given);
    EXPECT_TRUE(rig.bar->heartButton().grey);

    // A new holder restores the three hearts and clears both the disabled and the grey state.
    rig.bar->onCurrentMicChanged(20003);
    EXPECT_EQ(rig.bar->hearts(), 3);
    EXPECT_TRUE(rig.bar->heartButton().enabled);
    EXPECT_FALSE(rig.bar->heartButton().grey);
}

TEST(ActionBarsTest, AppearingWithTalkingLockedTakesTheTurnStateByTheAudioState) {
    for (const auto& [audioState, expected] : {std::pair{0, 4}, std::pair{3, 1}}) {
        BarRig<MicOrderActionController> rig;
        // Set after the rig's first appearance, so viewWillAppear is called again to make the bar
        // read it. Audio state 0 then gives the turn, 4, and audio state 3 gives 1.
        rig.services.roomFake.state.voice_speaker_locked = true;
        rig.speak.roomFake.audioState = audioState;
        rig.bar->viewWillAppear(false);
        EXPECT_EQ(rig.bar->status(), expected);
    }
}

TEST(ActionBarsTest, ClosingTheBarLeavesTheFanOutAndClosesThePanel) {
    BarRig<MicOrderActionController> rig;
    rig.bar->onClick(VoiceActionBar::Button::Voice);
    ASSERT_NE(rig.host.shown, nullptr);
    const auto first = rig.host.shown;
    // A second click with the panel open must neither replace nor close it, hence the comparison
    // with the pointer kept before.
    rig.bar->onClick(VoiceActionBar::Button::Voice);
    EXPECT_EQ(rig.host.shown, first) << "one panel at a time";
    // The bar is the single listener in the fan-out, so an empty list after closing shows that it
    // removed itself.
    ASSERT_EQ(rig.speak.roomFake.listeners.size(), 1u);
    rig.bar->onClosedView();
    EXPECT_EQ(rig.host.shown, nullptr);
    EXPECT_TRUE(rig.speak.roomFake.listeners.empty());
}

}  // namespace
}  // namespace roomuitest
