/*
 * Draws the video room's panel, action bar, gift picker, count confirmation and gift board, and
 * turns mouse releases into calls on their controllers. State lives in the controllers and sheets:
 * a tap calls one, and for the panel and the bar its change notice comes back into refresh(),
 * which schedules painting, runs or stops a frame timer and keeps the extra widgets laid over the
 * window in step. Paint code reads that state afresh and keeps only derived pictures, elided texts
 * and animation clocks. The full-screen layer, the shrinking-picture overlay and the picker are
 * children of the window, not of the view that makes them, so that view deletes them.
 * installVideo() hooks the panel and the bar into the room by identifier, and makeVideoView()
 * picks the widget by the child's type.
 */
#include "roomui/video/VideoWidgets.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "kit/PixelEffects.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"
#include "roomui/room/InfoBarArea.h"
#include "roomui/video/VideoPanels.h"

namespace roomui {

namespace {

using kit::qs;

using kit::Palette::Role;

// The frame interval of the animations the views run themselves.
constexpr int kAnimationFrameMs = 33;
// The controller gives only where the picture is turning to; this length and the view's own clock
// decide how far the turn has come at each paint.
constexpr double kTurnSeconds = 0.5;
constexpr double kShrinkSeconds = 2.0;
// Used for painting the lock, for its hit test and for the layer's mask, so a change here moves
// all three together.
constexpr QSize kLockSize{44, 44};
// Named pictures kept drawn at their sizes; far more than the panels show at once.
constexpr std::size_t kDrawnPictures = 64;

const kit::QtImageStore& images() {
    return kit::QtImageStore::shared();
}

QRectF toQt(const kit::Rect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}
QRectF toQt(const video::ViewRect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

// Draws a picture from the store stretched to the rectangle, rounded to whole pixels so that the
// size can serve as a cache key. An empty rectangle draws nothing.
void drawNamed(QPainter& painter, std::string_view name, const QRectF& rect) {
    const QRect whole = rect.toRect();
    if (whole.isEmpty()) {
        return;
    }
    // A name the store lacks gets a placeholder, which is not kept: the store is asked again at
    // the next paint, so a picture it holds by then is drawn.
    if (images().has(name)) {
        // The store draws a picture afresh at each call; the bar and the panel draw the same few at
        // the same sizes with each tick and each video picture. Only the GUI thread paints.
        static std::map<std::tuple<std::string, int, int>, QPixmap, std::less<>> drawn;
        auto key = std::make_tuple(std::string(name), whole.width(), whole.height());
        auto found = drawn.find(key);
        if (found == drawn.end()) {
            // The cache is emptied as a whole instead of dropping its oldest entry. With 64
            // pictures kept, the next new name or size clears all of them and leaves just itself;
            // the others are made again when next painted.
            if (drawn.size() >= kDrawnPictures) {
                drawn.clear();
            }
            found = drawn.emplace(std::move(key), images().stretched(name, whole.size())).first;
        }
        painter.drawPixmap(whole, found->second);
    } else {
        painter.drawPixmap(whole, images().placeholder(name, {}, whole.size(), false));
    }
}

// Draws one line of text, cut with an ellipsis where it is wider than the rectangle. It leaves its
// font and pen set on the painter, so a caller that draws more must set its own.
void drawText(QPainter& painter, const QRectF& rect, const QString& value, double size, const QColor& colour,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    // The font must be set before the metrics are read below, since eliding measures with the
    // painter's current font.
    painter.setFont(kit::UIUtil::defaultFontWithSize(size));
    painter.setPen(colour);
    // Eliding measures the text again at each paint, and the same few texts are drawn with each tick
    // and picture; kept per text, size and width until they change. Only the GUI thread paints.
    static std::map<std::tuple<QString, double, int>, QString> elided;
    // Colour and alignment are left out of the key because they do not change where the text is
    // cut. The width is truncated to whole pixels, so 230.0 and 230.9 share one entry.
    auto key = std::make_tuple(value, size, static_cast<int>(rect.width()));
    auto found = elided.find(key);
    if (found == elided.end()) {
        // Far more than the panels show at once.
        constexpr std::size_t kElidedTexts = 64;
        if (elided.size() >= kElidedTexts) {
            elided.clear();
        }
        found = elided
                    .emplace(std::move(key), painter.fontMetrics().elidedText(value, Qt::ElideRight,
                                                                              static_cast<int>(rect.width())))
                    .first;
    }
    painter.drawText(rect, static_cast<int>(align), found->second);
}

// The countdown ring's arc as drawn, in sixteenths of a degree: start and span (none when idle).
std::optional<std::pair<int, int>> ringArc(const CircularProgressModel& ring, const QRectF& frame) {
    // Qt counts angles counter-clockwise in sixteenths of a degree, while the ring's radians run
    // the other way, hence the minus signs. An arc from -π/2 to 0 gives a start of 90 * 16 = 1440
    // and a span of -1440. Rounding to these steps also lets the bar compare two arcs exactly and
    // skip a repaint when nothing visible moved.
    const auto arc = ring.arc(frame.width());
    if (!arc) {
        return std::nullopt;
    }
    const double start = -arc->startAngle * 180 / std::numbers::pi;
    const double span = -(arc->endAngle - arc->startAngle) * 180 / std::numbers::pi;
    return std::pair{static_cast<int>(std::lround(start * 16)), static_cast<int>(std::lround(span * 16))};
}

// Where the ring draws: its frame, and the pixel around it its smoothed edge may touch.
QRect ringRect(const QRectF& frame) {
    // The frame is first widened to whole pixels, then by one on each side. A frame at (10, 4) of
    // 30 by 30 gives (9, 3) of 32 by 32. Both the repaint region and the ring's cached picture use
    // this rectangle, so they must keep agreeing.
    return frame.toAlignedRect().adjusted(-1, -1, 1, 1);
}

QImage::Format qtFormat(platform::PixelLayout layout) {
    switch (layout) {
        case platform::PixelLayout::rgb:
            return QImage::Format_RGB888;
        case platform::PixelLayout::rgba:
            return QImage::Format_RGBA8888;
        case platform::PixelLayout::bgrx:
            // RGB32 is a native-endian word 0xFFRRGGBB: the layout's bytes only on a little-endian
            // machine.
            static_assert(std::endian::native == std::endian::little);
            return QImage::Format_RGB32;
    }
    // Reached only by a value outside the enumeration; a QImage made with this format is a null
    // image.
    return QImage::Format_Invalid;
}

// The image reads the pixels where they lie, read-only: a write would copy them first.
QImage wrap(const platform::Image& image) {
    // Nothing here keeps the pixels alive: the platform image must outlive the returned QImage and
    // its copies. The callers below draw it at once from a picture their model holds.
    return {image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
            static_cast<qsizetype>(image.stride()), qtFormat(image.layout)};
}

// True while the user is typing somewhere. With no focus widget the casts all yield null and the
// answer is false.
bool textFieldHasFocus() {
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(focus) != nullptr || qobject_cast<QTextEdit*>(focus) != nullptr ||
           qobject_cast<QPlainTextEdit*>(focus) != nullptr;
}

// The share of an animation gone, from when the view first saw it.
class AnimationClock {
public:
    // Call this at each paint, also while nothing runs: a call with running false is what rearms
    // the clock, and the next running call then starts from zero. A second animation that follows
    // with no idle call between them would carry on the first one's time. For half a second, 250
    // ms gives 0.5, and the share stays at 1 once the time is over.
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

double mix(double from, double to, double t) {
    return from + (to - from) * t;
}

// A rolling number's windows, each showing its strip at its final place.
void drawRollingNumber(QPainter& painter, const RollingNumberModel& number, QPointF origin,
                       const QColor& colour) {
    painter.setFont(kit::UIUtil::defaultFontWithSize(GiftBoardCell::kNumberFontSize));
    painter.setPen(colour);
    for (const auto& window : number.windows()) {
        if (window.hidden) {
            continue;
        }
        // The window's clip is relative to the window, the window's frame to the number and the
        // number to the origin, so the three offsets add up here.
        const QRectF clip = toQt(window.clip()).translated(origin + toQt(window.frame).topLeft());
        painter.save();
        painter.setClipRect(clip);
        const double line = window.oneDigitHeight();
        // The whole strip is laid out downwards and the clip hides all but the part in the window.
        // With a line height of 12 and a stripY of -24, entry 2 lands exactly at the top of the
        // window.
        for (std::size_t i = 0; i < window.strip().size(); ++i) {
            const QRectF at(clip.x(), clip.y() + window.stripY() + line * static_cast<double>(i),
                            clip.width(), line);
            painter.drawText(at, Qt::AlignCenter, QString::number(window.strip()[i]));
        }
        painter.restore();
    }
}

// The bar's frame is in panel coordinates. The panel passes a zero origin, and the standalone
// board view passes the negated corner of the bar to bring it to its own corner.
void drawBoard(QPainter& painter, const VideoModeController& panel, QPointF origin) {
    const auto& board = panel.board();
    const QRectF bar = toQt(board.bar).translated(origin);
    painter.fillRect(bar, kit::Palette::colour(Role::Dark));
    // The scroll area is given relative to the bar, so it moves with it. The arrows are drawn
    // before the clip is set, as they belong to the bar and not to the scrolled content.
    const QRectF scroll = toQt(board.scroll).translated(bar.topLeft());
    const QColor muted = kit::Palette::colour(Role::Grey);
    if (!board.leftArrowHidden) {
        drawText(painter, QRectF(bar.x(), bar.y(), 20, bar.height()), QStringLiteral("‹"), 18, muted,
                 Qt::AlignCenter);
    }
    if (!board.rightArrowHidden) {
        drawText(painter, QRectF(bar.right() - 20, bar.y(), 20, bar.height()), QStringLiteral("›"), 18, muted,
                 Qt::AlignCenter);
    }
    painter.save();
    painter.setClipRect(scroll);
    // Scrolling right moves the content left: with an offset of 50 the divider at 168 appears 118
    // pixels into the scroll area. The divider lines and the cells all hang on this point and so
    // scroll together.
    const QPointF content = scroll.topLeft() - QPointF(board.offsetX, 0);
    painter.setPen(QColor(39, 40, 43));
    painter.drawLine(content + QPointF(168, 4), content + QPointF(168, 47));
    painter.setPen(QColor(16, 20, 22));
    painter.drawLine(content + QPointF(169, 4), content + QPointF(169, 47));
    for (const auto& cell : panel.boardCells()) {
        if (cell.hidden) {
            continue;
        }
        const QPointF at = content + toQt(cell.frame).topLeft();
        drawNamed(painter, cell.giftImage, toQt(cell.giftFrame()).translated(at));
        drawRollingNumber(painter, cell.num(), at + toQt(cell.num().frame).topLeft(), QColor(117, 124, 127));
    }
    painter.restore();
}

}  // namespace

// Draws a decoded picture into the target, scaled when the sizes differ. The picture pointer must
// not be null; both callers test it first.
void drawVideoPicture(QPainter& painter, const std::shared_ptr<const video::VideoImage>& picture,
                      const QRectF& target) {
    const platform::Image& image = picture->image;
    // A buffer shorter than its stated size would be read past its end. With a stride of 1280 and
    // a height of 240 it must hold at least 307200 bytes, otherwise nothing is drawn.
    if (image.width == 0 || image.height == 0 || image.pixels.size() < image.stride() * image.height) {
        return;
    }
    // The decoder's layout is one the raster engine blends straight, so the picture is drawn from
    // its own pixels with no conversion and no copy. The image holds the picture for as long as any
    // copy of it lives, should the painter keep one beyond this call.
    const QImage wrapped(
        image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
        static_cast<qsizetype>(image.stride()), qtFormat(image.layout),
        [](void* held) { delete static_cast<std::shared_ptr<const video::VideoImage>*>(held); },
        new std::shared_ptr<const video::VideoImage>(picture));
    // At equal size the picture is placed by its corner alone, which needs no scaling to the
    // target rectangle.
    if (target.size() == QSizeF(wrapped.size())) {
        painter.drawImage(target.topLeft(), wrapped);
    } else {
        painter.drawImage(target, wrapped);
    }
}

// --- Full screen

// Over the whole window: the black backdrop, the picture while it is on the window, and the lock
// button. It takes the mouse only where it shows something.
class FullScreenLayer final : public QWidget {
public:
    // The layer is a child of the window, so it lies over everything in it and not just over the
    // panel. The controller is shared and stays alive as long as the layer does.
    FullScreenLayer(std::shared_ptr<VideoModeController> controller, QWidget* window)
        : QWidget(window), m_controller(std::move(controller)) {
        setObjectName(QStringLiteral("videoFullScreen"));
        // The lambda reads the controller when it is called, so the areas offered follow the lock
        // and the picture as they come and go.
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
        // The first refresh gives the layer its geometry and decides whether it shows at all.
        refresh();
    }

    // Brings the layer in line with the controller. The panel calls it with each of its own
    // refreshes, and the layer calls it after a tap.
    void refresh() {
        auto* window = parentWidget();
        // A child widget does not follow its window's size by itself, so the size is compared at
        // each refresh. The lock's place depends on it and is worked out after this step.
        if (geometry() != window->rect()) {
            setGeometry(window->rect());
        }
        const auto& full = m_controller->fullScreen();
        const bool lock = m_controller->lockButton().onWindow;
        setVisible(full.pictureOnWindow || full.backdrop || lock);
        // Raised only while it shows: raising a layer over the whole window draws it all again.
        if (isHidden()) {
            return;
        }
        // With only the lock showing, the mask cuts the layer down to the lock's square, so that
        // taps elsewhere reach the widgets beneath. The mask must be cleared before a backdrop or
        // picture shows, or just that square of it would be visible.
        if (full.backdrop || full.pictureOnWindow) {
            clearMask();
        } else if (lock) {
            setMask(QRegion(lockRect()));
        }
        raise();
        update();
    }

    // Centred in the layer. In a window of 320 by 480 the square lies at (138, 218).
    [[nodiscard]] QRect lockRect() const {
        return {(width() - kLockSize.width()) / 2, (height() - kLockSize.height()) / 2, kLockSize.width(),
                kLockSize.height()};
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // Order matters: the backdrop first, then the picture, then the lock on top of both.
        const auto& full = m_controller->fullScreen();
        if (full.backdrop) {
            painter.fillRect(rect(), Qt::black);
        }
        if (full.pictureOnWindow) {
            drawPicture(painter, full);
        }
        if (m_controller->lockButton().onWindow) {
            drawLock(painter);
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        // The lock is tested first because the picture takes taps over the whole layer and would
        // otherwise swallow the lock's. With a backdrop alone, a release does nothing but refresh.
        if (m_controller->lockButton().onWindow && lockRect().contains(event->position().toPoint())) {
            m_controller->toggleForLockScreen();
        } else if (m_controller->fullScreen().pictureOnWindow) {
            m_controller->singleTapRecognized();
        }
        refresh();
    }

private:
    void drawPicture(QPainter& painter, const FullScreenState& full) {
        PictureTransform shown = full.transform;
        // Asked even when no turn is running, since that call rearms the clock for the next turn.
        const double t = m_turn.progress(full.animatingTo.has_value(), kTurnSeconds);
        if (full.animatingTo) {
            const auto& to = *full.animatingTo;
            // All four parts move by the same share. A quarter turn from 0 to π/2 stands at π/8,
            // or 22.5 degrees, after 125 ms of the half second. The share stays at 1 until the
            // controller clears the target, so the picture rests at its new place and does not
            // jump back.
            shown = {mix(full.transform.tx, to.tx, t), mix(full.transform.ty, to.ty, t),
                     mix(full.transform.rotation, to.rotation, t), mix(full.transform.scale, to.scale, t)};
        }
        const QRectF frame = toQt(full.pictureFrame);
        painter.save();
        // The origin is put at the picture's centre, moved by the shift, before turning and
        // scaling. The rectangle drawn afterwards is centred on zero, so the picture turns about
        // its own middle and the shift itself is neither turned nor scaled.
        painter.translate(frame.center() + QPointF(shown.tx, shown.ty));
        painter.rotate(shown.rotation * 180 / std::numbers::pi);
        painter.scale(shown.scale, shown.scale);
        const QRectF local(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());
        // Black is laid under the picture so the frame is filled even while the player has no
        // picture to draw.
        painter.fillRect(local, Qt::black);
        const auto& layer = m_controller->player().video_frame();
        if (layer && layer->picture) {
            drawVideoPicture(painter, layer->picture, local);
        }
        painter.restore();
    }

    void drawLock(QPainter& painter) {
        const auto& lock = m_controller->lockButton();
        const QRectF box = lockRect();
        painter.save();
        // Turned about its own centre, so the square stays inside the layer's mask at any multiple
        // of a quarter turn. The picture is inset by 8 on each side, which leaves 28 of the 44
        // pixels.
        painter.translate(box.center());
        painter.rotate(lock.rotation * 180 / std::numbers::pi);
        const QRectF local(-box.width() / 2, -box.height() / 2, box.width(), box.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(25, 25, 25, 178));
        painter.drawRoundedRect(local, 6, 6);
        drawNamed(painter, lock.image, local.adjusted(8, 8, -8, -8));
        painter.restore();
    }

    std::shared_ptr<VideoModeController> m_controller;
    AnimationClock m_turn;
};

// --- Video panel

VideoModeView::VideoModeView(std::shared_ptr<VideoModeController> controller, QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)) {
    setObjectName(QStringLiteral("videoMode"));
    resize(320, 290);
    kit::setTapAreas(*this, [this] {
        return std::vector<kit::TapArea>{
            roomInfoBarArea(m_controller->roomInfoBar().state()),
            {QStringLiteral("视频画面"), kPlayer, true},
            {QStringLiteral("关注"), kSubscribe, !m_controller->anchorBar().subscribeHidden}};
    });
    // The panel covers its whole rectangle: nothing beneath it is drawn with each picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Changes of state go through refresh(), while new video pictures have their own subscription
    // below that touches just the player's area, or the layer when the picture is on the window.
    m_changes = m_controller->changes().subscribe([this] { refresh(); });
    m_pictures = m_controller->pictures().subscribe([this] {
        if (!m_controller->fullScreen().pictureOnWindow) {
            // Drawn at once: a posted update would wake the loop a second time for each picture.
            repaint(kPlayer);
        } else if (m_layer) {
            m_layer->update();
        }
    });
    // Started and stopped by refresh(), which is also what it calls: each tick looks again at
    // whether an animation is still going, so the timer ends by itself. It must exist before the
    // first refresh() at the end of this constructor.
    m_animation = new QTimer(this);
    m_animation->setInterval(kAnimationFrameMs);
    connect(m_animation, &QTimer::timeout, this, &VideoModeView::refresh);
    installKeys();
    refresh();
}

void VideoModeView::refresh() {
    // update() only posts a paint, so several changes in one turn of the loop are drawn once.
    update();
    if (m_layer) {
        m_layer->refresh();
    }
    auto& player = m_controller->player();
    // Two things need frames of their own: the spinner while the player loads, and a full-screen
    // turn. The turn is painted by the layer, whose refresh above schedules its next frame.
    const bool loading =
        player.state() == video::VideoPlayerView::kStateLoading && player.loadingView().isAnimating();
    if (loading || m_controller->fullScreen().animatingTo) {
        // Starting a running timer would begin its interval anew, and changes arriving faster than
        // every 33 ms would then keep it from firing.
        if (!m_animation->isActive()) {
            m_animation->start();
        }
    } else {
        m_animation->stop();
    }
}

VideoModeView::~VideoModeView() {
    // The layer belongs to the window and would otherwise stay there after the panel is gone.
    delete m_layer.data();
}

QWidget* VideoModeView::fullScreenLayer() const {
    return m_layer.data();
}

void VideoModeView::showEvent(QShowEvent* /*event*/) {
    // Made here and not in the constructor because window() gives the real top-level widget only
    // once the panel sits in it. Later shows keep the layer already made.
    if (!m_layer) {
        m_layer = new FullScreenLayer(m_controller, window());
    }
}

// Maps Ctrl with an arrow key to a tilt sample fed to the controller as if from the accelerometer,
// so the keys take the same path as turning a device.
void VideoModeView::installKeys() {
    // On the panel, which shows while the room does: Qt fires no shortcut of a hidden widget, and
    // the full-screen layer hides until the picture is turned.
    const auto add = [this](QKeyCombination keys, TiltSample sample) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        shortcut->setContext(Qt::WindowShortcut);
        // Ignored while a text field has the focus, where these keys move the cursor. The sample
        // is captured by value because the lambda outlives this call.
        connect(shortcut, &QShortcut::activated, this, [this, sample] {
            if (!textFieldHasFocus()) {
                m_controller->accelerometer(sample.x, sample.y, sample.z);
            }
        });
    };
    add(Qt::CTRL | Qt::Key_Left, kTiltLeft);
    add(Qt::CTRL | Qt::Key_Right, kTiltRight);
    add(Qt::CTRL | Qt::Key_Up, kTiltUpright);
}

void VideoModeView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    auto& player = m_controller->player();
    const QColor on = kit::Palette::colour(Role::OnColour);
    const auto& layer = player.video_frame();
    // The panel draws the picture itself only while it is not on the window; then the full-screen
    // layer draws it and the player's area here stays black.
    const bool picture = player.state() == video::VideoPlayerView::kStateVideo && layer && layer->picture &&
                         !m_controller->fullScreen().pictureOnWindow;
    const QRectF pictureFrame = toQt(m_controller->fullScreen().pictureFrame);
    // Under a picture that covers all there is to draw, the backgrounds would only be drawn over.
    if (!picture || !pictureFrame.contains(QRectF(event->rect()))) {
        painter.fillRect(rect(), kit::Palette::colour(Role::Dark));
        painter.fillRect(kPlayer, Qt::black);
    }
    if (picture) {
        drawVideoPicture(painter, layer->picture, pictureFrame);
    } else if (player.state() == video::VideoPlayerView::kStateLoading) {
        // The spinner's background spans 110 to 210 across and 70 to 170 down, so its middle is
        // (160, 120), the centre of the arc below.
        drawNamed(painter, player.loadingView()._bkg.imageName, QRectF(110, 70, 100, 100));
        const auto arc = player.loadingView().arc();
        QPen pen(QColor::fromRgbF(static_cast<float>(arc.color.red), static_cast<float>(arc.color.green),
                                  static_cast<float>(arc.color.blue)));
        pen.setWidthF(arc.lineWidth);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QRectF circle(160 - arc.radius, 120 - arc.radius, 2 * arc.radius, 2 * arc.radius);
        // The same change of sign and unit as in ringArc(): radians one way round into Qt's
        // sixteenths of a degree the other way round.
        const double start = -arc.startAngle * 180 / std::numbers::pi;
        const double span = -(arc.endAngle - arc.startAngle) * 180 / std::numbers::pi;
        painter.drawArc(circle, static_cast<int>(start * 16), static_cast<int>(span * 16));
    } else if (player.state() != video::VideoPlayerView::kStateVideo) {
        drawNamed(painter, player.video_logo().imageName, toQt(player.video_logo().frame));
        drawText(painter, toQt(player.video_label().frame), qs(player.video_label().text), 15, on,
                 Qt::AlignCenter);
    }

