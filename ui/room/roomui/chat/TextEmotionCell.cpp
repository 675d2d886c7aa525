/*
 * Draws a chat row by passing the look filled in by the setters to paintChatLine(); the
 * transparent palettes let what lies behind the row show through.
 */
#include "roomui/chat/TextEmotionCell.h"

#include <QPainter>

namespace roomui {

TextEmotionCell::TextEmotionCell(const std::string& reuseIdentifier, QWidget* parent)
    : kit::TableViewCell(reuseIdentifier, parent) {
    QPalette clear = contentView()->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::Window, Qt::transparent);
    contentView()->setPalette(clear);
    setPalette(clear);
}

void TextEmotionCell::drawContentView(QPainter& painter, const QRect& /*rect*/) {
    paintChatLine(painter, contentView()->rect(), m_look);
}

}  // namespace roomui
