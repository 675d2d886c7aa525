// Which thread runs an owner's work (an engine thread's tick, the receive chain under its mutex)
// right now, so that the nodes it owns can check in debug builds that no other thread enters them
// meanwhile. Between runs (graph set-up, tests driving a node by hand) any thread may enter.
#pragma once

#include <atomic>
#include <cassert>
#include <thread>

class ThreadOwner {
public:
    // Marks the calling thread as running the owner's work for the scope's lifetime.
    class Scope {
    public:
        explicit Scope(ThreadOwner& owner)
            : m_owner(owner), m_previous(owner.m_running.exchange(std::this_thread::get_id())) {}
        ~Scope() { m_owner.m_running.store(m_previous); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ThreadOwner& m_owner;
        std::thread::id m_previous;
    };

    // Whether another thread runs the owner's work at this moment.
    [[nodiscard]] bool IsRunningElsewhere() const {
        const std::thread::id running = m_running.load();
        return running != std::thread::id() && running != std::this_thread::get_id();
    }

    // Debug builds stop here when called off the thread that runs the owner's work.
    void AssertOwned() const { assert(!IsRunningElsewhere() && "entered off the owning thread"); }

private:
    std::atomic<std::thread::id> m_running{};
};