    const auto& bar = m_controller->roomInfoBar().state();
    QColor shade = kit::Palette::colour(Role::Dark);
    shade.setAlpha(160);
    const QRectF info = toQt(kRoomInfoBarFrame);
    // Laid out again only when its text changes: it is drawn with every picture.
    const QString infoText =
        qs(bar.numText + (bar.idAndModeVisible ? "  " + bar.idText + "  " + bar.modeText : ""));
    const QFont infoFont = kit::UIUtil::defaultFontWithSize(11);
    // Besides laying the text out anew, a changed text drops the shade picture: the test further
    // down compares only place and pixel ratio, and would otherwise keep showing the old words.
    // The 20 taken from the width are the margins of 10 on both sides.
    if (infoText != m_infoText) {
        m_infoText = infoText;
        m_infoLine.setText(
            QFontMetrics(infoFont).elidedText(infoText, Qt::ElideRight, static_cast<int>(info.width() - 20)));
        m_infoLine.setTextFormat(Qt::PlainText);
        m_infoLine.prepare(QTransform(), infoFont);
        m_infoShade = QImage();
    }
    // The shade and its text drawn once into a picture, at the same place in the pixel grid: the bar
    // sits over the player, so it is drawn with every picture, and a rounded fill costs the raster
    // engine a wake of its thread pool.
    const QRectF shadeRect(info.topLeft(), QSizeF(bar.background.width, info.height()));
    const QSizeF line = m_infoLine.size();
    const QPointF lineAt(info.x() + 10, info.y() + (info.height() - line.height()) / 2);
    // The picture must hold both the shade and the text, which may reach beyond the shade.
    const QRectF drawn = shadeRect.united(QRectF(lineAt, line));
    // The picture is placed at a whole pixel and the fraction is kept inside it. If the drawn area
    // began at 8.5, the picture would go to 8 and the shade start at 0.5 within it, so its edges
    // are smoothed as if drawn in place.
    const QPointF shadeAt(std::floor(drawn.x()), std::floor(drawn.y()));
    const QRectF shadeLocal = shadeRect.translated(-shadeAt);
    const double ratio = devicePixelRatioF();
    // Compared in the picture's own coordinates, so moving the bar by whole pixels reuses the
    // picture. A null picture means that the text changed or that nothing has been drawn yet.
    if (m_infoShade.isNull() || m_infoShadeRect != shadeLocal || m_infoShade.devicePixelRatio() != ratio) {
        const QRectF local = drawn.translated(-shadeAt);
        const QSize size(static_cast<int>(std::ceil(local.right())) + 1,
                         static_cast<int>(std::ceil(local.bottom())) + 1);
        // Made in device pixels and marked with the ratio, so the painter below still works in the
        // widget's units and the text stays sharp: at a ratio of 2 the picture has twice the
        // pixels each way.
        m_infoShade = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
        m_infoShade.setDevicePixelRatio(ratio);
        m_infoShade.fill(Qt::transparent);
        QPainter shadePainter(&m_infoShade);
        shadePainter.setRenderHint(QPainter::Antialiasing);
        shadePainter.setPen(Qt::NoPen);
        shadePainter.setBrush(shade);
        shadePainter.drawRoundedRect(shadeLocal, 11, 11);
        shadePainter.setFont(infoFont);
        shadePainter.setPen(on);
        shadePainter.drawStaticText(lineAt - shadeAt, m_infoLine);
        m_infoShadeRect = shadeLocal;
    }
    painter.drawImage(shadeAt, m_infoShade);

