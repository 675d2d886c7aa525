#pragma once

#include <cstdint>
#include <memory>

#include "platform/Loop.h"
#include "platform/RepeatingTimer.h"
#include "video/VoiceSync.h"

namespace video {

// Comparisons of two 32-bit millisecond time stamps a and b by d = a - b taken as signed 32-bit,
// so that they hold across the wrap of the stream's clock.
struct SyncAudioVideoUtil {
    [[nodiscard]] static std::int32_t diff(std::uint32_t a, std::uint32_t b) {
        return static_cast<std::int32_t>(a - b);
    }
    [[nodiscard]] static bool IsInSameTime(std::uint32_t a, std::uint32_t b) {
        const std::int32_t d = diff(a, b);
        return d >= -100 && d <= 0;
    }
    [[nodiscard]] static bool IsInEarlyTime(std::uint32_t a, std::uint32_t b) { return diff(a, b) < -100; }
    [[nodiscard]] static bool IsInFutureTime(std::uint32_t a, std::uint32_t b) { return diff(a, b) > 100; }
    [[nodiscard]] static bool IsInvalidTime(std::uint32_t a, std::uint32_t b) { return diff(a, b) > 180000; }
    [[nodiscard]] static bool IsInShowTime(std::uint32_t a, std::uint32_t b) {
        const std::int32_t d = diff(a, b);
        return d >= -2000 && d <= 0;
    }
};

// Estimates the interval between pictures from the intervals between the pictures shown, and
// answers the display interval that brings the picture back to the voice. Display loop only.
class VideoSpeedAnalysis {
public:
    static constexpr float kStartSpeed = 0.067F;
    static constexpr float kUltraSpeed = 0.02F;
    static constexpr std::int32_t kUltraHeld = 41;
    // The display interval answered stays within these bounds, whatever the samples were.
    static constexpr float kMinSpeed = 0.01F;
    static constexpr float kMaxSpeed = 1.0F;

    // One shown picture: its interval from the one before (ms) and its sequence number.
    void addSampleInterval(std::int32_t interval, std::int32_t seq);
    // The display interval in seconds for `held` frames in the decoder and an audio lead of
    // `interval` ms over the video. The count of queued pictures is not used.
    [[nodiscard]] float getCurrentSpeed(std::int32_t queued, std::int32_t held, std::int32_t interval);
    void reset();

    [[nodiscard]] float speed() const { return _speed; }
    [[nodiscard]] std::int32_t lastSeq() const { return _lastSeq; }
    [[nodiscard]] bool isUltraAcc() const { return _isUltraAcc; }

private:
    float _speed = kStartSpeed;
    std::int32_t _lastSeq = 0;
    bool _isUltraAcc = false;
    float _ultraSpeed = kUltraSpeed;
};

// Decode pace statuses the synchronisation sets on the decoder.
inline constexpr std::int32_t kPaceNormal = 0;
inline constexpr std::int32_t kPaceSlow = 1;
inline constexpr std::int32_t kPaceFast = 3;

// What one synchronisation tick reads and steers of the live-video manager.
class SyncTarget {
public:
    virtual ~SyncTarget() = default;
    [[nodiscard]] virtual std::uint32_t getUin() const = 0;
    // The time stamp of the picture last taken for display; 0 before the first.
    virtual bool getCurrentFrameTime(std::uint32_t& timestamp) = 0;
    // Frames held by the decoder: reorder window, encoded queue and picture queue.
    [[nodiscard]] virtual std::int32_t getFrameCount() = 0;
    virtual void setActTime(std::int32_t status) = 0;
    // Sets the display interval from the audio minus video difference (ms).
    virtual void analysisSpeed(std::int32_t diff) = 0;
    // The voice session; none outside a voice session.
    [[nodiscard]] virtual VoiceSync* voiceSync() = 0;
};

// Every 0.25 s compares the picture on screen with the voice being played and steers the decode
// pace and the display interval. Owned and used on the loop its timer runs on.
//
// The clocks that meet here. Both time stamps are 32-bit milliseconds of one sender clock, the
// anchor's wall clock:
// - video: each frame's header carries the time it was live (the local video server stamps frame i
//   with its start on the wall clock plus i x 1000 / rate, rising across the loops of its clip);
//   the decoder keeps it through the codec and the display step records the picture it takes.
// - audio: the anchor's engine, in video synchronisation, stamps each encoded 48000-Hz frame with
//   its wall clock in ms at capture; the stamp rides in the voice packet's tail through the voice
//   server untouched; the viewer's engine keeps it on each frame it buffers and answers the stamp
//   of the oldest frame waiting to play (milliseconds, not samples, whatever the session's rate),
//   or 0 while it plays nothing: no channel of that uid, the speaker off, or no running device.
// The comparison is therefore of two readings of the same clock, each as late as its own path: the
// thresholds below are in milliseconds. Neither side is reset while a play lasts; a voice that
// ends (an end of speech empties the channel) answers 0 until the next frames arrive, and the tick
// then paces slowly, as it does before the first audio.
//
// What the voice side does with the two calls: notifyAudioPlay lets a channel that waits for the
// picture play again, and a channel waits only in the hold mode (never selected here) and only when
// its audio is more than 2 s ahead of the picture; setClearAudioData drops that many milliseconds
// of the channel's oldest buffered audio, asked only while the decoder holds 21 frames or more. The
// audio is thus never held back for a picture less than 2 s behind, which can only be caught up as
// far as the pictures already received reach; and inside the band of +-100 ms nothing is steered,
// so the difference rests wherever the two paths' delays and the display's pace put it.
class SyncAudioVideo {
public:
    static constexpr platform::Millis kTick{250};
    // Frames held from which a picture ahead of the voice drops audio instead of waiting.
    static constexpr std::int32_t kClearHeld = 21;

    // The target must outlive the timer.
    explicit SyncAudioVideo(SyncTarget& target) : m_target(target) {}

    // Stops a running timer, then ticks every 0.25 s on the loop.
    void startSync(platform::Loop& loop);
    void stopSync();
    [[nodiscard]] bool isRunning() const { return m_timer != nullptr; }

    // One tick.
    void tick();

    [[nodiscard]] std::uint32_t audioTimestamp() const { return _audio_ts; }

private:
    SyncTarget& m_target;
    std::uint32_t _audio_ts = 0;
    std::unique_ptr<platform::RepeatingTimer> m_timer;
};

}  // namespace video
