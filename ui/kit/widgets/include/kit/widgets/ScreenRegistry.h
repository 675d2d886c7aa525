#pragma once
// The screens by their routes: each feature installs a maker per route it shows, and the window
// makes a route's screen through it. GUI thread only.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/Routes.h"
#include "kit/Screens.h"

namespace kit {

class ScreenWidget;
class NavigationView;

// Where a screen is made: the navigator whose stack it goes on (the window's, or a presented
// container's) and that stack's view.
struct ScreenPlace {
    Navigator& navigator;
    NavigationView& navigation;
};

// Makes screens by their routes. A route opened by some linked code without a maker here is an
// error found by check() once the installs are done.
class ScreenRegistry {
public:
    template <Route R>
    using Maker = std::function<ScreenWidget*(const R& route, const ScreenPlace& place)>;

    template <Route R>
    void add(Maker<R> maker) {
        m_routes[routeKey<R>()] = [maker = std::move(maker)](const RouteRequest& request,
                                                             const ScreenPlace& place) {
            return maker(*request.as<R>(), place);
        };
    }
    // A route whose screen never opens here because another part shows it in its place; the check
    // passes it, and opening it is still logged.
    template <Route R>
    void shownInPlace() {
        m_inPlace.insert(routeKey<R>());
    }
    [[nodiscard]] bool has(RouteKey route) const { return m_routes.count(route) != 0; }
    // The route's screen, named after the route; none without a maker (logged) or when the maker
    // makes none.
    [[nodiscard]] ScreenWidget* make(const RouteRequest& route, const ScreenPlace& place) const;
    // The names of the routes the linked code opens that have no maker, each once, sorted.
    [[nodiscard]] std::vector<std::string> missing() const;
    // Throws std::logic_error naming every route without a maker.
    void check() const;

    // The routes opened that no maker knows, in the order they were first opened.
    [[nodiscard]] const std::vector<std::string>& unknownIds() const { return m_unknownLog; }

    // What several installs share (the ports of a feature's screens, the bundle they are made
    // from): made by the first install that asks, the same one for every later ask, whatever the
    // order of the installs. Kept until release().
    template <class T, class Make>
    T& shared(Make&& make) {
        static const char key = 0;
        for (const auto& kept : m_shared) {
            if (kept.first == &key) {
                return *static_cast<T*>(kept.second.get());
            }
        }
        std::shared_ptr<T> made = make();
        T& result = *made;
        m_shared.emplace_back(&key, std::move(made));
        return result;
    }
    // Drops what the installs share, the last made first. The screens that use it must be gone.
    void release() {
        while (!m_shared.empty()) {
            m_shared.pop_back();
        }
    }
    ~ScreenRegistry() { release(); }
    ScreenRegistry() = default;
    ScreenRegistry(const ScreenRegistry&) = delete;
    ScreenRegistry& operator=(const ScreenRegistry&) = delete;

private:
    using AnyMaker = std::function<ScreenWidget*(const RouteRequest& route, const ScreenPlace& place)>;
    std::map<RouteKey, AnyMaker> m_routes;
    std::set<RouteKey> m_inPlace;
    mutable std::set<std::string, std::less<>> m_unknown;
    mutable std::vector<std::string> m_unknownLog;
    std::vector<std::pair<const void*, std::shared_ptr<void>>> m_shared;
};

}  // namespace kit
