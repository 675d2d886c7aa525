#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/Clock.h"

namespace video {

// A bounded first-in first-out queue of shared items between one adding and one taking thread,
// with a fill threshold at which it becomes ready. Each end has its own lock, so an adder and a
// taker never wait for each other over a node; the count and the state change together under a
// third lock held for a few instructions, and are atomic for readers that take no lock. A closed
// queue refuses items and ends a push blocked on a full queue, so that a stop never hangs on a
// queue nobody drains.
template <class T>
class JitterBuffer {
public:
    using Item = std::shared_ptr<T>;
    static constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

    enum State : int { Empty = 0, Waiting = 1, Ready = 2 };

    explicit JitterBuffer(std::uint64_t capacity = kUnbounded, std::uint64_t threshold = 1,
                          const platform::MonotonicClock& clock = platform::systemMonotonicClock())
        : m_capacity(capacity),
          m_threshold(threshold),
          m_clock(clock),
          m_head(std::make_unique<Node>()),
          m_last(m_head.get()) {}

    ~JitterBuffer() { freeChainUntil(nullptr); }
    JitterBuffer(const JitterBuffer&) = delete;
    JitterBuffer& operator=(const JitterBuffer&) = delete;

    // Called on the adding thread, outside the queue's locks, each time an item lands in an empty
    // queue: the taker can sleep while the queue is empty instead of looking on a timer. Set before
    // the queue is shared.
    void setOnFirstItem(std::function<void()> listener) { m_onFirstItem = std::move(listener); }

    // Waits while the queue is full. False for a missing item or a closed queue.
    bool push(Item item) { return add(std::move(item), true); }
    // False when full, closed, or for a missing item; a refused item changes nothing.
    bool offer(Item item) { return add(std::move(item), false); }

    // None at once when empty; otherwise the first item, waiting under the taking lock when
    // another taker emptied the queue first.
    Item take() { return remove(true); }
    Item poll() { return remove(false); }
    Item pull() { return remove(false); }

    Item peek() {
        std::lock_guard lock(m_takeMutex);
        if (m_count.load() == 0) {
            return nullptr;
        }
        return m_head->next->item;
    }

    // Waiting and the first item came at least `ms` milliseconds ago: the queue is ready now.
    bool isWaitingTimeout(double ms) {
        std::lock_guard lock(m_stateMutex);
        const int state = m_state.load();
        if (state == Ready) {
            return true;
        }
        const std::int64_t kick = m_kickTime.load();
        if (state == Waiting && kick != 0 && static_cast<double>(m_clock.now().count() - kick) >= ms) {
            m_state.store(Ready);
            return true;
        }
        return false;
    }

    void clear() {
        std::scoped_lock lock(m_addMutex, m_takeMutex, m_stateMutex);
        const bool wasFull = m_count.load() == m_capacity;
        if (m_count.load() != 0) {
            // Every node but the last goes; the last becomes the empty leading node.
            Node* last = m_last;
            std::unique_ptr<Node> node = std::move(m_head);
            while (node.get() != last) {
                std::unique_ptr<Node> next = std::move(node->next);
                node = std::move(next);
            }
            node->item.reset();
            m_head = std::move(node);
        }
        m_count.store(0);
        m_state.store(Empty);
        m_kickTime.store(0);
        if (wasFull) {
            m_notFull.notify_one();
        }
    }

    // Refuses items from now on and wakes every blocked push; reopen() takes items again.
    void close() {
        {
            std::lock_guard lock(m_addMutex);
            m_closed = true;
        }
        m_notFull.notify_all();
    }
    void reopen() {
        std::lock_guard lock(m_addMutex);
        m_closed = false;
    }

    [[nodiscard]] bool isReady() const { return m_state.load() == Ready; }
    [[nodiscard]] std::uint64_t count() const { return m_count.load(); }
    [[nodiscard]] std::uint64_t capacity() const { return m_capacity; }
    [[nodiscard]] std::uint64_t threshold() const { return m_threshold; }
    [[nodiscard]] int state() const { return m_state.load(); }

private:
    struct Node {
        Item item;
        std::unique_ptr<Node> next;
    };

