#pragma once
// The video panel's gift board as a view of its own. GUI thread only.

#include <QWidget>

#include "roomui/video/VideoModeController.h"

namespace roomui {

// The gift board of the video panel, at its bar's frame.
class GiftBoardView final : public QWidget {
public:
    GiftBoardView(const VideoModeController& controller, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const VideoModeController& m_controller;
};

}  // namespace roomui
