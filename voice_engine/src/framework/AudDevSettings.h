// The engine settings that the device nodes publish or read.
//
// The caller's thread sets aecOn and echoDelayMs while the render thread reads them, and the render
// thread publishes the others for readers elsewhere, so every field is a relaxed atomic.
#pragma once

#include <atomic>
#include <cstdint>

struct AudDevSettings {
    std::atomic<std::int32_t> captureBuffered{0};  // capture ring bytes after the last read
    std::atomic<bool> aecOn{false};
    std::atomic<std::int32_t> echoDelayMs{0};
    std::atomic<std::int32_t> renderIndex{0};  // node index of the renderer that played last
};
