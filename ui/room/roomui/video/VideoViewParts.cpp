#include "roomui/video/VideoViewParts.h"

#include <QPainter>

#include <bit>
#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "kit/widgets/Palette.h"

namespace roomui::videoparts {

using kit::Palette::Role;

namespace {

// Named pictures kept drawn at their sizes; far more than the panels show at once.
constexpr std::size_t kDrawnPictures = 64;

// A rolling number's windows, each showing its strip at its final place.
void drawRollingNumber(QPainter& painter, const RollingNumberModel& number, QPointF origin,
                       const QColor& colour) {
    painter.setFont(kit::UIUtil::defaultFontWithSize(GiftBoardCell::kNumberFontSize));
    painter.setPen(colour);
    for (const auto& window : number.windows()) {
        if (window.hidden) {
            continue;
        }
        const QRectF clip = toQt(window.clip()).translated(origin + toQt(window.frame).topLeft());
        painter.save();
        painter.setClipRect(clip);
        const double line = window.oneDigitHeight();
        for (std::size_t i = 0; i < window.strip().size(); ++i) {
            const QRectF at(clip.x(), clip.y() + window.stripY() + line * static_cast<double>(i),
                            clip.width(), line);
            painter.drawText(at, Qt::AlignCenter, QString::number(window.strip()[i]));
        }
        painter.restore();
    }
}

}  // namespace

const kit::QtImageStore& images() {
    return kit::QtImageStore::shared();
}

QRectF toQt(const kit::Rect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

QRectF toQt(const video::ViewRect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

void drawNamed(QPainter& painter, std::string_view name, const QRectF& rect) {
    const QRect whole = rect.toRect();
    if (whole.isEmpty()) {
        return;
    }
    if (images().has(name)) {
        // The store draws a picture afresh at each call; the bar and the panel draw the same few at
        // the same sizes with each tick and each video picture. Only the GUI thread paints.
        static std::map<std::tuple<std::string, int, int>, QPixmap, std::less<>> drawn;
        auto key = std::make_tuple(std::string(name), whole.width(), whole.height());
        auto found = drawn.find(key);
        if (found == drawn.end()) {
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

void drawText(QPainter& painter, const QRectF& rect, const QString& value, double size, const QColor& colour,
              Qt::Alignment align) {
    painter.setFont(kit::UIUtil::defaultFontWithSize(size));
    painter.setPen(colour);
    // Eliding measures the text again at each paint, and the same few texts are drawn with each tick
    // and picture; kept per text, size and width until they change. Only the GUI thread paints.
    static std::map<std::tuple<QString, double, int>, QString> elided;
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
    return QImage::Format_Invalid;
}

// The image reads the pixels where they lie, read-only: a write would copy them first.
QImage wrap(const platform::Image& image) {
    return {image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
            static_cast<qsizetype>(image.stride()), qtFormat(image.layout)};
}

double mix(double from, double to, double t) {
    return from + (to - from) * t;
}

void drawBoard(QPainter& painter, const VideoModeController& panel, QPointF origin) {
    const auto& board = panel.board();
    const QRectF bar = toQt(board.bar).translated(origin);
    painter.fillRect(bar, kit::Palette::colour(Role::Dark));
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

}  // namespace roomui::videoparts
