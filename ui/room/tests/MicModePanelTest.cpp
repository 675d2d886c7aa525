// The mic-order panel on a manual loop: the queue it shows, the countdown, joins and leaves, the
// merge of the front list, the administrator operations and what it tells the action bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "platform/ManualLoop.h"
#include "platform/Random.h"
#include "roomui/actionbar/VoiceActionBar.h"
#include "roomui/micorder/MicModeController.h"
#include "roomui/micorder/MicOrderModeSet.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSpeakServices.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::MicModeController;
using roomui::MicOrderActionController;

// The panel counts itself as queued when this uin enters the list, so entry(kOwn) stands for the
// own user and other uins for strangers.
constexpr std::uint32_t kOwn = 10001;

// An argument is tested for being set, not for being non-empty: an empty string stays empty, while
// a missing one becomes "user21" or "head21" for uin 21. An entry with no name or head key at all
// therefore has to have the field reset afterwards.
room::MicUserInfo entry(std::uint32_t uin, std::optional<std::string> name = std::nullopt,
                        std::optional<std::string> head = std::nullopt) {
    room::MicUserInfo info;
    info.uin = static_cast<std::int32_t>(uin);
    info.username = name ? name : std::optional<std::string>("user" + std::to_string(uin));
    info.headlogo = head ? head : std::optional<std::string>("head" + std::to_string(uin));
    return info;
}

std::vector<room::MicUserInfo> queueOf(const std::vector<std::uint32_t>& uins) {
    std::vector<room::MicUserInfo> list;
    for (auto uin : uins) {
        list.push_back(entry(uin));
    }
    return list;
}

// Turns the signed uin of an entry back into the unsigned one the tests write, so that a queue's
// order can be compared in a single expectation.
std::vector<std::uint32_t> uinsOf(const std::vector<room::MicUserInfo>& list) {
    std::vector<std::uint32_t> uins;
    for (const auto& info : list) {
        uins.push_back(static_cast<std::uint32_t>(info.uin));
    }
    return uins;
}

// Each callback is flattened to one string in one shared vector, so an expectation pins the
// arguments, the number of calls and the order between different callbacks. Flags are written as 1
// or 0.
class RecordingBar final : public roomui::MicStatusDelegate {
public:
    void onTimeChanged(std::int32_t position, std::int32_t turn, std::int32_t left) override {
        calls.push_back("onTimeChanged " + std::to_string(position) + " " + std::to_string(turn) + " " +
                        std::to_string(left));
    }
    void onVoiceEnd(bool remain) override {
        calls.push_back(std::string("onVoiceEnd ") + (remain ? "1" : "0"));
    }
    void onMicInCharge(bool free) override {
        calls.push_back(std::string("onMicInCharge ") + (free ? "1" : "0"));
    }
    void onCurrentMicChanged(std::uint32_t uin) override {
        calls.push_back("onCurrentMicChanged " + std::to_string(uin));
    }
    std::vector<std::string> calls;
};

struct MicRig {
    // The delegate is attached after the panel has loaded and appeared, and the service log is
    // emptied last, so a test finds in the log what it caused itself.
    MicRig() {
        panel->viewDidLoad();
        panel->viewWillAppear(false);
        panel->onShowView();
        panel->setMicControllerDelegate(recorder);
        services.log.clear();
    }
    // Puts the panel into a starting queue whose first uin holds the mic with `left` seconds to
    // go. What the recorder heard meanwhile is dropped, so later expectations list just the calls
    // of the step under test. The service log is kept.
    void list(const std::vector<std::uint32_t>& uins, std::uint32_t left = 40) {
        auto queue = queueOf(uins);
        panel->onQueryMicOrderList(0, left, 1, 0, &queue, 0);
        recorder->calls.clear();
    }
    // Compares whole log lines, so a request for uin 2 is not counted for uin 22.
    std::size_t queries(std::uint32_t uin) const {
        return static_cast<std::size_t>(std::count(services.log.begin(), services.log.end(),
                                                   "account.batchQueryOtherUserInfo " + std::to_string(uin)));
    }

