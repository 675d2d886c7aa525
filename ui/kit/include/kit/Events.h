#pragma once
// A typed event that one feature tells and others take, where a name and an untyped payload would
// let a wrong type pass unseen. What is told reaches the subscriptions later, on the loop, in the
// order told: the teller has finished with its own state before anyone reacts. A subscription ended
// before its turn is not called. Plain C++; subscriptions start and end on the loop, which outlives
// the events' owner.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Liveness.h"
#include "platform/Loop.h"

namespace kit {

template <class Event>
class Events {
public:
    using Subscriber = std::function<void(const Event&)>;

    // Held by the subscriber: its callback is called until this goes.
    class Subscription {
    public:
        Subscription() = default;
        ~Subscription() { reset(); }
        Subscription(Subscription&& other) noexcept : m_alive(std::move(other.m_alive)) {}
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                reset();
                m_alive = std::move(other.m_alive);
            }
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

        void reset() {
            if (m_alive) {
                *m_alive = false;
                m_alive.reset();
            }
        }

    private:
        friend class Events;
        explicit Subscription(std::shared_ptr<bool> alive) : m_alive(std::move(alive)) {}
        std::shared_ptr<bool> m_alive;
    };

    explicit Events(platform::Loop& loop) : m_loop(loop) {}
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    [[nodiscard]] Subscription subscribe(Subscriber subscriber) {
        m_loop.assertOnLoop();
        auto alive = std::make_shared<bool>(true);
        std::erase_if(m_entries, [](const Entry& entry) { return !*entry.alive; });
        m_entries.push_back({std::move(subscriber), alive});
        return Subscription(alive);
    }

    void tell(Event event) {
        m_loop.assertOnLoop();
        m_liveness.post(m_loop, [this, event = std::move(event)] { deliver(event); });
    }

private:
    struct Entry {
        Subscriber subscriber;
        std::shared_ptr<bool> alive;
    };

    void deliver(const Event& event) {
        // A copy: a subscriber may start or end subscriptions while it is called.
        const std::vector<Entry> entries = m_entries;
        for (const auto& entry : entries) {
            if (*entry.alive) {
                entry.subscriber(event);
            }
        }
    }

    platform::Loop& m_loop;
    std::vector<Entry> m_entries;
    // Last: events still on their way when the owner goes are dropped.
    platform::Liveness m_liveness;
};

}  // namespace kit
