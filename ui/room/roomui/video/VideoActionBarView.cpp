#include "roomui/video/VideoActionBarView.h"

#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kit/PixelEffects.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"
#include "roomui/video/GiftPickerView.h"
#include "roomui/video/VideoViewParts.h"

namespace roomui {

using kit::qs;
using kit::Palette::Role;
using videoparts::AnimationClock;
using videoparts::drawNamed;
using videoparts::kAnimationFrameMs;
using videoparts::mix;
using videoparts::toQt;
using videoparts::wrap;

namespace {

constexpr double kShrinkSeconds = 2.0;

// The countdown ring's arc as drawn, in sixteenths of a degree: start and span (none when idle).
std::optional<std::pair<int, int>> ringArc(const CircularProgressView& ring, const QRectF& frame) {
    const auto arc = ring.arc(frame.width());
    if (!arc) {
        return std::nullopt;
    }
    const double start = -arc->startAngle * 180 / std::numbers::pi;
    const double span = -(arc->endAngle - arc->startAngle) * 180 / std::numbers::pi;
    return std::pair{static_cast<int>(std::lround(start * 16)), static_cast<int>(std::lround(span * 16))};
}

// Where the ring draws: its frame, and the pixel around it its smoothed edge may touch.
// Whether the ring to draw now differs to the eye from the one last drawn: it came or went, or an
// end moved a quarter of a pixel at its rim. A tick turns the ring by a third of a degree, a
// twentieth of a pixel at the rim of a 22-point ring, so most ticks draw nothing.
bool ringMovedVisibly(const std::optional<std::pair<int, int>>& drawn,
                      const std::optional<std::pair<int, int>>& now, const QRectF& frame, double ratio) {
    if (drawn.has_value() != now.has_value()) {
        return true;
    }
    if (!now) {
        return false;
    }
    const double rim = std::max(frame.width() / 2 * ratio, 1.0);
    const double step = 0.25 / rim * 180 / std::numbers::pi * 16;
    return std::abs(now->first - drawn->first) >= step || std::abs(now->second - drawn->second) >= step;
}

QRect ringRect(const QRectF& frame) {
    return frame.toAlignedRect().adjusted(-1, -1, 1, 1);
}

}  // namespace

// Over the window: the two pictures shrinking into the screen, which start above the bar.
class VideoActionBarView::Overlay final : public QWidget {
public:
    Overlay(VideoActionBarView& bar, QWidget* window) : QWidget(window), m_bar(bar) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("videoGiftAnimations"));
    }
    void refresh() {
        if (geometry() != parentWidget()->rect()) {
            setGeometry(parentWidget()->rect());
        }
        // Over the whole window: shown, raised and drawn again only while a picture shows, since
        // each of those draws the window beneath it again.
        const auto& state = m_bar.m_bar->state();
        if (state.flower.hidden && state.gift.hidden) {
            hide();
            return;
        }
        show();
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF origin = m_bar.mapTo(parentWidget(), QPoint(0, 0));
        const auto& state = m_bar.m_bar->state();
        draw(painter, state.flower, origin, m_flower);
        draw(painter, state.gift, origin, m_gift);
    }

private:
    void draw(QPainter& painter, const ShrinkingPicture& picture, QPointF origin, AnimationClock& clock) {
        const double t = clock.progress(picture.target.has_value(), kShrinkSeconds);
        if (picture.hidden) {
            return;
        }
        QRectF frame = toQt(picture.frame);
        if (picture.target) {
            const QRectF to = toQt(*picture.target);
            frame = {mix(frame.x(), to.x(), t), mix(frame.y(), to.y(), t), mix(frame.width(), to.width(), t),
                     mix(frame.height(), to.height(), t)};
        }
        frame.translate(origin);
        if (picture.picture) {
            painter.drawImage(frame, wrap(*picture.picture));
        } else {
            drawNamed(painter, picture.image, frame);
        }
    }

    VideoActionBarView& m_bar;
    AnimationClock m_flower;
    AnimationClock m_gift;
};

VideoActionBarView::VideoActionBarView(std::shared_ptr<VideoActionController> bar, QWidget* parent)
    : QWidget(parent), m_bar(std::move(bar)) {
    setObjectName(QStringLiteral("videoActionBar"));
    // The bar fills its whole rectangle: what lies beneath is not drawn with each tick of the ring.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(320, 48);
    kit::setTapAreas(*this, [this] {
        return std::vector<kit::TapArea>{
            {QStringLiteral("送花"), buttonRect(VideoActionController::Button::Flower), true},
            {QStringLiteral("聊天"), buttonRect(VideoActionController::Button::Say), true}};
    });
    m_changes = m_bar->changes().subscribe([this] { refresh(); });
    m_animation = new QTimer(this);
    m_animation->setInterval(kAnimationFrameMs);
    connect(m_animation, &QTimer::timeout, this, &VideoActionBarView::refresh);
}

