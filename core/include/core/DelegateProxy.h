#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace core {

// The listeners of one service, in the order they were added, each at most once. Listeners are
// held weakly: one that has gone is passed over and dropped. A listener interface's callbacks are
// virtuals with empty bodies where the listener may leave them out.
//
// Used on one thread (the main loop). A fan-out walks the live list: a listener added during it is
// called in the same fan-out; a listener removed during it is not called afterwards, and the
// listeners after it are still called.
template <class Listener>
class DelegateProxy {
public:
    DelegateProxy() = default;
    DelegateProxy(const DelegateProxy&) = delete;
    DelegateProxy& operator=(const DelegateProxy&) = delete;

    void addDelegate(const std::shared_ptr<Listener>& listener) {
        if (!listener || indexOf(listener.get()) != kAbsent) {
            return;
        }
        m_entries.push_back(Entry{listener.get(), listener});
    }

    void removeDelegate(const Listener* listener) {
        const std::size_t index = indexOf(listener);
        if (index != kAbsent) {
            erase(index);
        }
    }

    // The live listeners, in order, for callers that need them all at once.
    [[nodiscard]] std::vector<std::shared_ptr<Listener>> getDelegates() const {
        std::vector<std::shared_ptr<Listener>> live;
        for (const auto& entry : m_entries) {
            if (auto listener = entry.weak.lock()) {
                live.push_back(std::move(listener));
            }
        }
        return live;
    }

    [[nodiscard]] bool empty() const { return getDelegates().empty(); }

    // Calls call(listener) on every listener in order.
    template <class Call>
    void dispatchEvent(Call&& call) {
        // The cursor is the index of the listener being called; removals at or before it move it
        // back so that the listener sliding into the freed place is not skipped.
        Cursor cursor{0, m_cursors};
        m_cursors = &cursor;
        for (; cursor.index < static_cast<std::ptrdiff_t>(m_entries.size()); ++cursor.index) {
            auto listener = m_entries[static_cast<std::size_t>(cursor.index)].weak.lock();
            if (!listener) {
                erase(static_cast<std::size_t>(cursor.index));
                continue;
            }
            call(*listener);
        }
        m_cursors = cursor.outer;
    }

private:
    struct Entry {
        const Listener* identity;
        std::weak_ptr<Listener> weak;
    };
    // One per fan-out in progress (a callback may start another fan-out on the same list).
    struct Cursor {
        std::ptrdiff_t index;
        Cursor* outer;
    };
    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

    [[nodiscard]] std::size_t indexOf(const Listener* listener) const {
        const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
            return entry.identity == listener && !entry.weak.expired();
        });
        return found == m_entries.end() ? kAbsent : static_cast<std::size_t>(found - m_entries.begin());
    }

    void erase(std::size_t index) {
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
        for (Cursor* cursor = m_cursors; cursor != nullptr; cursor = cursor->outer) {
            if (static_cast<std::ptrdiff_t>(index) <= cursor->index) {
                --cursor->index;
            }
        }
    }

    std::vector<Entry> m_entries;
    Cursor* m_cursors = nullptr;
};

}  // namespace core
