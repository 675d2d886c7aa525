/*
 * Converts between the 44.1-kHz family and 8, 16 or 48 kHz by raising the rate, filtering, and
 * keeping samples at a regular distance. The ratio of 441 to 440 is met by dropping one raised
 * sample per run or by repeating one per block. Two of the converters chain a second stage behind
 * a buffer of their own. Filter states and histories pass from call to call, but the counting of
 * runs, blocks and kept samples restarts with each call, so output comes only from whole runs or
 * blocks and the rest is zeroed.
 */
#include "AudioProcess/libResample/Family441Converter.h"

#include <algorithm>

#include "AudioProcess/libAudioDsp/AudioUtil.h"

namespace audiodsp {
namespace {

// Dropping one sample in 441 makes the rates meet exactly: 44100 * 12 is 529200 raised samples a
// second, 440 of 441 leave 528000, and every 11th of those gives 48000.
constexpr int kRun = 441;      // raised samples per run before the drop
constexpr int kRunKept = 440;  // raised samples kept per run

// Type 8: phases 0..5; phase 11 - k is phase k reversed.
constexpr int kFir48Phases = 12;
constexpr int kFir48Taps = 5;
constexpr float kFir48Half[6][kFir48Taps] = {
    {0.0754f, -0.1776f, 0.667f, 0.5855f, -0.1891f},  {0.053f, -0.1542f, 0.7396f, 0.4976f, -0.1894f},
    {0.0257f, -0.1184f, 0.8007f, 0.406f, -0.1797f},  {-0.0054f, -0.0705f, 0.8485f, 0.3138f, -0.1614f},
    {-0.0388f, -0.011f, 0.8812f, 0.2235f, -0.1362f}, {-0.073f, 0.059f, 0.8979f, 0.1378f, -0.1061f},
};

// Phase 7, tap 1 reads row 12 - 1 - 7 = 4, column 5 - 1 - 1 = 3, which is 0.2235.
float fir48Tap(int phase, int tap) {
    if (phase < 6) {
        return kFir48Half[phase][tap];
    }
    return kFir48Half[kFir48Phases - 1 - phase][kFir48Taps - 1 - tap];
}

// Sample n - j of the stream, reaching into the history (x[-1] first) for negative indices.
float tapInput(const std::int16_t* in, const float* history, int n, int j) {
    const int index = n - j;
    return index >= 0 ? static_cast<float>(in[index]) : history[-index - 1];
}

// Keeps the last taps - 1 inputs of this call (older history first when the call was shorter).
void updateHistory(const std::int16_t* in, int count, float* history, int length) {
    // The loop runs downwards so that an old entry is moved before it is overwritten. With length
    // 4 and count 3, history[3] takes the old history[0], and then history[2], [1] and [0] take
    // in[0], in[1] and in[2].
    for (int i = length - 1; i >= 0; --i) {
        // history[i] becomes x[count - 1 - i] of this call's stream.
        const int index = count - 1 - i;
        history[i] = index >= 0 ? static_cast<float>(in[index]) : history[i - count];
    }
}

void zeroFill(std::int16_t* out, int from, int outCount) {
    if (from < outCount) {
        std::fill(out + from, out + outCount, std::int16_t{0});
    }
}

}  // namespace

// One row of three taps per phase, with tap j weighting x[n - j]. Row 3 - k is row k reversed, so
// a changed value must be changed in both rows.
const float kFir11kTable[4 * 3] = {
    -0.2011f, 0.7807f, 0.4647f,   //
    -0.1039f, 0.974f,  0.1358f,   //
    0.1358f,  0.974f,  -0.1039f,  //
    0.4647f,  0.7807f, -0.2011f,
};

const float kFir22kTable[2 * 7] = {
    0.0269f, -0.026f,  -0.0443f, 0.7847f, 0.3701f,  -0.1445f, 0.0548f,  //
    0.0548f, -0.1445f, 0.3701f,  0.7847f, -0.0443f, -0.026f,  0.0269f,
};

// The set is a local static, so it is ready at the first call even during static initialisation,
// and the reference stays valid afterwards.
const IirSet::Coefficients& IirSetA() {
    static const IirSet::Coefficients set = {{
        {-0.985948882232349, -1.788478896346632, 0.804425926427147},
        {-1.810370495392624, -1.838241359819506, 0.875821877662251},
        {-1.893088863773444, -1.883980136736367, 0.941271093957679},
        {-1.913413849283077, -1.909159250961991, 0.976767910826348},
        {-1.919257503219984, -1.922402607890576, 0.994024307612668},
    }};
    return set;
}

const IirSet::Coefficients& IirSetB() {
    static const IirSet::Coefficients set = {{
        {-1.068915153597405, -1.796267627630315, 0.810866906620043},
        {-1.830441640334926, -1.846017145371561, 0.879413467523868},
        {-1.905181758240285, -1.891659616954614, 0.942278978145113},
        {-1.923787594866918, -1.916197496106963, 0.976008008983729},
        {-1.931671026329562, -1.932534272238306, 0.997711586093531},
    }};
    return set;
}

// Runs the samples through the sections in series, each in transposed direct form II with outer
// numerator coefficients of 1. Since in[i] is read before out[i] is written, both may be the same
// buffer, which the callers here rely on.
void IirSet::Filter(const float* in, float* out, int count) {
    // Sections and states in locals so that the chain stays in registers across samples.
    std::array<std::array<float, 2>, kSections> z = m_state;
    const Coefficients c = m_coefficients;
    for (int i = 0; i < count; ++i) {
        float v = in[i];
        for (int s = 0; s < kSections; ++s) {
            const double y = static_cast<double>(v) + static_cast<double>(z[s][0]);
            // z[s][0] needs the old z[s][1], so the two updates cannot change places. Sums are
            // formed in double, while the states and the value handed on are rounded to float.
            z[s][0] = static_cast<float>(c[s].b1 * v - c[s].a1 * y + z[s][1]);
            z[s][1] = static_cast<float>(v - c[s].a2 * y);
            v = static_cast<float>(y);
        }
        out[i] = v;
    }
    m_state = z;
}

IirBlockUpConverter::IirBlockUpConverter(const IirSet::Coefficients& set, int keepEvery, float gain)
    : m_filter(set), m_keepEvery(keepEvery), m_gain(gain) {}

int IirBlockUpConverter::Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) {
    const int blocks = count / kBlockInputs;
    int produced = 0;
    for (int b = 0; b < blocks; ++b) {
        // The stream is one sample longer than what the filter produces: its first place repeats
        // the last filtered sample of the previous block. The filter starts at index 1, so the
        // repeated sample does not pass through it twice.
        m_stream[0] = m_carry;
        std::fill(m_stream.begin() + 1, m_stream.end(), 0.0f);
        for (int n = 0; n < kBlockInputs; ++n) {
            m_stream[static_cast<std::size_t>(1 + n * kFactor)] =
                static_cast<float>(in[b * kBlockInputs + n]);
        }
        m_filter.Filter(m_stream.data() + 1, m_stream.data() + 1, kBlockStream - 1);
        m_carry = m_stream[kBlockStream - 1];
        // Outputs pick every keepEvery-th sample of the call's joined block streams.
        const int first = b * kBlockStream;
        // The start is first / m_keepEvery rounded up. If first were 10 and m_keepEvery 4, i would
        // begin at 3, which is stream position 12 and offset 2 in this block.
        for (int i = (first + m_keepEvery - 1) / m_keepEvery; i * m_keepEvery < first + kBlockStream; ++i) {
            if (i < outCount) {
                out[i] = audioutil::SaturateToInt16(
                    m_stream[static_cast<std::size_t>(i * m_keepEvery - first)] * m_gain);
                produced = i + 1;
            }
        }
    }
    zeroFill(out, produced, outCount);
    return 0;
}

