/*
 * Turns picture names, font sizes and palette roles into Qt objects: pixmaps, fonts, styled
 * buttons and labels, text measurements and recoloured images. Picture names are looked up in one
 * compiled table, and the pictures are drawn at the wanted size; the widget helpers get them
 * through the shared QtImageStore. Labels and the text measurer take their fonts from the same
 * function, so text is measured in the font it is shown in. The font and translation loaders
 * remember their first outcome, failure included, so the application must exist before they are
 * first called.
 */
#include "kit/widgets/UiKit.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QThread>
#include <QTranslator>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "Looks.h"
#include "kit/OpaquePng.h"
#include "kit/PixelEffects.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/TapTargets.h"

namespace kit {

namespace {

struct ImageEntry {
    std::string_view name;
    double width;
    double height;
    EdgeInsets caps;
};

constexpr ImageEntry kImages[] = {
#include "ImageTable.inc"
};

// The name is brought to its canonical form before the search, so the table must hold canonical
// names. The pointer returned refers to a constexpr table and stays valid for the whole run; null
// means an unknown name.
const ImageEntry* findImage(std::string_view name) {
    const std::string canonical = canonicalImageName(name);
    for (const auto& entry : kImages) {
        if (entry.name == canonical) {
            return &entry;
        }
    }
    return nullptr;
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
    // Caps that are all zero count as none, so a caller cannot tell an unknown picture from one
    // without caps here; has() makes that distinction.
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
    // The table keeps sizes as doubles, and the casts drop any fraction: a width of 22.5 gives 22
    // pixels.
    return stretched(name, QSize(static_cast<int>(entry->width), static_cast<int>(entry->height)));
}

QPixmap QtImageStore::stretched(std::string_view name, QSize size) const {
    const auto* entry = findImage(name);
    if (entry == nullptr || size.isEmpty()) {
        return {};
    }
    QPixmap pixmap(size);
    // A new QPixmap has undefined contents, so it is cleared first; otherwise the parts the
    // drawing leaves open would show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Drawn at the target size rather than scaled: corners keep their radius however far a
    // stretchable picture is stretched.
    looks::draw(painter, entry->name, QSizeF(size), entry->caps);
    return pixmap;
}

std::vector<std::string_view> QtImageStore::names() const {
    std::vector<std::string_view> out;
    for (const auto& entry : kImages) {
        out.push_back(entry.name);
    }
    return out;
}

bool QtImageStore::hasDrawing(std::string_view name) const {
    // Asks the drawing code and not the table, so this answers a different question from has():
    // whether there is a drawing, not whether there is a size.
    return looks::hasLook(canonicalImageName(name));
}

QPixmap QtImageStore::placeholder(std::string_view seed, const QString& title, QSize size, bool disc) const {
    return looks::placeholder(seed, title, size, disc);
}

const QtImageStore& QtImageStore::shared() {
    static const QtImageStore store;
    return store;
}

namespace UIUtil {

bool loadIconFont() {
    static const bool loaded = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        // A font file can load and still lack the expected family, so both are checked; && keeps a
        // failed id of -1 from being looked up.
        return id >= 0 &&
               QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Material Icons"));
    }();
    return loaded;
}

bool loadApplicationFont() {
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

bool loadQtTranslations() {
    static const bool loaded = [] {
        QCoreApplication* application = QCoreApplication::instance();
        // The false is remembered like any other outcome, so a call before the application exists
        // settles the matter for later calls too.
        if (application == nullptr) {
            return false;
        }
        // installTranslator does not take ownership. The application as parent keeps the
        // translator alive while it is in use and deletes it at the end.
        auto* translator = new QTranslator(application);
        if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                              QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            delete translator;
            return false;
        }
        return QCoreApplication::installTranslator(translator);
    }();
    return loaded;
}

QFont defaultFontWithSize(double size) {
    const auto make = [size] {
        QFont font(loadApplicationFont() ? QStringLiteral("WenQuanYi Micro Hei")
                                         : QStringLiteral("Sans Serif"));
        font.setStyleHint(QFont::SansSerif);
        // Qt rejects point sizes of zero or less, hence the 1. The pixel size set next replaces
        // the point size, so this value does not decide how large the text is.
        font.setPointSizeF(size > 0 ? size : 1);
        // Points of the screens are pixels of the window.
        font.setPixelSize(std::max(1, static_cast<int>(size)));
        return font;
    };
    // Views paint with a few sizes, many times a second: a font built afresh costs each paint its
    // lookup. The cache is the GUI thread's alone; other threads build theirs.
    const QCoreApplication* application = QCoreApplication::instance();
    // Without this check two threads could change the static vector below at once. A measurement
    // made on a worker thread takes this path.
    if (application == nullptr || QThread::currentThread() != application->thread()) {
        return make();
    }
    static std::vector<std::pair<double, QFont>> fonts;
    static bool clearedWithApplication = false;
    // The flag says that the clean-up is registered for the present application. The routine sets
    // it back, so a second application in the same process registers its own.
    if (!clearedWithApplication) {
        // A font must not outlive the application whose font database it came from.
        clearedWithApplication = true;
        qAddPostRoutine([] {
            fonts.clear();
            clearedWithApplication = false;
        });
    }
    // The key is the size as given, not the rounded pixel size, so 12.2 and 12.7 take two entries
    // although both give 12 pixels.
    const auto found = std::ranges::find(fonts, size, &std::pair<double, QFont>::first);
    if (found != fonts.end()) {
        return found->second;
    }
    // Far more sizes than the screens use; a size computed from a geometry must not grow it without end.
    constexpr std::size_t kFonts = 32;
    // The whole cache is dropped, not just the oldest entry: the 33rd distinct size empties it and
    // is then stored alone. Callers hold QFont copies, so clearing takes nothing from them.
    if (fonts.size() >= kFonts) {
        fonts.clear();
    }
    return fonts.emplace_back(size, make()).second;
}

void button(QAbstractButton& button, const QString& title, std::string_view normalImage,
            std::string_view highlightedImage) {
    button.setText(title);
    button.setProperty("image", QString::fromUtf8(normalImage.data(), static_cast<int>(normalImage.size())));
    button.setProperty("highlightedImage",
                       QString::fromUtf8(highlightedImage.data(), static_cast<int>(highlightedImage.size())));
    const auto& store = QtImageStore::shared();
    // The colours are sampled at the button's present size, so it is best sized before this call;
    // a button without a size is treated as 100 by 30.
    const QSize size = button.size().isEmpty() ? QSize(100, 30) : button.size();
    // The skin as a style sheet: the pictures' top and bottom colours as a gradient, so the button
    // keeps its look at any size; text in the colour that reads on it.
    const auto skin = [&](std::string_view name) {
        const QImage picture = store.stretched(name, size).toImage();
        const int x = size.width() / 2;
        // Samples lie a few pixels inside the edge, in the middle column: for 100 by 30 at (50, 3)
        // and (50, 26). min and max keep the row inside buttons lower than four pixels.
        const QColor top = picture.pixelColor(x, std::min(3, size.height() - 1));
        const QColor bottom = picture.pixelColor(x, std::max(0, size.height() - 4));
        // The colours are written with their alpha, so a translucent picture gives a translucent
        // gradient.
        return QStringLiteral("qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 %1,stop:1 %2)")
            .arg(top.name(QColor::HexArgb), bottom.name(QColor::HexArgb));
    };
    const QColor centre =
        store.stretched(normalImage, size).toImage().pixelColor(size.width() / 2, size.height() / 2);
    // A centre that is mostly transparent counts as light, because what lies behind the button
    // shows through. An opaque white centre has lightness 1.0 and takes the Text role; an opaque
    // one at 0.3 takes OnColour.
    const bool light = centre.alpha() < 128 || centre.lightnessF() > 0.75F;
    const QString text = Palette::css(light ? Palette::Role::Text : Palette::Role::OnColour);
    // Each arg call fills the lowest-numbered markers still left, so the calls must keep the order
    // 1 to 4.
    button.setStyleSheet(
        QStringLiteral("QAbstractButton{background:%1;color:%2;border-radius:%3px;border:none}"
                       "QAbstractButton:pressed{background:%4}")
            .arg(skin(normalImage), text)
            .arg(Palette::kCornerRadius)
            .arg(skin(highlightedImage)));
}

QLabel* label(const char* name, const QString& text, double fontSize, QWidget* parent) {
    // The parent owns the label; with a null parent the caller does.
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(defaultFontWithSize(fontSize));
    return label;
}

QLabel* label(const char* name, const QString& text, double fontSize, Palette::Role colour, QWidget* parent) {
    auto* out = label(name, text, fontSize, parent);
    // The colour is set by style sheet, so a later setStyleSheet on this label replaces it, and
    // the transparent background with it.
    out->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(Palette::css(colour)));
    return out;
}

QPushButton* barButton(std::string_view contentImage, QWidget* parent) {
    auto* item = new QPushButton(parent);
    // The style's margin of 2 lies inside this size, so the visible shape is 46 by 26 while the
    // whole 50 by 30 takes clicks.
    item->setFixedSize(50, 30);
    item->setFlat(true);
    item->setProperty("image", QString::fromUtf8(contentImage.data(), static_cast<int>(contentImage.size())));
    item->setProperty("background", QStringLiteral("nav_button@2x.png"));
    item->setIcon(QIcon(QtImageStore::shared().named(contentImage)));
    item->setIconSize(QSize(22, 22));
    // A bar item leaves the keys where they are, as the phone's bar leaves the keyboard with the
    // field: an editor's confirm keeps its field typing.
    item->setFocusPolicy(Qt::NoFocus);
    item->setStyleSheet(
        QStringLiteral("QPushButton{background:rgba(255,255,255,46);border-radius:6px;margin:2px}"
                       "QPushButton:pressed{background:rgba(0,0,0,40)}"));
    return item;
}

QPushButton* titledBarButton(const QString& title, QWidget* parent) {
    auto* item = new QPushButton(title, parent);
    // Margins leave a visible shape of 56 by 29. Unlike barButton, this one keeps the push
    // button's default focus policy.
    item->setFixedSize(60, 33);
    item->setFlat(true);
    item->setFont(defaultFontWithSize(15));
    item->setProperty("background", QStringLiteral("nav_button@2x.png"));
    item->setProperty("highlightedBackground", QStringLiteral("nav_button_pressed@2x.png"));
    item->setStyleSheet(
        QStringLiteral("QPushButton{background:rgba(255,255,255,46);border-radius:6px;margin:2px;"
                       "color:%1}"
                       "QPushButton:pressed{background:rgba(0,0,0,40)}")
            .arg(Palette::css(Palette::Role::OnColour)));
    return item;
}

namespace {
// Calls its action on a left click that starts and ends on the view.
class TapFilter final : public QObject {
public:
    TapFilter(QWidget& view, std::function<void()> action) : QObject(&view), m_action(std::move(action)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* view = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::MouseButtonPress) {
            // Any other button's press clears the flag. The second press of a double click arrives
            // as a different event type, so a quick double click calls the action once.
            m_pressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        } else if (event->type() == QEvent::MouseButtonRelease && std::exchange(m_pressed, false)) {
            if (view->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()) && m_action) {
                m_action();
            }
            // The release of a tap is kept from the view's own handler even when it ended outside;
            // the press was let through.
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
    // A widget transparent for mouse events would never receive the click, and the filter would
    // see nothing.
    view.setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // The filter has the view as its parent and goes with it, so whatever the action captures must
    // last as long as the view.
    view.installEventFilter(new TapFilter(view, std::move(action)));
    setControl(view, QAccessible::Button);
}

void showImage(QLabel& label, std::string_view name) {
    label.setProperty("image", QString::fromUtf8(name.data(), static_cast<int>(name.size())));
    const QSize size = label.size().isEmpty() ? QSize() : label.size();
    const auto& store = QtImageStore::shared();
    // The picture is drawn for the label's size at this moment; after a resize it has to be shown
    // again to be redrawn at the new size. A label without a size gets the table's size.
    label.setPixmap(size.isEmpty() ? store.named(name) : store.stretched(name, size));
}

void showPlaceholder(QLabel& label, std::string_view name, std::string_view seed, const QString& title,
                     bool disc) {
    label.setProperty("image", QString::fromUtf8(name.data(), static_cast<int>(name.size())));
    const auto& store = QtImageStore::shared();
    const auto size = store.sizeOf(name);
    // Used only for a label without a size: the named picture's own size, or 45 by 45 if the table
    // does not know it. The name otherwise serves only as the recorded property.
    const QSize fallback =
        size ? QSize(static_cast<int>(size->width), static_cast<int>(size->height)) : QSize(45, 45);
    label.setPixmap(store.placeholder(seed, title, label.size().isEmpty() ? fallback : label.size(), disc));
}

// At a display scale with a fraction (1.7 makes a 320-point window 544 pixels wide) the edge between
// two widgets falls inside a pixel row. Updated as one region, the window hands that row to neither
// widget, so whatever an overlay painted into it stays on screen after the overlay goes; each widget
// updated by itself draws its whole rectangle, that row included. The point added on every side
// takes in the pixels an overlay's own edge touched.
void repaintBeneath(QWidget& window, const QRect& area) {
    // The area is in window coordinates. One at (10, 20) of 30 by 40 grows to (9, 19) of 32 by 42.
    const QRect grown = area.adjusted(-1, -1, 1, 1);
    window.update(grown);
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->isVisible() && !widget->isWindow()) {
            // Mapped into the widget and cut to it: for a widget at (20, 30) of 100 by 100, the
            // grown area above becomes (0, 0) of 21 by 31. findChildren goes down all levels, so
            // nested widgets get their own update too.
            const QRect local =
                QRect(widget->mapFrom(&window, grown.topLeft()), grown.size()) & widget->rect();
            if (!local.isEmpty()) {
                widget->update(local);
            }
        }
    }
}

