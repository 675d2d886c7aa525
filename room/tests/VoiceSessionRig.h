#pragma once
// One or two voice sessions of sub-room 2000 on manual loops that share one clock, against a fake
// voice server on loopback and fake engines. The rig runs every loop itself and knows which one runs,
// so a test sees on which loop a notice arrived.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FakeSpeechEngine.h"
#include "VoiceFixture.h"
#include "platform/AppLifecycle.h"
#include "platform/ManualLoop.h"
#include "platform/NetworkService.h"
#include "platform/Reachability.h"
#include "room/VoiceManager.h"

namespace roomtest {

struct Notice {
    std::string loop;
    std::string kind;  // "voice" or "eos"
    std::uint32_t uin = 0;
    friend bool operator==(const Notice&, const Notice&) = default;
    friend void PrintTo(const Notice& notice, std::ostream* out) {
        *out << notice.loop << " " << notice.kind << " " << notice.uin;
    }
};

class SessionRig;

struct NoticeLog final : room::VoiceDelegate {
    explicit NoticeLog(SessionRig& rig) : rig(rig) {}
    void onVoiceUin(std::uint32_t uin) override;
    void onEOSUin(std::uint32_t uin) override;
    SessionRig& rig;
    std::vector<Notice> notices;
};

class SessionRig {
public:
    struct NamedLoop {
        std::string name;
        std::weak_ptr<platform::ManualLoop> loop;
    };

    platform::ManualClock clock;
    platform::ManualLoop main{clock};
    // The tasks and timers the main loop ran in runAll().
    std::size_t mainTasks = 0;
    platform::NetworkService network;
    peers::VoicePeer peer{kKey};
    platform::FakeReachability reachability;
    platform::FakeAppLifecycle lifecycle;
    std::atomic<bool> voip{false};
    FakeEngineMaker engines;
    room::RoomVoiceSnapshot room;
    std::vector<NamedLoop> loops;
    std::string running = "test";

    SessionRig() {
        room.sttype = 1;
        room.strsig = {0xAA, 0xBB};
        room.bufKey = {0xCC, 0xDD, 0xEE};
        core::RoomMemberInfo mine;
        mine.uin = kUin;
        mine.usertype = 3;
        mine.userprivilege = 0x11223344;
        room.mine = mine;
    }

    room::VoiceEnvironment environment(room::SpeechEngineFactory factory) {
        room::VoiceEnvironment env;
        env.mainLoop = &main;
        env.network = &network;
        env.makeLoop = [this](const std::string& name) {
            auto loop = std::make_shared<platform::ManualLoop>(clock);
            loops.push_back({name, loop});
            return loop;
        };
        env.roomSnapshot = [this] { return room; };
        env.stSig = [] { return stSig(); };
        env.reachability = &reachability;
        env.lifecycle = &lifecycle;
        env.voipSupported = [this] { return voip.load(); };
        env.engines = std::move(factory);
        env.log = [](const std::string&) {};
        return env;
    }

    std::unique_ptr<room::VoiceManager> makeSession(std::uint32_t uin = kUin) {
        return std::make_unique<room::VoiceManager>(kSubRoom, uin, environment(engines.factory()));
    }

    // Runs every loop until none has work at the current time.
    void runAll() {
        for (;;) {
            std::size_t ran = 0;
            running = "main";
            const std::size_t onMain = main.runUntilIdle();
            mainTasks += onMain;
            ran += onMain;
            for (std::size_t i = 0; i < loops.size(); ++i) {
                if (auto loop = loops[i].loop.lock()) {
                    running = loops[i].name;
                    ran += loop->runUntilIdle();
                }
            }
            running = "test";
            if (ran == 0) {
                return;
            }
        }
    }

    // Moves the shared clock in 10-ms steps, running every loop after each.
    void advance(platform::Millis by) {
        const auto target = clock.now() + by;
        while (clock.now() < target) {
            clock.set(std::min(target, clock.now() + platform::Millis{10}));
            runAll();
        }
    }

    // Runs the loops, waiting in real time for socket events, until done() or the real-time limit.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            runAll();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            // Socket events arrive on the sessions' own loops; a short real wait lets them come.
            main.runUntil([] { return false; }, platform::Millis{2});
        }
    }

    std::vector<peers::VoicePeer::Frame> framesOf(std::uint8_t subcmd) const { return peer.framesOf(subcmd); }
    std::size_t countOf(std::uint8_t subcmd) const { return peer.framesOf(subcmd).size(); }
    // Waits until the peer has seen n frames of the sub-command.
    bool waitFor(std::uint8_t subcmd, std::size_t n) {
        return pump([&] { return countOf(subcmd) >= n; });
    }
};

inline void NoticeLog::onVoiceUin(std::uint32_t uin) {
    notices.push_back({rig.running, "voice", uin});
}
inline void NoticeLog::onEOSUin(std::uint32_t uin) {
    notices.push_back({rig.running, "eos", uin});
}

}  // namespace roomtest
