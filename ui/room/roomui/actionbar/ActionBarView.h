#pragma once
// The voice rooms' action bar view, over the free bar or the mic-order bar. GUI thread only.

#include <QRect>
#include <QWidget>

#include <memory>

#include "kit/Changes.h"
#include "roomui/actionbar/FreeActionController.h"
#include "roomui/actionbar/MicOrderActionController.h"
#include "roomui/actionbar/VoiceActionBar.h"

namespace roomui {

// The strip of buttons under the room's panels; the heart shows only in the mic-order bar.
class ActionBarView final : public QWidget {
public:
    ActionBarView(std::shared_ptr<FreeActionController> bar, QWidget* parent);
    ActionBarView(std::shared_ptr<MicOrderActionController> bar, QWidget* parent);
    [[nodiscard]] QRect buttonRect(VoiceActionBar::Button button) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ActionBarView(std::shared_ptr<VoiceActionBar> bar, std::shared_ptr<MicOrderActionController> micBar,
                  QWidget* parent);

    std::shared_ptr<VoiceActionBar> m_bar;
    std::shared_ptr<MicOrderActionController> m_micBar;
    kit::Changes::Subscription m_changes;
};

}  // namespace roomui