    const auto& anchor = m_controller->anchorBar();
    const QRectF strip = toQt(anchor.frame);
    // A new picture draws the player only: the strip's texts are laid out only when it is drawn.
    if (event->rect().intersects(strip.toAlignedRect())) {
        painter.fillRect(strip, kit::Palette::colour(Role::Surface));
        drawText(painter, QRectF(strip.x() + 10, strip.y() + 4, 230, 22), qs(anchor.name), 14,
                 kit::Palette::colour(Role::Text));
        drawText(painter, QRectF(strip.x() + 10, strip.y() + 26, 230, 18), qs(anchor.signature), 11,
                 kit::Palette::colour(Role::TextMuted));
        if (!anchor.subscribeHidden) {
            drawNamed(painter, anchor.subscribeImage, kSubscribe);
        }
    }
    if (!m_controller->board().hidden) {
        drawBoard(painter, *m_controller, {});
    }
}

void VideoModeView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The subscribe button is tested before the player, so it wins wherever the two overlap. A
    // hidden button takes no taps.
    if (!m_controller->anchorBar().subscribeHidden && kSubscribe.contains(at)) {
        m_controller->clickSubscribe();
    } else if (kPlayer.contains(at)) {
        const auto& layer = m_controller->player().video_frame();
        // A tap on the picture itself counts as a single tap and then also as a click on the
        // player's frame; a tap on the margin beside the picture gives only the latter.
        if (layer && toQt(m_controller->fullScreen().pictureFrame).contains(at)) {
            m_controller->singleTapRecognized();
        }
        m_controller->clickVideoFrame();
    }
    update();
}

