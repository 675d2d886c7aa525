/*
 * Paints a chat line from pieces placed when the line was laid out, adding the row's origin and
 * fixed insets. The fonts and the prepared character texts are made on first use and kept for the
 * rest of the program, so they need the GUI application to exist by then.
 */
#include "roomui/chat/ChatViewParts.h"

#include <QPainter>
#include <QStaticText>

#include <string>
#include <unordered_map>
#include <utility>

#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"
#include "roomui/chat/FaceImages.h"

namespace roomui {

namespace {

using kit::qs;

constexpr double kNameFontSize = 10;
constexpr double kNameLeft = 10;
constexpr double kTextLeft = 10;
constexpr double kNormalTop = 10;
constexpr double kCharacterDrop = 6;

// Each character's prepared text, made on its first drawing and kept: painting a row then lays
// out nothing.
const QStaticText& staticTextOf(const std::string& character) {
    static std::unordered_map<std::string, QStaticText> prepared;
    auto found = prepared.find(character);
    if (found == prepared.end()) {
        QStaticText text(qs(character));
        text.setTextFormat(Qt::PlainText);
        text.setPerformanceHint(QStaticText::AggressiveCaching);
        // Has to be the font paintChatLine sets: with another one QStaticText would lay itself out
        // again while painting.
        text.prepare(QTransform(), chatFont());
        found = prepared.emplace(character, std::move(text)).first;
    }
    return found->second;
}

}  // namespace

const QFont& chatFont() {
    static const QFont font = kit::UIUtil::defaultFontWithSize(ChatLineLayout::kFontSize);
    return font;
}

const QFont& nameFont() {
    static const QFont font = kit::UIUtil::defaultFontWithSize(kNameFontSize);
    return font;
}

kit::Rect frameOf(const QRect& r) {
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

void paintChatLine(QPainter& painter, const QRect& rect, const ChatLineLook& look) {
    if (look.elements == nullptr) {
        return;
    }
    const bool normal = look.msgType == TextInfo::kNormalLine;
    // Normal lines leave 10 points for the name. A character at y 24 in a row starting at 100 is
    // drawn at 100 + 24 + 10 + 6 = 140, or at 130 in a system line.
    const double top = normal ? kNormalTop : 0;
    const QPointF origin = rect.topLeft();
    painter.save();
    if (normal && !look.title.isEmpty()) {
        painter.setPen(look.titleColour);
        painter.setFont(nameFont());
        painter.drawText(QRectF(origin.x() + kNameLeft, origin.y(), rect.width() - kNameLeft, kNameFontSize),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, look.title);
    }
    painter.setPen(normal ? look.textColour : QColor(Qt::red));
    painter.setFont(chatFont());
    for (const auto& piece : *look.elements) {
        // Line breaks carry no data; their effect is already in the frames of the pieces after
        // them.
        if (!piece.data) {
            continue;
        }
        const double x = origin.x() + piece.frame.x + kTextLeft;
        if (piece.type == CharElement::kCharacter) {
            painter.drawStaticText(QPointF(x, origin.y() + piece.frame.y + top + kCharacterDrop),
                                   staticTextOf(*piece.data));
        } else if (piece.type == CharElement::kFace) {
            // The empty source rectangle stands for the whole picture, which is scaled into the
            // frame.
            painter.drawPixmap(
                QRectF(x, origin.y() + piece.frame.y + top, piece.frame.width, piece.frame.height),
                FaceImages::faceWithImageName(*piece.data), QRectF());
        }
    }
    painter.restore();
}

}  // namespace roomui
