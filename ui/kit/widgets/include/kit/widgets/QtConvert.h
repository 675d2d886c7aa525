#pragma once
// The kit's plain types and strings in Qt's terms, one definition for every view.

#include <QRect>
#include <QRectF>
#include <QString>

#include <string_view>

#include "kit/Geometry.h"

namespace kit {

// UTF-8 text as a QString.
[[nodiscard]] inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A frame in points as a QRect; the fractions are cut off, as the layouts round nothing.
[[nodiscard]] inline QRect toQRect(const Rect& rect) {
    return {static_cast<int>(rect.x), static_cast<int>(rect.y), static_cast<int>(rect.width),
            static_cast<int>(rect.height)};
}

// The same frame rounded to the nearest whole points, for layouts that compute halves.
[[nodiscard]] inline QRect roundedQRect(const Rect& rect) {
    return QRectF(rect.x, rect.y, rect.width, rect.height).toRect();
}

}  // namespace kit
