/*
 * Checks how a reporter turns benchmark runs into one median per metric and a table of ratios. The
 * runs are built by hand instead of timed, so each expected number follows from the inputs. Tests
 * feed them through ReportRuns, join two names with addPair, then read medians directly and the
 * table as text through a temporary file. A pair has to be added before the table is printed.
 */
#include "bench/RatioReporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench::Run;

// Times are totals over the 1000 iterations set here, so 0.002 s reads as 2000 ns per iteration.
Run iterationRun(const std::string& function, const std::string& args, double seconds,
                 double bytesPerSecond) {
    Run run;
    run.run_name.function_name = function;
    run.run_name.args = args;
    // Part of the full benchmark name; the tests look runs up without it, as "ours/64".
    run.run_name.repetitions = "repeats:3";
    run.iterations = 1000;
    run.real_accumulated_time = seconds;
    run.cpu_accumulated_time = seconds;
    run.counters["bytes_per_second"] = benchmark::Counter(bytesPerSecond);
    return run;
}

Run aggregateRun(const std::string& function, const std::string& aggregate, double seconds) {
    Run run = iterationRun(function, "", seconds, 0);
    run.run_type = Run::RT_Aggregate;
    run.aggregate_name = aggregate;
    return run;
}

std::string printed(const bench::RatioReporter& reporter) {
    std::FILE* file = std::tmpfile();
    reporter.printRatios(file);
    // Going from writing to reading on one stream needs a repositioning in between.
    std::rewind(file);
    std::string text;
    // An int, so that EOF stays distinct from every byte value.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(file);
    return text;
}

TEST(RatioReporterTest, TakesTheMedianOfRepetitions) {
    bench::RatioReporter reporter(
        "test", {bench::realNanoseconds("ns"), bench::counter("bytes_per_second", "MB/s", 1e-6)});
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    // Three repetitions each, one an outlier that a mean would follow.
    reporter.ReportRuns({iterationRun("ours", "64", 0.002, 5e6), iterationRun("ours", "64", 0.010, 1e6),
                         iterationRun("ours", "64", 0.003, 4e6)});
    reporter.ReportRuns({iterationRun("ref", "64", 0.001, 8e6), iterationRun("ref", "64", 0.001, 8e6),
                         iterationRun("ref", "64", 0.002, 6e6)});
    reporter.addPair("size 64", "ours/64", "ref/64");

    EXPECT_DOUBLE_EQ(*reporter.median("ours/64", 0), 3000.0);  // 0.003 s over 1000 iterations
    EXPECT_DOUBLE_EQ(*reporter.median("ours/64", 1), 4.0);
    EXPECT_DOUBLE_EQ(*reporter.median("ref/64", 0), 1000.0);
    // 3000 / 1000; the means would give 5000 / 1333, about 3.750.
    EXPECT_NE(printed(reporter).find("3.000"), std::string::npos);
}

TEST(RatioReporterTest, AggregatesOnlyUseTheLibrarysMedian) {
    bench::RatioReporter reporter("test", {bench::cpuNanoseconds("ns/frame", 10)});
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    reporter.ReportRuns({aggregateRun("codec/ours", "mean", 0.009),
                         aggregateRun("codec/ours", "median", 0.004),
                         aggregateRun("codec/ours", "stddev", 0.001), aggregateRun("codec/ours", "cv", 0.5)});
    reporter.ReportRuns(
        {aggregateRun("codec/raw", "mean", 0.003), aggregateRun("codec/raw", "median", 0.002)});
    reporter.addPair("codec", "codec/ours", "codec/raw");

    // 0.004 s over 1000 iterations is 4000 ns, divided by 10 units; the mean would give 900.
    EXPECT_DOUBLE_EQ(*reporter.median("codec/ours", 0), 400.0);
    EXPECT_DOUBLE_EQ(*reporter.median("codec/raw", 0), 200.0);
    // 400 / 200; the means, 900 / 300, would give 3.000.
    EXPECT_NE(printed(reporter).find("2.000"), std::string::npos);
}

TEST(RatioReporterTest, AMissingSideLeavesTheRatioOpen) {
    bench::RatioReporter reporter("test", {bench::realNanoseconds()});
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    reporter.ReportRuns({iterationRun("ours", "", 0.001, 0)});
    reporter.addPair("alone", "ours", "filtered-out");
    // Nothing was reported under this name, so the optional is empty.
    EXPECT_FALSE(reporter.median("filtered-out", 0));
    const std::string table = printed(reporter);
    EXPECT_NE(table.find("alone"), std::string::npos);
    EXPECT_EQ(table.find("nan"), std::string::npos);
}

}  // namespace
