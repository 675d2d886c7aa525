#include "BufQueue.h"

#include <algorithm>

CBufQueue::~CBufQueue() {
    CBufQueue::Clear();
}

int CBufQueue::QueueIn(CDatBuf* buffer) {
    if (buffer == nullptr) {
        return -1;
    }
    const auto count = static_cast<std::size_t>(m_count.load(std::memory_order_relaxed));
    if (count >= static_cast<std::size_t>(kLimit)) {
        EngineLog(FrameworkLog(), "framework|queue limit %d reached\n", kLimit);
        return -1;
    }
    if (count == m_ring.size()) {
        std::vector<CDatBuf*> grown(std::min<std::size_t>(std::max<std::size_t>(8, 2 * count), kLimit));
        for (std::size_t i = 0; i < count; ++i) {
            grown[i] = m_ring[(m_head + i) % m_ring.size()];
        }
        m_ring.swap(grown);
        m_head = 0;
    }
    buffer->AddRef();
    m_ring[(m_head + count) % m_ring.size()] = buffer;
    m_count.store(static_cast<int>(count + 1), std::memory_order_relaxed);
    return 0;
}

int CBufQueue::QueueOut(CRefPtr<CDatBuf>& out) {
    ENGINE_ASSERT(!out);
    const int count = m_count.load(std::memory_order_relaxed);
    if (count == 0) {
        return 1;
    }
    CDatBuf* front = m_ring[m_head];
    m_ring[m_head] = nullptr;
    m_head = (m_head + 1) % m_ring.size();
    m_count.store(count - 1, std::memory_order_relaxed);
    out = CRefPtr<CDatBuf>(front);
    front->Release();  // the queue's own reference, now held by out
    return 0;
}

void CBufQueue::Clear() {
    CRefPtr<CDatBuf> buffer;
    while (CBufQueue::QueueOut(buffer) == 0) {
        buffer.Reset();
    }
    m_head = 0;
}

int CSafeBufQueue::QueueIn(CDatBuf* buffer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return CBufQueue::QueueIn(buffer);
}

int CSafeBufQueue::QueueOut(CRefPtr<CDatBuf>& out) {
    // The engine threads look at their queues every tick and nearly always find them empty; they
    // then leave the mutex alone. An entry queued after this look is taken at the next call (its
    // sender wakes a sleeping thread once it is in).
    if (GetCount() == 0) {
        return 1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return CBufQueue::QueueOut(out);
}

void CSafeBufQueue::Clear() {
    // Buffers are released outside the mutex: a release may run pool code of another thread's
    // allocator, which must not wait on this queue.
    CBufQueue drained;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        CRefPtr<CDatBuf> buffer;
        while (CBufQueue::QueueOut(buffer) == 0) {
            // The local queue takes every entry: it can hold as many as this one held.
            static_cast<void>(drained.QueueIn(buffer.Get()));
            buffer.Reset();
        }
    }
}

std::vector<CRefPtr<CDatBuf>> DrainQueue(CBufQueue& queue) {
    std::vector<CRefPtr<CDatBuf>> entries;
    CRefPtr<CDatBuf> entry;
    while (queue.QueueOut(entry) == 0) {
        entries.push_back(std::move(entry));
    }
    return entries;
}
