/*
 * Draws a hall picture from its name alone and puts the result on buttons, bar buttons and labels,
 * next to helpers for fonts, taps, text measuring and image effects. A name is looked up in a
 * compiled-in table that supplies size and caps; the picture is then painted as a rounded
 * rectangle whose colour comes from the name. The UIUtil functions share one store and leave the
 * picture names on the widgets as properties. Text is measured with the font that UIUtil hands
 * out. The ImageUtil functions return new images and leave their input as it was.
 */
#include "hall/widgets/UiKit.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <utility>

#include "hall/OpaquePng.h"
#include "hall/PixelEffects.h"

namespace hall {

namespace {

// The name has to be stored in canonical form, since lookups compare it with a canonicalised name;
// any other spelling would never match.
struct ImageEntry {
    std::string_view name;
    double width;
    double height;
    EdgeInsets caps;
};

constexpr ImageEntry kImages[] = {
#include "ImageTable.inc"
};

// A linear search after canonicalising the name. The result points into the static table, so it
// stays valid for the whole run; null means an unknown name.
const ImageEntry* findImage(std::string_view name) {
    const std::string canonical = canonicalImageName(name);
    for (const auto& entry : kImages) {
        if (entry.name == canonical) {
            return &entry;
        }
    }
    return nullptr;
}

// A colour of its own for each name, so that neighbouring placeholders differ; names that say
// their colour get it.
QColor placeholderColour(std::string_view name) {
    const bool pressed = name.find("press") != std::string_view::npos;
    // The first word found anywhere in the name wins, in this order. A name with "blue" and
    // "press" gets hue 210 at value 150, without "press" at 210.
    for (const auto& [word, hue] : {std::pair{"green", 130}, std::pair{"red", 0}, std::pair{"blue", 210}}) {
        if (name.find(word) != std::string_view::npos) {
            return QColor::fromHsv(hue, 170, pressed ? 150 : 210);
        }
    }
    // 32-bit FNV-1a: the unsigned product wraps by design, and the cast keeps bytes above 127 from
    // being sign-extended. The remainder by 360 is a valid hue, 0 to 359.
    std::uint32_t hash = 2166136261U;
    for (char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    return QColor::fromHsv(static_cast<int>(hash % 360), 90, 200);
}

}  // namespace

bool QtImageStore::has(std::string_view name) const {
    return findImage(name) != nullptr;
}

std::optional<Size> QtImageStore::sizeOf(std::string_view name) const {
    const auto* entry = findImage(name);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return Size{entry->width, entry->height};
}

std::optional<EdgeInsets> QtImageStore::capInsets(std::string_view name) const {
    const auto* entry = findImage(name);
    // Default caps answer like an unknown name; has() tells the two apart.
    if (entry == nullptr || entry->caps == EdgeInsets{}) {
        return std::nullopt;
    }
    return entry->caps;
}

QPixmap QtImageStore::named(std::string_view name) const {
    const auto* entry = findImage(name);
    if (entry == nullptr) {
        return {};
    }
    return stretched(name, QSize(static_cast<int>(entry->width), static_cast<int>(entry->height)));
}

QPixmap QtImageStore::stretched(std::string_view name, QSize size) const {
    const auto* entry = findImage(name);
    // An empty size would make a null pixmap, which cannot be painted on.
    if (entry == nullptr || size.isEmpty()) {
        return {};
    }
    QPixmap pixmap(size);
    // A new pixmap's contents are undefined, and the corners outside the rounded rectangle are
    // never painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Taken from the table's name, so all spellings with one canonical form share a colour.
    const QColor colour = placeholderColour(entry->name);
    // Stretchable pictures keep their corners: the radius follows the smallest cap.
    const double caps = std::min({entry->caps.left, entry->caps.right, entry->caps.top, entry->caps.bottom});
    // With a smallest cap of 8, a 100 x 30 picture gets radius 8, but a 100 x 10 one gets 5, half
    // its height. Without a positive smallest cap the limit is 3.
    const double radius = std::min({caps > 0 ? caps : 3.0, size.width() / 2.0, size.height() / 2.0});
    painter.setPen(QPen(colour.darker(140), 1));
    painter.setBrush(colour);
    // The half-pixel inset centres the one-pixel outline on the outermost pixels, so none of it is
    // cut off.
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1.0, size.height() - 1.0), radius, radius);
    return pixmap;
}

