#pragma once
// What the video rooms' views draw alike: named pictures and elided texts kept drawn, pictures
// read where they lie, the gift board and the clock of the animations the views run themselves.
// GUI thread only.

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <string_view>

#include "kit/Geometry.h"
#include "kit/widgets/UiKit.h"
#include "platform/Image.h"
#include "roomui/video/VideoModeController.h"
#include "video/VideoPlayerView.h"

class QPainter;

namespace roomui::videoparts {

// The frame interval of the animations the views run themselves.
constexpr int kAnimationFrameMs = 33;

[[nodiscard]] const kit::QtImageStore& images();
[[nodiscard]] QRectF toQt(const kit::Rect& rect);
[[nodiscard]] QRectF toQt(const video::ViewRect& rect);
// A named picture drawn at its size, kept drawn for the next paint.
void drawNamed(QPainter& painter, std::string_view name, const QRectF& rect);
// The text elided to the width, kept elided for the next paint.
void drawText(QPainter& painter, const QRectF& rect, const QString& value, double size, const QColor& colour,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
[[nodiscard]] QImage::Format qtFormat(platform::PixelLayout layout);
// The image reads the pixels where they lie, read-only: a write would copy them first.
QImage wrap(const platform::Image& image);

// The share of an animation gone, from when the view first saw it.
class AnimationClock {
public:
    double progress(bool running, double seconds) {
        if (!running) {
            m_started = false;
            return 1;
        }
        if (!m_started) {
            m_started = true;
            m_timer.start();
        }
        return std::min(1.0, static_cast<double>(m_timer.elapsed()) / (seconds * 1000));
    }

private:
    QElapsedTimer m_timer;
    bool m_started = false;
};

[[nodiscard]] double mix(double from, double to, double t);
// The gift board at its bar's frame, moved by the origin.
void drawBoard(QPainter& painter, const VideoModeController& panel, QPointF origin);

}  // namespace roomui::videoparts
