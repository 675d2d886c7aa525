#pragma once
// The mode panels' info bar as the text it paints, for assistive tools and the window's tests: the
// online count, then the id and the mode while they show.

#include <QRect>
#include <QString>

#include "kit/widgets/TapTargets.h"
#include "roomui/panel/RoomModeController.h"

namespace roomui {

[[nodiscard]] inline kit::TapArea roomInfoBarArea(const RoomInfoBarState& bar) {
    QString text = QString::fromStdString(bar.numText);
    if (bar.idAndModeVisible) {
        text += QStringLiteral(" ID:") + QString::fromStdString(bar.idText) + QLatin1Char(' ') +
                QString::fromStdString(bar.modeText);
    }
    const QRect frame = QRectF(kRoomInfoBarFrame.x + bar.background.x, kRoomInfoBarFrame.y + bar.background.y,
                               bar.background.width, bar.background.height)
                            .toRect();
    return {text, frame, true, QAccessible::StaticText};
}

}  // namespace roomui
