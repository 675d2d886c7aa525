// The legacy gain-control functions of webrtc-audio-processing 0.3.
//
// The library exports them but installs no header for them, so they are declared here, once, with
// the signatures of the 0.3 release (checked against the exported symbols and their argument use).
// At 8000 Hz every call takes exactly 80 samples (10 ms); 160 is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" {

struct WebRtcAgcConfig {
    std::int16_t targetLevelDbfs;    // dB below full scale, 0..31
    std::int16_t compressionGaindB;  // digital compression gain
    std::uint8_t limiterEnable;      // 0 or 1
};

void* WebRtcAgc_Create();
void WebRtcAgc_Free(void* agcInst);
int WebRtcAgc_Init(void* agcInst, std::int32_t minLevel, std::int32_t maxLevel, std::int16_t agcMode,
                   std::uint32_t fs);
int WebRtcAgc_get_config(void* agcInst, WebRtcAgcConfig* config);
int WebRtcAgc_set_config(void* agcInst, WebRtcAgcConfig config);
int WebRtcAgc_Process(void* agcInst, const std::int16_t* const* inNear, std::size_t numBands,
                      std::size_t samples, std::int16_t* const* out, std::int32_t inMicLevel,
                      std::int32_t* outMicLevel, std::int16_t echo, std::uint8_t* saturationWarning);
int WebRtcAgc_AddMic(void* agcInst, std::int16_t* const* inMic, std::size_t numBands, std::size_t samples);
int WebRtcAgc_AddFarend(void* agcInst, const std::int16_t* inFar, std::size_t samples);

}  // extern "C"

namespace audiodsp {

// Gain-control modes of WebRtcAgc_Init.
enum LegacyAgcMode : std::int16_t {
    kAgcModeAdaptiveAnalog = 1,
    kAgcModeAdaptiveDigital = 2,
};

// Samples per gain-control call at 8000 Hz.
constexpr int kLegacyAgcCallSamples = 80;

struct LegacyAgcFree {
    void operator()(void* instance) const { WebRtcAgc_Free(instance); }
};
using LegacyAgcHandle = std::unique_ptr<void, LegacyAgcFree>;

}  // namespace audiodsp
