#pragma once
// What the chat's views draw with: the chat's fonts, a line painted from its stored layout, and
// frames between Qt and the controllers. GUI thread only.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <vector>

#include "kit/Geometry.h"
#include "roomui/chat/ChatLineLayout.h"
#include "roomui/chat/TextScreenController.h"

class QPainter;

namespace roomui {

// What one painted line shows.
struct ChatLineLook {
    const std::vector<CharElement>* elements = nullptr;
    int msgType = TextInfo::kNormalLine;
    QString title;
    QColor titleColour;
    QColor textColour;
};

// Paints a line into the rectangle: the name, then every stored piece in its place; nothing is
// measured here.
void paintChatLine(QPainter& painter, const QRect& rect, const ChatLineLook& look);

// The chat text's font, and the smaller one of the names.
[[nodiscard]] const QFont& chatFont();
[[nodiscard]] const QFont& nameFont();

[[nodiscard]] kit::Rect frameOf(const QRect& r);

}  // namespace roomui
