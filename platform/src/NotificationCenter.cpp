/*
 * Delivers named notifications to observers on one loop. Each observation shares an alive flag
 * with its entry in the list, so ending it only clears the flag, and a later observe removes the
 * dead entry. Whereas post hands delivery to the loop, postNow calls the observers before it
 * returns.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter::Observation& NotificationCenter::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // The observation held so far ends here. Without the self-check, moving an object onto
        // itself would end its own observation.
        reset();
        m_alive = std::move(other.m_alive);
    }
    return *this;
}

void NotificationCenter::Observation::reset() {
    if (m_alive) {
        *m_alive = false;
        m_alive.reset();
    }
}

NotificationCenter::NotificationCenter(Loop& deliverOn) : m_loop(deliverOn) {}

NotificationCenter::Observation NotificationCenter::observe(std::string name, Observer observer) {
    m_loop.assertOnLoop();
    auto alive = std::make_shared<bool>(true);
    std::erase_if(m_entries, [](const Entry& entry) { return !*entry.alive; });
    m_entries.push_back({std::move(name), std::move(observer), alive});
    return Observation(alive);
}

void NotificationCenter::post(std::string name, std::any payload) {
    m_liveness.post(m_loop, [this, notification = Notification{std::move(name), std::move(payload)}] {
        deliver(notification);
    });
}

void NotificationCenter::postNow(std::string name, std::any payload) {
    m_loop.assertOnLoop();
    deliver(Notification{std::move(name), std::move(payload)});
}

void NotificationCenter::deliver(const Notification& notification) {
    // A copy: observers may start or end observations while being called.
    const std::vector<Entry> entries = m_entries;
    for (const auto& entry : entries) {
        // The copied entries share their flags with the originals, so an observer ended earlier in
        // this round is skipped. One added during the round waits for the next notification.
        if (*entry.alive && entry.name == notification.name) {
            entry.observer(notification);
        }
    }
}

}  // namespace platform
