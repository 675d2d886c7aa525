#pragma once

#include <cstdint>

namespace video {

// What the live video needs of the room's voice session to keep the anchor's picture and voice in
// step. Each call names the video source by the anchor's uin. The voice session implements it;
// the synchronisation calls it from the display loop, so an implementation must be safe to call
// from there.
class VoiceSync {
public:
    virtual ~VoiceSync() = default;
    // The time stamp of the anchor's audio being played for this video time; 0 when none is known.
    [[nodiscard]] virtual std::uint32_t syncInvoke(std::uint32_t uin, std::uint32_t videoTimestamp) = 0;
    // The video time now on screen: audio held for it may be played.
    virtual void notifyAudioPlay(std::uint32_t uin, std::uint32_t videoTimestamp) = 0;
    // Drops that many milliseconds of the anchor's buffered audio.
    virtual void setClearAudioData(std::uint32_t uin, std::int32_t milliseconds) = 0;
};

}  // namespace video
