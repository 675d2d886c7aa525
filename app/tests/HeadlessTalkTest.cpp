// The headless client's talking through the window's talk panel on a manual loop: the spurts'
// rhythm, the anchor's held button, the file talked once, and a panel closed and opened again.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HeadlessTalk.h"
#include "platform/ManualLoop.h"
#include "platform/Random.h"
#include "roomui/talk/VoiceController.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSpeakServices.h"

namespace app::headlesstest {
namespace {

using namespace std::chrono_literals;
using platform::Millis;
using roomui::VoiceController;

// Drives a HeadlessTalk on simulated time and checks when the microphone and the engine are
// called. A TalkRig ties the talk, the panel's host and the fakes to one loop; opening a panel
// hands it to the host, which passes it on to the talk. The microphone callbacks and the fake
// speak services write to one log, so timeline() can read their order from it, while the spurt
// lines go to a stream of their own. The wall clock runs 1,000,000 ms ahead of the loop's, so a
// spurt at loop time 200 prints 1000200.
constexpr Millis kEpoch{1'000'000};

// The wall clock at kEpoch when the loop's clock starts.
class LoopWallClock final : public platform::WallClock {
public:
    explicit LoopWallClock(const platform::Loop& loop) : m_loop(loop) {}
    // Read from the loop at each call, so wall time moves only when the test advances the loop.
    [[nodiscard]] Millis now() const override { return kEpoch + m_loop.clock().now(); }

private:
    const platform::Loop& m_loop;
};

// Holds the talk panel while it shows, as the window does, and tells the talk of it.
class Host final : public roomui::VoicePanelHost {
public:
    explicit Host(HeadlessTalk& talk) : m_talk(talk) {}
    void presentVoicePanel(const std::shared_ptr<VoiceController>& panel) override {
        shown = panel;
        m_talk.shown(panel);
    }
    // `shown` is kept on purpose: once the talk has let go of the panel, the test still needs it
    // to see that it was dismissed.
    void dismissVoicePanel(const VoiceController& panel) override { m_talk.dismissed(panel); }
    std::shared_ptr<VoiceController> shown;

private:
    HeadlessTalk& m_talk;
};

// The order of the members matters: wall is built from loop, speak from the log in services, talk
// from the loop, stream and wall, and host from talk. They go in reverse, so the host lets go of
// its panel while everything the panel was given still exists.
struct TalkRig {
    // The 3000 ms is how long the file is talked when spurtSeconds is 0: started at 200, the
    // microphone stops at 3200. With 5 s spurts the spurt's length decides instead, 200 to 5200.
    TalkRig(int spurtSeconds, bool anchor)
        : talk({loop, out, wall,
                [this](bool play) { services.log.push_back(play ? "mic play" : "mic stop"); }, 3000ms,
                spurtSeconds, anchor, [this] { services.log.push_back("stamp"); }}) {}

    // As the action bar's talk button opens it.
    void open() {
        auto panel = std::make_shared<VoiceController>(
            VoiceController::Environment{loop, services, speak, host, random});
        panel->viewDidLoad();
        // The talk learns of the panel before it appears. The panel is ready 200 ms of loop time
        // later, which is why a panel opened at 4 s gives its first calls at 4200.
        host.presentVoicePanel(panel);
        panel->viewWillAppear();
    }

