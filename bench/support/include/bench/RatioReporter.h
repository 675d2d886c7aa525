#pragma once
// The console reporter every benchmark uses: after the usual table it prints each pair of
// benchmarks (ours and the reference doing the same work in the same run) side by side, with the
// ratio ours / reference, from the median of the repetitions when repetitions were asked for.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using Run = benchmark::BenchmarkReporter::Run;

// One quantity read from a run: its column heading and how to read it.
struct Metric {
    std::string heading;
    std::function<double(const Run&)> read;
};

// Real (wall) time per iteration in nanoseconds, divided by `unitsPerIteration`.
Metric realNanoseconds(std::string heading = "ns", double unitsPerIteration = 1.0);
// CPU time per iteration in nanoseconds, divided by `unitsPerIteration`.
Metric cpuNanoseconds(std::string heading = "cpu ns", double unitsPerIteration = 1.0);
// A user counter (rates are already per second), multiplied by `scale`.
Metric counter(std::string name, std::string heading, double scale = 1.0);

class RatioReporter final : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string title, std::vector<Metric> metrics);

    // Sets `ours` beside `reference` in the table under `name`. Benchmarks are named without the
    // suffixes the library adds (iterations, repeats, threads): "BM_Tea/64", "opus/ours".
    void addPair(std::string name, std::string ours, std::string reference);

    void ReportRuns(const std::vector<Run>& runs) override;
    // Prints the console table's end, then the ratio table.
    void Finalize() override;

    // The median of what was reported for `benchmark` in metric `index`: the library's own median
    // when only aggregates were reported, else the median of the repetitions' values.
    [[nodiscard]] std::optional<double> median(const std::string& benchmark, std::size_t index) const;
    void printRatios(std::FILE* out) const;

private:
    struct Pair {
        std::string name;
        std::string ours;
        std::string reference;
    };
    struct Values {
        std::vector<std::vector<double>> repetitions;  // per metric
        std::vector<std::optional<double>> medians;    // per metric, from the library's aggregates
    };

    std::string m_title;
    std::vector<Metric> m_metrics;
    std::vector<Pair> m_pairs;
    std::map<std::string, Values> m_values;
};

}  // namespace bench
