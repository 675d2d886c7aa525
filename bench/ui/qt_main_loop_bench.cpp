// The loop of the screens on Qt's event loop beside Qt's own calls doing the same work in the same
// run: a batch of posts drained by the event loop, and how late 1-ms timers fire (a precise
// single-shot QTimer), p99 over each run. Our loop queues its tasks under a mutex and asks Qt for one
// queued invocation per batch, so the reference does the same with plain code (a mutex-guarded
// deque and QMetaObject::invokeMethod when the deque was empty). One queued invocation per task,
// Qt's everyday form, is run too for scale; it is other work and is not paired.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "bench/RatioReporter.h"
#include "kit/widgets/QtMainLoop.h"

namespace {

constexpr int kTasksPerBatch = 1000;
constexpr int kTimersPerRun = 200;

void drainUntil(const int& ran, int count) {
    while (ran < count) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Batches of kTasksPerBatch tasks handed over by post(task), each batch drained by the event loop.
template <class Post>
void postBatches(benchmark::State& state, Post&& post) {
    for (auto _ : state) {
        int ran = 0;
        for (int i = 0; i < kTasksPerBatch; ++i) {
            post([&ran] { ++ran; });
        }
        drainUntil(ran, kTasksPerBatch);
    }
    state.SetItemsProcessed(state.iterations() * kTasksPerBatch);
}

void BM_QtMainLoopPost(benchmark::State& state) {
    kit::QtMainLoop loop;
    postBatches(state, [&](platform::Task task) { loop.post(std::move(task)); });
}
BENCHMARK(BM_QtMainLoopPost);

// Tasks that may come from any thread, kept under a mutex, drained by one queued invocation per
// batch: the plain form of what our loop does for its posts.
class BatchedInvokeQueue {
public:
    void post(std::function<void()> task) {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        if (m_tasks.size() == 1) {
            QMetaObject::invokeMethod(
                &m_receiver, [this] { drain(); }, Qt::QueuedConnection);
        }
    }

private:
    void drain() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(m_mutex);
            batch.swap(m_tasks);
        }
        for (auto& task : batch) {
            task();
        }
    }

    QObject m_receiver;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;  // guarded by m_mutex
};

void BM_ReferenceBatchedInvokePost(benchmark::State& state) {
    BatchedInvokeQueue queue;
    postBatches(state, [&](std::function<void()> task) { queue.post(std::move(task)); });
}
BENCHMARK(BM_ReferenceBatchedInvokePost);

void BM_OtherWorkInvokeMethodPerTask(benchmark::State& state) {
    QObject receiver;
    postBatches(state, [&](std::function<void()> task) {
        QMetaObject::invokeMethod(&receiver, std::move(task), Qt::QueuedConnection);
    });
}
BENCHMARK(BM_OtherWorkInvokeMethodPerTask);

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
    kit::QtMainLoop loop;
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
        {bench::cpuNanoseconds("cpu ns/iteration"), bench::counter("p99_late_us", "p99 late us")});
    reporter.addPair("1000 posts, one queued invocation per batch (mutex + deque + invokeMethod)",
                     "BM_QtMainLoopPost", "BM_ReferenceBatchedInvokePost");
    reporter.addPair("200 precise 1-ms timers (single-shot QTimer)", "BM_QtMainLoopTimer",
                     "BM_ReferenceQTimer");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