const QtImageStore& QtImageStore::shared() {
    static const QtImageStore store;
    return store;
}

namespace UIUtil {

bool loadApplicationFont() {
    // Runs once; a failure is remembered too, and later calls do not try again.
    static const bool loaded = [] {
        for (const char* path : {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"}) {
            if (QFontDatabase::addApplicationFont(QString::fromUtf8(path)) >= 0) {
                return true;
            }
        }
        return false;
    }();
    return loaded;
}

QFont defaultFontWithSize(double size) {
    QFont font(loadApplicationFont() ? QStringLiteral("WenQuanYi Micro Hei") : QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    // Qt accepts only positive point sizes. The pixel size set next replaces this one: 13.7 ends
    // as 13 pixels, and anything below 1 as 1.
    font.setPointSizeF(size > 0 ? size : 1);
    // Points of the screens are pixels of the window.
    font.setPixelSize(std::max(1, static_cast<int>(size)));
    return font;
}

void button(QAbstractButton& button, const QString& title, std::string_view normalImage,
            std::string_view highlightedImage) {
    button.setText(title);
    button.setProperty("image", QString::fromUtf8(normalImage.data(), static_cast<int>(normalImage.size())));
    button.setProperty("highlightedImage",
                       QString::fromUtf8(highlightedImage.data(), static_cast<int>(highlightedImage.size())));
    const auto& store = QtImageStore::shared();
    // A button without area is sampled at 100 x 30, because the store draws nothing for an empty
    // size.
    const QSize size = button.size().isEmpty() ? QSize(100, 30) : button.size();
    // The centre pixel, (50, 15) at 100 x 30, lies in the fill away from the outline, so it gives
    // the style sheet a flat colour.
    const QColor normal =
        store.stretched(normalImage, size).toImage().pixelColor(size.width() / 2, size.height() / 2);
    const QColor pressed =
        store.stretched(highlightedImage, size).toImage().pixelColor(size.width() / 2, size.height() / 2);
    button.setStyleSheet(
        QStringLiteral("QAbstractButton{background:%1;color:white;border-radius:5px;border:none}"
                       "QAbstractButton:pressed{background:%2}")
            .arg(normal.name(), pressed.name()));
}

QPushButton* barButton(std::string_view contentImage, QWidget* parent) {
    auto* item = new QPushButton(parent);
    item->setFixedSize(50, 30);
    item->setFlat(true);
    item->setProperty("image", QString::fromUtf8(contentImage.data(), static_cast<int>(contentImage.size())));
    // Only recorded as a property; the visible background comes from the style sheet below.
    item->setProperty("background", QStringLiteral("nav_button@2x.png"));
    item->setIcon(QIcon(QtImageStore::shared().named(contentImage)));
    item->setStyleSheet(
        QStringLiteral("QPushButton{background:#3a78c8;border-radius:4px}"
                       "QPushButton:pressed{background:#2a5898}"));
    return item;
}

namespace {
// Calls its action on a left click that starts and ends on the view.
class TapFilter final : public QObject {
public:
    // The view is the filter's parent, so the filter is deleted with it.
    TapFilter(QWidget& view, std::function<void()> action) : QObject(&view), m_action(std::move(action)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* view = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::MouseButtonPress) {
            // A press of another button clears the flag. The press itself still reaches the view.
            m_pressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        } else if (event->type() == QEvent::MouseButtonRelease && std::exchange(m_pressed, false)) {
            if (view->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()) && m_action) {
                m_action();
            }
            // The release after a left press is consumed even when it lands outside and no action
            // runs.
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_action;
    bool m_pressed = false;
};
}  // namespace

void addTouchEventToView(QWidget& view, std::function<void()> action) {
    view.setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // On a second call for the same view the newer action takes over: the filter installed last
    // runs first and consumes the release.
    view.installEventFilter(new TapFilter(view, std::move(action)));
}

void showImage(QLabel& label, std::string_view name) {
    label.setProperty("image", QString::fromUtf8(name.data(), static_cast<int>(name.size())));
    const QSize size = label.size().isEmpty() ? QSize() : label.size();
    const auto& store = QtImageStore::shared();
    // A label without area shows the picture at its table size, otherwise stretched to the label.
    label.setPixmap(size.isEmpty() ? store.named(name) : store.stretched(name, size));
}

}  // namespace UIUtil

double QtTextMeasurer::wrappedHeight(std::string_view text, double fontSize, double width) const {
    const QFontMetricsF metrics(UIUtil::defaultFontWithSize(fontSize));
    // The height of 1e6 leaves room for any number of lines, so only the width forces wrapping.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap,
                                               QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    return bounds.height();
}

double QtTextMeasurer::lineHeight(std::string_view /*text*/, double fontSize) const {
    // The font's own height, whatever the text.
    return QFontMetricsF(UIUtil::defaultFontWithSize(fontSize)).height();
}

namespace ImageUtil {

namespace {
QImage premultipliedCopy(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Needs a non-const image: bits() then detaches it from data shared with the source, which a
// conversion to the same format may leave shared. The span is valid only while the image lives
// unchanged.
std::span<std::uint32_t> wordsOf(QImage& image) {
    // Rows of ARGB32 are whole words without padding.
    return {reinterpret_cast<std::uint32_t*>(image.bits()),
            static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height())};
}
}  // namespace

QImage highlightImage(const QImage& image, std::uint32_t colour, float alpha) {
    QImage copy = premultipliedCopy(image);
    highlightPixels(wordsOf(copy), colour, alpha);
    return copy;
}

QImage grayImage(const QImage& image) {
    QImage copy = premultipliedCopy(image);
    grayPixels(wordsOf(copy));
    return copy;
}

QImage roundCornerImage(const QImage& image, double r) {
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The corner radius is twice r: r = 10 rounds by 20 pixels.
    const double radius = 2 * r;
    path.addRoundedRect(QRectF(0, 0, image.width(), image.height()), radius, radius);
    painter.setClipPath(path);
    painter.drawImage(QRectF(0, 0, image.width(), image.height()), image);
    return out;
}

QImage imageWithTint(const QImage& image, std::uint32_t colour, double alpha) {
    QImage out = premultipliedCopy(image);
    QPainter painter(&out);
    // Reads 0xRRGGBB and ignores the top byte: 0x3366CC gives 51, 102, 204. Opacity comes from
    // alpha alone.
    QColor tint(static_cast<int>((colour >> 16) & 0xFFU), static_cast<int>((colour >> 8) & 0xFFU),
                static_cast<int>(colour & 0xFFU));
    tint.setAlphaF(static_cast<float>(alpha));
    // Only where the picture has pixels: the tint keeps its shape.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(out.rect(), tint);
    return out;
}

QImage getImageNoneAlphaFromFile(const std::filesystem::path& path) {
    // The qualifier selects the reader in hall; unqualified, the name would find this function
    // itself.
    const auto image = hall::getImageNoneAlphaFromFile(path);
    if (!image) {
        return {};
    }
    // Wraps the reader's pixels without copying them. The conversion to another format below makes
    // the copy that outlives them.
    QImage rgba(image->pixels.data(), static_cast<int>(image->width), static_cast<int>(image->height),
                static_cast<qsizetype>(image->stride()), QImage::Format_RGBA8888);
    return rgba.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace ImageUtil

}  // namespace hall
