/*
 * Shows the controller's full-screen state above the window: a black backdrop, the picture and the
 * lock button. refresh is the centre of it: it fits the layer to the window, works out the covered
 * area, and sets visibility, mask and stacking from that. The constructor and each mouse release
 * end in refresh. Visibility and mask change nowhere else, so a controller change made elsewhere
 * needs a call to it.
 */
#include "roomui/video/FullScreenLayer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QSize>

#include <numbers>
#include <utility>
#include <vector>

#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"
#include "roomui/video/VideoModeView.h"

namespace roomui {

using videoparts::drawNamed;
using videoparts::mix;
using videoparts::toQt;

namespace {

constexpr double kTurnSeconds = 0.5;
constexpr QSize kLockSize{44, 44};

}  // namespace

// The window must not be null: refresh, called at the end, reads its rectangle.
FullScreenLayer::FullScreenLayer(std::shared_ptr<VideoModeController> controller, QWidget* window)
    : QWidget(window), m_controller(std::move(controller)) {
    setObjectName(QStringLiteral("videoFullScreen"));
    // The lock is listed before the picture, the same order in which mouseReleaseEvent tests them.
    kit::setTapAreas(*this, [this] {
        std::vector<kit::TapArea> areas;
        if (const auto& lock = m_controller->lockButton(); lock.onWindow) {
            // Named after what a tap does: the locked picture shows the closed lock.
            areas.push_back(
                {lock.image == "lock_normal" ? QStringLiteral("解锁画面") : QStringLiteral("锁定画面"),
                 lockRect(), true});
        }
        if (m_controller->fullScreen().pictureOnWindow) {
            areas.push_back({QStringLiteral("视频画面"), rect(), true});
        }
        return areas;
    });
    refresh();
}

void FullScreenLayer::refresh() {
    auto* window = parentWidget();
    // This comes first because lockRect centres the button in the layer's own size; with an old
    // size the mask would sit in the wrong place.
    if (geometry() != window->rect()) {
        setGeometry(window->rect());
    }
    const auto& full = m_controller->fullScreen();
    const bool whole = full.pictureOnWindow || full.backdrop;
    // The picture or the backdrop claims the whole window, the lock alone claims its square, and
    // with neither the rectangle is empty and the layer hides.
    const QRect covered = whole ? rect() : m_controller->lockButton().onWindow ? lockRect() : QRect();
    setVisible(!covered.isEmpty());
    // Raised only while it shows: raising a layer over the whole window draws it all again.
    if (!isHidden()) {
        // The mask limits both drawing and mouse input to the lock's square, so clicks around it
        // reach the window beneath. It has to be cleared for the whole-window case, or only that
        // square would show.
        if (whole) {
            clearMask();
        } else {
            setMask(QRegion(covered));
        }
        raise();
        update();
    }
    // What it painted where it no longer shows is drawn over by the window beneath.
    if (!m_covered.isEmpty() && !covered.contains(m_covered)) {
        // Going from the whole window to the lock alone, the small square cannot contain the old
        // area, so the window repaints it. When the layer grows, nothing is uncovered and this is
        // skipped.
        kit::UIUtil::repaintBeneath(*window, m_covered);
    }
    // Stored last, as the check above needs the area of the previous refresh.
    m_covered = covered;
}

// In an 800 x 600 layer the square starts at (378, 278).
QRect FullScreenLayer::lockRect() const {
    return {(width() - kLockSize.width()) / 2, (height() - kLockSize.height()) / 2, kLockSize.width(),
            kLockSize.height()};
}

void FullScreenLayer::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const auto& full = m_controller->fullScreen();
    if (full.backdrop) {
        // Whole pixels, a point past the edges: where the window's edge falls inside a device
        // pixel (a fractional display scale), a blended last row would keep the room's colour.
        painter.fillRect(QRectF(rect()).adjusted(0, 0, 1, 1), Qt::black);
    }
    // Smoothing is switched on only after the backdrop, whose edges must stay unblended.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (full.pictureOnWindow) {
        drawPicture(painter, full);
    }
    // Drawn after the picture so that the lock lies on top of it.
    if (m_controller->lockButton().onWindow) {
        drawLock(painter);
    }
}

void FullScreenLayer::mouseReleaseEvent(QMouseEvent* event) {
    // The lock lies inside the picture's area, so it is tested first; otherwise each tap on it
    // would count as a tap on the picture.
    if (m_controller->lockButton().onWindow && lockRect().contains(event->position().toPoint())) {
        m_controller->toggleForLockScreen();
    } else if (m_controller->fullScreen().pictureOnWindow) {
        m_controller->singleTapRecognized();
    }
    refresh();
}

void FullScreenLayer::drawPicture(QPainter& painter, const FullScreenState& full) {
    PictureTransform shown = full.transform;
    const double t = m_turn.progress(full.animatingTo.has_value(), kTurnSeconds);
    // While a turn runs, each part of the transform is blended separately between its resting and
    // its target value.
    if (full.animatingTo) {
        const auto& to = *full.animatingTo;
        shown = {mix(full.transform.tx, to.tx, t), mix(full.transform.ty, to.ty, t),
                 mix(full.transform.rotation, to.rotation, t), mix(full.transform.scale, to.scale, t)};
    }
    const QRectF frame = toQt(full.pictureFrame);
    painter.save();
    // The origin moves to the picture's centre first, so that turning and scaling work about the
    // middle. The rotation is kept in radians and QPainter wants degrees: pi / 2 becomes 90.
    painter.translate(frame.center() + QPointF(shown.tx, shown.ty));
    painter.rotate(shown.rotation * 180 / std::numbers::pi);
    painter.scale(shown.scale, shown.scale);
    const QRectF local(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());
    // The black fill stands in for the picture while there is no video frame.
    painter.fillRect(local, Qt::black);
    const auto& layer = m_controller->player().video_frame();
    if (layer && layer->picture) {
        drawVideoPicture(painter, layer->picture, local);
    }
    painter.restore();
}

void FullScreenLayer::drawLock(QPainter& painter) {
    const auto& lock = m_controller->lockButton();
    const QRectF box = lockRect();
    painter.save();
    painter.translate(box.center());
    painter.rotate(lock.rotation * 180 / std::numbers::pi);
    const QRectF local(-box.width() / 2, -box.height() / 2, box.width(), box.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(25, 25, 25, 178));
    painter.drawRoundedRect(local, 6, 6);
    // Eight points off each side leave a 28 x 28 picture in the 44-point box.
    drawNamed(painter, lock.image, local.adjusted(8, 8, -8, -8));
    painter.restore();
}

}  // namespace roomui
