/*
 * Builds the picture-code screen from fixed positions and connects its inputs to the controller.
 * Pressing the button or Return starts the login, and touching the refresh text asks for another
 * picture. In return the controller reads the field through code() and sends decoded pictures to
 * showPicture. The handlers call controller(), so they rely on one being attached before the user
 * can act.
 */
#include "hall/login/CodeView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include "hall/login/LoginController.h"
#include "hall/login/LoginViewParts.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/UiKit.h"

namespace hall {

CodeView::CodeView() {
    setWindowTitle(QString::fromUtf8(kCodeTitle));
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("picture"));
    m_picture->setGeometry(60, 30, 200, 80);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setStyleSheet(QStringLiteral("background:%1;border:1px solid %2")
                                 .arg(kit::Palette::css(kit::Palette::Role::Surface),
                                      kit::Palette::css(kit::Palette::Role::Divider)));
    m_code = loginparts::field("code", QRect(20, 130, 280, 40), QStringLiteral("验证码"), this);
    m_code->setStyleSheet(QStringLiteral("background:") + kit::Palette::css(kit::Palette::Role::Surface));
    auto* refresh = new QLabel(QStringLiteral("看不清？换一张"), this);
    refresh->setObjectName(QStringLiteral("refreshCode"));
    refresh->setFont(kit::UIUtil::defaultFontWithSize(13));
    refresh->setStyleSheet(QStringLiteral("color:") + kit::Palette::css(kit::Palette::Role::Primary));
    refresh->setGeometry(180, 176, 120, 24);
    refresh->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    kit::UIUtil::addTouchEventToView(*refresh, [this] { controller().onRefreshCode(); });
    auto* button = loginparts::loginButton("login", QRect(20, 214, 280, 44), this);
    QObject::connect(button, &QPushButton::clicked, this, [this] { controller().loginWithCode(); });
    // Return in the field does the same as the button.
    QObject::connect(m_code, &QLineEdit::returnPressed, this, [this] { controller().loginWithCode(); });
}

std::string CodeView::code() const {
    return m_code->text().toStdString();
}

void CodeView::showPicture(const kit::PictureHandle& picture) {
    const auto* qt = kit::asQtPicture(picture.get());
    // Without a Qt picture the old one is cleared, so no outdated code is left on show.
    if (qt == nullptr) {
        m_picture->clear();
        m_picture->setProperty("shown", false);
        return;
    }
    // The label is 200 by 80, so the picture is fitted into 196 by 76 to stay clear of the border.
    // One of 100 by 50 grows by 1.52 to 152 by 76, its proportions kept.
    m_picture->setPixmap(
        QPixmap::fromImage(qt->image())
            .scaled(m_picture->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_picture->setProperty("shown", true);
    // Counts the pictures shown; the property is unset at first and then reads as 0.
    m_picture->setProperty("pictures", m_picture->property("pictures").toInt() + 1);
}

}  // namespace hall
