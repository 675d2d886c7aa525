// Two voice sessions of one sub-room with real engines on clocked virtual sound devices, through
// one fake voice server: what A's microphone hears, B's loudspeaker plays.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "VoiceSessionRig.h"
#include "libinterface/Engine.h"
#include "libinterface/VirtualAudioBackend.h"
#include "testsupport/TempDir.h"

namespace room::twosessiontest {
namespace {

using namespace std::chrono_literals;

// An engine on a clocked virtual device: A's with a 1-kHz microphone, B's recording what it plays.
SpeechEngineFactory virtualDeviceEngines(bool tone, std::string wavPath) {
    return {[tone, wavPath]() -> ISpeechEngine* {
                CVirtualAudioBackend::Options options;
                options.mode = CVirtualAudioBackend::Mode::kClocked;
                options.wavPath = wavPath;
                auto backend = CVirtualAudioBackend::Create(options);
                if (!backend) {
                    return nullptr;
                }
                if (tone) {
                    backend->SetSource(std::make_unique<CToneSource>(1000.0, 8000));
                }
                return CreateSpeechEngine(EngineOptions{std::move(backend), ThreadMode::kFreeRunning});
            },
            [](ISpeechEngine* engine) { (void)DestroySpeechEngine(engine); }};
}

TEST(TwoVoiceSessions, WhatASaysBHears) {
    testsupport::TempDir dir;
    const std::string recording = (dir.path() / "b.wav").string();
    roomtest::SessionRig rig;
    auto heard = std::make_shared<roomtest::NoticeLog>(rig);
    VoiceManager a(roomtest::kSubRoom, 10001, rig.environment(virtualDeviceEngines(true, "")));
    VoiceManager b(roomtest::kSubRoom, 10002, rig.environment(virtualDeviceEngines(false, recording)));
    b.setDelegate(heard);
    a.connectToServer("127.0.0.1", rig.peer.port());
    b.connectToServer("127.0.0.1", rig.peer.port());
    ASSERT_TRUE(rig.pump([&] { return a.joined() && b.joined(); }));

    // The room screen puts the speaker into talk mode, which opens the microphone's stream.
    a.enableSpeakMode(true);
    EXPECT_TRUE(a.startSpeak());
    ASSERT_TRUE(rig.pump([&] { return !heard->notices.empty(); }, 3000ms))
        << rig.countOf(voice_subcmd::kVoice) << " voice frames, mic level " << a.getMicLevel();
    EXPECT_EQ(heard->notices.front(), (roomtest::Notice{"main", "voice", 10001}));
    // Long enough past the jitter delay for the tone to play.
    rig.pump([] { return false; }, 1500ms);
    EXPECT_TRUE(a.stopSpeak());
    ASSERT_TRUE(rig.pump([&] { return heard->notices.back().kind == "eos"; }));
    EXPECT_EQ(heard->notices.back(), (roomtest::Notice{"main", "eos", 10001}));
    for (const auto& notice : heard->notices) {
        EXPECT_EQ(notice.uin, 10001u);
    }

    EXPECT_TRUE(b.exitFromVoiceServerChecked());
    EXPECT_TRUE(a.exitFromVoiceServerChecked());
    const std::string command = "python3 " ROOM_TEST_DATA "/tone_in_wav.py " + recording + " 1000";
    EXPECT_EQ(std::system(command.c_str()), 0) << "B's recording holds A's tone";
}

}  // namespace
}  // namespace room::twosessiontest
