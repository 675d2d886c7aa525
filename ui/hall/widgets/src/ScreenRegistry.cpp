/*
 * Turns a route or a string id into a screen by finding its registered maker and calling it. Both
 * lookups return null when nothing is registered and share one record of unknown names, so a name
 * is logged once whichever lookup met it first. Routes can be verified up front with check(),
 * while an unknown string id shows up only when it is requested.
 */
#include "hall/widgets/ScreenRegistry.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "hall/widgets/Shell.h"

namespace hall {

ScreenWidget* ScreenRegistry::make(const RouteRequest& route, const ScreenPlace& place) const {
    const auto it = m_routes.find(route.key());
    if (it == m_routes.end()) {
        const std::string name(route.name());
        if (m_unknown.emplace(name).second) {
            m_unknownLog.push_back(name);
            std::fprintf(stderr, "screens: no screen installed for the route \"%s\"\n", name.c_str());
        }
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
        if (!has(route)) {
            names.emplace_back(route->name);
        }
    }
    // unique drops only adjacent duplicates, so the sort must come first: B, A, B becomes A, B, B
    // and then A, B.
    std::sort(names.begin(), names.end());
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

void ScreenRegistry::add(std::string screenId, IdMaker maker) {
    // Registering an id again replaces its earlier maker.
    m_makers[std::move(screenId)] = std::move(maker);
}

void ScreenRegistry::addSegue(std::string segueId, std::string screenId, SegueKind kind) {
    m_segues[std::move(segueId)] = Segue{std::move(screenId), kind};
}

ScreenWidget* ScreenRegistry::make(std::string_view screenId, const std::any& argument) const {
    auto it = m_makers.find(screenId);
    if (it == m_makers.end()) {
        if (m_unknown.emplace(screenId).second) {
            m_unknownLog.emplace_back(screenId);
            // A string_view need not end in a null, so the length is passed along.
            std::fprintf(stderr, "screens: no screen with the id \"%.*s\"\n",
                         static_cast<int>(screenId.size()), screenId.data());
        }
        return nullptr;
    }
    ScreenWidget* screen = it->second(argument);
    if (screen != nullptr) {
        screen->setObjectName(QString::fromUtf8(screenId.data(), static_cast<int>(screenId.size())));
        // Set only after the maker returns, so a maker must use its parameter, not the screen's
        // argument.
        screen->setArgument(argument);
    }
    return screen;
}

const ScreenRegistry::Segue* ScreenRegistry::segue(std::string_view segueId) const {
    auto it = m_segues.find(segueId);
    // Points into m_segues, so re-registering the id changes what the caller sees.
    return it == m_segues.end() ? nullptr : &it->second;
}

}  // namespace hall