namespace {
// A part drawn asks for the whole on the next pass: the whole then covers every pixel row the part
// reached into, and asks for nothing more.
class WholeRepaint final : public QObject {
public:
    explicit WholeRepaint(QWidget& widget) : QObject(&widget), m_widget(widget) {}
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint &&
            !(QRegion(m_widget.rect()) - static_cast<QPaintEvent*>(event)->region()).isEmpty()) {
            m_widget.update();
        }
        // The paint must still reach the widget; the filter only watches.
        return false;
    }

private:
    QWidget& m_widget;
};
}  // namespace

void repaintWhole(QWidget& widget) {
    widget.installEventFilter(new WholeRepaint(widget));
}

}  // namespace UIUtil

double QtTextMeasurer::wrappedHeight(std::string_view text, double fontSize, double width) const {
    const QFontMetricsF metrics(UIUtil::defaultFontWithSize(fontSize));
    // The height of 1e6 stands for no limit, so only the width makes lines break. Breaks fall
    // between words, so one long word can reach past the width without adding height.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap,
                                               QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    return bounds.height();
}

double QtTextMeasurer::lineHeight(std::string_view /*text*/, double fontSize) const {
    return QFontMetricsF(UIUtil::defaultFontWithSize(fontSize)).height();
}

platform::TextMeasurer::Extent QtTextMeasurer::boundedSize(std::string_view text, double fontSize,
                                                           double maxWidth, double maxHeight) const {
    const QFontMetricsF metrics(UIUtil::defaultFontWithSize(fontSize));
    const double advance =
        metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    // Measures a single line and cuts the result without wrapping: an advance of 130 and height of
    // 18 within 100 by 16 give 100 by 16.
    return {std::min(advance, maxWidth), std::min(metrics.height(), maxHeight)};
}

