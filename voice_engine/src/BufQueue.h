// FIFO queues of buffer references: the command queues of the engine threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "DatBuf.h"

// For one thread only. The count may be read from any thread.
class CBufQueue {
public:
    // A queue never holds more entries than a pool holds objects.
    static constexpr int kLimit = kPoolLimit;

    CBufQueue() = default;
    virtual ~CBufQueue();
    CBufQueue(const CBufQueue&) = delete;
    CBufQueue& operator=(const CBufQueue&) = delete;

    // Holds a new reference to buffer at the back; 0. -1 for a null buffer and when the queue
    // already holds kLimit entries (the buffer is then not queued).
    [[nodiscard]] virtual int QueueIn(CDatBuf* buffer);
    // 0 with the front reference moved to out (which must be empty); 1 with out empty when the
    // queue is empty.
    virtual int QueueOut(CRefPtr<CDatBuf>& out);
    // Releases every reference.
    virtual void Clear();

    int GetCount() const { return m_count.load(std::memory_order_relaxed); }

private:
    // A ring that grows by doubling and never shrinks, so a queue in steady use allocates nothing.
    std::vector<CDatBuf*> m_ring;
    std::size_t m_head = 0;
    std::atomic<int> m_count{0};
};

// Takes every entry out of queue, in order.
std::vector<CRefPtr<CDatBuf>> DrainQueue(CBufQueue& queue);

// The same operations under a mutex, for queues that other threads post to.
class CSafeBufQueue final : public CBufQueue {
public:
    [[nodiscard]] int QueueIn(CDatBuf* buffer) override;
    int QueueOut(CRefPtr<CDatBuf>& out) override;
    void Clear() override;

private:
    std::mutex m_mutex;  // guards the base's ring
};
