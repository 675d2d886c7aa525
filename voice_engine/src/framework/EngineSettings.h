// The settings record of one engine.
//
// The engine's setters write it on the caller's thread and the nodes read it on the engine threads
// without a lock, so every field is a relaxed atomic: a node sees each value whole, and a change
// shows on its next frame. Values that only make sense together (the sample rate and the channel
// count) share one field, so a node never pairs a new rate with an old channel count.
#pragma once

#include <atomic>
#include <cstdint>

// The engine's PCM format: both values or none change.
struct AudioFormat {
    std::int32_t rate = 0;
    std::int32_t channels = 0;
    bool operator==(const AudioFormat&) const = default;
};

struct EngineSettings {
    static_assert(std::atomic<AudioFormat>::is_always_lock_free);

    std::atomic<std::int32_t> codecId{0};
    std::atomic<std::int32_t> bitRate{0};
    // Read once per frame or command, never field by field.
    std::atomic<AudioFormat> format{AudioFormat{}};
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