// --- Action bar

// Over the window: the two pictures shrinking into the screen, which start above the bar.
class VideoActionBarView::Overlay final : public QWidget {
public:
    // Holds the bar by reference and reads its controller at each paint, so the bar must outlive
    // it; the bar's destructor sees to that. Mouse events pass through to what lies beneath.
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
    // Position and size move in a straight line by the same share. A picture going from a width of
    // 320 to 20 is 170 wide after one of the two seconds. Start and target are both in bar
    // coordinates, so the origin is added after mixing.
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
        // Draws the picture the state carries, if there is one, and otherwise a picture from the
        // store by name.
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

// Takes over a change from the controller and also serves as the animation timer's tick. It
// repaints no more of the bar than changed, then brings the overlay, the timer and the gift picker
// in line.
void VideoActionBarView::refresh() {
    const auto& state = m_bar->state();
    // Gathers what the bar paints besides the ring's arc. The flying flower and gift are not part
    // of it because the overlay draws them, so their frames cause no repaint of the bar.
    const Look look{state.flowerImage,       state.sayImage,       state.badgeText,
                    toQt(state.flowerFrame), toQt(state.sayFrame), toQt(state.badgeFrame),
                    toQt(state.ringFrame)};
    const auto arc = ringArc(m_bar->ring(), toQt(state.ringFrame));
    // A changed look repaints the whole bar, which covers the ring's old and new place as well. In
    // the other branch the ring's frame is known to be unchanged, so its own square is enough.
    if (look != m_look) {
        m_look = look;
        m_ringArc = arc;
        update();
    } else if (arc != m_ringArc) {
        // The ring ticks twice a second for ten minutes: only its square is drawn again.
        m_ringArc = arc;
        update(ringRect(toQt(state.ringFrame)));
    }
    if (m_overlay) {
        m_overlay->refresh();
    }
    // Frames are needed only while a picture is on its way to a target; a tick that finds neither
    // stops the timer.
    if (state.flower.target || state.gift.target) {
        if (!m_animation->isActive()) {
            m_animation->start();
        }
    } else {
        m_animation->stop();
    }
    auto sheet = m_bar->giftSheet();
    // The cast relies on this function being the only place that sets the pointer, and on its
    // storing nothing but a GiftPickerView.
    auto* picker = static_cast<GiftPickerView*>(m_picker.data());
    // Comparing addresses is enough to tell one sheet from another: the picker shares ownership of
    // its sheet, so a new sheet cannot take the same address while the picker lives.
    if (picker != nullptr && (sheet == nullptr || &picker->sheet() != sheet.get())) {
        // Later: the change may be told from inside the picker's own tap.
        picker->hide();
        picker->deleteLater();
        // Cleared at once, although the widget dies later, so that the next step can open a picker
        // for a new sheet within the same call.
        m_picker = nullptr;
    }
    if (sheet != nullptr && m_picker.isNull()) {
        m_picker = new GiftPickerView(sheet, window());
        m_picker->show();
    }
}

VideoActionBarView::~VideoActionBarView() {
    // Both are children of the window and would outlive the bar. The overlay also refers back to
    // the bar, so it must go first.
    delete m_overlay.data();
    delete m_picker.data();
}

void VideoActionBarView::showEvent(QShowEvent* /*event*/) {
    // As with the panel's layer, the window is known only once the bar is in it. The refresh hides
    // the overlay unless a picture is already showing.
    if (!m_overlay) {
        m_overlay = new Overlay(*this, window());
        m_overlay->refresh();
    }
}

// Serves both the tap areas and the hit test. The gift button has no place on this bar: its empty
// rectangle contains no point.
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
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kit::Palette::colour(Role::Dark));
    const auto& state = m_bar->state();
    drawNamed(painter, state.flowerImage, toQt(state.flowerFrame));
    drawNamed(painter, state.sayImage, toQt(state.sayFrame));

    const QRectF ringFrame = toQt(state.ringFrame);
    // An idle ring has no arc and nothing is drawn for it; the last picture is kept but not shown.
    if (const auto arc = m_bar->ring().arc(ringFrame.width())) {
        const auto drawn = ringArc(m_bar->ring(), ringFrame);
        const QRect at = ringRect(ringFrame);
        const double ratio = devicePixelRatioF();
        // The ring is drawn anew when it moves, when its arc changes by at least one of Qt's steps
        // or when the pixel ratio changes. Other paints, such as one for a new badge, reuse the
        // picture.
        if (m_ring.isNull() || m_ringAt != at || m_ringDrawnArc != drawn ||
            m_ring.devicePixelRatio() != ratio) {
            m_ring = QImage(at.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            m_ring.setDevicePixelRatio(ratio);
            m_ring.fill(Qt::transparent);
            // Drawn by hand, pixel by pixel: a stroked arc builds and fills an outline through the
            // raster engine, which at two ticks a second cost the bar more than all else it draws.
            const QPointF centre = (ringFrame.center() - QPointF(at.topLeft())) * ratio;
            auto* words = reinterpret_cast<std::uint32_t*>(m_ring.bits());
            // The row length is counted in 32-bit words, as the span is, and taken from the image
            // itself, not assumed to equal the width.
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
    // The null test makes the first paint lay out the line even if the badge text is empty, since
    // an empty text compares equal to the initial one.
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

// --- Gift picker

GiftPickerView::GiftPickerView(std::shared_ptr<GiftPickerSheet> sheet, QWidget* parent)
    : QWidget(parent), m_sheet(std::move(sheet)) {
    setObjectName(QStringLiteral("giftPicker"));
    setGeometry(parent->rect());
    raise();
    kit::setTapAreas(*this, [this] {
        std::vector<kit::TapArea> areas;
        for (std::size_t i = 0; i < m_sheet->cells().size(); ++i) {
            areas.push_back({qs(m_sheet->cells()[i].priceText), cellRect(i), true});
        }
        areas.push_back({QStringLiteral("取消"), cancelRect(), true});
        // Everything above the sheet closes it, matching the release handler, which treats a tap
        // outside the sheet as a cancel.
        areas.push_back({QStringLiteral("关闭"), QRect(0, 0, width(), sheetRect().top()), true});
        return areas;
    });
}

// The sheet sits at the bottom edge: 30 for the title, the grid, 20 for the page dots if there are
// any, and 60 for the cancel button. A grid of 200 with dots makes 310, so in a height of 480 the
// sheet begins at 170.
QRect GiftPickerView::sheetRect() const {
    const auto& layout = m_sheet->layout();
    const int height = 30 + static_cast<int>(layout.grid.height) + (layout.pageControl ? 20 : 0) + 60;
    return {0, this->height() - height, width(), height};
}

// Where a cell shows at the current scroll offset; painting and tapping both use it. Cells of
// other pages fall outside the view: with an offset of 320, a centre at 360 shows at 40. An index
// with no centre in the layout gives an empty rectangle.
QRect GiftPickerView::cellRect(std::size_t index) const {
    const auto& layout = m_sheet->layout();
    if (index >= layout.centers.size()) {
        return {};
    }
    const QRect sheet = sheetRect();
    const auto centre = layout.centers[index];
    const QSizeF size(GiftPickerLayout::kCellSize.width, GiftPickerLayout::kCellSize.height);
    return QRectF(QPointF(centre.x - m_sheet->offsetX() - size.width() / 2,
                          sheet.y() + 30 + centre.y - size.height() / 2),
                  size)
        .toRect();
}

QRect GiftPickerView::cancelRect() const {
    const QRect sheet = sheetRect();
    // Lies within the 60 pixels that sheetRect() leaves at the bottom, so the two numbers must be
    // changed together.
    return {10, sheet.bottom() - 50, sheet.width() - 20, 44};
}

void GiftPickerView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kit::Palette::dim());
    const QRect sheet = sheetRect();
    painter.fillRect(sheet, kit::Palette::colour(Role::Dark));
    const QColor grey = QColor::fromRgbF(0.6F, 161 / 255.0F, 165 / 255.0F);
    const auto& title = m_sheet->title();
    drawNamed(painter, "gift_price_lumo", toQt(title.lumo).translated(0, sheet.y() + 8));
    drawText(painter, toQt(title.balance).translated(0, sheet.y() + 8).adjusted(0, 0, 20, 0), qs(title.text),
             GiftPickerTitle::kFontSize, grey);
    const QRect grid(0, sheet.y() + 30, width(), static_cast<int>(m_sheet->layout().grid.height));
    painter.save();
    // Clipped to the grid so that cells reaching beyond it do not paint over the title, the dots
    // or the cancel button.
    painter.setClipRect(grid);
    for (std::size_t i = 0; i < m_sheet->cells().size(); ++i) {
        const QRect cell = cellRect(i);
        const auto& model = m_sheet->cells()[i];
        drawNamed(painter, "gift_bkg_normal", QRectF(cell.x(), cell.y(), 56, 56));
        if (model.image) {
            painter.drawImage(QRectF(cell.x() + 8, cell.y() + 8, 40, 40), wrap(*model.image));
        } else {
            drawNamed(painter, "gift_free_flower", QRectF(cell.x() + 8, cell.y() + 8, 40, 40));
        }
        drawNamed(painter, "gift_price_bkg", QRectF(cell.x(), cell.y() + 61, 56, 19));
        drawNamed(painter, "gift_price_lumo_small", QRectF(cell.x() + 2, cell.y() + 65, 11, 11));
        drawText(painter, QRectF(cell.x() + 15, cell.y() + 65, 40, 13), qs(model.priceText), 11, grey,
                 Qt::AlignCenter);
    }
    painter.restore();
    // The layout's page control is used only as a sign that dots are wanted; their places are
    // worked out here.
    if (const auto& dots = m_sheet->layout().pageControl) {
        const int pages = m_sheet->layout().pages;
        const int y = grid.bottom() + 10;
        for (int page = 0; page < pages; ++page) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(page == m_sheet->currentPage() ? kit::Palette::colour(Role::OnColour) : grey);
            // Dots are spaced 14 apart around the middle: three pages give -14, 0 and 14, two give
            // -7 and 7.
            painter.drawEllipse(QPointF(width() / 2.0 + (page - (pages - 1) / 2.0) * 14, y), 3.5, 3.5);
        }
        (void)dots;
    }
    painter.setBrush(kit::Palette::colour(Role::Surface));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(cancelRect(), kit::Palette::kCornerRadius, kit::Palette::kCornerRadius);
    drawText(painter, cancelRect(), QStringLiteral("取消"), 16, kit::Palette::colour(Role::Text),
             Qt::AlignCenter);
}

