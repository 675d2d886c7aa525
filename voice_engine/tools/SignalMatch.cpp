/*
 * Measures how late one signal appears in another by cross-correlation. PCM is first reduced to
 * mono at kMatchRate; FindLag then places a single window of the recording in the reference, using
 * an FFT to try every shift at once. MeasureLatency works in two passes: the first collects the
 * lags of the windows that match and takes their median, the second correlates each expected
 * window at that one lag. Nothing is kept between calls, and unusable arguments give an empty or
 * unmatched result.
 */
#include "SignalMatch.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace voicelab {

namespace {

using Complex = std::complex<double>;

// In-place radix-2 transform; size a power of two. inverse leaves the result unscaled.
void Fft(std::vector<Complex>& a, bool inverse) {
    const std::size_t n = a.size();
    // Puts the elements in bit-reversed order so that the rounds below can work in place; j counts
    // with its carry running from the top bit down. For n = 8, index 1 (001) trades places with 4
    // (100).
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        // Swaps each pair once; a second swap would undo the first.
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    // Each round joins two finished transforms of len / 2 into one of len, with w stepping through
    // the powers of the root for that length.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2.0 * std::numbers::pi / static_cast<double>(len) * (inverse ? 1.0 : -1.0);
        const Complex step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            Complex w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const Complex u = a[i + k];
                const Complex v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

std::size_t PowerOfTwoAtLeast(std::size_t n) {
    std::size_t size = 1;
    while (size < n) {
        size <<= 1;
    }
    return size;
}

}  // namespace

std::vector<float> ToMatchRate(std::span<const std::int16_t> interleaved, int channels, int rate) {
    std::vector<float> out;
    // Only whole multiples of kMatchRate are accepted, since each output sample averages a fixed
    // number of frames. Stereo at 48000 Hz gives factor 6, so 12 input samples make one output
    // sample.
    if (channels <= 0 || rate < kMatchRate || rate % kMatchRate != 0) {
        return out;
    }
    const std::size_t factor = static_cast<std::size_t>(rate / kMatchRate);
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    out.reserve(frames / factor);
    // Frames at the end that do not fill a whole group are dropped.
    for (std::size_t f = 0; f + factor <= frames; f += factor) {
        double sum = 0.0;
        for (std::size_t k = 0; k < factor; ++k) {
            for (int c = 0; c < channels; ++c) {
                sum +=
                    interleaved[(f + k) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
            }
        }
        out.push_back(
            static_cast<float>(sum / static_cast<double>(factor * static_cast<std::size_t>(channels))));
    }
    return out;
}

Match FindLag(std::span<const float> reference, std::span<const float> observed, double startMs,
              double windowMs, double maxLagMs) {
    Match match;
    const auto toSamples = [](double ms) { return static_cast<std::ptrdiff_t>(ms * kMatchRate / 1000.0); };
    const std::ptrdiff_t start = toSamples(startMs);
    const std::ptrdiff_t window = toSamples(windowMs);
    const std::ptrdiff_t maxLag = toSamples(maxLagMs);
    // The largest lag reaches this far back, so the window must start at least maxLag into the
    // signals.
    const std::ptrdiff_t refStart = start - maxLag;
    if (window <= 0 || maxLag < 0 || refStart < 0 ||
        start + window > static_cast<std::ptrdiff_t>(observed.size()) ||
        start + window > static_cast<std::ptrdiff_t>(reference.size())) {
        return match;
    }
    const std::size_t refLength = static_cast<std::size_t>(window + maxLag);
    // Zeros after both pieces keep the circular correlation from wrapping one end onto the other.
    // A window of 4000 samples and a maxLag of 8000 need 12000 + 4000, rounded up to 16384.
    const std::size_t size = PowerOfTwoAtLeast(refLength + static_cast<std::size_t>(window));
    std::vector<Complex> obs(size);
    std::vector<Complex> ref(size);
    for (std::ptrdiff_t n = 0; n < window; ++n) {
        obs[static_cast<std::size_t>(n)] = observed[static_cast<std::size_t>(start + n)];
    }
    for (std::size_t n = 0; n < refLength; ++n) {
        ref[n] = reference[static_cast<std::size_t>(refStart) + n];
    }
    Fft(obs, false);
    Fft(ref, false);
    for (std::size_t k = 0; k < size; ++k) {
        // Multiplying by the conjugate spectrum gives correlation; without the conjugate it would
        // be convolution.
        ref[k] *= std::conj(obs[k]);
    }
    Fft(ref, true);
    // ref[m] now holds the sum over n of observed[start + n] x reference[refStart + n + m]: the
    // reference shifted by lag = maxLag - m.
    std::ptrdiff_t bestM = -1;
    double best = 0.0;
    // The inverse transform is unscaled, but the factor is the same for every m and does not move
    // the peak. Starting from bestM = -1 accepts the first value even when it is negative.
    for (std::ptrdiff_t m = 0; m <= maxLag; ++m) {
        const double value = ref[static_cast<std::size_t>(m)].real();
        if (bestM < 0 || value > best) {
            best = value;
            bestM = m;
        }
    }
    // Computed again from the samples, because normalising needs the energy of exactly the
    // reference stretch that was chosen.
    double dot = 0.0;
    double obsEnergy = 0.0;
    double refEnergy = 0.0;
    for (std::ptrdiff_t n = 0; n < window; ++n) {
        const double o = observed[static_cast<std::size_t>(start + n)];
        const double r = reference[static_cast<std::size_t>(refStart + n + bestM)];
        dot += o * r;
        obsEnergy += o * o;
        refEnergy += r * r;
    }
    if (obsEnergy <= 0.0 || refEnergy <= 0.0) {
        return match;
    }
    match.found = true;
    // m counts from the oldest reference sample, so m = maxLag is no lag at all. With maxLag 8000
    // and bestM 7200 the lag is 800 samples, or 100 ms.
    match.lagMs = static_cast<double>(maxLag - bestM) * 1000.0 / kMatchRate;
    match.correlation = dot / std::sqrt(obsEnergy * refEnergy);
    return match;
}

LatencyReport MeasureLatency(std::span<const float> input, bool looped, std::span<const float> observed,
                             double windowMs) {
    LatencyReport report;
    const auto window = static_cast<std::size_t>(windowMs * kMatchRate / 1000.0);
    const std::size_t period = input.size();
    if (window == 0 || period == 0 || observed.size() < window) {
        return report;
    }
    // The input as the microphone heard it: once, or repeated, up to the recording's length.
    std::vector<float> once(observed.size(), 0.0F);
    std::vector<float> heard(observed.size(), 0.0F);
    // once stays silent after the first pass, so a looped input has a single place to match; heard
    // repeats and serves the second pass.
    for (std::size_t i = 0; i < observed.size(); ++i) {
        if (i < period) {
            once[i] = input[i];
        }
        if (i < period || looped) {
            heard[i] = input[i % period];
        }
    }
    const auto toMs = [](double samples) { return samples * 1000.0 / kMatchRate; };
    std::vector<double> lags;  // in samples, folded onto the first pass
    double firstLag = -1.0;
    for (std::size_t start = 0; start + window <= observed.size(); start += window) {
        const double startMs = toMs(static_cast<double>(start));
        // A maximum lag equal to the window's start lets the search reach back to the input's
        // first sample and no further.
        const Match m = FindLag(once, observed, startMs, windowMs, startMs);
        if (!m.found || m.correlation <= kMatchThreshold) {
            continue;
        }
        double lag = m.lagMs * kMatchRate / 1000.0;
        if (firstLag < 0.0) {
            firstLag = lag;
        }
        if (looped) {
            // Removes whole passes relative to the first matching lag, which may itself exceed the
            // period. With period 16000 and firstLag 692, a later lag of 32692 is two passes on
            // and folds to 692.
            lag -= static_cast<double>(period) * std::round((lag - firstLag) / static_cast<double>(period));
        }
        lags.push_back(lag);
    }
    if (lags.empty()) {
        return report;
    }
    std::sort(lags.begin(), lags.end());
    // For an even count this is the upper of the two middle lags.
    const double latency = lags[lags.size() / 2];
    report.matched = true;
    report.latencyMs = toMs(latency);
    report.minMs = toMs(lags.front());
    report.maxMs = toMs(lags.back());
    const auto lag = static_cast<std::size_t>(latency);
    double sum = 0.0;
    // The windows now start at the latency, not at zero. A lag of 2400 samples in a recording of
    // 82400 leaves 20 windows of 4000.
    for (std::size_t start = lag; start + window <= observed.size(); start += window) {
        // An input played once counts only windows it fills completely.
        if (!looped && start + window > lag + period) {
            break;
        }
        double dot = 0.0;
        double obsEnergy = 0.0;
        double refEnergy = 0.0;
        for (std::size_t n = 0; n < window; ++n) {
            const double o = observed[start + n];
            const double r = heard[start + n - lag];
            dot += o * r;
            obsEnergy += o * o;
            refEnergy += r * r;
        }
        // A silent window scores zero and still counts, so dropouts lower the mean.
        const double correlation =
            obsEnergy > 0.0 && refEnergy > 0.0 ? dot / std::sqrt(obsEnergy * refEnergy) : 0.0;
        ++report.windows;
        report.matching += correlation > kMatchThreshold ? 1 : 0;
        sum += correlation;
    }
    // No whole window may fit after the latency, even though matched is already true.
    report.meanCorrelation = report.windows > 0 ? sum / report.windows : 0.0;
    return report;
}

}  // namespace voicelab
