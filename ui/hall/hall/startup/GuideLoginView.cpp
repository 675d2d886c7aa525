/*
 * Stacks the guide over a finished login screen and fades the guide out when asked. A login
 * request from the guide goes to the controller, which calls back into crossDissolve here; the end
 * of the fade hides the guide and reports to the controller through done.
 */
#include "hall/startup/GuideLoginView.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

#include <utility>

#include "hall/HallRoutes.h"
#include "hall/login/LoginView.h"
#include "hall/startup/GuidePanel.h"

namespace hall {

GuideLoginView::GuideLoginView(QSize screen, LoginView* login) {
    login->setObjectName(
        QString::fromUtf8(LoginRoute::kName.data(), static_cast<int>(LoginRoute::kName.size())));
    login->setParent(this);
    login->setGeometry(QRect(QPoint(0, 0), screen));
    login->viewWillAppear();
    m_guide = new GuidePanel(
        screen, [this] { controller().onLogin(); }, this);
    m_guide->raise();
}

// The effect and the animation belong to the guide, and the finished handler is bound to it, so
// destroying the guide also drops a running fade.
void GuideLoginView::crossDissolve(double seconds, std::function<void()> done) {
    QWidget* guide = m_guide;
    auto* effect = new QGraphicsOpacityEffect(guide);
    guide->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", guide);
    fade->setDuration(static_cast<int>(seconds * 1000));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    QObject::connect(fade, &QPropertyAnimation::finished, guide, [guide, done = std::move(done)] {
        guide->hide();
        done();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace hall