// Called after each tap that may have ended the sheet. It leaves the picker open if the sheet
// still shows, and deletes later because the caller is still inside the picker's own mouse event.
void GiftPickerView::closeWithSheet() {
    // The sheet closes by itself, unseen by the bar: the picker goes with it, once its tap is over.
    if (!m_sheet->shown()) {
        hide();
        deleteLater();
    }
}

void GiftPickerView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (cancelRect().contains(at) || !sheetRect().contains(at)) {
        m_sheet->cancel();
        closeWithSheet();
        return;
    }
    for (std::size_t i = 0; i < m_sheet->cells().size(); ++i) {
        if (cellRect(i).contains(at)) {
            m_sheet->tapItem(static_cast<std::int32_t>(i));
            closeWithSheet();
            return;
        }
    }
    // A tap on the sheet that hits neither a cell nor the button turns to the next page and wraps
    // round: with three pages 0, 1, 2, then 0 again. The test also keeps the remainder from
    // dividing by zero.
    if (m_sheet->layout().pages > 1) {
        m_sheet->changePage((m_sheet->currentPage() + 1) % m_sheet->layout().pages);
        update();
    }
}

// --- Count confirmation

CountConfirmView::CountConfirmView(CountConfirmController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("countConfirm"));
    resize(320, 480);
    kit::setTapAreas(*this, [this] {
        std::vector<kit::TapArea> areas{{QStringLiteral("−"), kReduce, true},
                                        {QStringLiteral("+"), kAdd, true},
                                        {QStringLiteral("赠送"), kConfirm, true},
                                        {QStringLiteral("取消"), kCancel, true}};
        // Rows are 22 high from y 140, between x 40 and 280. The same numbers stand in the paint
        // and release handlers, and all three must change together or taps will miss the row that
        // is drawn.
        for (std::int32_t row = 0; row < m_controller.numberOfRows(); ++row) {
            areas.push_back({qs(m_controller.titleForRow(row)), QRect(40, 140 + 22 * row, 240, 22), true});
        }
        return areas;
    });
}

