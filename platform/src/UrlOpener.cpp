/*
 * Routes URLs to handlers by scheme, where the handler for a URL is posted to the loop given at
 * registration. Registering, removing, checking and opening all derive the key through schemeOf,
 * so they agree on case and on what counts as a scheme. One mutex guards the route table.
 */
#include "platform/UrlOpener.h"

#include <cctype>

namespace platform {

std::string UrlOpener::schemeOf(std::string_view url) {
    const auto colon = url.find(':');
    // A colon found past index 0 means the view is not empty, so front() can be read.
    if (colon == std::string_view::npos || colon == 0 ||
        std::isalpha(static_cast<unsigned char>(url.front())) == 0) {
        return {};
    }
    std::string scheme;
    for (const char c : url.substr(0, colon)) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) == 0 && c != '+' && c != '-' && c != '.') {
            return {};
        }
        scheme.push_back(static_cast<char>(std::tolower(byte)));
    }
    return scheme;
}

void UrlOpener::registerScheme(std::string_view scheme, Loop& loop, Handler handler) {
    // The added colon lets schemeOf check and lowercase a bare name: "HTTP" gives "http", while
    // "1a" gives an empty key and is not registered.
    std::string key = schemeOf(std::string(scheme) + ":");
    if (key.empty()) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_routes[std::move(key)] = Route{loop.handle(), std::move(handler)};
}

void UrlOpener::unregisterScheme(std::string_view scheme) {
    const std::string key = schemeOf(std::string(scheme) + ":");
    std::lock_guard lock(m_mutex);
    m_routes.erase(key);
}

bool UrlOpener::canOpen(std::string_view url) const {
    const std::string key = schemeOf(url);
    std::lock_guard lock(m_mutex);
    return !key.empty() && m_routes.contains(key);
}

bool UrlOpener::open(std::string_view url) {
    const std::string key = schemeOf(url);
    // The route is copied out under the lock so that post runs with m_mutex released.
    Route route;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_routes.find(key);
        if (key.empty() || it == m_routes.end()) {
            return false;
        }
        route = it->second;
    }
    // The closure owns a copy of the URL, since the caller's view may end before the handler runs.
    return route.loop->post([handler = std::move(route.handler), text = std::string(url)] { handler(text); });
}

}  // namespace platform
