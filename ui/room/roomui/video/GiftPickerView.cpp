/*
 * Draws the gift picker over its parent and turns mouse releases into calls on the shared sheet.
 * The sheet holds the layout, page and open state; the view derives its rectangles from them at
 * each call, so painting, tap areas and hit tests agree after a page change. Nothing here listens
 * to the sheet, so the mouse handler itself repaints or closes the view after changing it.
 */
#include "roomui/video/GiftPickerView.h"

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

GiftPickerView::GiftPickerView(std::shared_ptr<GiftPickerSheet> sheet, QWidget* parent)
    : QWidget(parent), m_sheet(std::move(sheet)) {
    setObjectName(QStringLiteral("giftPicker"));
    // The parent must not be null: its size is read here, and the dimmed ground covers all of it.
    setGeometry(parent->rect());
    raise();
    // The areas are worked out from the sheet whenever the function runs, so they follow the
    // current page. The lambda reads m_sheet, as the parameter has been moved from.
    kit::setTapAreas(*this, [this] {
        std::vector<kit::TapArea> areas;
        for (std::size_t i = 0; i < m_sheet->cells().size(); ++i) {
            areas.push_back({qs(m_sheet->cells()[i].priceText), cellRect(i), true});
        }
        areas.push_back({QStringLiteral("取消"), cancelRect(), true});
        areas.push_back({QStringLiteral("关闭"), QRect(0, 0, width(), sheetRect().top()), true});
        return areas;
    });
}

QRect GiftPickerView::sheetRect() const {
    const auto& layout = m_sheet->layout();
    // From the top: 30 for the balance, the grid, 20 for the dots if there are any, and 60 for the
    // cancel button. Twelve gifts give 30 + 300 + 20 + 60 = 410, two give 30 + 105 + 60 = 195.
    const int height = 30 + static_cast<int>(layout.grid.height) + (layout.pageControl ? 20 : 0) + 60;
    return {0, this->height() - height, width(), height};
}

QRect GiftPickerView::cellRect(std::size_t index) const {
    const auto& layout = m_sheet->layout();
    if (index >= layout.centers.size()) {
        return {};
    }
    const QRect sheet = sheetRect();
    const auto centre = layout.centers[index];
    const QSizeF size(GiftPickerLayout::kCellSize.width, GiftPickerLayout::kCellSize.height);
    // Centres count from the start of page 0, so the scroll offset is taken off: on page 1 the
    // offset is 320, and a centre at x = 480 is drawn at 160. The 30 skips the balance strip, as
    // in sheetRect and the grid's clip.
    return QRectF(QPointF(centre.x - m_sheet->offsetX() - size.width() / 2,
                          sheet.y() + 30 + centre.y - size.height() / 2),
                  size)
        .toRect();
}

QRect GiftPickerView::cancelRect() const {
    const QRect sheet = sheetRect();
    // QRect's bottom is its last row, y + height - 1, so the button starts 51 above the sheet's
    // end. With its height of 44 it stays within the 60 kept for it.
    return {10, sheet.bottom() - 50, sheet.width() - 20, 44};
}

void GiftPickerView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kit::Palette::dim());
    const QRect sheet = sheetRect();
    painter.fillRect(sheet, kit::Palette::colour(Role::Dark));
    const QColor grey = QColor::fromRgbF(0.6F, 161 / 255.0F, 165 / 255.0F);
    const auto& title = m_sheet->title();
    drawNamed(painter, "gift_price_lumo", toQt(title.lumo).translated(0, sheet.y() + 8));
    drawText(painter, toQt(title.balance).translated(0, sheet.y() + 8).adjusted(0, 0, 20, 0), qs(title.text),
             GiftPickerTitle::kFontSize, grey);
    const QRect grid(0, sheet.y() + 30, width(), static_cast<int>(m_sheet->layout().grid.height));
    // The clip keeps the cells inside the grid's strip. It has to be undone before the dots and
    // the cancel button, which lie below that strip and would not show.
    painter.save();
    painter.setClipRect(grid);
    for (std::size_t i = 0; i < m_sheet->cells().size(); ++i) {
        const QRect cell = cellRect(i);
        const auto& model = m_sheet->cells()[i];
        drawNamed(painter, "gift_bkg_normal", QRectF(cell.x(), cell.y(), 56, 56));
        // A gift without a picture shows the free flower's image in its place.
        if (model.image) {
            painter.drawImage(QRectF(cell.x() + 8, cell.y() + 8, 40, 40), wrap(*model.image));
        } else {
            drawNamed(painter, "gift_free_flower", QRectF(cell.x() + 8, cell.y() + 8, 40, 40));
        }
        drawNamed(painter, "gift_price_bkg", QRectF(cell.x(), cell.y() + 61, 56, 19));
        drawNamed(painter, "gift_price_lumo_small", QRectF(cell.x() + 2, cell.y() + 65, 11, 11));
        drawText(painter, QRectF(cell.x() + 15, cell.y() + 65, 40, 13), qs(model.priceText), 11, grey,
                 Qt::AlignCenter);
    }
    painter.restore();
    if (const auto& dots = m_sheet->layout().pageControl) {
        const int pages = m_sheet->layout().pages;
        const int y = grid.bottom() + 10;
        for (int page = 0; page < pages; ++page) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(page == m_sheet->currentPage() ? kit::Palette::colour(Role::OnColour) : grey);
            // Dots stand 14 apart around the middle: two pages put them at -7 and +7, three at
            // -14, 0 and +14. Dividing by 2.0 keeps the half step for an even number of pages.
            painter.drawEllipse(QPointF(width() / 2.0 + (page - (pages - 1) / 2.0) * 14, y), 3.5, 3.5);
        }
        (void)dots;
    }
    painter.setBrush(kit::Palette::colour(Role::Surface));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(cancelRect(), kit::Palette::kCornerRadius, kit::Palette::kCornerRadius);
    drawText(painter, cancelRect(), QStringLiteral("取消"), 16, kit::Palette::colour(Role::Text),
             Qt::AlignCenter);
}

void GiftPickerView::closeWithSheet() {
    // The sheet closes by itself, unseen by the bar: the picker goes with it, once its tap is over.
    if (!m_sheet->shown()) {
        hide();
        deleteLater();
    }
}

void GiftPickerView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Tested before the cells, so the cancel button and the dimmed area win over any cell.
    if (cancelRect().contains(at) || !sheetRect().contains(at)) {
        m_sheet->cancel();
        closeWithSheet();
        return;
    }
    for (std::size_t i = 0; i < m_sheet->cells().size(); ++i) {
        if (cellRect(i).contains(at)) {
            // The tap marks the sheet closed at once and posts the answer for later, so
            // closeWithSheet already sees it closed.
            m_sheet->tapItem(static_cast<std::int32_t>(i));
            closeWithSheet();
            return;
        }
    }
    // A release on the sheet that hits no cell turns the page, and the last page leads back to the
    // first: of three, page 2 goes to (2 + 1) % 3 = 0.
    if (m_sheet->layout().pages > 1) {
        m_sheet->changePage((m_sheet->currentPage() + 1) % m_sheet->layout().pages);
        update();
    }
}

}  // namespace roomui