    // The order of these members matters: the speak fake is built on the log of the services, and
    // the panel on all three fakes above it. Members are destroyed in reverse, so the rig lets go
    // of the panel before the things it was given.
    platform::ManualLoop loop;
    FakeServices services;
    FakeSpeakServices speak{services.log};
    std::shared_ptr<RecordingBar> recorder = std::make_shared<RecordingBar>();
    std::shared_ptr<MicModeController> panel =
        std::make_shared<MicModeController>(MicModeController::Environment{loop, services, speak});
};

// Builds its own panel instead of a MicRig, because the rig empties the log after loading and the
// two requests checked here would be gone.
TEST(MicModePanelTest, LoadingAsksTheMicStatesAndTheFirstPage) {
    platform::ManualLoop loop;
    FakeServices services;
    FakeSpeakServices speak{services.log};
    auto panel = std::make_shared<MicModeController>(MicModeController::Environment{loop, services, speak});
    panel->viewDidLoad();
    EXPECT_NE(std::find(services.log.begin(), services.log.end(), "room.pullMicOrderState 64,61"),
              services.log.end());
    // The list request has to be the last call of loading, while the state request may stand
    // anywhere in the log.
    EXPECT_EQ(services.log.back(), "room.pullMicOrderList 0");
    EXPECT_EQ(panel->roomInfoBar().state().numText, "3");
    EXPECT_EQ(panel->firstMicName(), "当前无人排麦");
    EXPECT_EQ(panel->holderHead().name, "mic_mode_bkg");
    EXPECT_FALSE(panel->micTimeAndCountShown());
}

TEST(MicModePanelTest, AQueueShowsTheHolderAboveNumberedRowsAndTheCount) {
    MicRig rig;
    // Two kinds of missing name are set up: the holder has none at all and is shown as an empty
    // string, while the waiting 23 has an empty one and gets the placeholder name.
    auto queue = queueOf({21, 22});
    queue.push_back(entry(23, std::string()));
    queue[0].username = std::nullopt;
    rig.panel->onQueryMicOrderList(0, 40, 1, 0, &queue, 7);
    EXPECT_EQ(rig.panel->firstMicName(), "");
    ASSERT_EQ(rig.panel->numberOfRows(), 2u);
    // Rows leave out the holder, so row 0 is queue entry 1 and is numbered 2. The count still
    // includes the holder: two rows, three people.
    EXPECT_EQ(rig.panel->cell(0).micname, "2.user22");
    EXPECT_EQ(rig.panel->cell(1).micname, "3.无名氏");
    EXPECT_EQ(rig.panel->micCountText(), "当前3人排麦");
    EXPECT_EQ(rig.panel->heartNum(), "7");
    EXPECT_EQ(rig.panel->micTimeText(), "40s");
    // The own user is not in this queue, so the bar hears who holds the mic and gets no place or
    // waiting time.
    EXPECT_EQ(rig.recorder->calls, std::vector<std::string>{"onCurrentMicChanged 21"});
    rig.loop.advance(3s);
    EXPECT_EQ(rig.panel->micTimeText(), "37s");
}

TEST(MicModePanelTest, JoiningThirdTellsTheBarItsPlaceAndTheWaitThroughTheWholeTurns) {
    MicRig rig;
    rig.list({21, 22}, 40);
    rig.panel->onBrocastJoinMic(entry(kOwn));
    // Places count from zero with the holder at 0, so third is 2. The wait is the holder's 40
    // seconds plus one whole turn of 120 for user 22: 40 + 120 = 160. A join fills the second
    // number and leaves the third at 0.
    EXPECT_EQ(rig.recorder->calls, std::vector<std::string>{"onTimeChanged 2 160 0"});
    EXPECT_TRUE(rig.panel->isInMic());
    EXPECT_EQ(rig.panel->joinButton().title, "下   麦");
}

