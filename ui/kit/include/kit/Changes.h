#pragma once
// A controller's word that its state changed, for the views that show it: a view subscribes and
// repaints when told; nothing polls. It says only that something changed, not what: the view reads
// the controller's state again. Plain C++; on the controller's loop only.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kit {

class Changes {
    struct Listeners {
        std::vector<std::pair<std::uint64_t, std::function<void()>>> entries;
        std::uint64_t next = 1;
    };

public:
    // Held by the subscriber: its callback is told until this goes (or the controller does).
    class Subscription {
    public:
        Subscription() = default;
        ~Subscription() { reset(); }
        Subscription(Subscription&& other) noexcept
            : m_listeners(std::move(other.m_listeners)), m_id(std::exchange(other.m_id, 0)) {}
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                reset();
                m_listeners = std::move(other.m_listeners);
                m_id = std::exchange(other.m_id, 0);
            }
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

        void reset() {
            if (auto listeners = m_listeners.lock()) {
                std::erase_if(listeners->entries, [this](const auto& entry) { return entry.first == m_id; });
            }
            m_listeners.reset();
            m_id = 0;
        }

    private:
        friend class Changes;
        Subscription(std::weak_ptr<Listeners> listeners, std::uint64_t id)
            : m_listeners(std::move(listeners)), m_id(id) {}
        std::weak_ptr<Listeners> m_listeners;
        std::uint64_t m_id = 0;
    };

    Changes() = default;
    Changes(const Changes&) = delete;
    Changes& operator=(const Changes&) = delete;

    [[nodiscard]] Subscription subscribe(std::function<void()> onChange) {
        const std::uint64_t id = m_listeners->next++;
        m_listeners->entries.emplace_back(id, std::move(onChange));
        return {m_listeners, id};
    }

    // Tells every subscriber once it goes: for an entry point with several ways out.
    class OnReturn {
    public:
        explicit OnReturn(const Changes& changes) : m_listeners(changes.m_listeners) {}
        ~OnReturn() { tell(m_listeners); }
        OnReturn(const OnReturn&) = delete;
        OnReturn& operator=(const OnReturn&) = delete;

    private:
        std::shared_ptr<Listeners> m_listeners;
    };

    // Tells every subscriber. One may end its own or another's subscription from inside (a view
    // closed by what it was told): a subscription gone before its turn is not told.
    void notify() const { tell(m_listeners); }
    [[nodiscard]] OnReturn notifyOnReturn() const { return OnReturn(*this); }

private:
    // The listeners are held for the round: a callback may end the controller that owns them.
    static void tell(const std::shared_ptr<Listeners> listeners) {
        std::vector<std::uint64_t> ids;
        ids.reserve(listeners->entries.size());
        for (const auto& entry : listeners->entries) {
            ids.push_back(entry.first);
        }
        for (const std::uint64_t id : ids) {
            const auto found = std::find_if(listeners->entries.begin(), listeners->entries.end(),
                                            [id](const auto& entry) { return entry.first == id; });
            if (found != listeners->entries.end()) {
                // A copy: the callback may end the subscription that holds it.
                const auto callback = found->second;
                callback();
            }
        }
    }

    std::shared_ptr<Listeners> m_listeners = std::make_shared<Listeners>();
};

}  // namespace kit
