/*
 * Paints the talk panel from the controller's current state and translates mouse and key input
 * into its press, slide, release and outside-tap calls. The view keeps only what belongs to the
 * input: whether the button is held, whether a press began outside the box, and the last pointer
 * height. Input handlers do not alter the picture themselves; the controller and its level grid
 * each announce changes, and both subscriptions just ask for a repaint. Controller frames are
 * relative to the box and are shifted by its corner before use.
 */
#include "roomui/talk/VoicePanelView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/TapTargets.h"
#include "roomui/panel/SpeakViewParts.h"

namespace roomui {

using kit::qs;
using kit::roundedQRect;
using kit::Palette::Role;
using speakparts::drawNamed;
using speakparts::drawText;
using speakparts::images;

VoicePanelView::VoicePanelView(std::shared_ptr<VoiceController> controller, QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)) {
    setObjectName(QStringLiteral("voicePanel"));
    setFocusPolicy(Qt::StrongFocus);
    m_changes = m_controller->changes().subscribe([this] { update(); });
    m_levelChanges = m_controller->voiceStatus().changes().subscribe([this] { update(); });
    // Worked out on request, because the button moves with slides and locking and may be disabled.
    kit::setTapAreas(*this, [this] {
        return std::vector<kit::TapArea>{
            {QStringLiteral("按住说话"), buttonRect(), m_controller->button().enabled},
            // Above the box: the tap outside that closes the panel.
            {QStringLiteral("关闭"), QRect(0, 0, width(), kBox.top()), true}};
    });
}

QRect VoicePanelView::buttonRect() const {
    // The resting frame at (84, 78) in a box at (45, 110) lands at (129, 188) in the view; locked,
    // its top is at 173.
    return roundedQRect(m_controller->button().frame).translated(kBox.topLeft());
}

void VoicePanelView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kit::Palette::dim());
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::Palette::colour(Role::Dark));
    painter.drawRoundedRect(kBox, 14, 14);
    const QColor on = kit::Palette::colour(Role::OnColour);
    drawText(painter, QRect(kBox.x(), kBox.y() + 16, kBox.width(), 24), qs(m_controller->title()), 15, on,
             Qt::AlignCenter);

    const auto& button = m_controller->button();
    std::string_view image = button.normalImage;
    // Disabled wins over held. While talking or locked the controller has no highlighted image, so
    // the normal one is drawn even during a hold.
    if (!button.enabled) {
        image = button.disabledImage;
    } else if (m_held && button.highlightedImage) {
        image = *button.highlightedImage;
    }
    drawNamed(painter, image, buttonRect());

    const auto& level = m_controller->voiceStatus();
    const QRect grid = roundedQRect(VoiceController::kLevelFrame).translated(kBox.topLeft());
    const QPixmap empty = images().stretched("voice_energy_empty", QSize(4, 4));
    const QPixmap fill = images().stretched("voice_energy_fill", QSize(4, 4));
    const auto cell = level.cellSize();
    // Columns are capped at the shared maximum and the fill is clamped to the row count, so a
    // reading beyond the grid cannot draw outside it.
    const auto columns = std::min<std::int32_t>(level.cols(), static_cast<std::int32_t>(kLevelColumnsMax));
    for (std::int32_t c = 0; c < columns; ++c) {
        const double x = grid.x() + level.leftMargin() + c * cell.width;
        const std::int32_t filled = std::clamp(level.column(static_cast<std::size_t>(c)), 0, level.rows());
        for (std::int32_t r = 0; r < level.rows(); ++r) {
            const double y = grid.y() + level.topMargin() + r * cell.height;
            const QRectF target(x, y, level.imageSize().width, level.imageSize().height);
            // Rows are counted from the top but fill from the bottom: with 10 rows and 3 filled,
            // rows 0 to 6 are empty and 7 to 9 filled.
            painter.drawPixmap(target.toRect(), r < level.rows() - filled ? empty : fill);
        }
    }
    if (m_controller->timerLabelVisible()) {
        drawText(painter, QRect(kBox.x(), kBox.bottom() - 36, kBox.width(), 20),
                 qs(m_controller->timerLabelText()), 13, on, Qt::AlignCenter);
    }
}

void VoicePanelView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // A press on the disabled button falls to the other branch, where it counts as inside the box
    // and so does nothing.
    if (buttonRect().contains(at) && m_controller->button().enabled) {
        m_held = true;
        m_lastY = event->position().y();
        m_controller->onDown();
    } else {
        // Closing needs both press and release outside the box; a press that starts inside and
        // ends on the dimmed part is ignored.
        m_outsidePress = !kBox.contains(at);
    }
    update();
}

void VoicePanelView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_held) {
        return;
    }
    // The drag rule is vertical: sideways moves are not the talk button's.
    const double delta = event->position().y() - m_lastY;
    // Moved on with every event, so the steps passed to the controller add up to the whole slide.
    // Qt's y grows downwards, which gives upward steps the negative sign wasDragged() expects.
    m_lastY = event->position().y();
    if (delta != 0) {
        m_controller->wasDragged(delta);
    }
}

void VoicePanelView::mouseReleaseEvent(QMouseEvent* event) {
    // Qt keeps sending the mouse to the widget that was pressed, so the hold ends wherever the
    // pointer is let go.
    if (m_held) {
        m_held = false;
        m_controller->onUp();
    } else if (m_outsidePress && !kBox.contains(event->position().toPoint())) {
        m_controller->touchOutside();
    }
    m_outsidePress = false;
    update();
}

void VoicePanelView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
            // A held key repeats; the hold is one press.
            if (!event->isAutoRepeat() && !m_held && m_controller->button().enabled) {
                m_held = true;
                m_controller->onDown();
            }
            break;
        case Qt::Key_Up:
            if (m_held) {
                // One full lock distance in a single step: from a total of 0 it gives -5, which is
                // no longer below the limit and locks at once. When already locked, the upward
                // step has no effect.
                m_controller->wasDragged(-VoiceController::kLockDistance);
            }
            break;
        case Qt::Key_Down:
            if (m_controller->status() == VoiceController::kLocked) {
                if (m_held) {
                    m_controller->wasDragged(VoiceController::kLockDistance);
                } else {
                    // With nothing held, a whole press is played through: onDown() clears the
                    // slide total and leaves the open microphone alone, the 5 points down unlock,
                    // and onUp() then finds the microphone closed.
                    m_controller->onDown();
                    m_controller->wasDragged(VoiceController::kLockDistance);
                    m_controller->onUp();
                }
            }
            break;
        case Qt::Key_Escape:
            m_controller->touchOutside();
            break;
        default:
            // Keys the panel does not use go to the base class, which ignores them so that the
            // parent can have them.
            QWidget::keyPressEvent(event);
            return;
    }
    update();
}

void VoicePanelView::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeat can also deliver release events; counting those would end the hold while the key
    // is still down.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && m_held) {
        m_held = false;
        m_controller->onUp();
        update();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

}  // namespace roomui
