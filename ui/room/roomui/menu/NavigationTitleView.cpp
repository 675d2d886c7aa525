/*
 * Draws the title bar's name and mute icon and can lay a flat button over both. Resizing and
 * muting both end in layout, which takes the geometry from titleViewLayout, so the two labels are
 * placed by one rule. The button is created only when an action is first set.
 */
#include "roomui/menu/NavigationTitleView.h"

#include <QPainter>
#include <QPushButton>

#include <utility>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"
#include "roomui/menu/RoomMenuController.h"
#include "roomui/subrooms/SubRoomViewParts.h"

namespace roomui {

namespace {

using kit::toQRect;

using kit::Palette::Role;
using subroomparts::picture;

}  // namespace

// Replaces QLabel's own painting, so only font, alignment and WindowText colour count here. text()
// stays whole, and a wider label shows more of it again.
void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    painter.drawText(contentsRect(), static_cast<int>(alignment()), shown);
}

NavigationTitleView::NavigationTitleView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("titleView"));
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("roomTitle"));
    QFont font = kit::UIUtil::defaultFontWithSize(18);
    font.setBold(true);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, kit::Palette::colour(Role::OnColour));
    m_title->setPalette(palette);
    m_mute = picture("titleMute", "roomtitle_voice_mute", {}, this);
    m_mute->hide();
}

void NavigationTitleView::setMuteValue(bool muted) {
    // Remembered because a later resize computes the layout from it again.
    m_muted = muted;
    layout();
}

void NavigationTitleView::setTapAction(std::function<void()> action) {
    // The button is built and connected once. Later calls only swap m_tapAction, which the handler
    // reads at the moment of the click; an empty action makes a click do nothing.
    if (m_tap == nullptr) {
        m_tap = new QPushButton(this);
        m_tap->setObjectName(QStringLiteral("roomInfoItem"));
        m_tap->setAccessibleName(QStringLiteral("房间信息"));
        m_tap->setFlat(true);
        m_tap->setFocusPolicy(Qt::NoFocus);
        m_tap->setStyleSheet(
            QStringLiteral("QPushButton{background:transparent;border:none;border-radius:6px}"
                           "QPushButton:pressed{background:rgba(0,0,0,40)}"));
        m_tap->setGeometry(rect());
        m_tap->show();
        QObject::connect(m_tap, &QPushButton::clicked, this, [this] {
            if (m_tapAction) {
                m_tapAction();
            }
        });
    }
    m_tapAction = std::move(action);
}

void NavigationTitleView::setTapEnabled(bool enabled) {
    // Has no effect before the first setTapAction, which shows the button it creates.
    if (m_tap != nullptr) {
        m_tap->setVisible(enabled);
    }
}

void NavigationTitleView::resizeEvent(QResizeEvent* /*event*/) {
    layout();
}

void NavigationTitleView::layout() {
    const auto frame =
        titleViewLayout({0, 0, static_cast<double>(width()), static_cast<double>(height())}, m_muted);
    m_title->setGeometry(toQRect(frame.label));
    m_mute->setGeometry(toQRect(frame.muteIcon));
    m_mute->setVisible(frame.muteShown);
    if (m_tap != nullptr) {
        m_tap->setGeometry(rect());
        // Keeps the button above the labels, so clicks on the name or the icon reach it.
        m_tap->raise();
    }
}

}  // namespace roomui
