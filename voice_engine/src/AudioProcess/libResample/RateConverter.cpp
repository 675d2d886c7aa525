/*
 * Maps a pair of sample rates to a converter type and builds the object for that type. The type
 * from the first step goes to the second with the same rates, but only the SpeexDSP case reads
 * them there; the other cases have their rates built into factors, gains and tables.
 */
#include "AudioProcess/libResample/RateConverter.h"

#include "AudioProcess/libResample/AllpassConverter.h"
#include "AudioProcess/libResample/BiquadConverter.h"
#include "AudioProcess/libResample/Family441Converter.h"
#include "AudioProcess/libResample/SpeexConverter.h"

namespace audiodsp {

int SelectConverterType(int inRate, int outRate) {
    const int high = inRate > outRate ? inRate : outRate;
    const int low = inRate > outRate ? outRate : inRate;
    const int ratio = high / low;
    // The product misses high when the division left a remainder: 48000 and 16000 give 3 and
    // match, while 44100 and 16000 give 2, and 2 * 16000 is only 32000.
    if (high == ratio * low) {
        if (ratio == 2) {
            return inRate == low ? kUp2 : kDown2;
        }
        if (ratio == 3) {
            return inRate == low ? kUp3 : kDown3;
        }
        // Equal rates (ratio 1) and larger whole ratios, such as 6 for 8000 to 48000, end here;
        // the table below holds no such pair.
        return kSpeex;
    }
    struct Pair {
        int in;
        int out;
        int type;
    };
    static constexpr Pair kPairs[] = {
        {8000, 44100, kUp8kTo44k},   {11025, 48000, kUp11kTo48k},   {16000, 44100, kUp16kTo44k},
        {22050, 48000, kUp22kTo48k}, {44100, 48000, kUp44kTo48k},   {44100, 16000, kDown44kTo16k},
        {44100, 8000, kDown44kTo8k}, {48000, 44100, kDown48kTo44k},
    };
    for (const Pair& pair : kPairs) {
        if (pair.in == inRate && pair.out == outRate) {
            return pair.type;
        }
    }
    return kSpeex;
}

std::unique_ptr<IRateConverter> MakeRateConverter(int type, int inRate, int outRate) {
    switch (type) {
        case kUp2:
            return std::make_unique<AllpassUp2>();
        case kDown2:
            return std::make_unique<AllpassDown2>();
        case kUp16kTo44k:
            // 16000 * 11 = 176000; the extra sample per 440 makes it 176400, and every fourth of
            // those gives 44100.
            return std::make_unique<IirBlockUpConverter>(IirSetA(), 4, 0.0121f);
        case kUp8kTo44k:
            return std::make_unique<Up8kTo44kConverter>();
        case kDown44kTo8k:
            return std::make_unique<IirRunDownConverter>(2, 0.0022f);
        case kDown44kTo16k:
            return std::make_unique<IirRunDownConverter>(4, 0.0044f);
        case kDown3:
            return std::make_unique<BiquadDown3>();
        case kUp3:
            return std::make_unique<BiquadUp3>();
        case kUp44kTo48k:
            return std::make_unique<Fir44To48Converter>();
        case kDown48kTo44k:
            return std::make_unique<IirBlockUpConverter>(IirSetB(), 12, 0.0121f);
        case kUp11kTo48k:
            return std::make_unique<FirTo48Converter>(4, 3, kFir11kTable);
        case kUp22kTo48k:
            return std::make_unique<FirTo48Converter>(2, 7, kFir22kTable);
        // Takes kSpeex and also any number without a case, such as 10 or 11.
        default:
            return SpeexConverter::Create(inRate, outRate);
    }
}

}  // namespace audiodsp
