// wavmatch: how well a recording follows a talked file, for the end-to-end tests.
//
//   wavmatch --reference TALKED.wav --observed HEARD.wav --at MS [--at MS ...] [--length MS]
//            [--max-lag MS] [--window MS]
//
// Each --at is the time in the recording at which the talker started the file (its spurt). The
// reference is laid there, looped or cut to --length, and a window of the recording is searched for the lag
// (0 to --max-lag) at which it follows the reference best. One line per spurt:
//   match <at> <found 0|1> <lag-ms> <correlation>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "AudioFiles.h"
#include "SignalMatch.h"

namespace {

int usage(const char* problem) {
    std::fprintf(stderr,
                 "wavmatch: %s\nusage: wavmatch --reference F --observed F --at MS [--at MS ...] "
                 "[--length MS] [--max-lag MS] [--window MS]\n",
                 problem);
    return 2;
}

std::optional<double> number(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || value < 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    std::string referencePath;
    std::string observedPath;
    std::vector<double> starts;
    double lengthMs = 5000;
    double maxLagMs = 2000;
    double windowMs = 2500;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--reference") {
            referencePath = argv[i + 1];
            continue;
        }
        if (arg == "--observed") {
            observedPath = argv[i + 1];
            continue;
        }
        const auto value = number(argv[i + 1]);
        if (!value) {
            return usage("a number from 0 is expected");
        }
        if (arg == "--at") {
            starts.push_back(*value);
        } else if (arg == "--length") {
            lengthMs = *value;
        } else if (arg == "--max-lag") {
            maxLagMs = *value;
        } else if (arg == "--window") {
            windowMs = *value;
        } else {
            return usage("unknown argument");
        }
    }
    if (argc % 2 == 0 || referencePath.empty() || observedPath.empty() || starts.empty()) {
        return usage("--reference, --observed and --at are needed");
    }
    const auto reference = voicelab::LoadStreamMono(referencePath);
    const auto observed = voicelab::LoadStreamMono(observedPath);
    if (!reference || !observed) {
        return usage("cannot read the WAV files");
    }
    const std::vector<float> talked = voicelab::ToMatchRate(*reference, 1, 48000);
    const std::vector<float> heard = voicelab::ToMatchRate(*observed, 1, 48000);
    const auto samplesPerMs = static_cast<double>(voicelab::kMatchRate) / 1000.0;
    const auto length = static_cast<std::size_t>(lengthMs * samplesPerMs);
    if (talked.empty()) {
        return usage("the reference is empty");
    }
    for (const double at : starts) {
        // The talked file where it was talked (again from its start while the spurt lasts), silence
        // before it.
        std::vector<float> laid(static_cast<std::size_t>(at * samplesPerMs), 0.0F);
        for (std::size_t i = 0; i < length; ++i) {
            laid.push_back(talked[i % talked.size()]);
        }
        const voicelab::Match match = voicelab::FindLag(laid, heard, at + maxLagMs, windowMs, maxLagMs);
        std::printf("match %.0f %d %.1f %.3f\n", at, match.found ? 1 : 0, match.lagMs, match.correlation);
    }
    return 0;
}