TEST(MicModePanelTest, ThePanelAndTheBarWiredTogetherWaitForTheTurn) {
    MicRig rig;
    uitest::FakeDialogs dialogs;
    FakeVoiceHost host(rig.services.log);
    platform::SeededRandom random(1);
    auto bar = MicOrderActionController::create({rig.loop, rig.services, rig.speak, dialogs, host, random});
    bar->viewDidLoad();
    // The real bar has to replace the recorder before the list arrives, since it is the list that
    // names the holder, and the heart button depends on that.
    rig.panel->setMicControllerDelegate(bar);
    rig.list({21, 22}, 40);
    rig.panel->onBrocastJoinMic(entry(kOwn));
    EXPECT_EQ(bar->status(), 2);
    // The same sum as for the recorder, 40 + 120, now read from the bar after it has gone through
    // the delegate call.
    EXPECT_EQ(bar->waitingSeconds(), 160);
    EXPECT_EQ(bar->hearts(), MicOrderActionController::kHearts);
    EXPECT_TRUE(bar->heartButton().enabled) << "the holder was named";
}

// Every row starts from the queue 21, 22, own, 24 with 40 seconds left. Moving up stops below the
// holder and moving down stops at the end, so four rows leave the order alone, yet the bar is told
// the own place again. Here the wait is 0 and the third number carries the holder's seconds.
TEST(MicModePanelTest, AdministratorMovesTheWaitingOnlyAndTellsThePlaceWithTheHoldersSecondsLeft) {
    struct Row {
        const char* name;
        // A pointer to member lets one loop drive three different operations that share a
        // signature.
        void (MicModeController::*operation)(std::uint32_t);
        std::uint32_t uin;
        std::vector<std::uint32_t> order;
        std::vector<std::string> calls;
    };
    const std::vector<Row> rows{
        {"the holder moved up",
         &MicModeController::onManagerMicMoveUp,
         21,
         {21, 22, kOwn, 24},
         {"onTimeChanged 2 0 40"}},
        {"the second moved up",
         &MicModeController::onManagerMicMoveUp,
         22,
         {21, 22, kOwn, 24},
         {"onTimeChanged 2 0 40"}},
        {"the holder moved down",
         &MicModeController::onManagerMicMoveDown,
         21,
         {21, 22, kOwn, 24},
         {"onTimeChanged 2 0 40"}},
        {"the last moved down",
         &MicModeController::onManagerMicMoveDown,
         24,
         {21, 22, kOwn, 24},
         {"onTimeChanged 2 0 40"}},
        {"the third moved up",
         &MicModeController::onManagerMicMoveUp,
         kOwn,
         {21, kOwn, 22, 24},
         {"onTimeChanged 1 0 40"}},
        {"the third moved down",
         &MicModeController::onManagerMicMoveDown,
         kOwn,
         {21, 22, 24, kOwn},
         {"onTimeChanged 3 0 40"}},
        {"the third moved to second",
         &MicModeController::onManagerMicMoveToSecond,
         kOwn,
         {21, kOwn, 22, 24},
         {"onTimeChanged 1 0 40"}},
        {"the holder moved to second",
         &MicModeController::onManagerMicMoveToSecond,
         21,
         {22, 21, kOwn, 24},
         {"onCurrentMicChanged 22", "onTimeChanged 2 0 120"}},
    };
    // A new rig for each row keeps one row's order and calls out of the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MicRig rig;
        // The call below goes through the raw pointer because std::shared_ptr has no ->* operator.
        // The last row is the one that changes the holder: 22 takes over with a fresh turn of 120,
        // and its name is told before the own place.
        rig.list({21, 22, kOwn, 24}, 40);
        (rig.panel.get()->*row.operation)(row.uin);
        EXPECT_EQ(uinsOf(rig.panel->micOrders()), row.order);
        EXPECT_EQ(rig.recorder->calls, row.calls);
    }
}

TEST(MicModePanelTest, ANewHolderTimeTellsTheQueuedTheHoldersSecondsLeft) {
    MicRig rig;
    rig.list({21, 22, kOwn}, 40);
    // The second argument replaces the holder's remaining time and is not added to it: 40 becomes
    // 50, not 90. The own user, third in the queue, hears the new value at once.
    rig.panel->onManagerMicIncTime(9, 50);
    EXPECT_EQ(rig.panel->micTimeText(), "50s");
    EXPECT_EQ(rig.recorder->calls, std::vector<std::string>{"onTimeChanged 2 0 50"});
}

