/*
 * Lets an owner shut down while its work may be running on other threads. Each Entry counts itself
 * in a shared state, and end() raises a flag and waits for the count to fall. Flag and count
 * change under one mutex, so an entry is either refused or waited for.
 */
#include "platform/Liveness.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {

namespace detail {

struct LivenessState {
    std::mutex mutex;
    std::condition_variable left;
    bool ended = false;  // guarded by mutex
    int running = 0;     // guarded by mutex
};

}  // namespace detail

namespace {

// The owners whose work this thread is running, innermost last: an end on this thread must not
// wait for them, since they can only return after it.
thread_local std::vector<const detail::LivenessState*> t_running;

}  // namespace

LivenessToken::Entry::Entry(const std::shared_ptr<detail::LivenessState>& state) {
    if (!state) {
        return;
    }
    {
        std::lock_guard lock(state->mutex);
        if (state->ended) {
            return;
        }
        ++state->running;
    }
    t_running.push_back(state.get());
    // Set only on success: an empty m_state marks a refused entry, which the destructor must not
    // count down.
    m_state = state;
}

LivenessToken::Entry::~Entry() {
    if (!m_state) {
        return;
    }
    // Removes the innermost match, so an Entry must die on the thread that made it. With A, B, A
    // in the list, the search from the back finds the last A, and std::next(here).base() points at
    // that same element.
    const auto here = std::find(t_running.rbegin(), t_running.rend(), m_state.get());
    if (here != t_running.rend()) {
        t_running.erase(std::next(here).base());
    }
    std::lock_guard lock(m_state->mutex);
    --m_state->running;
    if (m_state->ended) {
        m_state->left.notify_all();
    }
}

bool LivenessToken::alive() const {
    if (!m_state) {
        return false;
    }
    std::lock_guard lock(m_state->mutex);
    return !m_state->ended;
}

Liveness::Liveness() : m_state(std::make_shared<detail::LivenessState>()) {}

Liveness::~Liveness() {
    end();
}

void Liveness::end() {
    // If this thread is inside two entries of this owner and another thread is inside one, running
    // is 3 and own is 2, so the wait ends once the other leaves.
    const auto own = static_cast<int>(std::count(t_running.begin(), t_running.end(), m_state.get()));
    std::unique_lock lock(m_state->mutex);
    m_state->ended = true;
    m_state->left.wait(lock, [&] { return m_state->running <= own; });
}

bool Liveness::ended() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->ended;
}

void Liveness::post(Loop& loop, Task task) const {
    loop.post(wrap(std::move(task)));
}

bool Liveness::post(LoopHandle& handle, Task task) const {
    return handle.post(wrap(std::move(task)));
}

}  // namespace platform
