/*
 * Lets the user choose a square part of a picture and hands it back as PNG. The constructor makes
 * the square as large as the shorter side and centres it; dragging moves m_corner, which stays in
 * picture pixels, while shownRect supplies the mapping to the widget for both painting and
 * dragging. Either button ends in finish, which answers the callback at most once.
 */
#include "hall/profile/HeadCropView.h"

#include <QBuffer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>
#include <utility>

#include "kit/widgets/Palette.h"
#include "kit/widgets/UiKit.h"

namespace hall {

namespace {

constexpr int kCropBox = 300;
constexpr int kCropTop = 90;
constexpr int kLargestHead = 320;

}  // namespace

HeadCropView::HeadCropView(QImage picture, Done done, QWidget* parent)
    : QWidget(parent), m_picture(std::move(picture)), m_done(std::move(done)) {
    setObjectName(QStringLiteral("HeadCrop"));
    auto* title =
        kit::UIUtil::label("cropTitle", QStringLiteral("移动和选择"), 16, kit::Palette::Role::OnColour, this);
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(0, 40, 320, 30);
    const auto button = [this](const char* name, const char* text, kit::Palette::Role fill, int x) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, kCropTop + kCropBox + 30, 120, 36);
        b->setFont(kit::UIUtil::defaultFontWithSize(15));
        b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border-radius:%3px;border:none}")
                             .arg(kit::Palette::css(fill), kit::Palette::css(kit::Palette::Role::OnColour))
                             .arg(kit::Palette::kCornerRadius));
        return b;
    };
    QObject::connect(button("cropCancel", "取消", kit::Palette::Role::Grey, 30), &QPushButton::clicked, this,
                     [this] { finish(false); });
    QObject::connect(button("cropUse", "使用", kit::Palette::Role::Primary, 170), &QPushButton::clicked, this,
                     [this] { finish(true); });
    // A 400 by 300 picture gives a side of 300 and a corner at (50, 0).
    const double side = std::min(m_picture.width(), m_picture.height());
    m_corner = QPointF((m_picture.width() - side) / 2, (m_picture.height() - side) / 2);
}

// Fits the picture into the crop box with its proportions kept, and centres it: 600 by 400 is
// scaled by 0.5 to 300 by 200 and placed at (10, 140). The lower bound of 1 avoids dividing by
// zero for a null picture.
QRectF HeadCropView::shownRect() const {
    const double scale = std::min(double(kCropBox) / std::max(1, m_picture.width()),
                                  double(kCropBox) / std::max(1, m_picture.height()));
    const QSizeF size(m_picture.width() * scale, m_picture.height() * scale);
    return {QPointF(10 + (kCropBox - size.width()) / 2, kCropTop + (kCropBox - size.height()) / 2), size};
}

PickedHead HeadCropView::crop() const {
    const int side = std::min(m_picture.width(), m_picture.height());
    // The corner lies between 0 and the picture's size less the side, both whole numbers, so
    // rounding it cannot push the square over the edge.
    QImage square = m_picture.copy(QRect(m_corner.toPoint(), QSize(side, side)));
    // Only larger squares are scaled; a smaller one keeps its own pixel size.
    if (side > kLargestHead) {
        square = square.scaled(kLargestHead, kLargestHead, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    square.save(&buffer, "PNG");
    return {std::vector<std::uint8_t>(bytes.begin(), bytes.end()), static_cast<std::uint32_t>(square.width()),
            static_cast<std::uint32_t>(square.height())};
}

void HeadCropView::finish(bool use) {
    if (!m_done) {
        return;
    }
    // The callback is moved out and cleared before it runs, so a second click or a nested finish
    // does nothing. No member is touched after the call, which lets the callback delete this view.
    auto done = std::move(m_done);
    m_done = nullptr;
    // A null picture yields none even when the user confirms.
    done(use && !m_picture.isNull() ? std::optional<PickedHead>(crop()) : std::nullopt);
}

void HeadCropView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::Palette::colour(kit::Palette::Role::Dark));
    const QRectF shown = shownRect();
    painter.drawImage(shown, m_picture);
    const double scale = shown.width() / std::max(1, m_picture.width());
    const double side = std::min(m_picture.width(), m_picture.height()) * scale;
    // Picture pixels become widget positions here: at scale 0.5 and an origin of (10, 140), a
    // corner at (100, 0) is drawn at (60, 140).
    const QRectF square(shown.topLeft() + m_corner * scale, QSizeF(side, side));
    // Outside the square is dimmed; the square has a light frame.
    QPainterPath outside;
    outside.addRect(shown);
    QPainterPath inside;
    inside.addRect(square);
    painter.fillPath(outside.subtracted(inside), kit::Palette::dim());
    painter.setPen(QPen(kit::Palette::colour(kit::Palette::Role::OnColour), 2));
    painter.drawRect(square);
}

void HeadCropView::mousePressEvent(QMouseEvent* event) {
    m_dragFrom = event->position();
}

void HeadCropView::mouseMoveEvent(QMouseEvent* event) {
    const QRectF shown = shownRect();
    const double scale = shown.width() / std::max(1, m_picture.width());
    // Mouse distance is turned into picture pixels: at scale 0.5, moving 10 shifts the corner by
    // 20. The lower bound covers a null picture, whose scale is 0.
    const QPointF moved = (event->position() - m_dragFrom) / std::max(scale, 1e-6);
    // The origin advances with each event, even when the clamp holds the square, so reversing the
    // drag moves it back at once.
    m_dragFrom = event->position();
    const double side = std::min(m_picture.width(), m_picture.height());
    // Along the shorter side the range is 0 to 0, so the square slides only along the longer one.
    m_corner.setX(std::clamp(m_corner.x() + moved.x(), 0.0, m_picture.width() - side));
    m_corner.setY(std::clamp(m_corner.y() + moved.y(), 0.0, m_picture.height() - side));
    update();
}

}  // namespace hall
