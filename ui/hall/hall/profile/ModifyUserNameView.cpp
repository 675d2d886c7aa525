/*
 * Shows the nickname field with its rule below it and reports typing and confirmation to the
 * controller. Text set by the program goes through showText, whose flag keeps it from being
 * reported back as typing. Enter and the bar's right item both lead to clickOk.
 */
#include "hall/profile/ModifyUserNameView.h"

#include <QLineEdit>

#include "kit/widgets/QtConvert.h"

namespace hall {

ModifyUserNameView::ModifyUserNameView() : EditorView("昵称") {
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("username"));
    m_input->setFont(kit::UIUtil::defaultFontWithSize(15));
    m_input->setFrame(false);
    m_input->setStyleSheet(
        QStringLiteral("background:transparent;color:%1").arg(kit::Palette::css(kit::Palette::Role::Text)));
    m_hint = kit::UIUtil::label("rule", kit::qs(kNicknameRuleText), 12, kit::Palette::Role::TextMuted, this);
    QObject::connect(m_input, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_settingText) {
            controller().textChanged(text.toStdString());
        }
    });
    QObject::connect(m_input, &QLineEdit::returnPressed, this, [this] { controller().clickOk(); });
}

void ModifyUserNameView::attached() {
    controller().viewDidLoad();
    setFirstResponder(m_input);
}

void ModifyUserNameView::onRightBarItem() {
    controller().clickOk();
}

void ModifyUserNameView::showText(const std::string& text) {
    // setText emits textChanged before it returns, so the flag has to be up for just this one
    // call.
    m_settingText = true;
    m_input->setText(QString::fromStdString(text));
    m_settingText = false;
}

void ModifyUserNameView::resizeEvent(QResizeEvent* /*event*/) {
    m_background->setGeometry(10, 10, width() - 20, 44);
    m_input->setGeometry(20, 14, width() - 40, 36);
    m_hint->setGeometry(14, 60, width() - 28, 20);
}

}  // namespace hall
