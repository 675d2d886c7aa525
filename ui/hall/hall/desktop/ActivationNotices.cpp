/*
 * Watches the application's state changes through an event filter and posts a notice on a return
 * to the front, with m_left remembering whether the front was left since.
 */
#include "hall/desktop/ActivationNotices.h"

#include <QApplicationStateChangeEvent>
#include <QCoreApplication>
#include <QEvent>

#include "platform/Lifecycle.h"

namespace hall {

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
    if (watched != QCoreApplication::instance() || event->type() != QEvent::ApplicationStateChange) {
        return false;
    }
    const bool active =
        static_cast<QApplicationStateChangeEvent*>(event)->applicationState() == Qt::ApplicationActive;
    // Active, Inactive, Active posts once, at the third step; a second Active in a row posts
    // nothing, as m_left is false again.
    if (active && m_left) {
        m_notifications.post(platform::kApplicationDidBecomeActive);
    }
    m_left = !active;
    return false;
}

}  // namespace hall
