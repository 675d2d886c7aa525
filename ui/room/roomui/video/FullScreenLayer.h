#pragma once
// The video panel's layer over the window: the full-screen picture, its backdrop and the lock
// button. GUI thread only.

#include <QRect>
#include <QWidget>

#include <memory>

#include "roomui/video/VideoModeController.h"
#include "roomui/video/VideoViewParts.h"

class QPainter;

namespace roomui {

// Over the whole window: the black backdrop, the picture while it is on the window, and the lock
// button. It takes the mouse only where it shows something.
class FullScreenLayer final : public QWidget {
public:
    FullScreenLayer(std::shared_ptr<VideoModeController> controller, QWidget* window);
    void refresh();

    [[nodiscard]] QRect lockRect() const;

protected:
    void paintEvent(QPaintEvent* /*event*/) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void drawPicture(QPainter& painter, const FullScreenState& full);
    void drawLock(QPainter& painter);

    std::shared_ptr<VideoModeController> m_controller;
    videoparts::AnimationClock m_turn;
    // Where the layer showed at the last refresh: the window, the lock button, or nothing.
    QRect m_covered;
};

}  // namespace roomui
