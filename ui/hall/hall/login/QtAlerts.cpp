/*
 * Shows an alert in the shell and, if the caller wants an answer, connects its action to the
 * button of the layer just shown.
 */
#include "hall/login/QtAlerts.h"

#include <QPushButton>

#include <utility>

#include "kit/widgets/Shell.h"

namespace hall {

void QtAlerts::showAlert(const std::string& title, const std::string& message, const std::string& button,
                         std::function<void()> onButton) {
    m_shell.dialogs().showDialog(message, title, button);
    QWidget* layer = m_shell.topLayer();
    if (!onButton || layer == nullptr) {
        return;
    }
    if (auto* pressed = layer->findChild<QPushButton*>(QStringLiteral("alertButton"))) {
        // Queued with the shell as receiver: the action runs from the event loop after the click
        // is handled, even if the button is gone by then.
        QObject::connect(pressed, &QPushButton::clicked, &m_shell, std::move(onButton), Qt::QueuedConnection);
    }
}

}  // namespace hall
