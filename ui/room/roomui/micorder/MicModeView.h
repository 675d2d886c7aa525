#pragma once
// The mic-order panel's view: the room's info bar, the mic holder, the join button and the mic
// order's list. GUI thread only.

#include <QRect>
#include <QWidget>

#include <memory>

#include "kit/Changes.h"
#include "roomui/micorder/MicModeController.h"

namespace roomui {

class MicModeView final : public QWidget {
public:
    static constexpr QRect kJoinButton{240, 70, 64, 30};

    MicModeView(std::shared_ptr<MicModeController> controller, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<MicModeController> m_controller;
    kit::Changes::Subscription m_changes;
};

}  // namespace roomui