IirRunDownConverter::IirRunDownConverter(int factor, float gain)
    : m_filter(IirSetA()), m_factor(factor), m_gain(gain) {}

int IirRunDownConverter::Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) {
    constexpr int kKeepEvery = 11;
    const int raised = count * m_factor;
    const int runs = raised / kRun;
    if (m_raised.size() < static_cast<std::size_t>(raised)) {
        m_raised.resize(static_cast<std::size_t>(raised));
    }
    // m_raised still holds the filtered samples of the last call, and the gaps between inputs must
    // be zero. It can also be longer than this call needs, hence the bound at raised.
    std::fill(m_raised.begin(), m_raised.begin() + raised, 0.0f);
    for (int n = 0; n < count; ++n) {
        m_raised[static_cast<std::size_t>(n * m_factor)] = static_cast<float>(in[n]);
    }
    // The filter also runs over the samples that are dropped below and over those past the last
    // whole run, which keeps its state continuous for the next call.
    m_filter.Filter(m_raised.data(), m_raised.data(), raised);
    int produced = 0;
    for (int g = 0; g < raised; ++g) {
        const float y = m_raised[static_cast<std::size_t>(g)];
        const int run = g / kRun;
        const int position = g % kRun;
        if (run >= runs || position >= kRunKept) {
            continue;
        }
        // Index in the stream without the dropped samples. g = 440 is skipped; g = 441 is run 1,
        // position 0, so kept is 440 and the sample becomes out[40].
        const int kept = run * kRunKept + position;
        if (kept % kKeepEvery == 0 && kept / kKeepEvery < outCount) {
            out[kept / kKeepEvery] = audioutil::SaturateToInt16(y * m_gain);
            produced = kept / kKeepEvery + 1;
        }
    }
    zeroFill(out, produced, outCount);
    return 0;
}

