#pragma once
// Typed routes: a screen is opened by a small struct of its own that carries its arguments, so a
// screen gets what it was opened with in its own type or is not opened at all. Main loop only.

#include <concepts>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kit {

// A route is a struct with the name its screen is shown under (the screen's object name, which the
// window drivers look for) and the screen's arguments as its members.
template <class R>
concept Route = std::copy_constructible<R> && requires {
    { R::kName } -> std::convertible_to<std::string_view>;
};

// One per route type; its address tells the types apart.
struct RouteInfo {
    std::string_view name;
};

template <Route R>
inline const RouteInfo kRouteInfo{R::kName};

using RouteKey = const RouteInfo*;

template <Route R>
[[nodiscard]] RouteKey routeKey() {
    return &kRouteInfo<R>;
}

namespace detail {
// Every route that some linked code opens, noted before main runs, so that a route without a
// screen is found when the screens are installed rather than when a user taps.
inline std::vector<RouteKey>& openedRoutes() {
    static std::vector<RouteKey> routes;
    return routes;
}

template <Route R>
struct OpenedRoute {
    static inline const bool noted = (openedRoutes().push_back(routeKey<R>()), true);
};
}  // namespace detail

// The routes the linked code opens, each once or more.
[[nodiscard]] inline const std::vector<RouteKey>& openedRoutes() {
    return detail::openedRoutes();
}

// One route with its arguments, its type kept: as<R>() gives it back only as the type it was made
// with.
class RouteRequest {
public:
    template <Route R>
    [[nodiscard]] static RouteRequest of(R route) {
        (void)detail::OpenedRoute<R>::noted;
        RouteRequest request;
        request.m_key = routeKey<R>();
        request.m_route = std::make_shared<const Held<R>>(std::move(route));
        return request;
    }

    [[nodiscard]] RouteKey key() const { return m_key; }
    [[nodiscard]] std::string_view name() const {
        return m_key != nullptr ? m_key->name : std::string_view{};
    }
    template <Route R>
    [[nodiscard]] bool is() const {
        return m_key == routeKey<R>();
    }
    // The route, when it is of that type.
    template <Route R>
    [[nodiscard]] const R* as() const {
        return is<R>() ? &static_cast<const Held<R>&>(*m_route).route : nullptr;
    }

private:
    struct Base {
        virtual ~Base() = default;
    };
    template <class R>
    struct Held final : Base {
        explicit Held(R value) : route(std::move(value)) {}
        R route;
    };

    RouteKey m_key = nullptr;
    std::shared_ptr<const Base> m_route;
};

enum class Presentation {
    // On the navigation stack of whoever opens it.
    Push,
    // A modal layer over the whole window.
    Present,
};

}  // namespace kit
