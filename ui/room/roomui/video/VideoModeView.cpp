#include "roomui/video/VideoModeView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

#include <cmath>
#include <numbers>
#include <vector>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"
#include "roomui/panel/InfoBarArea.h"
#include "roomui/video/FullScreenLayer.h"
#include "roomui/video/VideoViewParts.h"

namespace roomui {

using kit::qs;
using kit::Palette::Role;
using videoparts::drawBoard;
using videoparts::drawNamed;
using videoparts::drawText;
using videoparts::kAnimationFrameMs;
using videoparts::qtFormat;
using videoparts::toQt;

namespace {

bool textFieldHasFocus() {
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(focus) != nullptr || qobject_cast<QTextEdit*>(focus) != nullptr ||
           qobject_cast<QPlainTextEdit*>(focus) != nullptr;
}

}  // namespace

void drawVideoPicture(QPainter& painter, const std::shared_ptr<const video::VideoImage>& picture,
                      const QRectF& target) {
    const platform::Image& image = picture->image;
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
    if (target.size() == QSizeF(wrapped.size())) {
        painter.drawImage(target.topLeft(), wrapped);
    } else {
        painter.drawImage(target, wrapped);
    }
}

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
    m_changes = m_controller->changes().subscribe([this] { refresh(); });
    m_pictures = m_controller->pictures().subscribe([this] {
        if (!m_controller->fullScreen().pictureOnWindow) {
            // Drawn at once: a posted update would wake the loop a second time for each picture.
            repaint(kPlayer);
        } else if (m_layer) {
            m_layer->update();
        }
    });
    m_animation = new QTimer(this);
    m_animation->setInterval(kAnimationFrameMs);
    connect(m_animation, &QTimer::timeout, this, &VideoModeView::refresh);
    installKeys();
    refresh();
}

void VideoModeView::refresh() {
    update();
    if (m_layer) {
        m_layer->refresh();
    }
    auto& player = m_controller->player();
    const bool loading =
        player.state() == video::VideoPlayerView::kStateLoading && player.loadingView().isAnimating();
    if (loading || m_controller->fullScreen().animatingTo) {
        if (!m_animation->isActive()) {
            m_animation->start();
        }
    } else {
        m_animation->stop();
    }
}

VideoModeView::~VideoModeView() {
    delete m_layer.data();
}

QWidget* VideoModeView::fullScreenLayer() const {
    return m_layer.data();
}

void VideoModeView::showEvent(QShowEvent* /*event*/) {
    if (!m_layer) {
        m_layer = new FullScreenLayer(m_controller, window());
    }
}

void VideoModeView::installKeys() {
    // On the panel, which shows while the room does: Qt fires no shortcut of a hidden widget, and
    // the full-screen layer hides until the picture is turned.
    const auto add = [this](QKeyCombination keys, TiltSample sample) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        shortcut->setContext(Qt::WindowShortcut);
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
        drawNamed(painter, player.loadingView()._bkg.imageName, QRectF(110, 70, 100, 100));
        const auto arc = player.loadingView().arc();
        QPen pen(QColor::fromRgbF(static_cast<float>(arc.color.red), static_cast<float>(arc.color.green),
                                  static_cast<float>(arc.color.blue)));
        pen.setWidthF(arc.lineWidth);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QRectF circle(160 - arc.radius, 120 - arc.radius, 2 * arc.radius, 2 * arc.radius);
        const double start = -arc.startAngle * 180 / std::numbers::pi;
        const double span = -(arc.endAngle - arc.startAngle) * 180 / std::numbers::pi;
        painter.drawArc(circle, static_cast<int>(start * 16), static_cast<int>(span * 16));
    } else if (player.state() != video::VideoPlayerView::kStateVideo) {
        drawNamed(painter, player.video_logo().imageName, toQt(player.video_logo().frame));
        drawText(painter, toQt(player.video_label().frame), qs(player.video_label().text), 15, on,
                 Qt::AlignCenter);
    }

    const auto& bar = m_controller->roomInfoBar().state();
    const QRectF info = toQt(kRoomInfoBarFrame);
    // Laid out again only when its text changes: it is drawn with every picture.
    std::string infoText = bar.numText;
    if (bar.idAndModeVisible) {
        infoText.append("  ").append(bar.idText).append("  ").append(bar.modeText);
    }
    if (!m_infoLaidOut || infoText != m_infoText) {
        const QFont infoFont = kit::UIUtil::defaultFontWithSize(11);
        m_infoLine.setText(QFontMetrics(infoFont).elidedText(qs(infoText), Qt::ElideRight,
                                                             static_cast<int>(info.width() - 20)));
        m_infoLine.setTextFormat(Qt::PlainText);
        m_infoLine.prepare(QTransform(), infoFont);
        m_infoText = std::move(infoText);
        m_infoLaidOut = true;
        m_infoShade = QImage();
    }
    // The shade and its text drawn once into a picture, at the same place in the pixel grid: the bar
    // sits over the player, so it is drawn with every picture, and a rounded fill costs the raster
    // engine a wake of its thread pool.
    const QRectF shadeRect(info.topLeft(), QSizeF(bar.background.width, info.height()));
    const QSizeF line = m_infoLine.size();
    const QPointF lineAt(info.x() + 10, info.y() + (info.height() - line.height()) / 2);
    const QRectF drawn = shadeRect.united(QRectF(lineAt, line));
    const QPointF shadeAt(std::floor(drawn.x()), std::floor(drawn.y()));
    const QRectF shadeLocal = shadeRect.translated(-shadeAt);
    const double ratio = devicePixelRatioF();
    if (m_infoShade.isNull() || m_infoShadeRect != shadeLocal || m_infoShade.devicePixelRatio() != ratio) {
        const QRectF local = drawn.translated(-shadeAt);
        const QSize size(static_cast<int>(std::ceil(local.right())) + 1,
                         static_cast<int>(std::ceil(local.bottom())) + 1);
        m_infoShade = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
        m_infoShade.setDevicePixelRatio(ratio);
        m_infoShade.fill(Qt::transparent);
        QPainter shadePainter(&m_infoShade);
        shadePainter.setRenderHint(QPainter::Antialiasing);
        shadePainter.setPen(Qt::NoPen);
        QColor shade = kit::Palette::colour(Role::Dark);
        shade.setAlpha(160);
        shadePainter.setBrush(shade);
        shadePainter.drawRoundedRect(shadeLocal, 11, 11);
        shadePainter.setFont(kit::UIUtil::defaultFontWithSize(11));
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
    if (!m_controller->anchorBar().subscribeHidden && kSubscribe.contains(at)) {
        m_controller->clickSubscribe();
    } else if (kPlayer.contains(at)) {
        const auto& layer = m_controller->player().video_frame();
        if (layer && toQt(m_controller->fullScreen().pictureFrame).contains(at)) {
            m_controller->singleTapRecognized();
        }
        m_controller->clickVideoFrame();
    }
    update();
}

}  // namespace roomui
