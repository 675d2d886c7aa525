/*
 * Builds the away panel at fixed positions and shows the controller's two lines in it. The view
 * owns the controller but does not start it: the caller does so through controller(). From then on
 * ticks reach the labels through the refresh callback, and the button goes back to the controller.
 */
#include "hall/pending/RoomPendingView.h"

#include <QLabel>
#include <QPushButton>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"

namespace hall {

RoomPendingView::RoomPendingView(platform::Loop& loop, const platform::WallClock& clock,
                                 RoomPendingEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_controller(loop, clock, environment) {
    setObjectName(QStringLiteral("RoomPendingView"));
    const QString grey =
        QStringLiteral("color:%1;background:transparent").arg(kit::Palette::css(kit::Palette::Role::Grey));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("pendingIcon"));
    icon->setGeometry(0, 0, 49, 49);
    kit::UIUtil::showImage(*icon, "pending_icon@2x.png");
    auto* pending = kit::UIUtil::label("pendingLabel", QStringLiteral("暂停 (挂机) 中"), 22, this);
    pending->setStyleSheet(grey);
    pending->adjustSize();
    pending->move(58, 15);
    // Made before the two text lines, so it lies beneath them; their transparent background lets
    // the image show through.
    auto* info = new QLabel(this);
    info->setObjectName(QStringLiteral("infoBkg"));
    info->setGeometry(1, 57, 212, 53);
    kit::UIUtil::showImage(*info, "pending_info_bkg");
    const int lineHeight = QFontMetrics(kit::UIUtil::defaultFontWithSize(14)).height();
    // The controller's texts start from the same constants, so the panel and the controller agree
    // until the first tick.
    m_time = kit::UIUtil::label("time", kit::qs(kPendingInitialTime), 14, this);
    m_time->setGeometry(40, 67, 212, lineHeight);
    m_time->setStyleSheet(grey);
    m_flow = kit::UIUtil::label("flow", kit::qs(kPendingInitialFlow), 14, this);
    m_flow->setGeometry(40, 87, 212, lineHeight);
    m_flow->setStyleSheet(grey);
    auto* cancel = new QPushButton(this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(4, 160, 206, 38);
    cancel->setFont(kit::UIUtil::defaultFontWithSize(14));
    // The same image serves both states, so the button looks alike when pressed.
    kit::UIUtil::button(*cancel, QStringLiteral("点击恢复"), "pending_cancel", "pending_cancel");
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { m_controller.click_cancel(); });
    // The callback may keep this and the labels: the controller and its timer are members,
    // destroyed before the QWidget base deletes its child labels.
    m_controller.setRefresh([this](const std::string& time, const std::string& flow) {
        m_time->setText(kit::qs(time));
        m_flow->setText(kit::qs(flow));
    });
}

}  // namespace hall
