/*
 * Recycles reference-counted objects through a pool. GetBlk hands out a free object or, in a pool
 * that does not block, has the creator make one; the last Release runs OnRelease and passes the
 * object to Return, which queues it again or deletes it once the pool is closed. One mutex guards
 * the list, the counters and the flags. Pool and free objects keep each other alive until Close
 * empties the list, which CRefBlkAlloc does in its destructor.
 */
#include "RefBlk.h"

#include <new>
#include <vector>

CRefBlk::~CRefBlk() = default;

std::int64_t CRefBlk::Release() {
    const std::int64_t left = DropRef();
    if (left != 0) {
        return left;
    }
    // Has to run before Return: once the object is on the free list, another thread may already be
    // using it.
    OnRelease();
    if (m_owner) {
        // Return may delete this object (closed pool) and with it m_owner; the local reference
        // keeps the pool alive until Return has left its mutex.
        CRefPtr<CRefBlkAllocRef> pool = m_owner;
        pool->Return(this);
    } else {
        ENGINE_ASSERT(m_orphan);
        delete this;
    }
    return 0;
}

// An empty list is the two sentinels linked to each other, so adding and removing need no case for
// the first or last object.
CRefBlkList::CRefBlkList() {
    m_head.m_next = &m_tail;
    m_tail.m_prev = &m_head;
}

CRefBlkList::~CRefBlkList() {
    ENGINE_ASSERT(m_size == 0);
}

void CRefBlkList::push_back(CRefBlk* blk) {
    ENGINE_ASSERT(blk != nullptr && blk->m_next == nullptr && blk->m_prev == nullptr);
    CRefBlk* last = m_tail.m_prev;
    blk->m_prev = last;
    blk->m_next = &m_tail;
    last->m_next = blk;
    m_tail.m_prev = blk;
    ++m_size;
}

CRefBlk* CRefBlkList::pop_front() {
    ENGINE_ASSERT(m_size > 0);
    CRefBlk* first = m_head.m_next;
    m_head.m_next = first->m_next;
    first->m_next->m_prev = &m_head;
    first->m_next = nullptr;
    first->m_prev = nullptr;
    --m_size;
    return first;
}

CRefBlkAllocRef::CRefBlkAllocRef(CRefBlkAllocCB* creator) : m_creator(creator) {}

CRefBlkAllocRef::~CRefBlkAllocRef() {
    // Every object, free or in use, holds a reference to its pool, so none can be left here.
    ENGINE_ASSERT(m_objects == 0);
}

int CRefBlkAllocRef::Init(int count, bool blocking) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ENGINE_ASSERT(m_objects == 0 && m_creator != nullptr);
    ENGINE_ASSERT(count >= 0 && count <= kPoolLimit);
    m_blocking = blocking;
    for (int i = 0; i < count; ++i) {
        // CreateBlk runs with m_mutex held, here and in GetBlk, so it must not call back into this
        // pool.
        CRefBlk* blk = m_creator->CreateBlk();
        if (blk == nullptr) {
            return -1;
        }
        blk->m_owner = CRefPtr<CRefBlkAllocRef>(this);
        m_free.push_back(blk);
        ++m_objects;
    }
    return 0;
}

int CRefBlkAllocRef::GetBlk(CRefPtr<CRefBlk>& out) {
    ENGINE_ASSERT(!out);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_closed) {
            return 1;
        }
        if (!m_free.empty()) {
            out = CRefPtr<CRefBlk>(m_free.pop_front());
            return 0;
        }
        // A blocking pool makes no objects on demand. The waiter is counted before the mutex is
        // dropped, so a Return in between still releases the semaphore for it. After waking, the
        // loop checks everything afresh, as another caller may have taken the object or the pool
        // may be closed.
        if (m_blocking) {
            ++m_waiters;
            lock.unlock();
            m_sem.Acquire();
            lock.lock();
            continue;
        }
        if (m_creator == nullptr) {
            return 1;
        }
        if (m_objects >= kPoolLimit) {
            EngineLog(FrameworkLog(), "framework|pool limit %d reached\n", kPoolLimit);
            return 1;
        }
        CRefBlk* blk = m_creator->CreateBlk();
        if (blk == nullptr) {
            return 1;
        }
        blk->m_owner = CRefPtr<CRefBlkAllocRef>(this);
        ++m_objects;
        out = CRefPtr<CRefBlk>(blk);
        return 0;
    }
}

void CRefBlkAllocRef::Return(CRefBlk* blk) {
    bool drop = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) {
            // The count falls before the object is deleted, because that deletion can drop the
            // last reference but the caller's, and the pool's destructor expects 0.
            --m_objects;
            drop = true;
        } else {
            m_free.push_back(blk);
        }
        WakeWaitersLocked();
    }
    // Deleting outside the mutex: the object's destructor releases what it still holds, and such a
    // release may come back to this pool.
    if (drop) {
        delete blk;
    }
}

void CRefBlkAllocRef::Close() {
    std::vector<CRefBlk*> doomed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_creator = nullptr;
        while (!m_free.empty()) {
            doomed.push_back(m_free.pop_front());
            --m_objects;
        }
        // A waiter would otherwise sleep until an object came back, which may never happen.
        WakeWaitersLocked();
    }
    for (CRefBlk* blk : doomed) {
        delete blk;
    }
}

// Needs m_mutex held. It wakes all counted waiters even for one object: of three, one gets it and
// the other two count themselves again and sleep.
void CRefBlkAllocRef::WakeWaitersLocked() {
    for (; m_waiters > 0; --m_waiters) {
        m_sem.Release();
    }
}

int CRefBlkAllocRef::ObjectCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objects;
}

int CRefBlkAllocRef::FreeCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_free.size();
}

// Only the pointer is stored here, since the subclass that supplies CreateBlk is not built yet. If
// the allocation fails, m_pool stays empty.
CRefBlkAlloc::CRefBlkAlloc() : m_pool(new (std::nothrow) CRefBlkAllocRef(this)) {}

CRefBlkAlloc::~CRefBlkAlloc() {
    if (m_pool) {
        // Objects in use can keep the pool alive after this allocator, so Close also clears the
        // pool's pointer to it.
        m_pool->Close();
    }
}

int CRefBlkAlloc::GetBlk(CRefPtr<CRefBlk>& out) {
    if (!m_pool) {
        return -1;
    }
    return m_pool->GetBlk(out);
}

int CRefBlkAlloc::InitPool(int count, bool blocking) {
    if (!m_pool) {
        return -1;
    }
    return m_pool->Init(count, blocking);
}

int CRefBlkAlloc::ObjectCount() const {
    return m_pool ? m_pool->ObjectCount() : 0;
}

int CRefBlkAlloc::FreeCount() const {
    return m_pool ? m_pool->FreeCount() : 0;
}