TEST(MicModePanelTest, TheHolderTimingOutToNobodyShowsZeroesAndStopsTheCountdown) {
    MicRig rig;
    rig.list({21}, 40);
    ASSERT_TRUE(rig.panel->countdownRunning());
    // The first uin is the next holder and the second the one whose time ran out. Zero as the next
    // holder means nobody, and the bar is told so with a 0 as well.
    rig.panel->onBrocastTimeoutMic(0, 21, nullptr);
    EXPECT_TRUE(rig.panel->micOrders().empty());
    EXPECT_EQ(rig.panel->micTimeText(), "000S");
    EXPECT_FALSE(rig.panel->countdownRunning());
    // Time moves on after the queue has emptied to show that no leftover tick overwrites the
    // zeroes.
    rig.loop.advance(3s);
    EXPECT_EQ(rig.panel->micTimeText(), "000S");
    EXPECT_EQ(rig.recorder->calls, std::vector<std::string>{"onCurrentMicChanged 0"});
}

TEST(MicModePanelTest, TheOwnTurnTimingOutPassesTheMicAndEndsTheOwnVoice) {
    MicRig rig;
    rig.list({kOwn, 22}, 40);
    rig.panel->onBrocastTimeoutMic(22, kOwn, nullptr);
    EXPECT_EQ(uinsOf(rig.panel->micOrders()), std::vector<std::uint32_t>{22});
    EXPECT_FALSE(rig.panel->isInMic());
    // The next holder starts with a whole turn of 120 seconds, whatever was left of the old 40.
    EXPECT_EQ(rig.panel->micTimeText(), "120s");
    // The new holder is named twice before the voice ends, and comparing the whole vector pins
    // both calls and their order. The 1 goes with a queue that still has somebody in it; clearing
    // the queue gives 0.
    EXPECT_EQ(rig.recorder->calls,
              (std::vector<std::string>{"onCurrentMicChanged 22", "onCurrentMicChanged 22", "onVoiceEnd 1"}));
}

TEST(MicModePanelTest, JoiningPausesTheButtonTenSecondsAndLeavingDoesNot) {
    MicRig rig;
    rig.panel->click_joinmic();
    EXPECT_EQ(rig.services.log.back(), "room.joinMicOrderList");
    EXPECT_EQ(rig.services.dvaFake.events.back().first, "麦序模式点击排麦");
    // The click merely sends the request. It is the successful answer that puts the own user in
    // the queue and starts the pause of the button.
    rig.panel->onJoinMic(0, 1);
    EXPECT_FALSE(rig.panel->joinButton().enabled);
    // Checks both sides of the limit: still disabled one millisecond before the pause ends,
    // enabled exactly at its end.
    rig.loop.advance(MicModeController::kJoinButtonPause - 1ms);
    EXPECT_FALSE(rig.panel->joinButton().enabled);
    rig.loop.advance(1ms);
    EXPECT_TRUE(rig.panel->joinButton().enabled);
    // The same button now leaves, because the own user is queued. The answer to leaving brings the
    // join title back and starts no pause.
    rig.panel->click_joinmic();
    EXPECT_EQ(rig.services.log.back(), "room.exitMicOrderList");
    rig.panel->onExitMic(0);
    EXPECT_TRUE(rig.panel->joinButton().enabled);
    EXPECT_EQ(rig.panel->joinButton().title, "排   麦");

    rig.panel->onMicBan(true);
    EXPECT_EQ(rig.panel->joinButton().title, "禁   麦");
    // The log still holds the earlier join and leave requests, so it has to be emptied before its
    // emptiness can prove anything.
    rig.services.log.clear();
    rig.panel->click_joinmic();
    EXPECT_TRUE(rig.services.log.empty()) << "banned and not queued: nothing";
}

