/*
 * Paints the count confirmation at fixed coordinates and turns mouse releases into controller
 * calls. The view keeps no state of its own: a release changes the controller, then update brings
 * the new texts and highlight on screen. The rows start at (40, 140) and are 240 wide and 22 high
 * in the tap areas, the painting and the hit test, so the three have to change together.
 */
#include "roomui/video/CountConfirmView.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstdint>
#include <vector>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/TapTargets.h"
#include "roomui/video/VideoViewParts.h"

namespace roomui {

using kit::qs;
using kit::Palette::Role;
using videoparts::drawNamed;
using videoparts::drawText;
using videoparts::toQt;
using videoparts::wrap;

CountConfirmView::CountConfirmView(CountConfirmController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("countConfirm"));
    resize(320, 480);
    kit::setTapAreas(*this, [this] {
        std::vector<kit::TapArea> areas{{QStringLiteral("−"), kReduce, true},
                                        {QStringLiteral("+"), kAdd, true},
                                        {QStringLiteral("赠送"), kConfirm, true},
                                        {QStringLiteral("取消"), kCancel, true}};
        for (std::int32_t row = 0; row < m_controller.numberOfRows(); ++row) {
            // Row 2 starts at 140 + 44 = 184. Asking for the title also raises the controller's
            // highest count.
            areas.push_back({qs(m_controller.titleForRow(row)), QRect(40, 140 + 22 * row, 240, 22), true});
        }
        return areas;
    });
}

void CountConfirmView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kit::Palette::colour(Role::Background));
    const QColor ink = kit::Palette::colour(Role::Text);
    // Widened by 4 points, the gap the controller leaves before the picture, so the text can use
    // it without reaching the picture.
    drawText(painter, toQt(m_controller.balanceFrame()).adjusted(0, 0, 4, 0), qs(m_controller.balanceText()),
             CountConfirmController::kBalanceFontSize, ink);
    drawNamed(painter, "gift_price_lumo", toQt(m_controller.balanceLumoFrame()));
    const auto& gift = m_controller.gift();
    const QRectF logo(120, 50, 80, 80);
    // A gift without a big image of its own gets the named flower picture in the same place.
    if (gift.bigImage) {
        painter.drawImage(logo, wrap(*gift.bigImage));
    } else {
        drawNamed(painter, "gift_free_flower", logo);
    }
    // At most seven rows are offered, so the list ends at 140 + 7 * 22 = 294, just above the
    // buttons at 300. An eighth row would run under them.
    for (std::int32_t row = 0; row < m_controller.numberOfRows(); ++row) {
        const QRectF line(40, 140 + 22.0 * row, 240, 22);
        // selectedRow is empty until a row is chosen, and an empty optional equals no row, so
        // nothing is highlighted at first.
        if (m_controller.selectedRow() == row) {
            painter.fillRect(line, kit::Palette::colour(Role::Surface));
        }
        drawText(painter, line.adjusted(10, 0, 0, 0), qs(m_controller.titleForRow(row)), 13, ink);
    }
    // The button faces go down before their signs, which would otherwise be covered.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::Palette::colour(Role::Surface));
    painter.drawRoundedRect(kReduce, 6, 6);
    painter.drawRoundedRect(kAdd, 6, 6);
    drawText(painter, kReduce, QStringLiteral("−"), 18, ink, Qt::AlignCenter);
    drawText(painter, kAdd, QStringLiteral("+"), 18, ink, Qt::AlignCenter);
    drawText(painter, QRectF(90, 300, 140, 40), qs(m_controller.countText()), 18, ink, Qt::AlignCenter);
    drawText(painter, toQt(m_controller.priceFrame()).adjusted(0, 0, 4, 0), qs(m_controller.priceText()),
             CountConfirmController::kPriceFontSize, ink);
    drawNamed(painter, "gift_price_lumo", toQt(m_controller.priceLumoFrame()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::Palette::colour(Role::Surface));
    painter.drawRoundedRect(kCancel, 6, 6);
    painter.setBrush(kit::Palette::colour(Role::Primary));
    painter.drawRoundedRect(kConfirm, 6, 6);
    drawText(painter, kCancel, QStringLiteral("取消"), 15, ink, Qt::AlignCenter);
    drawText(painter, kConfirm, QStringLiteral("赠送"), 15, kit::Palette::colour(Role::OnColour),
             Qt::AlignCenter);
}

// The buttons are tested before the rows, so a button wins wherever the open-ended row area below
// 140 also takes in its place.
void CountConfirmView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (kReduce.contains(at)) {
        m_controller.clickReduce();
    } else if (kAdd.contains(at)) {
        m_controller.clickAdd();
    } else if (kConfirm.contains(at)) {
        m_controller.clickConfirm();
    } else if (kCancel.contains(at)) {
        m_controller.clickCancel();
    } else if (at.x() >= 40 && at.x() < 280 && at.y() >= 140) {
        // A release at y 190 gives 50 / 22 = row 2. The check for y >= 140 matters because
        // division rounds towards zero: y 130 would otherwise count as row 0. Points below the
        // last row are turned away by the row count.
        const auto row = static_cast<std::int32_t>((at.y() - 140) / 22);
        if (row < m_controller.numberOfRows()) {
            m_controller.didSelectRow(row);
        }
    }
    update();
}

}  // namespace roomui
