/*
 * Builds a rig in which two voice managers join the same sub-room, 2000, through one local peer,
 * sharing a main loop, a network service and fake device state. Each manager gets its own
 * environment, whose engine factory decides whether its virtual microphone carries a tone. A
 * caller makes the rig, calls start and goes on only if it returns true; the managers are created
 * and destroyed on the main loop.
 */
#pragma once
// Two voice sessions through the fake voice server, real engines on clocked virtual devices: the
// first one's microphone plays a tone. For the benchmarks that need a real voice path.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libinterface/Engine.h"
#include "libinterface/VirtualAudioBackend.h"
#include "login/MemSig.h"
#include "peers/VoicePeer.h"
#include "platform/NetworkService.h"
#include "platform/Reachability.h"
#include "platform/ThreadLoop.h"
#include "room/VoiceManager.h"

namespace benchvoice {

// The peer is constructed with this key and the sessions' signature carries it as sigKey, so
// change it here for both ends together.
inline constexpr peers::VoiceKey kBenchKey{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                           0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

inline ISpeechEngine* makeVirtualEngine(bool tone) {
    CVirtualAudioBackend::Options options;
    options.mode = CVirtualAudioBackend::Mode::kClocked;
    auto backend = CVirtualAudioBackend::Create(options);
    if (tone) {
        // Without a tone the backend keeps whatever source it was created with.
        backend->SetSource(std::make_unique<CToneSource>(1000.0, 8000));
    }
    return CreateSpeechEngine(EngineOptions{std::move(backend), ThreadMode::kFreeRunning});
}

inline room::SpeechEngineFactory virtualEngines(bool tone) {
    // The flag is captured by value because the factory is called after this function has
    // returned. The second function pairs each engine with its matching destroy call.
    return {[tone] { return makeVirtualEngine(tone); },
            [](ISpeechEngine* e) { (void)DestroySpeechEngine(e); }};
}

// A voice session's surroundings as the client sets them, on the given loop and network, speaking
// through the given engines.
inline room::VoiceEnvironment sessionEnvironment(platform::Loop& main, platform::NetworkService& network,
                                                 const platform::Reachability& reachability,
                                                 const platform::AppLifecycle& lifecycle,
                                                 room::SpeechEngineFactory engines) {
    room::VoiceEnvironment env;
    // The environment keeps plain pointers to the loop, network, reachability and lifecycle, so
    // the caller must keep those four alive as long as any manager using it.
    env.mainLoop = &main;
    env.network = &network;
    env.makeLoop = room::threadLoopFactory();
    env.stSig = [] {
        login::MemSig sig;
        sig.sigName = "ST";
        sig.sig = std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44};
        sig.sigKey = std::vector<std::uint8_t>(kBenchKey.begin(), kBenchKey.end());
        return sig;
    };
    env.reachability = &reachability;
    env.lifecycle = &lifecycle;
    env.voipSupported = [] { return false; };
    env.engines = std::move(engines);
    env.log = [](const std::string&) {};
    return env;
}

struct TwoSessions {
    platform::ThreadLoop main{"bench main"};
    platform::NetworkService network;
    peers::VoicePeer peer{kBenchKey};
    platform::FakeReachability reachability;
    platform::FakeAppLifecycle lifecycle;
    // The managers come after everything their environments point to, so member destruction could
    // not take those objects away first.
    std::unique_ptr<room::VoiceManager> a;  // talks the tone
    std::unique_ptr<room::VoiceManager> b;

    room::VoiceEnvironment environment(bool tone) {
        return sessionEnvironment(main, network, reachability, lifecycle, virtualEngines(tone));
    }

    // Both joined within 5 s.
    bool start(std::uint32_t uinA = 10001, std::uint32_t uinB = 10002) {
        (void)main.postAndWait([&] {
            a = std::make_unique<room::VoiceManager>(2000, uinA, environment(true));
            b = std::make_unique<room::VoiceManager>(2000, uinB, environment(false));
            a->connectToServer("127.0.0.1", peer.port());
            b->connectToServer("127.0.0.1", peer.port());
        });
        // The wait ends as soon as both have joined; otherwise it gives up after 5 s and the final
        // check returns false.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(a->joined() && b->joined()) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return a->joined() && b->joined();
    }
    ~TwoSessions() {
        (void)main.postAndWait([&] {
            // Released on the main loop while the network and peer still exist. If start was never
            // called, both pointers are null and the resets do nothing.
            a.reset();
            b.reset();
        });
    }
};

}  // namespace benchvoice
