#pragma once
// The drawings behind the picture names: each name of the image table maps to a glyph of the icon
// font, a colour role and a shape, drawn at any size in the palette's colours.

#include <QPainter>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <string_view>

#include "kit/Geometry.h"

namespace kit::looks {

// Draws the picture of the (canonical) name over the whole of the painter's size; a name with no
// drawing of its own gets a neutral rounded box with its name as the label.
void draw(QPainter& painter, std::string_view name, QSizeF size, const EdgeInsets& caps);
[[nodiscard]] bool hasLook(std::string_view name);

// The picture of a head or logo that has none downloaded.
[[nodiscard]] QPixmap placeholder(std::string_view seed, const QString& title, QSize size, bool disc);

}  // namespace kit::looks
