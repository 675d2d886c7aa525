/*
 * Shows the controller's gift board as a widget of its own, sized once at construction from the
 * bar.
 */
#include "roomui/video/GiftBoardView.h"

#include <QPainter>

#include "roomui/video/VideoViewParts.h"

namespace roomui {

using videoparts::drawBoard;
using videoparts::toQt;

GiftBoardView::GiftBoardView(const VideoModeController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("giftBoard"));
    resize(static_cast<int>(controller.board().bar.width), static_cast<int>(controller.board().bar.height));
}

void GiftBoardView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The offset cancels the bar's position: a bar at (10, 60) gives (-10, -60), so drawing starts
    // at this widget's corner.
    drawBoard(painter, m_controller, -toQt(m_controller.board().bar).topLeft());
}

}  // namespace roomui
