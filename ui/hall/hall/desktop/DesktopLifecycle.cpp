/*
 * Turns Qt's application and window events into one of three application states and passes it to
 * the application shell. The object filters events on both the application and the window: each
 * relevant event updates m_active, m_hidden or m_unmapped, and follow() then works out the state
 * anew from those flags and the window itself.
 */
#include "hall/desktop/DesktopLifecycle.h"

#include <QApplicationStateChangeEvent>
#include <QCoreApplication>
#include <QEvent>

namespace hall {

platform::ApplicationState desktopState(bool applicationActive, bool windowOnShow) {
    if (!windowOnShow) {
        return platform::ApplicationState::Background;
    }
    return applicationActive ? platform::ApplicationState::Active : platform::ApplicationState::Inactive;
}

DesktopLifecycle::DesktopLifecycle(QWidget& window, platform::ApplicationShell& shell)
    : m_window(&window), m_shell(shell) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
    }
    window.installEventFilter(this);
}

DesktopLifecycle::~DesktopLifecycle() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
    }
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

// A filter on the application sees the events of its objects too, so the watched object is checked
// before the type. The result is false throughout: events are observed and still reach their
// targets.
bool DesktopLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationStateChange) {
        const auto state = static_cast<QApplicationStateChangeEvent*>(event)->applicationState();
        m_active = state == Qt::ApplicationActive;
        // A platform that hides or suspends the whole application sends it to the background.
        m_hidden = state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
        follow();
    } else if (watched == m_window) {
        switch (event->type()) {
            case QEvent::Show:
                m_unmapped = false;
                follow();
                break;
            case QEvent::Hide:
                // A spontaneous hide comes from the window system and leaves isVisible() true, so
                // it needs its own flag; after an ordinary hide isVisible() is enough.
                m_unmapped = event->spontaneous();
                follow();
                break;
            case QEvent::WindowStateChange:
                follow();
                break;
            default:
                break;
        }
    }
    return false;
}

void DesktopLifecycle::follow() {
    // The pointer goes null when the window is destroyed, which counts as not on show.
    const bool onShow =
        m_window && m_window->isVisible() && !m_window->isMinimized() && !m_unmapped && !m_hidden;
    m_shell.moveTo(desktopState(m_active, onShow));
}

}  // namespace hall
