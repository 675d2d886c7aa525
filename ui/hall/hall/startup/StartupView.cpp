/*
 * Shows the launch picture and hands the routing decision to the controller on a later loop turn.
 */
#include "hall/startup/StartupView.h"

#include <QLabel>
#include <QPointer>

#include "hall/login/LoginViewParts.h"

namespace hall {

StartupView::StartupView(platform::Loop& loop, QSize screen) : m_loop(loop) {
    setWindowTitle(QStringLiteral("语音房间"));
    auto* background =
        loginparts::imageLabel("bkg", QRect(QPoint(0, 0), screen),
                               StartupController::backgroundImage(screen.height()).value_or("Default"), this);
    background->lower();
}

void StartupView::viewWillAppear() {
    QPointer<StartupView> self(this);
    // The view may be destroyed before the posted call runs, so it is held through a QPointer.
    m_loop.post([self] {
        if (self) {
            self->controller().viewDidAppear();
        }
    });
}

}  // namespace hall
