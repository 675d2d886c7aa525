#pragma once
// The mode panels' base as the room screen shows it until the panels come. GUI thread only.

#include <QWidget>

#include <memory>

#include "kit/Changes.h"
#include "roomui/modes/RoomModeController.h"

namespace roomui {

// The dark panel and its info bar, drawn from the controller's state; a tap flips the bar.
class RoomModePanelView final : public QWidget {
public:
    RoomModePanelView(std::shared_ptr<RoomModeController> panel, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<RoomModeController> m_panel;
    kit::Changes::Subscription m_changes;
};

}  // namespace roomui
