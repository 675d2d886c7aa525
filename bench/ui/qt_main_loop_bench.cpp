// The loop of the screens on Qt's event loop beside Qt's own calls doing the same work in the same
// run: a batch of posts drained by the event loop (QMetaObject::invokeMethod per task), and how
// late 1-ms timers fire (a precise single-shot QTimer), p99 over each run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/RatioReporter.h"
#include "hall/widgets/QtMainLoop.h"

namespace {

constexpr int kTasksPerBatch = 1000;
constexpr int kTimersPerRun = 200;

void drainUntil(const int& ran, int count) {
    while (ran < count) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void BM_QtMainLoopPost(benchmark::State& state) {
    hall::QtMainLoop loop;
    for (auto _ : state) {
        int ran = 0;
        for (int i = 0; i < kTasksPerBatch; ++i) {
            loop.post([&ran] { ++ran; });
        }
        drainUntil(ran, kTasksPerBatch);
    }
    state.SetItemsProcessed(state.iterations() * kTasksPerBatch);
}
BENCHMARK(BM_QtMainLoopPost);

void BM_ReferenceInvokeMethodPost(benchmark::State& state) {
    QObject receiver;
    for (auto _ : state) {
        int ran = 0;
        for (int i = 0; i < kTasksPerBatch; ++i) {
            QMetaObject::invokeMethod(
                &receiver, [&ran] { ++ran; }, Qt::QueuedConnection);
        }
        drainUntil(ran, kTasksPerBatch);
    }
    state.SetItemsProcessed(state.iterations() * kTasksPerBatch);
}
BENCHMARK(BM_ReferenceInvokeMethodPost);

double p99(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(0.99 * static_cast<double>(values.size() - 1))];
}

// Lateness of one timer after another, in microseconds; `arm` starts a 1-ms timer that calls done.
template <class Arm>
double timerLatenessP99(Arm arm) {
    std::vector<double> late;
    late.reserve(kTimersPerRun);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kTimersPerRun; ++i) {
        bool fired = false;
        const qint64 deadline = clock.nsecsElapsed() + 1'000'000;
        qint64 firedAt = 0;
        arm([&] {
            firedAt = clock.nsecsElapsed();
            fired = true;
        });
        while (!fired) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        late.push_back(static_cast<double>(firedAt - deadline) / 1000.0);
    }
    return p99(late);
}

void BM_QtMainLoopTimer(benchmark::State& state) {
    hall::QtMainLoop loop;
    double worst = 0;
    for (auto _ : state) {
        worst = timerLatenessP99([&](auto done) { loop.startTimer(std::chrono::milliseconds(1), done); });
    }
    state.counters["p99_late_us"] = worst;
}
BENCHMARK(BM_QtMainLoopTimer)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ReferenceQTimer(benchmark::State& state) {
    QObject receiver;
    double worst = 0;
    for (auto _ : state) {
        worst =
            timerLatenessP99([&](auto done) { QTimer::singleShot(1, Qt::PreciseTimer, &receiver, done); });
    }
    state.counters["p99_late_us"] = worst;
}
BENCHMARK(BM_ReferenceQTimer)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(
        "QtMainLoop beside Qt's own queued calls and precise timers",
        {bench::realNanoseconds("ns/iteration"), bench::counter("p99_late_us", "p99 late us")});
    reporter.addPair("post a batch of 1000", "BM_QtMainLoopPost", "BM_ReferenceInvokeMethodPost");
    reporter.addPair("200 timers of 1 ms", "BM_QtMainLoopTimer", "BM_ReferenceQTimer");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
