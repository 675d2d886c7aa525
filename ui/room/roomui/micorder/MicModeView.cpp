/*
 * Paints the mic-order panel from the controller's state and turns taps into calls on it. The view
 * keeps no copy of the queue: a change signal from the controller republishes the texts as
 * properties and asks for a repaint, and paintEvent reads the values again. Painting, tap areas
 * and mouse handling share the same fixed rectangles and micArea(), so a change of layout has to
 * be made in all three.
 */
#include "roomui/micorder/MicModeView.h"

#include <QMouseEvent>
#include <QPainter>

#include <string>
#include <vector>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/TapTargets.h"
#include "roomui/panel/InfoBarArea.h"
#include "roomui/panel/SpeakViewParts.h"

namespace roomui {

using kit::qs;
using kit::roundedQRect;
using kit::Palette::Role;
using speakparts::drawHead;
using speakparts::drawInfoBar;
using speakparts::drawNamed;
using speakparts::drawText;

MicModeView::MicModeView(std::shared_ptr<MicModeController> controller, QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)) {
    setObjectName(QStringLiteral("micMode"));
    resize(320, 290);
    m_changes = m_controller->changes().subscribe([this] {
        // The painted texts, for the window drivers.
        setProperty("holder", qs(m_controller->firstMicName()));
        // Empty while the count is hidden, so the property matches what is painted.
        setProperty("count",
                    m_controller->micTimeAndCountShown() ? qs(m_controller->micCountText()) : QString());
        setProperty("join", qs(m_controller->joinButton().title));
        setProperty("joinEnabled", m_controller->joinButton().enabled);
        setProperty("holderPicture", m_controller->holderHead().picture != nullptr);
        update();
    });
    // The list is computed from the controller's state when the lambda runs. The join button's
    // condition repeats the one in mouseReleaseEvent: it works only when enabled and with the list
    // collapsed, since the expanded list covers it.
    kit::setTapAreas(*this, [this] {
        const QRect area = roundedQRect(m_controller->micArea());
        return std::vector<kit::TapArea>{
            roomInfoBarArea(m_controller->roomInfoBar().state()),
            {qs(m_controller->firstMicName()), QRect(92, 40, 140, 22), true, QAccessible::StaticText},
            {m_controller->micTimeAndCountShown() ? qs(m_controller->micCountText()) : QString(),
             QRect(92, 96, 140, 20), true, QAccessible::StaticText},
            {qs(m_controller->joinButton().title), kJoinButton,
             m_controller->joinButton().enabled &&
                 m_controller->micliststatus() == MicModeController::kCollapsed},
            {QStringLiteral("排麦列表"), QRect(area.x(), area.y(), area.width(), 44), true}};
    });
}

void MicModeView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kit::Palette::colour(Role::Dark));
    drawNamed(painter, "mic_mode_bkg", QRect(0, 30, 320, 200));
    drawInfoBar(painter, m_controller->roomInfoBar().state());
    const QColor on = kit::Palette::colour(Role::OnColour);
    const QRect head(16, 40, 64, 64);
    const auto& holder = m_controller->holderHead();
    const auto& queue = m_controller->micOrders();
    const std::string seed = queue.empty() ? std::string("nobody") : std::to_string(queue.front().uin);
    // With an empty queue the controller drops the holder's picture, so no head is drawn and the
    // background stays bare. A holder whose picture has not arrived still gets a head, drawn with
    // his uin as the seed.
    if (holder.picture || !queue.empty()) {
        drawHead(painter, head, holder.picture, seed, qs(m_controller->firstMicName()), false);
    }
    drawText(painter, QRect(92, 40, 140, 22), qs(m_controller->firstMicName()), 14, on);
    drawNamed(painter, "room_heart", QRect(92, 70, 20, 20));
    drawText(painter, QRect(116, 70, 40, 20), qs(m_controller->heartNum()), 12, on);
    if (m_controller->micTimeAndCountShown()) {
        drawText(painter, QRect(160, 70, 70, 20), qs(m_controller->micTimeText()), 12, on);
        drawText(painter, QRect(92, 96, 140, 20), qs(m_controller->micCountText()), 12, on);
    }
    const auto& join = m_controller->joinButton();
    // Dims the button during the pause after a join. The opacity must go back to 1.0 before the
    // list is painted, or the head area would show through it.
    painter.setOpacity(join.enabled ? 1.0 : 0.5);
    // The title names the action; the banned state takes the grey of its picture.
    painter.setPen(Qt::NoPen);
    // The banned state is recognised by the picture's name, so the name here and in
    // refreshMicButton must stay the same or the grey is lost.
    painter.setBrush(kit::Palette::colour(join.normalImage == "mic_ban_normal" ? Role::Grey : Role::Primary));
    painter.drawRoundedRect(kJoinButton, 8, 8);
    drawText(painter, kJoinButton, qs(join.title), 12, on, Qt::AlignCenter);
    painter.setOpacity(1.0);

    // Painted after the head area because, expanded, it covers the whole 320 by 290 panel.
    // Collapsed, it is only the 44-pixel title strip at the bottom.
    const QRect area = roundedQRect(m_controller->micArea());
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::Palette::colour(Role::Dark));
    painter.drawRect(area);
    painter.setPen(kit::Palette::colour(Role::Divider));
    painter.drawLine(area.topLeft(), area.topRight());
    // The number queued is the head area's ("当前%d人排麦"): the table's rows leave the holder out.
    drawText(painter, QRect(area.x() + 16, area.y(), 200, 44), QStringLiteral("排麦列表"), 13, on);
    drawText(painter, QRect(area.right() - 40, area.y(), 30, 44),
             m_controller->micliststatus() == MicModeController::kExpanded ? QStringLiteral("▼")
                                                                           : QStringLiteral("▲"),
             13, on, Qt::AlignCenter);
    for (std::size_t row = 0; row < m_controller->numberOfRows(); ++row) {
        const int y = area.y() + 44 + static_cast<int>(row) * 36;
        // Only rows that fit whole are drawn; QRect's bottom() is the last pixel inside, hence the
        // + 1. Expanded, row 5 ends at 44 + 5 * 36 + 36 = 260 and fits in 290, while row 6 would
        // end at 296. Collapsed, row 0 would end at 326, so none is drawn.
        if (y + 36 > area.bottom() + 1) {
            break;
        }
        const auto& cell = m_controller->cell(row);
        const QRect rowHead(16, y + 4, 28, 28);
        if (cell.michead.picture) {
            drawHead(painter, rowHead, cell.michead.picture, cell.micname, {}, false);
        } else {
            drawNamed(painter, cell.michead.name, rowHead);
        }
        drawText(painter, QRect(54, y, 240, 36), qs(cell.micname), MicCell::kFontSize, on);
    }
}

// The tests run from the most specific area to the background. The title strip toggles the list in
// both states. A tap on the rows of the open list matches no branch and does nothing, and since
// that list fills the panel, the background gets taps only while it is collapsed.
void MicModeView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QRect area = roundedQRect(m_controller->micArea());
    if (kJoinButton.contains(at) && m_controller->micliststatus() == MicModeController::kCollapsed) {
        // A disabled button (the pause after a join) takes the tap and does nothing: the background
        // beneath it does not get it.
        if (m_controller->joinButton().enabled) {
            m_controller->click_joinmic();
        }
    } else if (QRect(area.x(), area.y(), area.width(), 44).contains(at)) {
        m_controller->click_miclist();
    } else if (!area.contains(at)) {
        m_controller->onBackgroundTap();
    }
    update();
}

}  // namespace roomui
