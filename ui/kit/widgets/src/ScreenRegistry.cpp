/*
 * Builds a route's screen by running the maker stored under the route's key, and separately
 * compares the opened routes with the installed ones, throwing one error that names every gap.
 */
#include "kit/widgets/ScreenRegistry.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "kit/widgets/Shell.h"

namespace kit {

ScreenWidget* ScreenRegistry::make(const RouteRequest& route, const ScreenPlace& place) const {
    const auto it = m_routes.find(route.key());
    if (it == m_routes.end()) {
        const std::string name(route.name());
        // The insert succeeds only for a name not yet in the set, so a route asked for repeatedly
        // is logged and printed once.
        if (m_unknown.emplace(name).second) {
            m_unknownLog.push_back(name);
            std::fprintf(stderr, "screens: no screen installed for the route \"%s\"\n", name.c_str());
        }
        // Shell::open and NavigationView::pushScreen both return early on null, leaving the
        // current screen up.
        return nullptr;
    }
    ScreenWidget* screen = it->second(route, place);
    if (screen != nullptr) {
        const std::string_view name = route.name();
        screen->setObjectName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    return screen;
}

std::vector<std::string> ScreenRegistry::missing() const {
    std::vector<std::string> names;
    for (const RouteKey route : openedRoutes()) {
        // A route listed in m_inPlace counts as covered without a maker.
        if (!has(route) && m_inPlace.count(route) == 0) {
            names.emplace_back(route->name);
        }
    }
    std::sort(names.begin(), names.end());
    // unique drops only neighbouring repeats, hence the sort: b, a, b becomes a, b, b, then a, b.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void ScreenRegistry::check() const {
    const auto names = missing();
    if (names.empty()) {
        return;
    }
    std::string text = "screens: no screen installed for the routes";
    for (const auto& name : names) {
        text += " \"" + name + "\"";
    }
    throw std::logic_error(text);
}

}  // namespace kit
