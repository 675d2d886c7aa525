/*
 * Builds the labels, buttons and fields the login screens share, giving them the same fonts,
 * colours and image handling. The parent passed in owns the new widget, so callers keep a plain
 * pointer and do not delete it. The object name lets a widget be found later with findChild.
 */
#include "hall/login/LoginViewParts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "hall/startup/StartupController.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/UiKit.h"

namespace hall::loginparts {

QLabel* imageLabel(const char* name, QRect frame, std::string_view image, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(frame);
    kit::UIUtil::showImage(*label, image);
    return label;
}

QPushButton* loginButton(const char* name, QRect frame, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(frame);
    kit::UIUtil::button(*button, QString::fromUtf8(kLoginButtonTitle), "login_button",
                        "login_button_pressed");
    // setStyleSheet replaces the whole sheet, so the colour is appended to what the image helper
    // has just set; done before that call, it could be overwritten. The leading semicolon
    // separates it from the last declaration.
    button->setStyleSheet(button->styleSheet() + QStringLiteral(";color:") +
                          kit::Palette::css(kit::Palette::Role::OnColour));
    button->setFont(kit::UIUtil::defaultFontWithSize(17));
    return button;
}

QLineEdit* field(const char* name, QRect frame, const QString& placeholder, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(frame);
    edit->setPlaceholderText(placeholder);
    edit->setClearButtonEnabled(true);
    edit->setFont(kit::UIUtil::defaultFontWithSize(15));
    edit->setFrame(false);
    // At a fractional display scale the blinking cursor leaves a piece of itself above the text.
    kit::UIUtil::repaintWhole(*edit);
    return edit;
}

}  // namespace hall::loginparts