TEST(MicModePanelTest, ALongFrontListLeadsTheQueueAndTheRestFollowsInItsOrder) {
    MicRig rig;
    std::vector<std::uint32_t> old;
    for (std::uint32_t uin = 1; uin <= 25; ++uin) {
        old.push_back(uin);
    }
    rig.list(old);
    // The server's front: the first two swapped, a newcomer, and number 24 moved up.
    std::vector<std::uint32_t> front{2, 1};
    for (std::uint32_t uin = 3; uin <= 18; ++uin) {
        front.push_back(uin);
    }
    front.push_back(24);
    front.push_back(30);
    // The length decides how the list is read: 2 + 16 + 2 makes 20 entries, which are merged with
    // the old queue, whereas the list of two further down replaces it.
    ASSERT_EQ(front.size(), 20u);
    rig.panel->onBroadcastFrontMicList(33, queueOf(front), 2);
    std::vector<std::uint32_t> expected = front;
    // These are the old entries the front does not name, in their old order. 24 is absent because
    // it moved up, so the result has 20 + 6 = 26 entries with none twice.
    for (std::uint32_t uin : {19u, 20u, 21u, 22u, 23u, 25u}) {
        expected.push_back(uin);
    }
    EXPECT_EQ(uinsOf(rig.panel->micOrders()), expected);
    EXPECT_EQ(rig.panel->micTimeText(), "33s");

    rig.panel->onBroadcastFrontMicList(33, queueOf({7, 8}), 2);
    EXPECT_EQ(uinsOf(rig.panel->micOrders()), (std::vector<std::uint32_t>{7, 8}))
        << "a short front is the queue";
    // An empty front is handled like the short one and leaves nobody queued.
    rig.panel->onBroadcastFrontMicList(33, {}, 2);
    EXPECT_TRUE(rig.panel->micOrders().empty());
}

TEST(MicModePanelTest, AnEntryWithoutHeadKeyIsAskedForOnceWhateverTheAnswer) {
    MicRig rig;
    auto queue = queueOf({21, 22});
    // 22 is the one entry without a head key, so it is asked for once. 21 brings its key along and
    // is not asked for.
    queue[1].headlogo = std::nullopt;
    rig.panel->onQueryMicOrderList(0, 40, 1, 0, &queue, 0);
    EXPECT_EQ(rig.queries(22), 1u);
    core::UserInfo keyless;
    keyless.uin = 22;
    keyless.headlogo = "";
    // An answer with an empty key leaves the head as unknown as before. Asking again on each
    // answer would go round in circles, so neither the three answers nor the later move may add a
    // request.
    for (int answer = 0; answer < 3; ++answer) {
        rig.panel->onBatchOtherInfoResult({keyless});
    }
    rig.panel->onManagerMicMoveUp(22);
    EXPECT_EQ(rig.queries(22), 1u);
    EXPECT_EQ(rig.queries(21), 0u);
}

// Join, leave and join again: each join's entry comes without a head key, so each is asked for and
// the holder shows his head both times.
TEST(MicModePanelTest, AUserWhoJoinsAgainIsAskedForAgainAndShowsHisHead) {
    MicRig rig;
    rig.speak.headsFake.cached["head21"] = "face 21";
    core::UserInfo profile;
    profile.uin = 21;
    profile.headlogo = "head21";
    profile.headtimestamp = 4;
    for (int join = 1; join <= 2; ++join) {
        auto keyless = entry(21);
        keyless.headlogo = std::nullopt;
        rig.panel->onBrocastJoinMic(keyless);
        // The log is not emptied between the rounds, so the count has to equal the round number.
        // If leaving did not forget that 21 had been asked for, the second round would still find
        // one request and the head would stay missing.
        EXPECT_EQ(rig.queries(21), static_cast<std::size_t>(join)) << "join " << join;
        rig.panel->onBatchOtherInfoResult({profile});
        EXPECT_EQ(pictureName(rig.panel->holderHead().picture), "face 21") << "join " << join;
        rig.panel->onBrocastExitMic(0, 21);
        EXPECT_EQ(rig.panel->holderHead().name, "mic_mode_bkg") << "join " << join;
    }
}

TEST(MicModePanelTest, HeadsComeFromTheCacheOrAsTheDefaultOfTheSex) {
    MicRig rig;
    auto queue = queueOf({21, 22, 23});
    // Three cases in one queue: 21 has a cached picture, 22 has none and sex 2, and 23 has none
    // and the sex an entry starts with.
    queue[0].timestamp = 4;
    queue[1].sex = 2;
    rig.speak.headsFake.cached["head21"] = "face 21";
    rig.panel->onQueryMicOrderList(0, 40, 1, 0, &queue, 0);
    EXPECT_EQ(pictureName(rig.panel->holderHead().picture), "face 21");
    EXPECT_EQ(rig.panel->cell(0).michead.name, "default_head_girl");
    EXPECT_EQ(rig.panel->cell(1).michead.name, "default_head_boy");
}

