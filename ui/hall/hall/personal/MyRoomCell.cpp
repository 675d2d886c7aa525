/*
 * Paints one room row of a grouped table by hand, without child widgets. setRow keeps a copy of
 * the row and asks for a repaint, and paintEvent draws from that copy and the highlight state
 * alone. Painting goes from back to front: rounded background, divider, room picture, texts, then
 * the vest image.
 */
#include "hall/personal/MyRoomCell.h"

#include <QPainter>
#include <QPainterPath>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/UiKit.h"

namespace hall {

using kit::qs;

MyRoomCell::MyRoomCell(QWidget* parent) : kit::TableCell("MyRoomCell", parent) {
    setObjectName(QStringLiteral("MyRoomCell"));
}

void MyRoomCell::setRow(const MyRoomRow& row) {
    m_row = row;
    // The dynamic properties repeat the row's texts where they can be read from outside, since
    // painted text cannot; the painting does not use them.
    setProperty("roomName", qs(row.name));
    setProperty("online", qs(row.online));
    setProperty("vest", row.vest ? qs(*row.vest) : QString());
    update();
}

void MyRoomCell::setHighlighted(bool highlighted) {
    kit::TableCell::setHighlighted(highlighted);
    update();
}

void MyRoomCell::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The bottom pixel row is left out of the background.
    const QRect box = rect().adjusted(0, 0, 0, -1);
    const QColor fill = kit::Palette::colour(kit::Palette::Role::Surface);
    QPainterPath path;
    // The first row rounds its top, the last its bottom, a single row both.
    const bool top =
        m_row.background == "personal_myroom_top" || m_row.background == "personal_myroom_single";
    const bool bottom =
        m_row.background == "personal_myroom_bottom" || m_row.background == "personal_myroom_single";
    const double r = kit::Palette::kCornerRadius;
    // Starts with all four corners rounded; the strips added below square off the ends that join a
    // neighbouring row. A background name that matches none of the three gets both strips.
    path.addRoundedRect(box, r, r);
    if (!top) {
        path.addRect(QRectF(box.left(), box.top(), box.width(), r));
    }
    if (!bottom) {
        // QRect's bottom() is the last pixel inside, one less than the edge, hence r + 1. With a
        // box 71 high and a radius of 8, the strip runs from 62 to 71.
        path.addRect(QRectF(box.left(), box.bottom() - r, box.width(), r + 1));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(isHighlighted() ? kit::Palette::pressed(fill) : fill);
    // simplified() merges the overlapping shapes into one outline. Under the path's default
    // odd-even rule the overlaps would otherwise stay unfilled.
    painter.drawPath(path.simplified());
    painter.setPen(kit::Palette::colour(kit::Palette::Role::Divider));
    if (!bottom) {
        painter.drawLine(box.left() + 12, box.bottom(), box.right() - 12, box.bottom());
    }
    const QRect head(12, (height() - 48) / 2, 48, 48);
    if (const auto* logo = kit::asQtPicture(m_row.logo.get())) {
        QPainterPath corners;
        corners.addRoundedRect(QRectF(head), 6, 6);
        // The clip rounds the picture's corners; without the restore it would also cut off the
        // texts drawn next.
        painter.save();
        painter.setClipPath(corners);
        painter.drawImage(head, logo->image());
        painter.restore();
    } else {
        // Without a Qt picture the row's named head image is drawn, or the default head if it
        // names none.
        painter.drawPixmap(
            head, kit::QtImageStore::shared().named(m_row.head.value_or("roomlist_default_roomhead")));
    }
    painter.setPen(kit::Palette::colour(kit::Palette::Role::Text));
    painter.setFont(kit::UIUtil::defaultFontWithSize(15));
    // In a cell 320 wide the name spans 72 to 252, clear of the vest image at 292 to 308.
    painter.drawText(QRect(72, 12, width() - 140, 22), Qt::AlignLeft | Qt::AlignVCenter, qs(m_row.name));
    painter.setPen(kit::Palette::colour(kit::Palette::Role::TextMuted));
    painter.setFont(kit::UIUtil::defaultFontWithSize(12));
    painter.drawText(QRect(72, 38, width() - 140, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("房间号 %1").arg(qs(m_row.number)));
    painter.drawText(QRect(width() - 80, 38, 68, 18), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("%1 人在线").arg(qs(m_row.online)));
    if (m_row.vest) {
        painter.drawPixmap(QRect(width() - 28, 14, 16, 16), kit::QtImageStore::shared().named(*m_row.vest));
    }
}

}  // namespace hall
