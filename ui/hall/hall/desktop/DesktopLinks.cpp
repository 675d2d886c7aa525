/*
 * Registers handlers for http and https with the URL opener and routes open() through it. A scheme
 * without a handler fails at once, while a bad address or a refusal by m_open shows the toast from
 * the handler.
 */
#include "hall/desktop/DesktopLinks.h"

#include <QDesktopServices>

#include <utility>

#include "kit/widgets/Shell.h"

namespace hall {

DesktopLinks::DesktopLinks(platform::UrlOpener& urls, platform::Loop& loop, kit::Shell& toasts, Open open)
    : m_urls(urls), m_toasts(toasts), m_open(std::move(open)) {
    if (!m_open) {
        m_open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
    for (const char* scheme : {"http", "https"}) {
        m_urls.registerScheme(scheme, loop, m_liveness.wrap([this](const std::string& url) {
            const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
            // An address without a host never reaches the desktop's opener: the test stops before
            // m_open is called.
            if (!address.isValid() || address.host().isEmpty() || !m_open(address)) {
                failed();
            }
        }));
    }
}

DesktopLinks::~DesktopLinks() {
    m_liveness.end();
    for (const char* scheme : {"http", "https"}) {
        m_urls.unregisterScheme(scheme);
    }
}

bool DesktopLinks::open(const std::string& url) {
    if (m_urls.open(url)) {
        return true;
    }
    failed();
    return false;
}

void DesktopLinks::failed() {
    m_toasts.dialogs().showToast(kCannotOpenText, 2);
}

}  // namespace hall
