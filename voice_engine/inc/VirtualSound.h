// An engine without sound hardware, for headless clients and machines without a sound card: the
// virtual device runs one capture and one render callback per period at the real pace, with a
// microphone the caller scripts and a loudspeaker whose output the caller takes. It has no thread
// of its own: the engine's render tick runs the periods due (a period of the tick's 20 ms makes one
// per tick), so the stream stops while the engine is stopped. The stream carries interleaved 16-bit
// samples at the rate and channel count the engine was made with: a sound card's 48000 Hz stereo,
// or the engine's own 16000 Hz mono, at which no format conversion runs between the device and
// the voice codecs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "ISpeechEngine.h"

// Scripted microphone input. Called on the stream's thread only.
class IVirtualSource {
public:
    virtual ~IVirtualSource() = default;
    // frames of input, interleaved at the stream's channel count.
    virtual void Fill(std::int16_t* out, int frames) = 0;
};

// What the loudspeaker plays. Called on the stream's thread only, like a device callback: it moves
// samples and returns.
class IVirtualSink {
public:
    virtual ~IVirtualSink() = default;
    // frames of output, and the moment on the steady clock at which their period ends by the
    // device's clock (a tick that woke late still reports the period's own end).
    virtual void Played(const std::int16_t* samples, int frames,
                        std::chrono::steady_clock::time_point periodEnd) = 0;
};

// An engine as CreateEngine makes it, on such a virtual device of periodFrames frames per period
// at rate Hz and channels (1 or 2): a null microphone is silent, a null loudspeaker plays to
// nowhere. Null for a period outside 1..8192, a rate outside 8000..48000 or not of whole 10-ms
// blocks, or when memory is short. Destroyed through DestroyEngine or DestroySpeechEngine.
ISpeechEngine* CreateVirtualSoundEngine(std::unique_ptr<IVirtualSource> microphone,
                                        std::shared_ptr<IVirtualSink> loudspeaker, int periodFrames = 480,
                                        int rate = 48000, int channels = 2);

// Whether the sound that an engine made without a virtual device plays on is there now (a sound
// server answers or a default output device is found). Without it such an engine plays nothing.
bool HasSoundCard();
