/*
 * Joins the application to the desktop: web links, exit requests and the return to the front. A
 * link given to DesktopLinks::open goes to the UrlOpener, which holds the http and https handlers
 * registered by the constructor; a refusal there and a failure in the handler end in the same
 * toast.
 */
#include "hall/desktop/DesktopApp.h"

#include <QApplicationStateChangeEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>

#include "kit/widgets/Shell.h"
#include "platform/Lifecycle.h"

namespace hall {

DesktopLinks::DesktopLinks(platform::UrlOpener& urls, platform::Loop& loop, kit::Shell& toasts, Open open)
    : m_urls(urls), m_toasts(toasts), m_open(std::move(open)) {
    if (!m_open) {
        m_open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
    for (const char* scheme : {"http", "https"}) {
        m_urls.registerScheme(scheme, loop, m_liveness.wrap([this](const std::string& url) {
            const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
            // Strict parsing refuses a malformed address instead of mending it, and one with a
            // scheme but no host fails too, so neither reaches m_open.
            if (!address.isValid() || address.host().isEmpty() || !m_open(address)) {
                failed();
            }
        }));
    }
}

DesktopLinks::~DesktopLinks() {
    // Ended first, so that a wrapped handler still on its way does not run on an object being
    // destroyed.
    m_liveness.end();
    for (const char* scheme : {"http", "https"}) {
        m_urls.unregisterScheme(scheme);
    }
}

// True means only that the opener took the address; the handler returns nothing, so its own
// failure shows just as a toast.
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

void DesktopAppControl::terminate(int status) {
    QCoreApplication::exit(status);
}

ActivationNotices::ActivationNotices(platform::NotificationCenter& notifications)
    : m_notifications(notifications) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
    }
}

ActivationNotices::~ActivationNotices() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
    }
}

bool ActivationNotices::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object sees other objects' events too, hence the check on
    // watched.
    if (watched != QCoreApplication::instance() || event->type() != QEvent::ApplicationStateChange) {
        return false;
    }
    const bool active =
        static_cast<QApplicationStateChangeEvent*>(event)->applicationState() == Qt::ApplicationActive;
    if (active && m_left) {
        m_notifications.post(platform::kApplicationDidBecomeActive);
    }
    m_left = !active;
    return false;
}

}  // namespace hall
