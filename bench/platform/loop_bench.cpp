// Cost of handing a task to a thread-backed loop, beside the plainest queue that does the same job
// (a deque under a mutex with a condition variable and one worker thread), printed as a ratio.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "bench/RatioReporter.h"
#include "platform/ThreadLoop.h"

namespace {

// Both benchmarks post this many tasks per iteration and scale their item count by it, so 50
// iterations report 50,000 items.
constexpr int kTasksPerBatch = 1000;

// The reference: nothing but a locked queue and a worker.
class PlainQueue {
public:
    PlainQueue() : m_worker([this] { run(); }) {}
    ~PlainQueue() {
        // An empty function is the stop mark. It joins the back of the queue, so tasks posted
        // earlier still run before the worker returns and the join completes.
        post(nullptr);
        m_worker.join();
    }
    void post(std::function<void()> task) {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_wake.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                // The predicate is tested before sleeping, so a task posted while the worker was
                // busy is found even though its notification woke nobody.
                m_wake.wait(lock, [&] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            if (!task) {
                return;
            }
            // Runs after the lock's scope has closed, so a task may itself post without
            // deadlocking on m_mutex.
            task();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    // Declared last because members are initialised in this order: the worker starts using the
    // mutex, condition and deque at once.
    std::thread m_worker;
};

template <class Queue>
void runBatch(Queue& queue) {
    std::mutex mutex;
    std::condition_variable done;
    int ran = 0;
    for (int i = 0; i < kTasksPerBatch; ++i) {
        queue.post([&] {
            std::lock_guard lock(mutex);
            if (++ran == kTasksPerBatch) {
                // Notifying under the mutex keeps the waiter from returning and destroying these
                // locals while the last task still uses the condition.
                done.notify_one();
            }
        });
    }
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return ran == kTasksPerBatch; });
}

void BM_ThreadLoopPost(benchmark::State& state) {
    platform::ThreadLoop loop("bench");
    for (auto _ : state) {
        runBatch(loop);
    }
    state.SetItemsProcessed(state.iterations() * kTasksPerBatch);
}
BENCHMARK(BM_ThreadLoopPost);

void BM_ReferencePlainQueuePost(benchmark::State& state) {
    PlainQueue queue;
    for (auto _ : state) {
        runBatch(queue);
    }
    state.SetItemsProcessed(state.iterations() * kTasksPerBatch);
}
BENCHMARK(BM_ReferencePlainQueuePost);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("ThreadLoop beside a plain mutex-and-condition queue",
                                  {bench::realNanoseconds("ns/batch")});
    reporter.addPair("post a batch", "BM_ThreadLoopPost", "BM_ReferencePlainQueuePost");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
