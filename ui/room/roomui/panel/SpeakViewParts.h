#pragma once
// What the voice rooms' views draw alike: named pictures, heads, elided texts and the room's info
// bar. GUI thread only.

#include <QColor>
#include <QRect>
#include <QString>

#include <string_view>

#include "kit/AsyncImageLoader.h"
#include "kit/widgets/UiKit.h"
#include "roomui/panel/RoomModeController.h"

class QPainter;

namespace roomui::speakparts {

[[nodiscard]] const kit::QtImageStore& images();
void drawNamed(QPainter& painter, std::string_view name, const QRect& rect);
// A head in a circle (or a rounded square): the loaded picture, else the seed's placeholder.
void drawHead(QPainter& painter, const QRect& rect, const kit::PictureHandle& picture, std::string_view seed,
              const QString& title, bool disc);
void drawText(QPainter& painter, const QRect& rect, const QString& value, double size, QColor colour,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
void drawInfoBar(QPainter& painter, const RoomInfoBarState& bar);

}  // namespace roomui::speakparts