void CountConfirmView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kit::Palette::colour(Role::Background));
    const QColor ink = kit::Palette::colour(Role::Text);
    // Four pixels wider than the controller's frame: drawText() cuts at the rectangle's width, so
    // a text measuring slightly more than its frame still shows whole.
    drawText(painter, toQt(m_controller.balanceFrame()).adjusted(0, 0, 4, 0), qs(m_controller.balanceText()),
             CountConfirmController::kBalanceFontSize, ink);
    drawNamed(painter, "gift_price_lumo", toQt(m_controller.balanceLumoFrame()));
    const auto& gift = m_controller.gift();
    const QRectF logo(120, 50, 80, 80);
    if (gift.bigImage) {
        painter.drawImage(logo, wrap(*gift.bigImage));
    } else {
        drawNamed(painter, "gift_free_flower", logo);
    }
    for (std::int32_t row = 0; row < m_controller.numberOfRows(); ++row) {
        const QRectF line(40, 140 + 22.0 * row, 240, 22);
        if (m_controller.selectedRow() == row) {
            painter.fillRect(line, kit::Palette::colour(Role::Surface));
        }
        drawText(painter, line.adjusted(10, 0, 0, 0), qs(m_controller.titleForRow(row)), 13, ink);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::Palette::colour(Role::Surface));
    painter.drawRoundedRect(kReduce, 6, 6);
    painter.drawRoundedRect(kAdd, 6, 6);
    drawText(painter, kReduce, QStringLiteral("−"), 18, ink, Qt::AlignCenter);
    drawText(painter, kAdd, QStringLiteral("+"), 18, ink, Qt::AlignCenter);
    drawText(painter, QRectF(90, 300, 140, 40), qs(m_controller.countText()), 18, ink, Qt::AlignCenter);
    drawText(painter, toQt(m_controller.priceFrame()).adjusted(0, 0, 4, 0), qs(m_controller.priceText()),
             CountConfirmController::kPriceFontSize, ink);
    drawNamed(painter, "gift_price_lumo", toQt(m_controller.priceLumoFrame()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::Palette::colour(Role::Surface));
    painter.drawRoundedRect(kCancel, 6, 6);
    painter.setBrush(kit::Palette::colour(Role::Primary));
    painter.drawRoundedRect(kConfirm, 6, 6);
    drawText(painter, kCancel, QStringLiteral("取消"), 15, ink, Qt::AlignCenter);
    drawText(painter, kConfirm, QStringLiteral("赠送"), 15, kit::Palette::colour(Role::OnColour),
             Qt::AlignCenter);
}

