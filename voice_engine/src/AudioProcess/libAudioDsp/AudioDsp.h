// The one way to make a signal-processing stage.
#pragma once

#include "AudioProcess/libAudioDsp/IDsp.h"

namespace audiodsp {

// Stage types of AudioDsp_CreateInst. The numbers are fixed: callers store and pass them.
enum DspType : int {
    kDspVqe = 0,          // CVqe, IVqe
    kDspLowResample = 1,  // CLowResample, IResample
    kDspResampleEx = 2,   // CResampleEx, IResampleEx
    kDspFadeInout = 5,    // CFadeInout, IFadeInout
    kDspAgc = 6,          // CAgc, IAgc
    kDspAgcEx = 7,        // CAgcEx, IAgc
    kDspAnlgAgc = 8,      // CAnlgAgc, IAnlgAgc
    kMaxType = 16,        // types above this are a programming error
};

// Makes a stage of the given type. Returns 0 and the stage, or -1 and null for a type without a
// stage (3, 4, 9..16) or when out is null. A type above kMaxType stops the process.
[[nodiscard]] int AudioDsp_CreateInst(int type, IDsp** out);

// Makes a stage and hands it out through the interface I, or null when the type has no stage or
// its stage does not implement I.
template <class I>
[[nodiscard]] DspPtr<I> CreateDsp(int type) {
    IDsp* stage = nullptr;
    if (AudioDsp_CreateInst(type, &stage) != 0) {
        return DspPtr<I>();
    }
    I* typed = dynamic_cast<I*>(stage);
    if (typed == nullptr) {
        stage->Destroy();
    }
    return DspPtr<I>(typed);
}

}  // namespace audiodsp
