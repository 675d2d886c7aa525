/*
 * Builds a chat row from three labels: the name, a plain text and a rich-text content.
 * optimalSizeWithText() measures markup in a throwaway label with the same font and wrapping as
 * the content label, so a caller can learn the height to hand to setContent().
 */
#include "roomui/chat/TextCell.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include "kit/widgets/QtConvert.h"
#include "roomui/chat/ChatViewParts.h"

namespace roomui {

namespace {

using kit::qs;

}  // namespace

TextCell::TextCell(QWidget* parent) : QWidget(parent) {
    m_name = new QLabel(QStringLiteral("XX:"), this);
    m_name->setObjectName(QStringLiteral("nameLabel"));
    m_name->setGeometry(10, 8, 310, 10);
    m_name->setFont(nameFont());
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("textLabel"));
    m_text->setFont(chatFont());
    m_content = new QLabel(this);
    m_content->setObjectName(QStringLiteral("contentLabel"));
    m_content->setGeometry(10, 20, 310, 44);
    m_content->setWordWrap(true);
    m_content->setFont(chatFont());
    m_content->setTextFormat(Qt::RichText);
}

void TextCell::setName(const QString& name) {
    m_name->setText(name + QStringLiteral(":"));
}

void TextCell::setText(const QString& text, int maxLines, QSize constrainedTo) {
    m_textMaxLines = std::max(0, maxLines);
    const double height =
        QFontMetricsF(m_text->font())
            .boundingRect(QRectF(QPointF(0, 0), constrainedTo.toSizeF()), Qt::TextWordWrap, text)
            .height();
    m_text->setWordWrap(true);
    // The measured height can be fractional, and rounding it up keeps the last line from being
    // cut: 30.2 becomes 31. The width stays as it was.
    m_text->resize(m_text->width(), static_cast<int>(std::ceil(height)));
    m_text->setText(text);
}

QSize TextCell::optimalSizeWithText(const std::optional<std::string>& markup, QSize bound) {
    QLabel label;
    label.setGeometry(10, 0, bound.width(), bound.height());
    label.setWordWrap(true);
    label.setFont(chatFont());
    label.setTextFormat(Qt::RichText);
    label.setText(markup ? qs(*markup) : QString());
    const QSize hint = label.sizeHint();
    const int width = std::min(hint.width(), bound.width());
    // With a bound height of 44, a text 30 high gives 35, while one 42 high gives 44 rather than
    // 47.
    return {width, std::min(bound.height(), label.heightForWidth(bound.width()) + 5)};
}

void TextCell::setContent(const std::optional<std::string>& markup, int height) {
    m_content->resize(m_content->width(), height);
    // No markup clears whatever the label showed before.
    m_content->setText(markup ? qs(*markup) : QString());
}

}  // namespace roomui