// Computes just the raised samples that are kept, each as one five-tap sum, instead of filtering
// the whole raised stream. 441 inputs make 12 runs and so 12 * 440 / 11 = 480 outputs.
int Fir44To48Converter::Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) {
    constexpr int kKeepEvery = 11;
    const int runs = count * kFir48Phases / kRun;
    const int available = runs * kRunKept / kKeepEvery;
    const int produced = std::min(outCount, available);
    for (int i = 0; i < produced; ++i) {
        const int kept = i * kKeepEvery;
        // Puts the dropped samples back into the count. For i = 40, kept is 440 and raisedIndex
        // 441, which is input 36 at phase 9. Because raisedIndex stays below runs * 441, n stays
        // below count.
        const int raisedIndex = (kept / kRunKept) * kRun + kept % kRunKept;
        const int n = raisedIndex / kFir48Phases;
        const int phase = raisedIndex % kFir48Phases;
        double sum = 0.0;
        for (int j = 0; j < kFir48Taps; ++j) {
            sum += static_cast<double>(fir48Tap(phase, j) * tapInput(in, m_history.data(), n, j));
        }
        out[i] = audioutil::SaturateToInt16(static_cast<float>(sum));
    }
    // This must follow the output loop, whose first sums still need the samples of the previous
    // call.
    if (count > 0) {
        updateHistory(in, count, m_history.data(), static_cast<int>(m_history.size()));
    }
    zeroFill(out, produced, outCount);
    return 0;
}

// The pointer is kept, not the values, so the table must outlive the converter and hold phases *
// taps entries. The zeroed history stands for silence before the first sample.
FirTo48Converter::FirTo48Converter(int phases, int taps, const float* coefficients)
    : m_phases(phases),
      m_taps(taps),
      m_coefficients(coefficients),
      m_history(static_cast<std::size_t>(taps - 1), 0.0f) {}

int FirTo48Converter::Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) {
    const int raisedCount = count * m_phases;
    if (m_raised.size() < static_cast<std::size_t>(raisedCount)) {
        m_raised.resize(static_cast<std::size_t>(raisedCount));
    }
    for (int n = 0; n < count; ++n) {
        for (int k = 0; k < m_phases; ++k) {
            double sum = 0.0;
            for (int j = 0; j < m_taps; ++j) {
                const float h = m_coefficients[k * m_taps + j];
                sum += static_cast<double>(h * tapInput(in, m_history.data(), n, j));
            }
            // Each phase gives one raised sample, already cut to 16 bits because the second stage
            // takes PCM. With 4 phases, input 2 fills places 8 to 11.
            m_raised[static_cast<std::size_t>(n * m_phases + k)] =
                audioutil::SaturateToInt16(static_cast<float>(sum));
        }
    }
    if (count > 0) {
        updateHistory(in, count, m_history.data(), static_cast<int>(m_history.size()));
    }
    return m_to48.Convert(m_raised.data(), raisedCount, out, outCount);
}

// Keeps every 4th sample of the raised stream; the gain belongs to this filter set and raising
// factor and must change with them.
Up8kTo44kConverter::Up8kTo44kConverter() : m_to44k(IirSetA(), 4, 0.0121f) {}

int Up8kTo44kConverter::Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) {
    const int doubledCount = 2 * count;
    if (m_doubled.size() < static_cast<std::size_t>(doubledCount)) {
        m_doubled.resize(static_cast<std::size_t>(doubledCount));
    }
    if (m_up2.Convert(in, count, m_doubled.data(), doubledCount) != 0) {
        return -1;
    }
    // The second stage receives twice the input count, and its own block length decides how much
    // of the doubled signal is used in this call.
    return m_to44k.Convert(m_doubled.data(), doubledCount, out, outCount);
}

}  // namespace audiodsp
