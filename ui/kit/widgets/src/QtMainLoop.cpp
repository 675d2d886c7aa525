#include "kit/widgets/QtMainLoop.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/LoopBinding.h"

namespace kit {

namespace {
std::atomic<QtMainLoop*> g_qtMainLoop{nullptr};
}

// Asks the GUI thread to come back. On the GUI thread itself: a queued invocation for tasks, so
// they run after the events already queued, and the Qt timer set at once. From other threads:
// through a counter of the kernel rather than through Qt's event queue, so what they hand over
// passes only through the loop's own mutex. The loop's queue keeps the waker for as long as a
// poster may call it, after the loop is gone too: only the counter is touched then.
class QtMainLoop::Waker final : public platform::LoopWaker {
public:
    Waker() : m_thread(std::this_thread::get_id()), m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Waker() override {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    [[nodiscard]] int descriptor() const { return m_fd; }

    // GUI thread; before anything can post, and in the loop's destructor once its queue stopped.
    void attach(QtMainLoop* loop) {
        std::lock_guard lock(m_mutex);
        m_loop = loop;
    }

    void tasksQueued() override {
        if (std::this_thread::get_id() != m_thread) {
            wakeFromAnotherThread();
            return;
        }
        // A post on the GUI thread cannot race the loop's destructor, which also runs there; the
        // invocation dies with the receiver.
        QtMainLoop* loop = m_loop;
        if (loop != nullptr) {
            QMetaObject::invokeMethod(
                loop->m_receiver.get(), [loop] { loop->drain(); }, Qt::QueuedConnection);
        }
    }

    void earliestTimerChanged() override {
        if (std::this_thread::get_id() != m_thread) {
            wakeFromAnotherThread();
            return;
        }
        if (m_loop != nullptr) {
            m_loop->rearm();
        }
    }

    // Reads the counter down; GUI thread.
    void clear() const {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read(m_fd, &count, sizeof count);
    }

private:
    void wakeFromAnotherThread() {
        if (m_fd >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto put = ::write(m_fd, &one, sizeof one);
            return;
        }
        // No counter from the kernel: Qt's queue, under the lock, so the destructor cannot
        // delete the receiver between the check and the call.
        std::lock_guard lock(m_mutex);
        if (m_loop != nullptr) {
            QtMainLoop* loop = m_loop;
            QMetaObject::invokeMethod(
                loop->m_receiver.get(),
                [loop] {
                    loop->drain();
                    loop->rearm();
                },
                Qt::QueuedConnection);
        }
    }

    const std::thread::id m_thread;
    const int m_fd;
    std::mutex m_mutex;
    QtMainLoop* m_loop = nullptr;  // guarded by m_mutex off the GUI thread; set and cleared on it
};

QtMainLoop::QtMainLoop() : QtMainLoop(std::make_shared<Waker>()) {}

QtMainLoop::QtMainLoop(std::shared_ptr<Waker> waker)
    : HostedLoop(platform::systemMonotonicClock(), waker),
      m_waker(std::move(waker)),
      m_thread(std::this_thread::get_id()),
      m_receiver(std::make_unique<QObject>()) {
    m_qtTimer = new QTimer(m_receiver.get());
    m_qtTimer->setSingleShot(true);
    m_qtTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_qtTimer, &QTimer::timeout, m_receiver.get(), [this] {
        runDueTimers();
        rearm();
    });
    if (m_waker->descriptor() >= 0) {
        auto* notifier = new QSocketNotifier(m_waker->descriptor(), QSocketNotifier::Read, m_receiver.get());
        QObject::connect(notifier, &QSocketNotifier::activated, m_receiver.get(), [this] {
            m_waker->clear();
            drain();
            rearm();
        });
    }
    m_waker->attach(this);
    g_qtMainLoop.store(this);
    // The login library and the HTTP clients answer on their caller's current loop: without this
    // binding they would call the screens from their own threads.
    platform::bindCurrentLoop(*this);
}

QtMainLoop::~QtMainLoop() {
    platform::unbindCurrentLoop(*this);
    QtMainLoop* self = this;
    g_qtMainLoop.compare_exchange_strong(self, nullptr);
    // First the queue, so that no post wakes us from here on; then the receiver, which drops the
    // invocations still queued for it.
    stopQueue();
    m_waker->attach(nullptr);
    m_receiver.reset();
}

QtMainLoop* QtMainLoop::currentLoop() {
    QtMainLoop* loop = g_qtMainLoop.load();
    return loop != nullptr && loop->isCurrent() ? loop : nullptr;
}

bool QtMainLoop::isCurrent() const {
    return std::this_thread::get_id() == m_thread;
}

void QtMainLoop::drain() {
    runQueuedTasks();
}

void QtMainLoop::rearm() {
    const auto next = nextTimerDeadline();
    if (!next) {
        m_qtTimer->stop();
        m_armedFor.reset();
        return;
    }
    if (m_qtTimer->isActive() && m_armedFor == next) {
        return;
    }
    m_armedFor = next;
    const auto left = *next - clock().preciseNow();
    // Rounded up: Qt counts whole milliseconds, and a wake before the deadline only waits again.
    const auto ms = left.count() <= 0 ? 0 : (left.count() + 999'999) / 1'000'000;
    m_qtTimer->start(static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000)));
}

}  // namespace kit