void CountConfirmView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (kReduce.contains(at)) {
        m_controller.clickReduce();
    } else if (kAdd.contains(at)) {
        m_controller.clickAdd();
    } else if (kConfirm.contains(at)) {
        m_controller.clickConfirm();
    } else if (kCancel.contains(at)) {
        // The buttons come first in this chain, so a row that reached under one would lose its tap
        // there. The lower bound on y is needed because integer division rounds towards zero:
        // without it a tap at 130 would count as row 0.
        m_controller.clickCancel();
    } else if (at.x() >= 40 && at.x() < 280 && at.y() >= 140) {
        // A tap at y 190 gives 50 / 22 = 2, the third row. Below the last row the index is too
        // large and the tap is dropped.
        const auto row = static_cast<std::int32_t>((at.y() - 140) / 22);
        if (row < m_controller.numberOfRows()) {
            m_controller.didSelectRow(row);
        }
    }
    update();
}

// --- Gift board

GiftBoardView::GiftBoardView(const VideoModeController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("giftBoard"));
    // The size is taken from the board once, here. The controller is held by reference and must
    // outlive the view.
    resize(static_cast<int>(controller.board().bar.width), static_cast<int>(controller.board().bar.height));
}

void GiftBoardView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Takes the bar's own position back out: a bar at (0, 240) in the panel is drawn at (0, 0) of
    // this widget.
    drawBoard(painter, m_controller, -toQt(m_controller.board().bar).topLeft());
}

