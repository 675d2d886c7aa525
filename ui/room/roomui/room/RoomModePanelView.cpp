#include "roomui/room/RoomModePanelView.h"

#include <QPainter>
#include <QPainterPath>

#include <string>
#include <utility>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"

namespace roomui {

namespace {

using kit::qs;
using kit::toQRect;

using kit::Palette::Role;

}  // namespace

RoomModePanelView::RoomModePanelView(std::shared_ptr<RoomModeController> panel, QWidget* parent)
    : QWidget(parent), m_panel(std::move(panel)) {
    setObjectName(QString::fromStdString(std::string(m_panel->identifier())));
    m_changes = m_panel->changes().subscribe([this] { update(); });
}

void RoomModePanelView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kit::Palette::colour(Role::Dark));
    const RoomInfoBarState& bar = m_panel->roomInfoBar().state();
    // The bar's frame is relative to its place in the panel.
    const QRectF frame = QRectF(toQRect(bar.background)).translated(kRoomInfoBarFrame.x, kRoomInfoBarFrame.y);
    QColor shade = kit::Palette::colour(Role::PrimaryDark);
    shade.setAlpha(200);
    QPainterPath path;
    path.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    painter.fillPath(path, shade);
    painter.setFont(kit::UIUtil::defaultFontWithSize(12));
    painter.setPen(kit::Palette::colour(Role::OnColour));
    // The online number, with a dot standing for the people icon.
    painter.setBrush(kit::Palette::colour(Role::Success));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(frame.x() + 11, frame.center().y()), 4, 4);
    painter.setPen(kit::Palette::colour(Role::OnColour));
    const QRectF num(frame.x() + 19, frame.y(), 40, frame.height());
    painter.drawText(num, Qt::AlignVCenter | Qt::AlignLeft, qs(bar.numText));
    if (bar.idAndModeVisible) {
        const QRectF id(frame.x() + 64, frame.y(), 120, frame.height());
        painter.drawText(id, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("ID:") + qs(bar.idText));
        const QRectF mode(frame.x() + 184, frame.y(), frame.width() - 192, frame.height());
        painter.drawText(mode, Qt::AlignVCenter | Qt::AlignRight, qs(bar.modeText));
    }
}

void RoomModePanelView::mouseReleaseEvent(QMouseEvent* /*event*/) {
    m_panel->onBackgroundTap();
    update();
}

}  // namespace roomui