    bool add(Item item, bool wait) {
        if (!item) {
            return false;
        }
        std::uint64_t before = 0;
        {
            std::unique_lock lock(m_addMutex);
            if (wait) {
                m_notFull.wait(lock, [&] { return m_closed || m_count.load() < m_capacity; });
            }
            if (m_closed || m_count.load() >= m_capacity) {
                return false;
            }
            auto node = std::make_unique<Node>();
            node->item = std::move(item);
            Node* raw = node.get();
            m_last->next = std::move(node);
            m_last = raw;
            before = countAndStateAfterAdd();
            if (before + 1 < m_capacity) {
                m_notFull.notify_one();
            }
        }
        if (before == 0 || before + 1 == m_threshold) {
            std::lock_guard lock(m_takeMutex);
            m_notEmpty.notify_one();
        }
        if (before == 0 && m_onFirstItem) {
            m_onFirstItem();
        }
        return true;
    }

    Item remove(bool wait) {
        if (m_count.load() == 0) {
            return nullptr;
        }
        Item item;
        std::uint64_t before = 0;
        {
            std::unique_lock lock(m_takeMutex);
            if (wait) {
                m_notEmpty.wait(lock, [&] { return m_count.load() != 0; });
            } else if (m_count.load() == 0) {
                return nullptr;
            }
            std::unique_ptr<Node> first = std::move(m_head->next);
            item = std::move(first->item);
            m_head = std::move(first);
            before = countAndStateAfterTake();
            if (before >= 2) {
                m_notEmpty.notify_one();
            }
        }
        if (before == m_capacity) {
            std::lock_guard lock(m_addMutex);
            m_notFull.notify_one();
        }
        return item;
    }

    // The count and the state move in one step: written apart, a taker emptying the queue and an
    // adder landing an item in it could leave the state "empty" with an item held, and a taker that
    // waits for "ready" would never take again. Returns the count before.
    std::uint64_t countAndStateAfterAdd() {
        std::lock_guard lock(m_stateMutex);
        const std::uint64_t before = m_count.fetch_add(1);
        if (before == 0) {
            m_kickTime.store(m_clock.now().count());
            m_state.store(Waiting);
        }
        if (before + 1 == m_threshold) {
            m_state.store(Ready);
        }
        return before;
    }
    std::uint64_t countAndStateAfterTake() {
        std::lock_guard lock(m_stateMutex);
        const std::uint64_t before = m_count.fetch_sub(1);
        if (before == 1) {
            m_state.store(Empty);
            m_kickTime.store(0);
        }
        return before;
    }

    // Frees the chain without recursion: an unbounded queue may hold many nodes.
    void freeChainUntil(Node* stop) {
        std::unique_ptr<Node> node = std::move(m_head);
        while (node && node.get() != stop) {
            node = std::move(node->next);
        }
    }

    const std::uint64_t m_capacity;
    const std::uint64_t m_threshold;
    const platform::MonotonicClock& m_clock;
    std::function<void()> m_onFirstItem;

    std::mutex m_addMutex;  // guards m_last, m_closed and the adding end
    std::condition_variable m_notFull;
    bool m_closed = false;
    std::mutex m_takeMutex;  // guards m_head and the taking end
    std::condition_variable m_notEmpty;
    std::mutex m_stateMutex;  // guards every change of m_count, m_state and m_kickTime; taken last

    std::unique_ptr<Node> m_head;  // the empty leading node; items follow it
    Node* m_last;
    std::atomic<std::uint64_t> m_count{0};
    std::atomic<int> m_state{Empty};
    std::atomic<std::int64_t> m_kickTime{0};  // monotonic ms of the last empty-to-holding step
};

}  // namespace video
