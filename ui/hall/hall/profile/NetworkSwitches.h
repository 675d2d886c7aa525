#pragma once

#include <cstdint>

#include "core/SessionObjects.h"

namespace hall {

// The two mobile-network settings and the room's running video and voice.
class NetworkSwitches {
public:
    virtual ~NetworkSwitches() = default;
    [[nodiscard]] virtual std::int32_t videoNetworkMode() const = 0;
    [[nodiscard]] virtual std::int32_t audioNetworkMode() const = 0;
    virtual void setVideoNetworkMode(std::int32_t mode) = 0;
    virtual void setAudioNetworkMode(std::int32_t mode) = 0;
    // None when no video (voice) runs.
    [[nodiscard]] virtual core::IVideoManager* videoManager() = 0;
    [[nodiscard]] virtual core::IVoiceManager* voiceManager() = 0;
    // Drops the manager from the session; called after it was stopped.
    virtual void dropVideoManager() = 0;
    virtual void dropVoiceManager() = 0;
};

}  // namespace hall
