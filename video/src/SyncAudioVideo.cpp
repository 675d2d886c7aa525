/*
 * Estimates the time per frame from the stream and keeps the picture in step with the sound.
 * VideoSpeedAnalysis averages the sample intervals and derives a display speed from them.
 * SyncAudioVideo compares the audio and video times on a repeating timer, then sets the pace of
 * its target and informs the voice side.
 */
#include "video/SyncAudioVideo.h"

#include <algorithm>

namespace video {

void VideoSpeedAnalysis::addSampleInterval(std::int32_t interval, std::int32_t seq) {
    // A last number of 0 means that no sample has come yet: the first one only sets the point to
    // measure from.
    if (_lastSeq == 0) {
        _lastSeq = seq;
        _speed = kStartSpeed;
        return;
    }
    // 64-bit, so that numbers near the ends of the range do not wrap into a gap.
    const std::int64_t gap = std::int64_t{seq} - _lastSeq;
    // A repeated, backward or far jump in the numbers starts the estimate afresh, and the next
    // sample becomes the new starting point.
    if (gap <= 0 || gap >= 100) {
        reset();
        return;
    }
    _lastSeq = seq;
    // Equal or backward time stamps say nothing about the pace: such an interval would drive the
    // estimate to zero or below, and the display would then step without pause.
    if (interval <= 0) {
        return;
    }
    // Averages the old value with the new one in seconds per frame: an interval of 80 over 2
    // frames is 0.04, which turns 0.05 into 0.045.
    _speed = (_speed + static_cast<float>(interval) / (static_cast<float>(gap) * 1000.0F)) / 2.0F;
}

// The fastest mode is sticky: once entered, it lasts until an interval below 100 other than 0
// arrives while fewer than kUltraHeld frames are held. The adjustments change only the answer, not
// the estimate in _speed.
float VideoSpeedAnalysis::getCurrentSpeed(std::int32_t /*queued*/, std::int32_t held, std::int32_t interval) {
    float answer = _speed;
    if (held >= kUltraHeld) {
        _isUltraAcc = true;
        _ultraSpeed = kUltraSpeed;
        answer = kUltraSpeed;
    } else if (interval == 0) {
        answer = _speed;
    } else if (interval < 100) {
        _isUltraAcc = false;
        answer = _speed;
    } else if (_isUltraAcc) {
        answer = _ultraSpeed;
    } else if (static_cast<float>(interval) >= 30000.0F / (_speed * 1000.0F - 10.0F)) {
        // The limit depends on the estimate: at a _speed of 0.04 it is 30000 / (40 - 10) = 1000.
        // Intervals from 100 up to that limit only shorten the step by 0.01.
        _isUltraAcc = true;
        _ultraSpeed = kUltraSpeed;
        answer = kUltraSpeed;
    } else {
        answer = _speed - 0.01F;
    }
    return std::clamp(answer, kMinSpeed, kMaxSpeed);
}

void VideoSpeedAnalysis::reset() {
    _speed = kStartSpeed;
    _lastSeq = 0;
}

void SyncAudioVideo::startSync(platform::Loop& loop) {
    stopSync();
    m_timer = std::make_unique<platform::RepeatingTimer>(loop, kTick, [this] { tick(); });
    m_timer->start();
}

void SyncAudioVideo::stopSync() {
    m_timer.reset();
}

void SyncAudioVideo::tick() {
    const std::uint32_t uin = m_target.getUin();
    std::uint32_t v = 0;
    (void)m_target.getCurrentFrameTime(v);
    VoiceSync* voice = m_target.voiceSync();
    const std::uint32_t a = voice != nullptr ? voice->syncInvoke(uin, v) : 0;
    // A missing voice gives a = 0 and so ends here, which is why the branches below use voice
    // without a check.
    if (a == 0 || v == 0) {
        if (voice != nullptr) {
            voice->notifyAudioPlay(uin, v);
        }
        m_target.setActTime(kPaceSlow);
        return;
    }
    _audio_ts = a;
    const std::int32_t diff = SyncAudioVideoUtil::diff(a, v);
    // The tests run in order and the first match wins. This one passes the audio time first, the
    // others the video time, and it leaves the pace unchanged.
    if (SyncAudioVideoUtil::IsInvalidTime(a, v)) {
        voice->notifyAudioPlay(uin, v);
    } else if (SyncAudioVideoUtil::IsInvalidTime(v, a)) {
        m_target.setActTime(kPaceSlow);
        voice->notifyAudioPlay(uin, v);
    } else if (SyncAudioVideoUtil::IsInEarlyTime(v, a)) {
        m_target.setActTime(kPaceFast);
    } else if (SyncAudioVideoUtil::IsInFutureTime(v, a)) {
        m_target.setActTime(kPaceNormal);
        // Audio is cleared only when enough frames have piled up, and by the difference between
        // the two times.
        if (m_target.getFrameCount() >= kClearHeld) {
            voice->setClearAudioData(uin, SyncAudioVideoUtil::diff(v, a));
        }
    } else if (SyncAudioVideoUtil::IsInSameTime(v, a)) {
        m_target.setActTime(kPaceNormal);
        voice->notifyAudioPlay(uin, v);
    }
    // Runs whichever branch was taken, but not on a tick that lacked one of the two times.
    m_target.analysisSpeed(diff);
}

}  // namespace video