// Makes the widget that fits the child's real type. Any child that does not hand itself over as
// the panel or the action bar gives null. The new widget belongs to the parent, by Qt's rules.
QWidget* makeVideoView(const std::shared_ptr<RoomChild>& child, QWidget* parent) {
    // The room screen knows its children by identifier only; each child hands itself over typed.
    struct Maker final : RoomChildVisitor {
        explicit Maker(QWidget* parent) : parent(parent) {}
        using RoomChildVisitor::visit;
        void visit(const std::shared_ptr<VideoModeController>& panel) override {
            made = new VideoModeView(panel, parent);
        }
        void visit(const std::shared_ptr<VideoActionController>& bar) override {
            made = new VideoActionBarView(bar, parent);
        }
        QWidget* parent;
        QWidget* made = nullptr;
    } maker(parent);
    // The child calls back the overload for its own type during this call, so the result is ready
    // when it returns. The child must not be null.
    child->accept(maker);
    return maker.made;
}

// Registers the makers of the controllers with the room, then the widgets that show them.
void installVideo(RoomChildren& room, const RoomFeatureServices& services) {
    // The services are filled in by position, so their order must follow the fields of the
    // structure they initialise.
    registerVideoPanels(room.makers, {services.loop,
                                      services.ports,
                                      services.video,
                                      services.dialogs,
                                      plainTextSize,
                                      services.window,
                                      {0, 44}});
    // Both identifiers get the same function, which tells the two apart by the child's type and
    // not by the identifier.
    for (std::string_view id : {kScreenVideoMode, kScreenVideoAction}) {
        room.views.add(std::string(id), makeVideoView);
    }
}

}  // namespace roomui
