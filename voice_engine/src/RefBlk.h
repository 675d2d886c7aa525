// Pooled objects and the pools that keep them for reuse.
//
// A pooled object goes back to the free list of its pool when its last reference is dropped, on
// whatever thread that happens; the pool hands free objects out again first-in first-out and
// creates new ones on demand up to kPoolLimit objects. An object keeps its pool alive, so a pool
// whose owner is gone lives until its last object has come back (and is then deleted).
#pragma once

#include <cstdint>
#include <mutex>

#include "libCSys/SysSync.h"
#include "libOSCpp/RefObj.h"

class CRefBlkAllocRef;

// The hard limit of a pool and of a buffer queue: 2000 is never reached.
inline constexpr int kPoolLimit = 1999;

class CRefBlk : public CRefObj {
public:
    CRefBlk() = default;
    ~CRefBlk() override;

    // At 0: OnRelease, then back to the owner pool, or deleted when the object is an orphan.
    std::int64_t Release() override;

    // True for an object made outside a pool.
    bool IsOrphan() const { return m_orphan; }

protected:
    // Called when the count reaches 0, before the object goes back; clears what must not survive.
    virtual void OnRelease() {}
    // Marks an object made outside a pool; its last release deletes it.
    void MakeOrphan() { m_orphan = true; }

private:
    friend class CRefBlkList;
    friend class CRefBlkAllocRef;

    CRefPtr<CRefBlkAllocRef> m_owner;  // empty for an orphan
    bool m_orphan = false;
    CRefBlk* m_next = nullptr;  // list links, used while the object is free in its pool
    CRefBlk* m_prev = nullptr;
};

// Double-linked list of pooled objects; holds no references.
class CRefBlkList {
public:
    CRefBlkList();
    ~CRefBlkList();
    CRefBlkList(const CRefBlkList&) = delete;
    CRefBlkList& operator=(const CRefBlkList&) = delete;

    // The object must not be linked in any list.
    void push_back(CRefBlk* blk);
    // The list must not be empty.
    CRefBlk* pop_front();
    bool empty() const { return m_size == 0; }
    int size() const { return m_size; }

private:
    // Head and tail sentinels: every linked object has both neighbours, so no link is ever null.
    struct Sentinel final : CRefBlk {};
    Sentinel m_head;
    Sentinel m_tail;
    int m_size = 0;
};

// Makes the objects of a pool.
class CRefBlkAllocCB {
public:
    virtual ~CRefBlkAllocCB() = default;
    // A new object with count 0, or nullptr when memory is short.
    virtual CRefBlk* CreateBlk() = 0;
};

// The pool proper. Thread-safe: any thread may take and return objects.
class CRefBlkAllocRef final : public CRefObj {
public:
    explicit CRefBlkAllocRef(CRefBlkAllocCB* creator);
    ~CRefBlkAllocRef() override;

    // Fills an empty pool with count objects made ahead. 0, or -1 when an object could not be made
    // (those made stay in the pool).
    int Init(int count, bool blocking);

    // 0 with a new reference in out (which must be empty); 1 with out empty when the pool is
    // closed, has no creator, holds kPoolLimit objects already or memory is short.
    [[nodiscard]] int GetBlk(CRefPtr<CRefBlk>& out);

    // Refuses every later request and deletes the free objects; objects in use are deleted when
    // they come back.
    void Close();

    // Objects of this pool in existence, free or in use.
    int ObjectCount() const;
    int FreeCount() const;

private:
    friend class CRefBlk;
    // Takes back an object whose count reached 0.
    void Return(CRefBlk* blk);
    void WakeWaitersLocked();

    mutable std::mutex m_mutex;  // guards every field below
    CSysSemaphore m_sem;
    CRefBlkList m_free;
    int m_waiters = 0;
    CRefBlkAllocCB* m_creator;  // not owned; cleared by Close
    bool m_blocking = false;
    bool m_closed = false;
    int m_objects = 0;
};

// The owner-facing pool: registers itself as the creator of its pool and closes the pool when it
// goes away. Subclasses say what objects to make.
class CRefBlkAlloc : public CRefBlkAllocCB, public CRefObj {
public:
    CRefBlkAlloc();
    ~CRefBlkAlloc() override;

    // -1 without a pool, else the pool's GetBlk.
    [[nodiscard]] int GetBlk(CRefPtr<CRefBlk>& out);

    int ObjectCount() const;
    int FreeCount() const;

protected:
    // -1 without a pool, else the pool's Init.
    int InitPool(int count, bool blocking);
    // GetBlk for a subclass whose CreateBlk makes nothing but T.
    template <class T>
    int GetTypedBlk(CRefPtr<T>& out) {
        ENGINE_ASSERT(!out);
        CRefPtr<CRefBlk> blk;
        const int result = GetBlk(blk);
        if (result == 0) {
            out = CRefPtr<T>(static_cast<T*>(blk.Get()));
        }
        return result;
    }

private:
    CRefPtr<CRefBlkAllocRef> m_pool;
};