    platform::ManualLoop loop;
    LoopWallClock wall{loop};
    std::ostringstream out;
    roomuitest::FakeServices services;
    roomuitest::FakeSpeakServices speak{services.log};
    platform::SeededRandom random{7};
    HeadlessTalk talk;
    Host host{talk};
};

// The microphone's and the engine's calls, each with the loop time it came at, over `until` with
// the steps at their times.
std::vector<std::string> timeline(TalkRig& rig, Millis until, const std::map<Millis, std::string>& steps) {
    std::vector<std::string> seen;
    std::size_t read = 0;
    // Time moves in ticks of 100 ms, so a call carries the end of the tick it fell in. A step is
    // taken only if its time is a multiple of 100 ms and not past `until`.
    for (Millis at{0}; at <= until; at += 100ms) {
        if (at > Millis{0}) {
            rig.loop.advance(100ms);
        }
        if (const auto step = steps.find(at); step != steps.end()) {
            if (step->second == "open") {
                rig.open();
            } else if (step->second == "close") {
                rig.talk.close();
            }
            // What the step posted runs before the log is read, so a close at 2 s shows at 2000
            // and not one tick later.
            rig.loop.runUntilIdle();
        }
        // `read` lives across the ticks, so an entry is looked at once. Entries of other kinds in
        // the shared log are passed over.
        for (; read < rig.services.log.size(); ++read) {
            const std::string& call = rig.services.log[read];
            if (call.rfind("voice.", 0) == 0 || call.rfind("mic ", 0) == 0 || call == "stamp") {
                seen.push_back(std::to_string(at.count()) + " " + call);
            }
        }
    }
    return seen;
}

std::vector<std::string> lines(const std::ostringstream& out) {
    std::vector<std::string> all;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) {
        all.push_back(line);
    }
    return all;
}

TEST(HeadlessTalk, SpurtsHoldTheTalkButtonAsTheirOptionsSay) {
    struct Row {
        const char* name;
        int spurtSeconds;
        bool anchor;
        Millis until;
        std::map<Millis, std::string> steps;
        std::vector<std::string> calls;
        std::vector<std::string> spurts;
    };
    // Spurts and silences of 5 s repeat every 10 s: ready at 200, the microphone plays at 200,
    // 10200 and 20200, and the third stop, due at 25200, lies past the end at 21 s. For the anchor
    // the engine starts and is stamped once, and only the microphone goes on and off. In the third
    // row the panel opened again is ready at 7200 but plays nothing, as the file was talked
    // before.
    const std::vector<Row> rows{
        {"spurts of 5 s with 5 s of silence between them",
         5,
         false,
         21s,
         {{0ms, "open"}},
         {"200 voice.enableSpeakMode 1", "200 mic play", "200 voice.startSpeak", "5200 mic stop",
          "5200 voice.stopSpeak", "10200 mic play", "10200 voice.startSpeak", "15200 mic stop",
          "15200 voice.stopSpeak", "20200 mic play", "20200 voice.startSpeak"},
         {"spurt 1000200", "spurt 1010200", "spurt 1020200"}},
        {"an anchor keeps the button held between his spurts",
         5,
         true,
         21s,
         {{0ms, "open"}},
         {"200 voice.enableSpeakMode 1", "200 mic play", "200 voice.startSpeak", "200 stamp", "5200 mic stop",
          "10200 mic play", "15200 mic stop", "20200 mic play"},
         {"spurt 1000200 video 1000200", "spurt 1010200 video 1010200", "spurt 1020200 video 1020200"}},
        {"without spurts the file is talked once",
         0,
         false,
         12s,
         {{0ms, "open"}, {6s, "close"}, {7s, "open"}},
         {"200 voice.enableSpeakMode 1", "200 mic play", "200 voice.startSpeak", "3200 mic stop",
          "3200 voice.stopSpeak", "7200 voice.enableSpeakMode 1"},
         {"spurt 1000200"}},
        {"a panel closed in a spurt lets go at once; a new one talks again when ready",
         5,
         false,
         13s,
         {{0ms, "open"}, {2s, "close"}, {4s, "open"}},
         {"200 voice.enableSpeakMode 1", "200 mic play", "200 voice.startSpeak", "2000 mic stop",
          "2000 voice.stopSpeak", "4200 voice.enableSpeakMode 1", "4200 mic play", "4200 voice.startSpeak",
          "9200 mic stop", "9200 voice.stopSpeak"},
         {"spurt 1000200", "spurt 1004200"}},
    };
    for (const auto& row : rows) {
        // A rig for each row, so its loop starts at 0 with an empty log and no file talked yet.
        TalkRig rig(row.spurtSeconds, row.anchor);
        EXPECT_EQ(timeline(rig, row.until, row.steps), row.calls) << row.name;
        EXPECT_EQ(lines(rig.out), row.spurts) << row.name;
    }
}

TEST(HeadlessTalk, AClosedPanelIsDismissedWithItsMicrophoneShut) {
    TalkRig rig(5, true);
    (void)timeline(rig, 6s, {{0ms, "open"}});
    // At 6 s the first spurt is over (5200) and the next is not due before 10200, so the panel is
    // closed here in the silence between two spurts.
    ASSERT_NE(rig.talk.panel(), nullptr);
    EXPECT_TRUE(rig.talk.panel()->activated()) << "the anchor's button is held between spurts";
    rig.talk.close();
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.talk.panel(), nullptr);
    ASSERT_NE(rig.host.shown, nullptr);
    EXPECT_TRUE(rig.host.shown->dismissed());
    EXPECT_FALSE(rig.host.shown->activated());
    // This looks at the whole log and not at the filtered timeline: nothing of any kind may follow
    // the engine's stop.
    EXPECT_EQ(rig.services.log.back(), "voice.stopSpeak");
}

}  // namespace
}  // namespace app::headlesstest
