#pragma once
// Addresses opened with the desktop's own opener, in place of the phone's system. GUI thread only.

#include <QUrl>

#include <functional>
#include <string>

#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/UrlOpener.h"

namespace kit {
class Shell;
}  // namespace kit

namespace hall {

// Hands http and https addresses from the process's URL opener to the desktop's opener (a
// browser); the opener keeps taking no other scheme, so no other program is started. An address
// that cannot be opened is said in a toast on the window.
class DesktopLinks final {
public:
    using Open = std::function<bool(const QUrl& url)>;

    // open: the desktop's opener; none: Qt's. The toasts go on the shell, which may be built after
    // this object; it is reached only when an address fails.
    DesktopLinks(platform::UrlOpener& urls, platform::Loop& loop, kit::Shell& toasts, Open open = {});
    ~DesktopLinks();
    DesktopLinks(const DesktopLinks&) = delete;
    DesktopLinks& operator=(const DesktopLinks&) = delete;

    // False, and the toast, when no handler takes the address's scheme; a handler's own failure is
    // said when it runs, after the call returned.
    bool open(const std::string& url);

    static constexpr const char* kCannotOpenText = "无法打开此链接";

private:
    void failed();

    platform::UrlOpener& m_urls;
    kit::Shell& m_toasts;
    Open m_open;
    // Last: a handler that runs after this object went does nothing.
    platform::Liveness m_liveness;
};

}  // namespace hall
