// Adaptive analog gain control with a virtual microphone level (factory type 8).
//
// The caller carries the level across frames: SetMicInLevel before a frame, GetMicOutLevel after it.
// Far-end (playout) audio can be handed to the gain control through PreprocessFarend. The level
// range is 0..255.
#pragma once

#include "AudioProcess/libAgc/CAgc.h"

namespace audiodsp {

class CAnlgAgc final : public IAnlgAgc, public CAgc {
public:
    CAnlgAgc();

    void SetMicInLevel(int level) override;
    int GetMicInLevel() override;
    void SetEchoState(bool echo) override;
    // In place: resamples the far end to 8000 Hz, hands each channel to the gain control and writes
    // back its 8-kHz version. Same checks as Process.
    int PreprocessFarend(std::int16_t* data, int rate, int channels, int samples) override;
    int GetMicOutLevel() override;
    bool IsSaturated() override;

    // Hands one 8-kHz far-end block of a channel to the gain control.
    int ProcessRender(int channel, const std::int16_t* block, int samples);
    // Feeds capture audio to the gain control's level analysis without applying gain, in place.
    int ProcessCapture(std::int16_t* data, int rate, int channels, int samples);
    // Flushes the far-end resamplers and the capture side.
    void FlushAll();

protected:
    int captureStep(int channel, std::int16_t* block, int rate, int channels, int samples) override;

private:
    void setFarendFormat(int rate, int channels);

    DspPtr<IResample> m_farDown;
    DspPtr<IResample> m_farUp;
    int m_farRate = 0;
    int m_farChannels = 0;
};

}  // namespace audiodsp
