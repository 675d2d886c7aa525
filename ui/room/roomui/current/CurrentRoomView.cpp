/*
 * Draws the current-room button and panel from the state controller and sends mouse releases back
 * to it or to the open panel. attachCurrentRoom makes the pair for one list screen; followScreen
 * then watches that screen, and applyOverlay places the view over its window when the screen or
 * the state changes. Painting, tap areas and mouse handling share the same fixed rectangles. A tap
 * changes nothing in the view itself: the controller's notice brings the repaint.
 */
#include "roomui/current/CurrentRoomView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <cstdint>
#include <utility>
#include <vector>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/TapTargets.h"
#include "roomui/panel/SpeakViewParts.h"

namespace roomui {

using kit::qs;
using kit::Palette::Role;
using speakparts::drawHead;
using speakparts::drawNamed;
using speakparts::drawText;

CurrentRoomView::CurrentRoomView(std::shared_ptr<StateController> screen, QWidget* parent,
                                 Placement placement)
    : QWidget(parent), m_screen(std::move(screen)), m_placement(placement) {
    setObjectName(QStringLiteral("currentRoom"));
    resize(320, 480);
    kit::setTapAreas(*this, [this] {
        const bool panel = m_screen->activePanelVisible() && m_screen->activeController();
        std::vector<kit::TapArea> areas{
            {QStringLiteral("正在播放"), kButton, m_screen->voiceStatusVisible()}};
        // QRect::bottom() is the last row inside, so the closing area starts one below it: a body
        // ending at row 139 in a view 480 high leaves an area from row 140 that is 340 high.
        if (panel) {
            areas.push_back({QStringLiteral("退出房间"), kExit, true});
            areas.push_back({QStringLiteral("回到房间"), kBody.adjusted(0, 0, -70, 0), true});
            // Under the panel: the tap outside that closes it.
            areas.push_back({QStringLiteral("关闭"),
                             QRect(0, kBody.bottom() + 1, width(), height() - kBody.bottom() - 1), true});
        }
        return areas;
    });
    m_changes = m_screen->changes().subscribe([this] {
        // The controller may have made a new mark since the last notice, so the subscription to
        // its levels is renewed here each time, and dropped when there is no mark.
        if (auto* label = m_screen->voiceStatus()) {
            m_levelChanges = label->changes().subscribe([this] { update(); });
        } else {
            m_levelChanges.reset();
        }
        applyOverlay();
        update();
    });
}

void CurrentRoomView::followScreen(QWidget& listScreen) {
    m_listScreen = &listScreen;
    listScreen.installEventFilter(this);
    // The screen's window is known once it shows; the view goes with the screen.
    connect(&listScreen, &QObject::destroyed, this, [this] {
        // From here on applyOverlay returns early, so a late notice cannot reach the destroyed
        // screen before deleteLater takes effect.
        m_listScreen = nullptr;
        deleteLater();
    });
    applyOverlay();
}

bool CurrentRoomView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_listScreen) {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Move:
            case QEvent::Resize:
                applyOverlay();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CurrentRoomView::applyOverlay() {
    if (m_placement != Placement::OverList || m_listScreen == nullptr) {
        return;
    }
    QWidget* window = m_listScreen->window();
    // setParent hides the widget, so the show() further down is needed after it.
    if (m_listScreen->isVisible() && parentWidget() != window) {
        setParent(window);
    }
    const bool panel = m_screen->activePanelVisible();
    if (!m_listScreen->isVisible() || !(m_screen->voiceStatusVisible() || panel)) {
        hide();
        return;
    }
    // The bar above the list holds the button; the panel drops under the bar.
    const QPoint origin = m_listScreen->mapTo(window, QPoint(0, 0)) - QPoint(0, kBody.top());
    // With kBody.top() at 44, a list at y 64 puts the view at y 20 and makes it 44 pixels taller
    // than the list, so the panel's top meets the list's.
    setGeometry(QRect(origin, QSize(m_listScreen->width(), m_listScreen->height() + kBody.top())));
    // Without the panel only the button takes the mouse; with it a tap anywhere else closes it.
    if (panel) {
        clearMask();
    } else {
        setMask(QRegion(kButton));
    }
    show();
    // Other children of the window can lie over the view, so it is brought to the top at each
    // placement.
    raise();
}

void CurrentRoomView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Over a list the view leaves the bar and background beneath it visible, so only a standalone
    // view paints them.
    if (m_placement == Placement::Alone) {
        painter.fillRect(rect(), kit::Palette::colour(Role::Background));
        drawNamed(painter, "nv_bar_bg", QRect(0, 0, 320, 44));
    }
    const QColor on = kit::Palette::colour(Role::OnColour);
    if (const auto* label = m_screen->voiceStatus(); label != nullptr && m_screen->voiceStatusVisible()) {
        drawNamed(painter, m_screen->activePanelVisible() ? "nv_bar_button_pressed" : "nv_bar_button_normal",
                  kButton);
        // The mark's frame is relative to the button: its origin lies 14 to the right of the
        // button's corner and 4 below it.
        const QPointF origin = QPointF(kButton.topLeft()) +
                               QPointF(StateController::kMarkFrame.x, StateController::kMarkFrame.y);
        painter.setBrush(QColor::fromRgbF(0.89F, 0.92F, 0.93F));
        painter.setPen(QPen(Qt::white, 2));
        double x = label->leftMargin();
        for (std::int32_t bar = 0; bar < label->cols(); ++bar) {
            // The bars stand on a common base line: with pillarHeightMax 16, a bar of height 6
            // starts 10 below the top margin and ends at 16.
            const double height = label->bar(static_cast<std::size_t>(bar));
            painter.drawRect(QRectF(origin.x() + x,
                                    origin.y() + label->topMargin() + label->pillarHeightMax() - height,
                                    label->pillarWidth(), height));
            x += label->padding() + label->pillarWidth();
        }
    }
    const auto& panel = m_screen->activeController();
    if (!m_screen->activePanelVisible() || !panel) {
        return;
    }
    drawNamed(painter, "state_joined_bg", kBody);
    drawHead(painter, QRect(12, 56, 64, 64), panel->logo(), panel->idText(), qs(panel->nameText()), false);
    drawText(painter, QRect(88, 54, 170, 24), qs(panel->nameText()), 15, on);
    drawText(painter, QRect(88, 80, 170, 20), QStringLiteral("ID %1").arg(qs(panel->idText())), 12, on);
    drawNamed(painter, "online_blue_boy", QRect(88, 106, 16, 16));
    drawText(painter, QRect(108, 104, 150, 20), qs(panel->onlinesText()), 12, on);
    drawNamed(painter, "state_joined_exit", kExit);
}

void CurrentRoomView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Tested before the panel, so with the panel open the button closes it through toggle() and is
    // not taken as a tap outside.
    if (kButton.contains(at) && m_screen->voiceStatusVisible()) {
        m_screen->toggle();
        return;
    }
    // This copy of the shared pointer keeps the panel alive while its handler runs.
    const auto panel = m_screen->activeController();
    if (!m_screen->activePanelVisible() || !panel) {
        return;
    }
    // The exit is tested before the body, so it wins where the two overlap.
    if (kExit.contains(at)) {
        panel->onClick();
    } else if (kBody.contains(at)) {
        panel->tapBody();
    } else {
        panel->tapOutside();
    }
}

std::shared_ptr<StateController> attachCurrentRoom(QWidget& listScreen, CurrentRoomEnvironment environment) {
    auto screen = std::make_shared<StateController>(std::move(environment));
    // The view starts without a parent or owner; followScreen ties its deletion to the list
    // screen, and the window becomes its parent once the screen is visible.
    auto* view = new CurrentRoomView(screen, nullptr, CurrentRoomView::Placement::OverList);
    view->followScreen(listScreen);
    return screen;
}

}  // namespace roomui
