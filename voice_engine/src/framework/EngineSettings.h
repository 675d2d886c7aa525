// The settings record of one engine: written by the engine's setters on the caller's thread, read
// by the nodes on the render thread and on the receive caller's thread without locking. Every field
// is a relaxed atomic so that those reads are well defined; no field depends on another.
#pragma once

#include <atomic>
#include <cstdint>

struct EngineSettings {
    std::atomic<std::int32_t> codecId{0};
    std::atomic<std::int32_t> bitRate{0};
    std::atomic<std::int32_t> channels{0};
    std::atomic<std::int32_t> sampleRate{0};
    std::atomic<std::int32_t> framesPerPacket{0};
    std::atomic<std::int32_t> takeOverMs{0};      // a busy stream may be taken over after this silence
    std::atomic<std::int32_t> idleTimeoutMs{0};   // a stream silent longer than this becomes idle
    std::atomic<std::int32_t> activityFrames{0};  // unpacker: packets between activity events
    std::atomic<std::uint32_t> localUid{0};
    std::atomic<std::uint8_t> started{0};
    std::atomic<std::uint8_t> micOn{0};
    std::atomic<std::uint8_t> speakerOn{0};
    std::atomic<std::int32_t> volume{0};
    std::atomic<std::int32_t> micRepair{0};
    std::atomic<float> playGain{0.0f};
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
