#pragma once
// Shows the talk panel's view over a screen. GUI thread only.

#include <QWidget>

#include <memory>

#include "roomui/talk/VoiceController.h"

namespace roomui {

class VoicePanelView;

// Shows the talk panel over a screen and takes it away.
class QtVoicePanelHost final : public VoicePanelHost {
public:
    explicit QtVoicePanelHost(QWidget& screen) : m_screen(screen) {}
    void presentVoicePanel(const std::shared_ptr<VoiceController>& panel) override;
    void dismissVoicePanel(const VoiceController& panel) override;
    [[nodiscard]] VoicePanelView* shown() const { return m_view; }

private:
    QWidget& m_screen;
    VoicePanelView* m_view = nullptr;
};

}  // namespace roomui
