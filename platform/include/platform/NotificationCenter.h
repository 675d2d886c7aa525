#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Liveness.h"
#include "platform/Loop.h"

namespace platform {

struct Notification {
    std::string name;
    std::any payload;
};

// Named notifications with observers, delivered on one loop (the main loop): post() from any
// thread, observers called later on that loop, in the order they started observing. An
// observation ended on that loop is never called again.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    // Ends its observation when destroyed.
    class Observation {
    public:
        Observation() = default;
        ~Observation() { reset(); }
        Observation(Observation&& other) noexcept : m_alive(std::move(other.m_alive)) {}
        Observation& operator=(Observation&& other) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        void reset();

    private:
        friend class NotificationCenter;
        explicit Observation(std::shared_ptr<bool> alive) : m_alive(std::move(alive)) {}
        std::shared_ptr<bool> m_alive;
    };

    explicit NotificationCenter(Loop& deliverOn);
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Observers are added and ended on the delivery loop.
    [[nodiscard]] Observation observe(std::string name, Observer observer);
    void post(std::string name, std::any payload = {});
    // On the delivery loop: the observers are called before this returns.
    void postNow(std::string name, std::any payload = {});

private:
    struct Entry {
        std::string name;
        Observer observer;
        std::shared_ptr<bool> alive;
    };
    void deliver(const Notification& notification);

    Loop& m_loop;
    std::vector<Entry> m_entries;  // touched on m_loop only
    // Posts may come due after the centre is gone.
    Liveness m_liveness;
};

}  // namespace platform
