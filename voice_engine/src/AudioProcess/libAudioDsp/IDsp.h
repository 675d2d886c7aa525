// The stage interfaces of the engine's signal processing.
//
// Every stage is made by AudioDsp_CreateInst (AudioDsp.h) and released with its Destroy. A stage
// belongs to the thread that created it: nothing in it locks, so a caller that shares one between
// threads must post to the owner instead. Audio is 16-bit interleaved PCM throughout.
//
// The interfaces derive virtually from IDsp so that each stage object has exactly one IDsp part,
// shared by its concrete base (CDsp) and its interface: the factory hands out that part and callers
// reach the stage's own interface with dynamic_cast, or through CreateDsp<I>().
#pragma once

#include <cstdint>
#include <memory>

namespace audiodsp {

class IDsp {
public:
    IDsp() = default;
    IDsp(const IDsp&) = delete;
    IDsp& operator=(const IDsp&) = delete;

    // Resets the processing state.
    virtual void Flush() = 0;
    // Deletes the stage.
    virtual void Destroy() = 0;
    virtual bool IsActive() = 0;
    virtual bool GetEnabled() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    // In place; what "samples" counts (per channel or all channels) is each stage's own.
    virtual int Process(std::int16_t* data, int rate, int channels, int samples) = 0;
    // Same-rate processing from in to out; *count holds the capacity of out on entry and the
    // samples written on return.
    virtual int Process(const std::int16_t* in, int rate, int channels, int samples, std::int16_t* out,
                        int* count) = 0;
    // Rate conversion; *outCount holds the capacity of out on entry and the samples written on return.
    virtual int Process(const std::int16_t* in, int inRate, std::int16_t* out, int outRate, int samples,
                        int channels, int* outCount) = 0;
    virtual int ProcessEx() = 0;
    virtual int GetExtra() = 0;

protected:
    // Stages are released through Destroy only.
    virtual ~IDsp() = default;
};

// Fade in or out over a fixed time (factory type 5).
class IFadeInout : public virtual IDsp {
public:
    virtual int GetFadeTime() = 0;
    virtual void SetFadeTime(int ms) = 0;
    virtual int GetFadeType() = 0;
    virtual void SetFadeType(int type) = 0;
};

// Sample-rate conversion through the rate-conversion Process form (factory types 1 and 2).
class IResample : public virtual IDsp {};
class IResampleEx : public virtual IDsp {};

// Noise suppression with a quiet-block gate (factory type 0).
class IVqe : public virtual IDsp {
public:
    // Key 0 is the suppression option (0 normal, 1 stronger); any other key gives -2.
    virtual int SetOption(int key, int value) = 0;
};

// Automatic gain control (factory types 6 and 7).
class IAgc : public virtual IDsp {
public:
    // Target level in dB below full scale, 0..31.
    virtual void SetTargetLevel(int level) = 0;
    virtual int GetTargetLevel() = 0;
};

// Gain control with a virtual microphone level that the caller carries between frames (type 8).
class IAnlgAgc : public virtual IAgc {
public:
    virtual void SetMicInLevel(int level) = 0;
    virtual int GetMicInLevel() = 0;
    virtual void SetEchoState(bool echo) = 0;
    virtual int PreprocessFarend(std::int16_t* data, int rate, int channels, int samples) = 0;
    virtual int GetMicOutLevel() = 0;
    virtual bool IsSaturated() = 0;
};

// Releases a stage through its Destroy.
struct DspDestroy {
    void operator()(IDsp* stage) const {
        if (stage != nullptr) {
            stage->Destroy();
        }
    }
};

// Owning holder of a stage.
template <class I>
using DspPtr = std::unique_ptr<I, DspDestroy>;

}  // namespace audiodsp
