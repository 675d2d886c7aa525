#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Loop.h"

namespace platform {

// Opens another application's URL, or asks whether one can be opened (quick login between
// applications of one user). The desktop form opens only the schemes a handler was registered for:
// it starts no program and hands a URL to nothing else. A handler runs on the loop given with it,
// after open() returned. Usable from any thread.
class UrlOpener {
public:
    using Handler = std::function<void(const std::string& url)>;

    // The URL's scheme: the text before the first ':', lower-cased; empty when it is no scheme (it
    // must start with a letter and hold only letters, digits, '+', '-' and '.').
    [[nodiscard]] static std::string schemeOf(std::string_view url);

    // Replaces an earlier handler of the scheme (compared without case).
    void registerScheme(std::string_view scheme, Loop& loop, Handler handler);
    void unregisterScheme(std::string_view scheme);

    [[nodiscard]] bool canOpen(std::string_view url) const;
    // False when no handler takes the URL's scheme, or its loop has stopped.
    bool open(std::string_view url);

private:
    struct Route {
        std::shared_ptr<LoopHandle> loop;
        Handler handler;
    };

    mutable std::mutex m_mutex;
    std::map<std::string, Route> m_routes;  // guarded by m_mutex
};

}  // namespace platform
