/*
 * Paints shared pieces of the voice rooms' views with the caller's QPainter. drawInfoBar lays out
 * its icons and texts through drawNamed and drawText, and the named pictures and placeholders come
 * from one shared image store. drawHead restores the painter afterwards; drawText and drawInfoBar
 * leave their font, pen or brush set on it.
 */
#include "roomui/panel/SpeakViewParts.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/UiKit.h"

namespace roomui::speakparts {

using kit::qs;
using kit::roundedQRect;
using kit::Palette::Role;

namespace {

// An empty pixmap stands for no usable picture, which drawHead answers with the placeholder.
QPixmap pictureOf(const kit::PictureHandle& picture) {
    const auto* qt = kit::asQtPicture(picture.get());
    return qt != nullptr ? QPixmap::fromImage(qt->image()) : QPixmap();
}

}  // namespace

const kit::QtImageStore& images() {
    return kit::QtImageStore::shared();
}

void drawNamed(QPainter& painter, std::string_view name, const QRect& rect) {
    painter.drawPixmap(rect, images().stretched(name, rect.size()));
}

void drawHead(QPainter& painter, const QRect& rect, const kit::PictureHandle& picture, std::string_view seed,
              const QString& title, bool disc) {
    QPixmap pixmap = pictureOf(picture);
    if (pixmap.isNull()) {
        pixmap = images().placeholder(seed, title, rect.size(), disc);
    }
    // Without the save and restore the clip would stay on the painter and cut whatever is drawn
    // next.
    painter.save();
    QPainterPath clip;
    if (disc) {
        clip.addEllipse(rect);
    } else {
        clip.addRoundedRect(rect, 6, 6);
    }
    painter.setClipPath(clip);
    // The aspect ratio is ignored, so a picture that is not square is stretched to fill the rect.
    painter.drawPixmap(rect, pixmap.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.restore();
}

void drawText(QPainter& painter, const QRect& rect, const QString& value, double size, QColor colour,
              Qt::Alignment align) {
    painter.setFont(kit::UIUtil::defaultFontWithSize(size));
    painter.setPen(colour);
    // The font must be set before this, because fontMetrics measures with the painter's current
    // font.
    const QString elided = painter.fontMetrics().elidedText(value, Qt::ElideRight, rect.width());
    painter.drawText(rect, static_cast<int>(align), elided);
}

void drawInfoBar(QPainter& painter, const RoomInfoBarState& bar) {
    const QRect frame = roundedQRect(kRoomInfoBarFrame);
    // Only the width comes from the state; position and height stay those of the frame, so a state
    // change can shorten the bar but not move it.
    const QRect background(frame.topLeft(), QSize(static_cast<int>(bar.background.width), frame.height()));
    QColor shade = kit::Palette::colour(Role::Dark);
    shade.setAlpha(160);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawRoundedRect(background, 11, 11);
    const QColor on = kit::Palette::colour(Role::OnColour);
    // Offsets count from the frame's left edge: the number ends at 24 + 34 = 58, before the id
    // icon at 64, and the mode text ends at 282 of 285.
    drawNamed(painter, "room_info_num", QRect(frame.x() + 6, frame.y() + 3, 16, 16));
    drawText(painter, QRect(frame.x() + 24, frame.y(), 34, frame.height()), qs(bar.numText), 11, on);
    if (bar.idAndModeVisible) {
        drawNamed(painter, "room_info_id", QRect(frame.x() + 64, frame.y() + 3, 16, 16));
        drawText(painter, QRect(frame.x() + 82, frame.y(), 90, frame.height()), qs(bar.idText), 11, on);
        drawNamed(painter, "room_info_mode", QRect(frame.x() + 176, frame.y() + 3, 16, 16));
        drawText(painter, QRect(frame.x() + 194, frame.y(), 88, frame.height()), qs(bar.modeText), 11, on);
    }
}

}  // namespace roomui::speakparts
