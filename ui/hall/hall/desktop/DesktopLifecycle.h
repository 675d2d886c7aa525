#pragma once
// The window's stand-in for the phone's application states. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/AppLifecycle.h"
#include "platform/Lifecycle.h"

namespace hall {

// The state a desktop window puts the application in: in the background while the window is
// minimised or not on show; otherwise active while the application has the focus, else inactive.
[[nodiscard]] platform::ApplicationState desktopState(bool applicationActive, bool windowOnShow);

// Moves the application shell as the desktop changes the application's state (Qt's application
// state) and the window's (shown, hidden, minimised), for as long as it lives. It starts from the
// active application the launch left; every change it sees moves the shell, which tells the
// application and posts the lifecycle notifications.
class DesktopLifecycle final : public QObject {
public:
    DesktopLifecycle(QWidget& window, platform::ApplicationShell& shell);
    ~DesktopLifecycle() override;
    DesktopLifecycle(const DesktopLifecycle&) = delete;
    DesktopLifecycle& operator=(const DesktopLifecycle&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QPointer<QWidget> m_window;
    platform::ApplicationShell& m_shell;
    bool m_active = true;
    bool m_hidden = false;
    // The window system took the window off the screen (unmapped) without hiding the widget.
    bool m_unmapped = false;
};

}  // namespace hall