namespace ImageUtil {

namespace {
QImage premultipliedCopy(const QImage& image) {
    // If the format already matches, Qt returns an image that shares the caller's pixels; they
    // part only when one side is written to.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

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
    // The corner radius is twice the argument: r of 5 rounds the corners with a radius of 10
    // pixels.
    const double radius = 2 * r;
    path.addRoundedRect(QRectF(0, 0, image.width(), image.height()), radius, radius);
    painter.setClipPath(path);
    painter.drawImage(QRectF(0, 0, image.width(), image.height()), image);
    return out;
}

QImage imageWithTint(const QImage& image, std::uint32_t colour, double alpha) {
    QImage out = premultipliedCopy(image);
    QPainter painter(&out);
    // The colour is read as 0xRRGGBB and its top byte is ignored, since the strength comes from
    // alpha: 0x336699 gives 51, 102, 153.
    QColor tint(static_cast<int>((colour >> 16) & 0xFFU), static_cast<int>((colour >> 8) & 0xFFU),
                static_cast<int>(colour & 0xFFU));
    tint.setAlphaF(static_cast<float>(alpha));
    // Only where the picture has pixels: the tint keeps its shape.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(out.rect(), tint);
    return out;
}

QImage getImageNoneAlphaFromFile(const std::filesystem::path& path) {
    // The kit:: prefix is needed: without it the name would find this very function, which would
    // call itself.
    const auto image = kit::getImageNoneAlphaFromFile(path);
    if (!image) {
        return {};
    }
    QImage rgba(image->pixels.data(), static_cast<int>(image->width), static_cast<int>(image->height),
                static_cast<qsizetype>(image->stride()), QImage::Format_RGBA8888);
    // The QImage above only borrows the decoded pixels, which go when this function returns.
    // Converting to another format makes a copy of its own; returning the borrowed image would
    // leave it pointing at freed memory.
    return rgba.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace ImageUtil

}  // namespace kit