void VideoActionBarView::refresh() {
    const auto& state = m_bar->state();
    const Look look{state.flowerImage,       state.sayImage,       state.badgeText,
                    toQt(state.flowerFrame), toQt(state.sayFrame), toQt(state.badgeFrame),
                    toQt(state.ringFrame)};
    const auto arc = ringArc(m_bar->ring(), toQt(state.ringFrame));
    if (look != m_look) {
        m_look = look;
        m_ringArc = arc;
        update();
    } else if (ringMovedVisibly(m_ringArc, arc, toQt(state.ringFrame), devicePixelRatioF())) {
        // The ring ticks twice a second for ten minutes: only its square is drawn again, once the
        // ticks moved it enough to see.
        m_ringArc = arc;
        update(ringRect(toQt(state.ringFrame)));
    }
    if (m_overlay) {
        m_overlay->refresh();
    }
    if (state.flower.target || state.gift.target) {
        if (!m_animation->isActive()) {
            m_animation->start();
        }
    } else {
        m_animation->stop();
    }
    auto sheet = m_bar->giftSheet();
    auto* picker = static_cast<GiftPickerView*>(m_picker.data());
    if (picker != nullptr && (sheet == nullptr || &picker->sheet() != sheet.get())) {
        // Later: the change may be told from inside the picker's own tap.
        picker->hide();
        picker->deleteLater();
        m_picker = nullptr;
    }
    if (sheet != nullptr && m_picker.isNull()) {
        m_picker = new GiftPickerView(sheet, window());
        m_picker->show();
    }
}

VideoActionBarView::~VideoActionBarView() {
    delete m_overlay.data();
    delete m_picker.data();
}

void VideoActionBarView::showEvent(QShowEvent* /*event*/) {
    if (!m_overlay) {
        m_overlay = new Overlay(*this, window());
        m_overlay->refresh();
    }
}

QRect VideoActionBarView::buttonRect(VideoActionController::Button button) const {
    const auto& state = m_bar->state();
    switch (button) {
        case VideoActionController::Button::Flower:
            return toQt(state.flowerFrame).toRect();
        case VideoActionController::Button::Say:
            return toQt(state.sayFrame).toRect();
        case VideoActionController::Button::Gift:
            return {};
    }
    return {};
}

void VideoActionBarView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // The ground is filled whole pixels at a time: smoothed, an edge that falls inside a pixel row
    // (at a display scale with a fraction) would let the lighter screen beneath show through it.
    painter.fillRect(rect(), kit::Palette::colour(Role::Dark));
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& state = m_bar->state();
    drawNamed(painter, state.flowerImage, toQt(state.flowerFrame));
    drawNamed(painter, state.sayImage, toQt(state.sayFrame));

    const QRectF ringFrame = toQt(state.ringFrame);
    if (const auto arc = m_bar->ring().arc(ringFrame.width())) {
        const auto drawn = ringArc(m_bar->ring(), ringFrame);
        const QRect at = ringRect(ringFrame);
        const double ratio = devicePixelRatioF();
        if (m_ring.isNull() || m_ringAt != at || m_ringDrawnArc != drawn ||
            m_ring.devicePixelRatio() != ratio) {
            m_ring = QImage(at.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            m_ring.setDevicePixelRatio(ratio);
            m_ring.fill(Qt::transparent);
            // Drawn by hand, pixel by pixel: a stroked arc builds and fills an outline through the
            // raster engine, which at two ticks a second cost the bar more than all else it draws.
            const QPointF centre = (ringFrame.center() - QPointF(at.topLeft())) * ratio;
            auto* words = reinterpret_cast<std::uint32_t*>(m_ring.bits());
            const auto stride = static_cast<std::size_t>(m_ring.bytesPerLine()) / sizeof(std::uint32_t);
            kit::strokeArc(std::span(words, stride * static_cast<std::size_t>(m_ring.height())),
                           m_ring.width(), m_ring.height(), stride,
                           {centre.x(), centre.y(), arc->radius * ratio, arc->lineWidth * ratio,
                            arc->startAngle, arc->endAngle},
                           qRgba(78, 93, 104, 128));
            m_ringAt = at;
            m_ringDrawnArc = drawn;
        }
        painter.drawImage(at.topLeft(), m_ring);
    }
    const QRectF badge = toQt(state.badgeFrame);
    drawNamed(painter, "room_flower_count_bg", badge);
    const QFont badgeFont = kit::UIUtil::defaultFontWithSize(10);
    if (const QString text = qs(state.badgeText); text != m_badgeText || m_badgeLine.text().isNull()) {
        m_badgeText = text;
        m_badgeLine.setText(
            QFontMetrics(badgeFont).elidedText(text, Qt::ElideRight, static_cast<int>(badge.width())));
        m_badgeLine.setTextFormat(Qt::PlainText);
        m_badgeLine.prepare(QTransform(), badgeFont);
    }
    painter.setFont(badgeFont);
    painter.setPen(kit::Palette::colour(Role::OnColour));
    const QSizeF line = m_badgeLine.size();
    painter.drawStaticText(
        QPointF(badge.center().x() - line.width() / 2, badge.center().y() - line.height() / 2), m_badgeLine);
}

void VideoActionBarView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    for (const auto button : {VideoActionController::Button::Flower, VideoActionController::Button::Say}) {
        if (buttonRect(button).contains(at)) {
            m_bar->onClick(button);
        }
    }
    update();
}

}  // namespace roomui
