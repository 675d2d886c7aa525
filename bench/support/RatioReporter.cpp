/*
 * Extends the console reporter with a closing table that compares benchmarks in pairs. Each batch
 * of runs is printed as usual while its metrics are stored under the benchmark's base name;
 * Finalize then looks up both sides of each pair and prints their medians and ratio. Metrics are
 * small functions that read one number from a run. Pairs refer to benchmarks by name only, so a
 * name that matches no stored run shows as a dash.
 */
#include "bench/RatioReporter.h"

#include <algorithm>
#include <utility>

namespace bench {
namespace {

// The name a pair refers to: the function and its arguments, without the suffixes that options
// such as iterations or repetitions add.
std::string baseName(const Run& run) {
    // A function "Mix" with arguments "8" gives "Mix/8"; the names passed to addPair must have
    // this exact form.
    const auto& name = run.run_name;
    return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
}

// Takes a copy because it sorts, and needs at least one value, which median() checks first. {3, 1,
// 2} gives 2 and {4, 1, 3, 2} gives 2.5.
double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

double perIteration(double seconds, const Run& run, double units) {
    // Aggregates carry the per-repetition iteration count, so the same division holds for both.
    const double iterations = run.iterations > 0 ? static_cast<double>(run.iterations) : 1.0;
    // For example, 0.002 s over 1000 iterations is 2000 ns each, and with 4 units per iteration
    // 500 ns per unit.
    return seconds * 1e9 / iterations / units;
}

}  // namespace

Metric realNanoseconds(std::string heading, double unitsPerIteration) {
    return {std::move(heading), [unitsPerIteration](const Run& run) {
                return perIteration(run.real_accumulated_time, run, unitsPerIteration);
            }};
}

Metric cpuNanoseconds(std::string heading, double unitsPerIteration) {
    return {std::move(heading), [unitsPerIteration](const Run& run) {
                return perIteration(run.cpu_accumulated_time, run, unitsPerIteration);
            }};
}

Metric counter(std::string name, std::string heading, double scale) {
    return {std::move(heading), [name = std::move(name), scale](const Run& run) {
                const auto it = run.counters.find(name);
                return it == run.counters.end() ? 0.0 : it->second.value * scale;
            }};
}

RatioReporter::RatioReporter(std::string title, std::vector<Metric> metrics)
    : m_title(std::move(title)), m_metrics(std::move(metrics)) {}

void RatioReporter::addPair(std::string name, std::string ours, std::string reference) {
    m_pairs.push_back({std::move(name), std::move(ours), std::move(reference)});
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // A failed or skipped run has no usable numbers, and storing its zeros would pull the
        // median down.
        if (run.error_occurred) {
            continue;
        }
        const bool isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Keeps single repetitions and the median aggregate; mean, deviation and other aggregates
        // would otherwise be mixed in as if they were measurements.
        if (run.run_type != Run::RT_Iteration && !isMedian) {
            continue;
        }
        Values& values = m_values[baseName(run)];
        // Resizing to the same length keeps what earlier runs of this benchmark stored, so
        // repetitions add up across calls.
        values.repetitions.resize(m_metrics.size());
        values.medians.resize(m_metrics.size());
        for (std::size_t i = 0; i < m_metrics.size(); ++i) {
            const double value = m_metrics[i].read(run);
            if (isMedian) {
                values.medians[i] = value;
            } else {
                values.repetitions[i].push_back(value);
            }
        }
    }
}

// The library calls this after the last benchmark, when both sides of each pair have had their
// chance to run.
void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    printRatios(stdout);
    std::fflush(stdout);
}

std::optional<double> RatioReporter::median(const std::string& benchmark, std::size_t index) const {
    const auto it = m_values.find(benchmark);
    if (it == m_values.end() || index >= m_metrics.size()) {
        return std::nullopt;
    }
    // The library's own median is preferred. It makes no aggregates for a single repetition, so
    // the stored values are the fallback then.
    if (it->second.medians[index]) {
        return it->second.medians[index];
    }
    if (it->second.repetitions[index].empty()) {
        return std::nullopt;
    }
    return medianOf(it->second.repetitions[index]);
}

void RatioReporter::printRatios(std::FILE* out) const {
    // Starts at 4, the length of the heading "pair", so the column fits its heading even with
    // short names or no pairs.
    std::size_t width = 4;
    for (const Pair& pair : m_pairs) {
        width = std::max(width, pair.name.size());
    }
    const int w = static_cast<int>(width);
    std::fprintf(out, "\n%s (medians; ratio = ours / reference)\n", m_title.c_str());
    std::fprintf(out, "%-*s", w, "pair");
    for (const Metric& metric : m_metrics) {
        std::fprintf(out, " | %12s %12s %8s", (metric.heading + " ours").c_str(), "reference", "ratio");
    }
    std::fprintf(out, "\n");
    for (const Pair& pair : m_pairs) {
        std::fprintf(out, "%-*s", w, pair.name.c_str());
        for (std::size_t i = 0; i < m_metrics.size(); ++i) {
            const std::optional<double> ours = median(pair.ours, i);
            const std::optional<double> reference = median(pair.reference, i);
            const auto cell = [out](const std::optional<double>& value) {
                if (value) {
                    std::fprintf(out, " %12.1f", *value);
                } else {
                    std::fprintf(out, " %12s", "-");
                }
            };
            std::fprintf(out, " |");
            cell(ours);
            cell(reference);
            // A ratio needs both medians and a reference other than zero; otherwise a dash keeps
            // the columns aligned. Ours 50 against reference 40 prints 1.250, so above 1 means
            // ours is the larger.
            if (ours && reference && *reference != 0.0) {
                std::fprintf(out, " %8.3f", *ours / *reference);
            } else {
                std::fprintf(out, " %8s", "-");
            }
        }
        std::fprintf(out, "\n");
    }
    for (const Pair& pair : m_pairs) {
        std::fprintf(out, "  %s: ours %s, reference %s\n", pair.name.c_str(), pair.ours.c_str(),
                     pair.reference.c_str());
    }
}

}  // namespace bench
