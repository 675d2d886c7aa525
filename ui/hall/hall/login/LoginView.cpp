/*
 * Lays out the login screen and forwards its input to the controller, which reads and changes the
 * screen through the display methods below. The constructor only connects handlers; they look the
 * controller up when they run, so it can be attached once the view exists. User actions go out
 * through those handlers, and texts, progress and movement come back through the display methods.
 */
#include "hall/login/LoginView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "hall/login/LoginViewParts.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/DialogViews.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"

namespace hall {

LoginView::LoginView(QSize screen) {
    using loginparts::field;
    using loginparts::imageLabel;
    // Created first, so the later siblings are stacked above this full-screen label. Where the
    // controller names no logo for this height, the plain login background is shown.
    m_logo = imageLabel("logo", QRect(QPoint(0, 0), screen),
                        LoginController::logoImage(screen.height()).value_or("login_bkg"), this);
    kit::UIUtil::addTouchEventToView(*m_logo, [this] { resignKeyboard(); });
    // The input block hangs from the bottom edge. On a screen 568 high top is 268: the background
    // covers 268 to 356, the fields start at 270 and 314, the button at 372 and the link at 426.
    const int top = screen.height() - 300;
    m_inputBkg = imageLabel("inputbkg", QRect(20, top, 280, 88), "login_input_bkg", this);
    m_account = field("account", QRect(30, top + 2, 260, 42), QStringLiteral("号码"), this);
    m_password = field("password", QRect(30, top + 46, 260, 42), QStringLiteral("密码"), this);
    m_password->setEchoMode(QLineEdit::Password);
    // An insertion into a field whose text has reached its limit is refused whole, however it comes;
    // an edit that replaces a selection always goes in.
    new kit::InsertCheck(*m_account,
                         [this](std::size_t length, std::size_t range, const QString& /*inserted*/) {
                             return controller().shouldChangeAccount(length, range);
                         });
    // The inserted text is not handed on, so the controller decides from the two numbers alone.
    new kit::InsertCheck(*m_password,
                         [this](std::size_t length, std::size_t range, const QString& /*inserted*/) {
                             return controller().shouldChangePassword(length, range);
                         });
    // Qt emits textEdited for the user's edits but not for setText, so setAccount does not come
    // back to the controller as a change.
    QObject::connect(m_account, &QLineEdit::textEdited, this, [this] { controller().onAccountDidChange(); });
    QObject::connect(m_account, &QLineEdit::returnPressed, this, [this] { controller().onReturn(); });
    QObject::connect(m_password, &QLineEdit::returnPressed, this, [this] { controller().onReturn(); });
    m_button = loginparts::loginButton("loginBtn", QRect(20, top + 104, 280, 44), this);
    QObject::connect(m_button, &QPushButton::clicked, this, [this] { controller().login(); });
    m_forget = new QLabel(QStringLiteral("忘记密码？"), this);
    m_forget->setObjectName(QStringLiteral("forget"));
    m_forget->setFont(kit::UIUtil::defaultFontWithSize(13));
    m_forget->setStyleSheet(QStringLiteral("color:") + kit::Palette::css(kit::Palette::Role::OnColour));
    m_forget->setGeometry(200, top + 158, 100, 24);
    m_forget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    kit::UIUtil::addTouchEventToView(*m_forget, [this] { controller().clickForget(); });
}

std::string LoginView::account() const {
    return m_account->text().toStdString();
}

// The echo mode masks only what is drawn; text() still returns the password as typed.
std::string LoginView::password() const {
    return m_password->text().toStdString();
}

void LoginView::setAccount(const std::string& text) {
    m_account->setText(kit::qs(text));
}

void LoginView::setPassword(const std::string& text) {
    m_password->setText(kit::qs(text));
}

// Either field may hold the focus, so both are cleared.
void LoginView::resignKeyboard() {
    m_account->clearFocus();
    m_password->clearFocus();
}

void LoginView::showProgress() {
    kit::QtDialogs::showWaiting(*this);
}

void LoginView::hideProgress() {
    kit::QtDialogs::hideWaiting(*this);
}

// The shift is relative to where the parts stand now: a move by -80 is undone by one of 80.
// Fractions are cut towards zero, so -80.5 moves by 80.
void LoginView::moveInputBlock(double dy, double /*seconds*/) {
    for (QWidget* part : {static_cast<QWidget*>(m_account), static_cast<QWidget*>(m_password),
                          static_cast<QWidget*>(m_button), static_cast<QWidget*>(m_logo),
                          static_cast<QWidget*>(m_inputBkg)}) {
        part->move(part->x(), part->y() + static_cast<int>(dy));
    }
}

}  // namespace hall
