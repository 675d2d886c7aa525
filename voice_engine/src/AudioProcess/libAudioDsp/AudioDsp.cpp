/*
 * Maps a stage number to a newly allocated stage object. The caller owns the result; CreateDsp
 * wraps it in a DspPtr, or destroys it when the requested interface does not match.
 */
#include "AudioProcess/libAudioDsp/AudioDsp.h"

#include <new>

#include "AudioProcess/libAgc/CAgc.h"
#include "AudioProcess/libAgc/CAgcEx.h"
#include "AudioProcess/libAgc/CAnlgAgc.h"
#include "AudioProcess/libAudioDsp/CFadeInout.h"
#include "AudioProcess/libResample/CLowResample.h"
#include "AudioProcess/libResampleEx/CResampleEx.h"
#include "AudioProcess/libVqe/CVqe.h"
#include "libOSCpp/SysLog.h"

namespace audiodsp {
namespace {

IDsp* makeStage(int type) {
    switch (type) {
        case kDspVqe:
            // With nothrow, a failed allocation yields null, which AudioDsp_CreateInst reports as
            // -1, just like a type without a stage.
            return new (std::nothrow) CVqe();
        case kDspLowResample:
            return new (std::nothrow) CLowResample();
        case kDspResampleEx:
            return new (std::nothrow) CResampleEx();
        case kDspFadeInout:
            return new (std::nothrow) CFadeInout();
        case kDspAgc:
            return new (std::nothrow) CAgc();
        case kDspAgcEx:
            return new (std::nothrow) CAgcEx();
        case kDspAnlgAgc:
            return new (std::nothrow) CAnlgAgc();
        default:
            return nullptr;
    }
}

}  // namespace

int AudioDsp_CreateInst(int type, IDsp** out) {
    if (out == nullptr) {
        return -1;
    }
    // Numbers up to 16 without a stage pass this check and end in the default case: type 9 returns
    // -1, while type 17 trips the assertion.
    if (type > kMaxType) {
        ENGINE_ASSERT(false && "其他类型需要增加在此kMaxType之前。");
    }
    *out = makeStage(type);
    return *out != nullptr ? 0 : -1;
}

}  // namespace audiodsp
