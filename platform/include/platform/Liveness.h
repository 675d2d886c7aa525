#pragma once

#include <memory>
#include <utility>

#include "platform/Loop.h"

namespace platform {

namespace detail {
struct LivenessState;
}

// A cheap copyable reference to an owner's life, for work that may run after the owner is gone.
// Usable from any thread.
class LivenessToken {
public:
    // A token of no owner: never alive.
    LivenessToken() = default;

    // Only a hint on another thread, where the owner may end right after the answer: act through
    // run() instead.
    [[nodiscard]] bool alive() const;

    // Calls fn if the owner still lives, and holds the owner's end back until fn returns. Answers
    // whether fn ran.
    template <class Fn>
    bool run(Fn&& fn) const {
        const Entry entry(m_state);
        if (!entry.entered()) {
            return false;
        }
        std::forward<Fn>(fn)();
        return true;
    }

private:
    friend class Liveness;
    explicit LivenessToken(std::shared_ptr<detail::LivenessState> state) : m_state(std::move(state)) {}

    // Counts one running call of the owner's work for as long as it lives. It keeps the state
    // itself: the callable that holds the token may be released by the call it makes.
    class Entry {
    public:
        explicit Entry(const std::shared_ptr<detail::LivenessState>& state);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        [[nodiscard]] bool entered() const { return m_state != nullptr; }

    private:
        std::shared_ptr<detail::LivenessState> m_state;
    };

    std::shared_ptr<detail::LivenessState> m_state;
};

// The life of the object that holds it, for the tasks and callbacks that object hands to loops and
// to others with `this` inside: they run only while the object lives. Declare it as the owner's
// last member, so that it ends first, or call end() at the start of the owner's destructor when
// that destructor does work of its own.
//
// end() waits for the owner's work running on other threads to return, so that none of it runs
// on against a destroyed object. Work of the owner that is running on the ending thread itself (an
// owner released from inside one of its own callbacks) is not waited for; it must not touch the
// owner after the call that ended it. Work of the owner must never wait on the thread that ends
// the owner (postAndWait to its loop): that would wait both ways.
class Liveness {
public:
    Liveness();
    ~Liveness();
    Liveness(const Liveness&) = delete;
    Liveness& operator=(const Liveness&) = delete;

    // From here on no work of the owner starts; returns once none runs on another thread.
    // Idempotent.
    void end();
    [[nodiscard]] bool ended() const;

    [[nodiscard]] LivenessToken token() const { return LivenessToken(m_state); }

    // Posts the task to the loop; it runs there only if the owner still lives then.
    void post(Loop& loop, Task task) const;
    // The same through a handle; answers false when the loop is gone or stopped.
    bool post(LoopHandle& handle, Task task) const;

    // The callable, made to do nothing once the owner has ended; for callbacks handed to others
    // and for timers. Results are dropped.
    template <class Fn>
    [[nodiscard]] auto wrap(Fn fn) const {
        return [token = token(), fn = std::move(fn)](auto&&... args) mutable {
            (void)token.run([&] { fn(std::forward<decltype(args)>(args)...); });
        };
    }

private:
    std::shared_ptr<detail::LivenessState> m_state;
};

}  // namespace platform