TEST(MicModePanelTest, AHeadFromTheCacheIsShownWithoutRecordingItsStamp) {
    MicRig rig;
    auto queue = queueOf({21});
    queue[0].timestamp = 4;
    rig.panel->onQueryMicOrderList(0, 40, 1, 0, &queue, 0);
    // With nothing cached the panel asks for the head, and the fake keeps just a weak reference to
    // whoever waits for it. The test stops here if that one is already gone.
    auto callback = rig.speak.headsFake.lastCallback.lock();
    ASSERT_NE(callback, nullptr);
    rig.services.log.clear();
    // The tag handed back is the one from the request, so the picture is matched to the holder's
    // head.
    callback->onCachedImage(std::make_shared<NamedPicture>("from file"), rig.speak.headsFake.lastTag);
    EXPECT_EQ(pictureName(rig.panel->holderHead().picture), "from file");
    EXPECT_EQ(std::count_if(rig.services.log.begin(), rig.services.log.end(),
                            [](const std::string& line) { return line.rfind("heads.addValue", 0) == 0; }),
              0);
    // A download of it is recorded.
    callback->onImageLoaded(std::make_shared<NamedPicture>("downloaded"), rig.speak.headsFake.lastTag);
    EXPECT_EQ(pictureName(rig.panel->holderHead().picture), "downloaded");
    // The record carries the stamp 4 set on the entry and its head key, which is why the stamp is
    // set before the list goes in.
    EXPECT_NE(std::find(rig.services.log.begin(), rig.services.log.end(), "heads.addValue 4 head21"),
              rig.services.log.end());
}

// A downloaded head is shown as its cache file reads without alpha (which also rewrites the file);
// a file that does not read so shows the head as it came.
TEST(MicModePanelTest, ADownloadedHeadIsShownWithoutItsAlpha) {
    for (const bool readsOpaque : {true, false}) {
        SCOPED_TRACE(readsOpaque ? "a PNG head" : "a head that is no PNG");
        MicRig rig;
        // Without an entry in this map the opaque read finds nothing, and the downloaded picture
        // has to be shown instead.
        if (readsOpaque) {
            rig.speak.headsFake.opaque["head21"] = "opaque 21";
        }
        auto queue = queueOf({21});
        queue[0].timestamp = 4;
        rig.panel->onQueryMicOrderList(0, 40, 1, 0, &queue, 0);
        auto callback = rig.speak.headsFake.lastCallback.lock();
        ASSERT_NE(callback, nullptr);
        callback->onImageLoaded(std::make_shared<NamedPicture>("downloaded"), rig.speak.headsFake.lastTag);
        EXPECT_EQ(pictureName(rig.panel->holderHead().picture), readsOpaque ? "opaque 21" : "downloaded");
        // Expected in both cases: the opaque read is tried first, and the fallback depends on its
        // result.
        EXPECT_NE(std::find(rig.services.log.begin(), rig.services.log.end(), "heads.opaqueHead head21"),
                  rig.services.log.end());
    }
}

TEST(MicModePanelTest, AdministratorControlHoldsTheCountdownAndTellsTheBar) {
    MicRig rig;
    rig.list({21}, 40);
    rig.panel->onMicControl(true);
    rig.loop.advance(5s);
    // The five seconds under control are lost to the countdown, not made up later: it resumes at
    // 40, and two more seconds give 38.
    EXPECT_EQ(rig.panel->micTimeText(), "40s");
    rig.panel->onMicControl(false);
    rig.loop.advance(2s);
    EXPECT_EQ(rig.panel->micTimeText(), "38s");
    // The flag is turned round on its way to the bar: control on is told as not free, 0, and
    // control off as free, 1.
    EXPECT_EQ(rig.recorder->calls, (std::vector<std::string>{"onMicInCharge 0", "onMicInCharge 1"}));
}

