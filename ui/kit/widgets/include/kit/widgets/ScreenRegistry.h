#pragma once
// The screens by their routes: each feature installs a maker per route it shows, and the window
// makes a route's screen through it. GUI thread only.

#include <concepts>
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

// A screen made in two halves: the view (the widget, and the display its controller talks to) and
// the controller over it. The view is whole before its controller is made, so a controller may
// show its first state on it at once; the view holds the controller from then on. `Base` is the
// widget class the view is (a screen, or a plain widget for a part of one). A controller made
// shared (one that hands itself weakly to what outlives a call) is held as it was made.
template <class Controller, class Base = ScreenWidget>
class Controlled : public Base {
public:
    using Base::Base;
    void attach(std::shared_ptr<Controller> controller) {
        m_controller = std::move(controller);
        attached();
    }

protected:
    // There once attach() ran, which the screen's maker does before the screen is shown.
    [[nodiscard]] Controller& controller() { return *m_controller; }
    [[nodiscard]] const Controller& controller() const { return *m_controller; }
    [[nodiscard]] bool hasController() const { return m_controller != nullptr; }
    // For what keeps a link to the controller without holding it.
    [[nodiscard]] std::weak_ptr<Controller> weakController() const { return m_controller; }
    // What the view does once its controller is there (texts the controller gives, say).
    virtual void attached() {}

private:
    std::shared_ptr<Controller> m_controller;
};

// One maker of a route's screen from a view maker, `(route, place) -> View*`, and a controller
// maker, `(route, place, View&) -> std::unique_ptr<Controller>` (or a shared one): the view is made, then its
// controller over it, then handed to it.
template <Route R, class ViewMaker, class ControllerMaker>
auto pairScreen(ViewMaker view, ControllerMaker controller) {
    return [view = std::move(view), controller = std::move(controller)](const R& route,
                                                                        const ScreenPlace& place) {
        auto* made = view(route, place);
        made->attach(controller(route, place, *made));
        return made;
    };
}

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
    // The route's screen as its view maker and its controller maker (see pairScreen).
    template <Route R, class ViewMaker, class ControllerMaker>
    void add(ViewMaker view, ControllerMaker controller) {
        add<R>(Maker<R>(pairScreen<R>(std::move(view), std::move(controller))));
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
    template <class T, std::invocable Make>
    T& shared(Make&& make) {
        const void* const key = &sharedKey<T>;
        for (const auto& kept : m_shared) {
            if (kept.first == key) {
                return *static_cast<T*>(kept.second.get());
            }
        }
        std::shared_ptr<T> made = make();
        T& result = *made;
        m_shared.emplace_back(key, std::move(made));
        return result;
    }
    // The same, made from the arguments.
    template <class T, class... Arguments>
    requires std::constructible_from<T, Arguments&...> T& shared(Arguments&... arguments) {
        return shared<T>([&] { return std::make_shared<T>(arguments...); });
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
    // One per shared type, whatever maker or arguments each ask comes with.
    template <class T>
    static constexpr char sharedKey = 0;
    using AnyMaker = std::function<ScreenWidget*(const RouteRequest& route, const ScreenPlace& place)>;
    std::map<RouteKey, AnyMaker> m_routes;
    std::set<RouteKey> m_inPlace;
    mutable std::set<std::string, std::less<>> m_unknown;
    mutable std::vector<std::string> m_unknownLog;
    std::vector<std::pair<const void*, std::shared_ptr<void>>> m_shared;
};

}  // namespace kit
