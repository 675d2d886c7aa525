// The settings record of one engine.
//
// The engine's setters write it on the caller's thread and the nodes read it on the engine threads
// without a lock, so every field is a relaxed atomic: a node sees each value whole, and a change
// shows on its next frame.
#pragma once

#include <atomic>
#include <cstdint>

struct EngineSettings {
    std::atomic<std::int32_t> codecId{0};
    std::atomic<std::int32_t> bitRate{0};
    std::atomic<std::int32_t> channels{0};
    std::atomic<std::int32_t> sampleRate{0};
    std::atomic<std::int32_t> framesPerPacket{0};
    std::atomic<std::int32_t> takeOverMs{0};
    std::atomic<std::int32_t> idleTimeoutMs{0};
    std::atomic<std::int32_t> activityFrames{0};
    std::atomic<std::uint32_t> localUid{0};
    std::atomic<std::uint8_t> started{0};
    std::atomic<std::uint8_t> micOn{0};
    std::atomic<std::uint8_t> speakerOn{0};
    std::atomic<std::int32_t> volume{0};
    std::atomic<std::int32_t> micRepair{0};
    std::atomic<float> playGain{0.0F};
    std::atomic<std::uint8_t> vadOn{0};
    std::atomic<std::uint8_t> agcOn{0};
    std::atomic<std::uint8_t> nsOn{0};
    std::atomic<std::uint8_t> loopRender{0};
    std::atomic<std::int32_t> captureBuffered{0};
    std::atomic<std::uint8_t> aecOn{0};
    std::atomic<std::uint8_t> videoSyncOn{0};
    std::atomic<std::uint8_t> recordOn{0};
    std::atomic<std::int32_t> renderIndex{0};
    std::atomic<std::int32_t> echoDelayMs{0};
};
