#pragma once
// The screens' shared helpers over Qt: the application font, pictures by name, button skins, the
// text measurer, and the image effects.

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/Geometry.h"
#include "kit/ImageCodec.h"
#include "kit/Screens.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtImageCodec.h"
#include "platform/TextMeasurer.h"

class QAbstractButton;
class QPushButton;
class QLabel;
class QRect;
class QWidget;

namespace kit {

// Pictures by resource name, drawn here in the client's own look: every name the screens use is in
// one table with its size and, for stretchable ones, its cap insets, and has a drawing (a glyph of
// the icon font, a colour of the palette, a shape). Views keep the name they show in their "image"
// property, so tests can tell what is shown.
class QtImageStore final : public ImageStore {
public:
    [[nodiscard]] bool has(std::string_view name) const override;
    [[nodiscard]] std::optional<Size> sizeOf(std::string_view name) const override;
    [[nodiscard]] std::optional<EdgeInsets> capInsets(std::string_view name) const override;
    // The picture of the name; a null pixmap for an unknown name.
    [[nodiscard]] QPixmap named(std::string_view name) const;
    // The same picture stretched to the size, keeping its cap insets.
    [[nodiscard]] QPixmap stretched(std::string_view name, QSize size) const;
    // Every name of the table.
    [[nodiscard]] std::vector<std::string_view> names() const;
    // Whether the name has a drawing of its own (else it shows as a neutral labelled box).
    [[nodiscard]] bool hasDrawing(std::string_view name) const;
    // A head (disc) or a room or category logo (rounded square) with no downloaded picture: the
    // colour follows the seed (an id or a name), the same seed always the same colour, with the
    // first character of the title when the view knows one.
    [[nodiscard]] QPixmap placeholder(std::string_view seed, const QString& title, QSize size,
                                      bool disc) const;

    [[nodiscard]] static const QtImageStore& shared();
};

namespace UIUtil {
// The application font: the CJK font when it is installed, else the system's sans.
[[nodiscard]] QFont defaultFontWithSize(double size);
// Loads the CJK font file from the usual places; answers whether the font is there.
bool loadApplicationFont();
// Loads the icon font (Material Icons) from its file; answers whether it is there.
bool loadIconFont();
// Installs Qt's own Chinese texts (its file dialog's buttons and labels) on the application, once;
// answers whether they are installed on this system.
bool loadQtTranslations();
// Title and background pictures of the button's normal and pressed states.
void button(QAbstractButton& button, const QString& title, std::string_view normalImage,
            std::string_view highlightedImage);
// A label of the object name and text in the application font of that size.
[[nodiscard]] QLabel* label(const char* name, const QString& text, double fontSize, QWidget* parent);
// The same in a colour of the palette, over whatever lies beneath.
[[nodiscard]] QLabel* label(const char* name, const QString& text, double fontSize, Palette::Role colour,
                            QWidget* parent);
// A 50 x 30 bar button with the "nav_button" backgrounds and the content picture.
[[nodiscard]] QPushButton* barButton(std::string_view contentImage, QWidget* parent);
// A 60 x 33 bar button with the "nav_button" backgrounds and a title.
[[nodiscard]] QPushButton* titledBarButton(const QString& title, QWidget* parent);
// Makes the view call the action on a click (a tap).
void addTouchEventToView(QWidget& view, std::function<void()> action);
// Shows the picture in the label and remembers its name in the "image" property.
void showImage(QLabel& label, std::string_view name);
// Shows a head (disc) or a logo (rounded square) that has no downloaded picture, in the colour of
// the seed (the user's or room's id) with the title's first character; the "image" property keeps
// the placeholder's picture name.
void showPlaceholder(QLabel& label, std::string_view name, std::string_view seed, const QString& title,
                     bool disc);
// Has every widget of the window under the area (in the window's points) draw its part of it again,
// for an overlay that went: see the definition for why the window's own update is not enough.
void repaintBeneath(QWidget& window, const QRect& area);
// Has the widget draw all of itself whenever it draws a part: for a text field, whose blinking
// cursor draws into a pixel row that the cursor's own update leaves out at such a scale.
void repaintWhole(QWidget& widget);
}  // namespace UIUtil

// Text sizes from the application font, for the core's line counts.
class QtTextMeasurer final : public platform::TextMeasurer {
public:
    [[nodiscard]] double wrappedHeight(std::string_view text, double fontSize, double width) const override;
    [[nodiscard]] double lineHeight(std::string_view text, double fontSize) const override;
    [[nodiscard]] Extent boundedSize(std::string_view text, double fontSize, double maxWidth,
                                     double maxHeight) const override;
};

namespace ImageUtil {
// A copy in premultiplied ARGB32 at the pixel size of the picture.
[[nodiscard]] QImage highlightImage(const QImage& image, std::uint32_t colour, float alpha);
[[nodiscard]] QImage grayImage(const QImage& image);
// Corners rounded with a radius of 2r.
[[nodiscard]] QImage roundCornerImage(const QImage& image, double r);
[[nodiscard]] QImage imageWithTint(const QImage& image, std::uint32_t colour, double alpha);
// The opaque picture of a PNG file, which is rewritten opaque; a null image when it cannot be read.
[[nodiscard]] QImage getImageNoneAlphaFromFile(const std::filesystem::path& path);
}  // namespace ImageUtil

}  // namespace kit
