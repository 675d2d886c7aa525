/*
 * Shows the password dialog and turns Qt's events into calls on its controller. The field's
 * validator offers each edit to the controller before the field keeps it, so both hold the same
 * text. Return, the two buttons and taps beside the box go to the controller, which decides
 * whether to close. The validator can be made only in attached, once there is a controller to
 * refer to.
 */
#include "roomui/password/AskPasswordView.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QValidator>

#include <string>
#include <string_view>
#include <vector>

#include "kit/widgets/Palette.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"

namespace roomui {

namespace {

using kit::Palette::Role;

constexpr QSize kPasswordBox{240, 150};

// Hands each edit of the field to the controller as the units it replaces; a refused edit leaves
// the field as it was.
class PasswordValidator final : public QValidator {
public:
    // The controller is kept by reference and must outlive the validator.
    PasswordValidator(AskPasswordController& controller, QObject* parent)
        : QValidator(parent), m_controller(controller) {}
    // Although const, this changes the controller's text when an edit is accepted. Qt passes only
    // the whole new text, so the edit is worked out by comparing it with the controller's.
    State validate(QString& input, int& /*pos*/) const override {
        const std::u16string next(reinterpret_cast<const char16_t*>(input.utf16()),
                                  static_cast<std::size_t>(input.size()));
        const std::u16string& now = m_controller.text();
        // Qt can ask again about text already applied, for instance on Return; there is no edit to
        // report then.
        if (next == now) {
            return Acceptable;
        }
        // The common start and end are cut off, leaving the edit between them: from 1234 to 1934
        // the prefix is 1 and the suffix 2, so one unit at 1 is replaced by 9.
        std::size_t prefix = 0;
        while (prefix < now.size() && prefix < next.size() && now[prefix] == next[prefix]) {
            ++prefix;
        }
        std::size_t suffix = 0;
        // The suffix may not reach into the prefix. From 11 to 111 the prefix is 2, which leaves
        // no room for a suffix, so one unit is inserted at 2; an overlap would make the lengths
        // below wrap.
        while (suffix < now.size() - prefix && suffix < next.size() - prefix &&
               now[now.size() - 1 - suffix] == next[next.size() - 1 - suffix]) {
            ++suffix;
        }
        // Points into next, a copy of its own, so it stays valid while the controller changes the
        // text that now refers to.
        const std::u16string_view replacement(next.data() + prefix, next.size() - prefix - suffix);
        return m_controller.shouldChangeCharacters(prefix, now.size() - prefix - suffix, replacement)
                   ? Acceptable
                   : Invalid;
    }

private:
    AskPasswordController& m_controller;
};

QPushButton* dialogButton(const char* name, const QString& title, Role fillRole, Role textRole,
                          QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(kit::UIUtil::defaultFontWithSize(15));
    const QColor background = kit::Palette::colour(fillRole);
    // Each arg call fills the lowest markers still open, so the calls must keep this order: text
    // colour and background, radius, pressed background.
    button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:%3px}"
                                         "QPushButton:pressed{background:%4}")
                              .arg(kit::Palette::css(textRole), background.name())
                              .arg(static_cast<int>(kit::Palette::kCornerRadius))
                              .arg(kit::Palette::pressed(background).name()));
    return button;
}

}  // namespace

AskPasswordView::AskPasswordView(QWidget* parent) : Controlled(parent) {
    setObjectName(QString::fromLatin1(AskPasswordRoute::kName.data(),
                                      static_cast<int>(AskPasswordRoute::kName.size())));
    // Presented over the tree or the details, which stay in sight under the dim: a screen's own
    // filled background would hide them.
    setAutoFillBackground(false);
    m_box = new QWidget(this);
    // Around the box: the tap outside that closes the dialog.
    kit::setTapAreas(*this, [this] {
        // Measured when the lambda is called, so the strip above the box follows the box as
        // resizeEvent moves it.
        return std::vector<kit::TapArea>{{QStringLiteral("关闭"), QRect(0, 0, width(), m_box->y()), true}};
    });
    m_box->setObjectName(QStringLiteral("passwordBox"));
    // The size is fixed here; resizeEvent changes only the position.
    m_box->resize(kPasswordBox);
    auto* title = kit::UIUtil::label("passwordTitle", QStringLiteral("请输入房间密码"), 16, m_box);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color:%1").arg(kit::Palette::css(Role::Text)));
    title->setGeometry(0, 14, kPasswordBox.width(), 24);
    m_field = new QLineEdit(m_box);
    m_field->setObjectName(QStringLiteral("passwordField"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setFont(kit::UIUtil::defaultFontWithSize(15));
    m_field->setGeometry(20, 50, kPasswordBox.width() - 40, 34);
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit{color:%1;background:%2;border:1px solid %3;border-radius:4px;"
                       "padding:0 6px}")
            .arg(kit::Palette::css(Role::Text), kit::Palette::css(Role::Background),
                 kit::Palette::css(Role::Divider)));
    // The lambdas here ask for the controller when they fire, since none is attached while the
    // constructor runs.
    QObject::connect(m_field, &QLineEdit::returnPressed, this,
                     [this] { controller().textFieldShouldReturn(); });
    auto* cancel =
        dialogButton("passwordCancel", QStringLiteral("取消"), Role::Background, Role::TextMuted, m_box);
    cancel->setGeometry(20, 100, 94, 36);
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { controller().onCancel(); });
    auto* confirm =
        dialogButton("passwordConfirm", QStringLiteral("确定"), Role::Primary, Role::OnColour, m_box);
    // The buttons fill the 240 wide box evenly: 20 margin, 94, a gap of 12, 94 from 126 to 220,
    // and 20 margin.
    confirm->setGeometry(126, 100, 94, 36);
    QObject::connect(confirm, &QPushButton::clicked, this, [this] { controller().onConfirm(); });
}

void AskPasswordView::attached() {
    // The field is the validator's parent and deletes it; setValidator itself takes no ownership.
    m_field->setValidator(new PasswordValidator(controller(), m_field));
}

// In an 800 by 600 window the box goes to (280, 225).
void AskPasswordView::resizeEvent(QResizeEvent* /*event*/) {
    // Desktop: no on-screen keyboard to make room for, so the box stays in the middle.
    m_box->move((width() - kPasswordBox.width()) / 2, (height() - kPasswordBox.height()) / 2);
}

// The box is a plain widget that paints no background, so its rounded surface is painted here,
// after the dim that would otherwise cover it. Qt paints the field and buttons on top later.
void AskPasswordView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kit::Palette::dim());
    QPainterPath path;
    path.addRoundedRect(QRectF(m_box->geometry()), kit::Palette::kCornerRadius, kit::Palette::kCornerRadius);
    painter.fillPath(path, kit::Palette::colour(Role::Surface));
}

void AskPasswordView::mouseReleaseEvent(QMouseEvent* event) {
    // Releases on the box's empty parts also arrive here, passed up by Qt, and must not close the
    // dialog. Both positions are in this view's coordinates.
    if (!m_box->geometry().contains(event->position().toPoint())) {
        controller().onTouchOutside(1);
    }
}

}  // namespace roomui
