#include "roomui/talk/QtVoicePanelHost.h"

#include "roomui/talk/VoicePanelView.h"

namespace roomui {

void QtVoicePanelHost::presentVoicePanel(const std::shared_ptr<VoiceController>& panel) {
    if (m_view != nullptr) {
        m_view->hide();
        m_view->deleteLater();
    }
    m_view = new VoicePanelView(panel, &m_screen);
    m_view->setGeometry(m_screen.rect());
    m_view->show();
    m_view->raise();
    m_view->setFocus();
}

void QtVoicePanelHost::dismissVoicePanel(const VoiceController& panel) {
    if (m_view == nullptr || &m_view->controller() != &panel) {
        return;
    }
    // Closed from inside the view's own event handlers: deleted once they return.
    m_view->hide();
    m_view->deleteLater();
    m_view = nullptr;
}

}  // namespace roomui
