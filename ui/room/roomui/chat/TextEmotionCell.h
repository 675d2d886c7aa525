#pragma once
// A chat row as a cell of a table. GUI thread only.

#include <QColor>
#include <QString>

#include <string>
#include <vector>

#include "kit/widgets/Controls.h"
#include "roomui/chat/ChatViewParts.h"

namespace roomui {

// A chat row as a custom-drawn cell.
class TextEmotionCell final : public kit::TableViewCell {
public:
    explicit TextEmotionCell(const std::string& reuseIdentifier, QWidget* parent = nullptr);
    void setName(const QString& name) { m_look.title = name; }
    void setEleArry(const std::vector<CharElement>* elements) { m_look.elements = elements; }
    void setTextColor(const QColor& colour) { m_look.textColour = colour; }
    void setTitleColor(const QColor& colour) { m_look.titleColour = colour; }
    void setMsgType(int msgType) { m_look.msgType = msgType; }
    void drawContentView(QPainter& painter, const QRect& rect) override;

private:
    ChatLineLook m_look;
};

}  // namespace roomui
