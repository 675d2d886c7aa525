// Fade in or out over a fixed time with a raised-cosine curve (factory type 5).
//
// The render node fades in the first second of playout with it. Set the fade time and the fade type
// before the first Process: processing without a fade type is a programming error.
#pragma once

#include <vector>

#include "AudioProcess/libAudioDsp/CDsp.h"

namespace audiodsp {

class CFadeInout final : public CDsp, public IFadeInout {
public:
    static constexpr int kFadeIn = -1;
    static constexpr int kFadeOut = 1;
    static constexpr int kMaxFadeTimeMs = 2000;

    CFadeInout() = default;

    // Restarts the fade with the same curve.
    void Flush() override { m_position = 0; }
    // In place; samples counts frames.
    int Process(std::int16_t* data, int rate, int channels, int samples) override;
    // Fades the first frames that remain of the fade and copies the rest unchanged.
    int Process(const std::int16_t* in, int rate, int channels, int samples, std::int16_t* out,
                int* count) override;
    int Process(const std::int16_t*, int, std::int16_t*, int, int, int, int*) override { return 0; }

    int GetFadeTime() override { return m_fadeTimeMs; }
    void SetFadeTime(int ms) override;
    int GetFadeType() override { return m_fadeType; }
    void SetFadeType(int type) override;

    // Records the format; a change rebuilds the curves and restarts the fade.
    void SetFormat(int rate, int channels);

private:
    // Builds both curves for the current format; false when they could not be allocated.
    bool rebuildCurves();

    int m_position = 0;    // frames already faded
    int m_length = 0;      // frames in the fade
    int m_fadeTimeMs = 0;  // 1..2000 once set
    int m_fadeType = 0;    // kFadeIn or kFadeOut once set
    std::vector<float> m_fadeOutCurve;
    std::vector<float> m_fadeInCurve;
    bool m_stale = true;
};

}  // namespace audiodsp
