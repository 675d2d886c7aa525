/*
 * Shows the signature field with the count of what is left, and passes loading, edits and the
 * confirm item to the controller. The controller answers through showText and showCounter, so a
 * text that grew too long comes back cut.
 */
#include "hall/profile/ModifySigView.h"

#include "kit/widgets/Controls.h"

namespace hall {

ModifySigView::ModifySigView() : EditorView("个人签名") {
    m_input = new kit::TextInput(this);
    m_input->setObjectName(QStringLiteral("sig"));
    m_input->setFont(kit::UIUtil::defaultFontWithSize(14));
    m_input->setFrameShape(QFrame::NoFrame);
    m_input->setStyleSheet(
        QStringLiteral("background:transparent;color:%1").arg(kit::Palette::css(kit::Palette::Role::Text)));
    m_count = kit::UIUtil::label("signum", {}, 12, kit::Palette::Role::TextMuted, this);
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // After the edit: the controller cuts a text past its limit by showing it again.
    m_input->onEdited = [this] { controller().textViewDidChange(m_input->toPlainText().toStdString()); };
}

void ModifySigView::attached() {
    // Loading writes into m_input and m_count, so it has to wait until the constructor has made
    // both.
    controller().viewDidLoad();
    setFirstResponder(m_input);
}

void ModifySigView::onRightBarItem() {
    controller().okModify();
}

void ModifySigView::showText(const std::string& text) {
    m_input->setText(QString::fromStdString(text));
}

void ModifySigView::showCounter(const std::string& text) {
    m_count->setText(QString::fromStdString(text));
}

void ModifySigView::resizeEvent(QResizeEvent* /*event*/) {
    m_background->setGeometry(10, 10, width() - 20, 100);
    m_input->setGeometry(18, 16, width() - 36, 70);
    // Ends at y 106, inside the background, whose lower edge is at 110.
    m_count->setGeometry(width() - 90, 86, 70, 20);
}

}  // namespace hall
