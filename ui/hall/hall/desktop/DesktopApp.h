#pragma once
// What the desktop gives the application in place of the phone's system: addresses opened with the
// desktop's own opener, the end of the process through the event loop, and the window's return to
// the front posted as the did-become-active notice. GUI thread only.

#include <QObject>
#include <QUrl>

#include <functional>
#include <string>

#include "hall/hall/HallController.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/NotificationCenter.h"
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

// The window's control of the application: links through the desktop, the end through the event
// loop, so that the services are torn down in order after it returns.
class DesktopAppControl final : public AppControl {
public:
    explicit DesktopAppControl(DesktopLinks& links) : m_links(links) {}
    bool openUrl(const std::string& url) override { return m_links.open(url); }
    void terminate(int status) override;

private:
    DesktopLinks& m_links;
};

// Posts the did-become-active notice each time the application comes back to the front (its
// window active again after another one was), for as long as it lives. The first activation at
// start is none: nothing was left yet.
class ActivationNotices final : public QObject {
public:
    explicit ActivationNotices(platform::NotificationCenter& notifications);
    ~ActivationNotices() override;
    ActivationNotices(const ActivationNotices&) = delete;
    ActivationNotices& operator=(const ActivationNotices&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::NotificationCenter& m_notifications;
    bool m_left = false;
};

}  // namespace hall
