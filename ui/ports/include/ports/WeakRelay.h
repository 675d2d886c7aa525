#pragma once
// The screens' side of a service's plain-pointer listener slot. The room, the account and the
// lists keep plain listener pointers and may outlive any screen; a port gives them a relay of its
// own instead, which holds the screens weakly and calls one only while it lives. A relay derives
// from the service's listener interface and from WeakRelay<Target>, and forwards each callback
// with forward(&Target::method, arguments). Main loop only.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ports {

template <class Target>
class WeakRelay {
public:
    // The one screen served from now on; an empty or expired pointer leaves none.
    void setTarget(std::weak_ptr<Target> target) {
        m_targets.clear();
        addTarget(std::move(target));
    }
    // One screen more, for a relay that fans out.
    void addTarget(std::weak_ptr<Target> target) {
        if (!target.expired()) {
            m_targets.push_back(std::move(target));
        }
    }
    // Drops the screen given and every one that has gone.
    void removeTarget(const Target* target) {
        std::erase_if(m_targets, [target](const std::weak_ptr<Target>& weak) {
            auto strong = weak.lock();
            return !strong || strong.get() == target;
        });
    }
    [[nodiscard]] bool hasTarget() const {
        for (const auto& weak : m_targets) {
            if (!weak.expired()) {
                return true;
            }
        }
        return false;
    }
    // Whether the screen given is one still served.
    [[nodiscard]] bool serves(const Target* target) const {
        for (const auto& weak : m_targets) {
            if (auto strong = weak.lock(); strong && strong.get() == target) {
                return true;
            }
        }
        return false;
    }

protected:
    // A screen called may change the targets (or leave): the call runs over a copy of them.
    template <class Method, class... Args>
    void forward(Method method, const Args&... args) const {
        for (const auto& weak : std::vector(m_targets)) {
            if (auto strong = weak.lock()) {
                std::invoke(method, *strong, args...);
            }
        }
    }

private:
    std::vector<std::weak_ptr<Target>> m_targets;
};

}  // namespace ports