TEST(MicModePanelTest, LeavingAndRemovalEndTheOwnVoiceAndHandTheMicOn) {
    MicRig rig;
    rig.list({21, kOwn, 23}, 40);
    rig.panel->onBrocastExitMic(0, 21);
    EXPECT_EQ(rig.panel->heartNum(), "0");
    // The own user moves to place 0 and starts a whole turn, so the third number is 120. The new
    // holder is told before the own place.
    EXPECT_EQ(rig.recorder->calls,
              (std::vector<std::string>{"onCurrentMicChanged 10001", "onTimeChanged 0 0 120"}));
    rig.recorder->calls.clear();
    rig.panel->onManagerMicRemove(kOwn);
    EXPECT_FALSE(rig.panel->isInMic());
    EXPECT_EQ(rig.recorder->calls,
              (std::vector<std::string>{"onCurrentMicChanged 23", "onCurrentMicChanged 23", "onVoiceEnd 1"}));
    rig.recorder->calls.clear();
    rig.panel->onManagerMicClear();
    EXPECT_TRUE(rig.panel->micOrders().empty());
    EXPECT_FALSE(rig.panel->countdownRunning());
    // Clearing tells the end of the voice first and the empty mic second, the reverse of the
    // removal above. The end is told although the own user had already left the queue.
    EXPECT_EQ(rig.recorder->calls, (std::vector<std::string>{"onVoiceEnd 0", "onCurrentMicChanged 0"}));
}

TEST(MicModePanelTest, TheQueueAreaOpensAndClosesAndClosesForTheTalkPanel) {
    MicRig rig;
    rig.panel->click_miclist();
    EXPECT_EQ(rig.panel->micliststatus(), MicModeController::kExpanded);
    EXPECT_EQ(rig.panel->micArea(), MicModeController::kAreaExpanded);
    // The talk panel's appearance closes the area and does not toggle it, so the second call
    // leaves it closed.
    rig.panel->onViewAppear();
    EXPECT_EQ(rig.panel->micliststatus(), MicModeController::kCollapsed);
    EXPECT_EQ(rig.panel->micArea(), MicModeController::kAreaCollapsed);
    rig.panel->onViewAppear();
    EXPECT_EQ(rig.panel->micliststatus(), MicModeController::kCollapsed);
}

}  // namespace
}  // namespace roomuitest

namespace roomuitest {
namespace {

TEST(MicModePanelTest, TheModesSetMakesLoadedChildrenThatFindEachOther) {
    platform::ManualLoop loop;
    FakeServices services;
    FakeSpeakServices speak{services.log};
    uitest::FakeDialogs dialogs;
    FakeVoiceHost host{services.log};
    platform::SeededRandom random{2};
    roomui::MicOrderModeChildren made;
    // The first group of arguments serves the panel and the second the bar. The callback keeps the
    // typed children, since the result of make carries them as plain controllers, and returns
    // empty views.
    roomui::MicOrderModeSet set({{loop, services, speak}, {loop, services, speak, dialogs, host, random}},
                                [&made](const roomui::MicOrderModeChildren& children) {
                                    made = children;
                                    return roomui::ModeViews{};
                                });
    const roomui::ModeChildren children = set.make({});
    auto panel = made.panel;
    auto bar = made.bar;
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(children.panel.controller, panel);
    EXPECT_EQ(children.bar.controller, bar);
    EXPECT_EQ(bar->status(), 0);

    auto queue = queueOf({21});
    panel->onQueryMicOrderList(0, 40, 1, 0, &queue, 0);
    panel->onBrocastJoinMic(entry(kOwn));
    EXPECT_EQ(bar->status(), 2);
    // The own user is second, so no whole turn lies in between and the wait is the holder's 40
    // seconds.
    EXPECT_EQ(bar->waitingSeconds(), 40);

    // The area is opened first, otherwise finding it closed after the click on the bar would prove
    // nothing.
    panel->click_miclist();
    bar->onClick(roomui::VoiceActionBar::Button::Voice);
    ASSERT_NE(host.shown, nullptr);
    EXPECT_EQ(panel->micliststatus(), MicModeController::kCollapsed)
        << "the talk panel closes the queue area";
}

}  // namespace
}  // namespace roomuitest
