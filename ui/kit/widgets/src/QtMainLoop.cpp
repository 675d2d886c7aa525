#include "kit/widgets/QtMainLoop.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <vector>

#include "platform/LoopBinding.h"

namespace kit {

namespace {
std::atomic<QtMainLoop*> g_qtMainLoop{nullptr};
}

QtMainLoop::QtMainLoop()
    : m_clock(platform::systemMonotonicClock()),
      m_thread(std::this_thread::get_id()),
      m_receiver(std::make_unique<QObject>()) {
    m_qtTimer = new QTimer(m_receiver.get());
    m_qtTimer->setSingleShot(true);
    m_qtTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_qtTimer, &QTimer::timeout, m_receiver.get(), [this] {
        runDueTimers();
        rearm();
    });
    // Other threads wake the loop through a counter of the kernel rather than through Qt's event
    // queue: what they hand over then passes only through our own mutex.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd >= 0) {
        auto* notifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, m_receiver.get());
        QObject::connect(notifier, &QSocketNotifier::activated, m_receiver.get(), [this] { onWake(); });
    }
    g_qtMainLoop.store(this);
    // The login library and the HTTP clients answer on their caller's current loop: without this
    // binding they would call the screens from their own threads.
    platform::bindCurrentLoop(*this);
}

void QtMainLoop::onWake() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(m_wakeFd, &count, sizeof count);
    {
        std::lock_guard lock(m_mutex);
        m_rearmPosted = false;
    }
    drain();
    rearm();
}

void QtMainLoop::wakeLocked() {
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto put = ::write(m_wakeFd, &one, sizeof one);
    } else {
        QMetaObject::invokeMethod(
            m_receiver.get(), [this] { onWake(); }, Qt::QueuedConnection);
    }
}

QtMainLoop::~QtMainLoop() {
    platform::unbindCurrentLoop(*this);
    QtMainLoop* self = this;
    g_qtMainLoop.compare_exchange_strong(self, nullptr);
    std::deque<platform::Task> tasks;
    std::map<std::uint64_t, Timer> timers;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        tasks.swap(m_tasks);
        timers.swap(m_timers);
        m_due.clear();
    }
    // Deleting the receiver drops the invocations still queued for it.
    m_receiver.reset();
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

QtMainLoop* QtMainLoop::currentLoop() {
    QtMainLoop* loop = g_qtMainLoop.load();
    return loop != nullptr && loop->isCurrent() ? loop : nullptr;
}

bool QtMainLoop::isCurrent() const {
    return std::this_thread::get_id() == m_thread;
}

const platform::MonotonicClock& QtMainLoop::clock() const {
    return m_clock;
}

void QtMainLoop::post(platform::Task task) {
    std::lock_guard lock(m_mutex);
    if (m_stopped) {
        return;
    }
    m_tasks.push_back(std::move(task));
    if (m_drainPosted) {
        return;
    }
    m_drainPosted = true;
    if (!isCurrent()) {
        // Another thread: through the wake counter, so the hand-over passes only through our mutex.
        wakeLocked();
        return;
    }
    // One queued invocation drains everything posted until it runs. Queued under the lock, so a
    // destructor on the GUI thread cannot delete the receiver between the check and the call.
    QMetaObject::invokeMethod(
        m_receiver.get(), [this] { drain(); }, Qt::QueuedConnection);
}

void QtMainLoop::drain() {
    std::deque<platform::Task> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_tasks);
        m_drainPosted = false;
    }
    // Tasks posted while this batch runs go to the next invocation, after Qt's own events.
    for (auto& task : batch) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped) {
                return;
            }
        }
        task();
    }
}

platform::TimerId QtMainLoop::startTimer(platform::Millis delay, platform::Task task,
                                         platform::TimerTag tag) {
    const Deadline deadline = m_clock.preciseNow() + std::chrono::duration_cast<Deadline>(delay);
    platform::TimerId id;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) {
            return {};
        }
        id.value = m_nextTimerId++;
        m_timers.emplace(id.value, Timer{deadline, std::move(task), std::move(tag)});
        m_due.emplace(deadline, id.value);
    }
    requestRearm();
    return id;
}

void QtMainLoop::requestRearm() {
    if (isCurrent()) {
        rearm();
        return;
    }
    std::lock_guard lock(m_mutex);
    if (m_stopped || m_rearmPosted) {
        return;
    }
    m_rearmPosted = true;
    wakeLocked();
}

void QtMainLoop::rearm() {
    std::optional<Deadline> next;
    {
        std::lock_guard lock(m_mutex);
        if (!m_due.empty()) {
            next = m_due.begin()->first;
        }
    }
    if (!next) {
        m_qtTimer->stop();
        return;
    }
    const Deadline left = *next - m_clock.preciseNow();
    // Rounded up: Qt counts whole milliseconds, and a wake before the deadline only waits again.
    const auto ms = left.count() <= 0 ? 0 : (left.count() + 999'999) / 1'000'000;
    m_qtTimer->start(static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000)));
}

void QtMainLoop::runDueTimers() {
    const Deadline now = m_clock.preciseNow();
    for (;;) {
        platform::Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped || m_due.empty() || m_due.begin()->first > now) {
                return;
            }
            const auto id = m_due.begin()->second;
            m_due.erase(m_due.begin());
            auto it = m_timers.find(id);
            task = std::move(it->second.task);
            m_timers.erase(it);
        }
        task();
    }
}

bool QtMainLoop::cancelTimer(platform::TimerId id) {
    platform::Task dropped;
    std::lock_guard lock(m_mutex);
    auto it = m_timers.find(id.value);
    if (it == m_timers.end()) {
        return false;
    }
    m_due.erase({it->second.deadline, id.value});
    dropped = std::move(it->second.task);
    m_timers.erase(it);
    return true;
}

std::size_t QtMainLoop::cancelMatching(const void* owner, const std::string_view* name) {
    std::vector<platform::Task> dropped;
    std::lock_guard lock(m_mutex);
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->second.tag.owner == owner && (name == nullptr || it->second.tag.name == *name)) {
            m_due.erase({it->second.deadline, it->first});
            dropped.push_back(std::move(it->second.task));
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    return dropped.size();
}

std::size_t QtMainLoop::cancelTimers(const void* owner) {
    return cancelMatching(owner, nullptr);
}

std::size_t QtMainLoop::cancelTimers(const void* owner, std::string_view name) {
    return cancelMatching(owner, &name);
}

bool QtMainLoop::hasTimer(const void* owner, std::string_view name) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, timer] : m_timers) {
        if (timer.tag.owner == owner && timer.tag.name == name) {
            return true;
        }
    }
    return false;
}

}  // namespace kit
