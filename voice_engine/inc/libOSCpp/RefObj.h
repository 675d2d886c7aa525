// Reference-counted engine objects and the holder of one reference.
//
// Engine objects are shared between nodes and threads; any thread may drop the last reference, so
// the count is atomic. Misuse of a holder (filling one that is not empty, releasing below zero) is a
// programming error of the engine and stops the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "libOSCpp/SysLog.h"

class CRefObj {
public:
    CRefObj() = default;
    virtual ~CRefObj() = default;
    CRefObj(const CRefObj&) = delete;
    CRefObj& operator=(const CRefObj&) = delete;

    // Count + 1; returns the new count.
    std::int64_t AddRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

    // Count - 1; returns the new count and deletes the object when it reaches 0.
    virtual std::int64_t Release() {
        const std::int64_t left = DropRef();
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // For diagnostics and tests; other threads may change it at any moment.
    std::int64_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    // Count - 1 without acting on 0; the acquire side makes every earlier holder's writes visible
    // to the thread that finishes the object.
    std::int64_t DropRef() {
        const std::int64_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        ENGINE_ASSERT(left >= 0);
        return left;
    }

private:
    std::atomic<std::int64_t> m_refCount{0};
};

// Holds one reference to a CRefObj (or a class derived from it).
template <class T>
class CRefPtr {
public:
    CRefPtr() = default;
    // Shares p: takes a reference of its own.
    explicit CRefPtr(T* p) : m_p(p) {
        if (m_p != nullptr) {
            m_p->AddRef();
        }
    }
    CRefPtr(const CRefPtr& other) : CRefPtr(other.m_p) {}
    CRefPtr(CRefPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U>
    CRefPtr(const CRefPtr<U>& other) : CRefPtr(other.Get()) {}  // NOLINT: implicit upcast
    ~CRefPtr() { Reset(); }

    CRefPtr& operator=(const CRefPtr& other) {
        // The new object is referenced before the old one is released, so that self-assignment
        // and assignment of an object only the old one kept alive are both safe.
        T* incoming = other.m_p;
        if (incoming != nullptr) {
            incoming->AddRef();
        }
        T* old = std::exchange(m_p, incoming);
        if (old != nullptr) {
            old->Release();
        }
        return *this;
    }
    CRefPtr& operator=(CRefPtr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(m_p, std::exchange(other.m_p, nullptr));
            if (old != nullptr) {
                old->Release();
            }
        }
        return *this;
    }

    // Releases the held object, if any.
    void Reset() {
        T* old = std::exchange(m_p, nullptr);
        if (old != nullptr) {
            old->Release();
        }
    }

    // Stores the held object in *out with a reference of its own; out must be given and empty.
    void AssignTo(T** out) const {
        ENGINE_ASSERT(out != nullptr && *out == nullptr);
        if (m_p != nullptr) {
            m_p->AddRef();
        }
        *out = m_p;
    }

    T* Get() const { return m_p; }
    T* operator->() const {
        ENGINE_ASSERT(m_p != nullptr);
        return m_p;
    }
    T& operator*() const {
        ENGINE_ASSERT(m_p != nullptr);
        return *m_p;
    }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

template <class T, class U>
bool operator==(const CRefPtr<T>& a, const CRefPtr<U>& b) {
    return a.Get() == b.Get();
}
