/*
 * Paints the interface's pictures in code instead of loading image files. A table maps an image
 * name to a shape, a colour role and a glyph; draw looks the name up and paints that shape, or a
 * grey box showing the name when the table lacks it. Words inside the name also matter, since they
 * select the pressed, disabled and coloured variants. The placeholder function makes a stand-alone
 * pixmap for a seed text, with colours from the same hash and palette. Apart from the icon font,
 * which is loaded once on first use, no state is kept between calls.
 */
#include "Looks.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "kit/widgets/Palette.h"
#include "kit/widgets/UiKit.h"

namespace kit {

namespace Palette {
// The remainder keeps the index inside the set for any seed: 23 gives entry 3, the violet
// 0xFF8E63D2. Changing the number or order of the entries gives existing seeds other colours.
QColor seedColour(std::uint64_t seed) {
    // Hues picked to sit beside the primary and accent colours at one lightness, so that a list of
    // heads looks like one set.
    static constexpr std::array<QRgb, 10> kSet = {0xFF5B6CE0, 0xFF2FA6A0, 0xFFE0796B, 0xFF8E63D2, 0xFF3C95D8,
                                                  0xFFE09B3D, 0xFF4CAF72, 0xFFD2628F, 0xFF6C7A99, 0xFF36A3C9};
    return QColor::fromRgba(kSet[seed % kSet.size()]);
}
}  // namespace Palette

namespace looks {

namespace {

using Palette::Role;

// A new shape needs its own case in drawLook, whose switch has no default and would paint nothing
// for it. In inkColour it falls to the default and takes the role's colour.
enum class Shape : std::uint8_t {
    Glyph,       // the glyph alone
    Disc,        // a disc with the glyph in white
    Head,        // a person's head: a disc in the seed's colour
    Tile,        // a rounded square with the glyph in white
    Mark,        // a small disc with the glyph in white
    Button,      // a rounded button with a gentle gradient, the glyph centred
    Glass,       // a bar button: a translucent rounded box over the navigation bar
    Bar,         // a full-width bar
    Backdrop,    // a soft gradient behind a screen or panel
    Veil,        // a faint gradient over a panel, through which what lies beneath shows
    Window,      // a full-window background: gradient, a large glyph and the client's name
    WindowHigh,  // the same with the glyph and name high up, clear of a form in the middle
    Panel,       // a rounded box
    Outline,     // a rounded box with a coloured frame (the current one)
    Pill,        // a fully rounded label box
    Field,       // a text field's box
    Cell,        // a list row with its divider
    CellTop,     // the rows of a grouped list
    CellMiddle,
    CellBottom,
    CellSingle,
    Tint,    // a translucent selection
    Shadow,  // the shadow beside a screen being dragged
    Dot,     // a level dot
};

// One row of the table. The name is matched whole by findLook, but drawLook and markColour also
// search it for words. A glyph of 0 means none. The role does not set the colour of heads, tiles
// and marks, which get theirs from the name.
struct Look {
    std::string_view name;
    char16_t glyph;
    Role role;
    Shape shape;
};

// The rows are pulled in as text, so they must be initialisers in the field order of Look.
constexpr Look kLooks[] = {
#include "ImageLooks.inc"
};

// Compares the names one after another, so the first row wins if a name is there twice. The
// pointer refers to the constant table and stays valid; nullptr means the name is unknown.
const Look* findLook(std::string_view name) {
    for (const auto& look : kLooks) {
        if (look.name == name) {
            return &look;
        }
    }
    return nullptr;
}

constexpr std::string_view kClientName = "voicerooms";

// Mixes in one byte at a time, xor first and multiply after, with unsigned 64-bit wrap-around. The
// result depends on the bytes alone, so a name keeps its colour from one run to the next. Empty
// text gives the starting value.
std::uint64_t seedOf(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const char c : text) {
        // The cast stops bytes from 0x80 up from being sign-extended where char is signed, which
        // would change the hash between platforms.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return hash;
}

// The words include both underscores, so a name that ends in _red does not match. The table's
// order decides when several occur: a name with _blue_ and _red_ is blue. No match gives grey.
QColor markColour(std::string_view name) {
    constexpr std::pair<std::string_view, QRgb> kWords[] = {
        {"_blue_", 0xFF3C8CE6},  {"_green_", 0xFF27AE6B},  {"_orange_", 0xFFF08C2E}, {"_red_", 0xFFE5484D},
        {"_white_", 0xFFB4B9C8}, {"_yellow_", 0xFFE2B022}, {"_zise_", 0xFF9B59D0},
    };
    for (const auto& [word, rgb] : kWords) {
        if (name.find(word) != std::string_view::npos) {
            return QColor::fromRgba(rgb);
        }
    }
    return Palette::colour(Role::Grey);
}

// Gives the base colour before drawLook applies its disabled and pressed variants. Heads and tiles
// hash their own name, so each name keeps one colour whatever role its row states.
QColor inkColour(const Look& look) {
    switch (look.shape) {
        case Shape::Head:
        case Shape::Tile:
            return Palette::seedColour(seedOf(look.name));
        case Shape::Mark:
            return markColour(look.name);
        default:
            return Palette::colour(look.role);
    }
}

bool contains(std::string_view name, std::string_view word) {
    return name.find(word) != std::string_view::npos;
}

std::optional<QString> iconFamily() {
    // Set up once, on the first glyph drawn. A failed load is remembered as well, so a font that
    // becomes available later is not tried again.
    static const std::optional<QString> family = []() -> std::optional<QString> {
        if (!UIUtil::loadIconFont()) {
            return std::nullopt;
        }
        return QStringLiteral("Material Icons");
    }();
    return family;
}

// Draws the glyph centred, sized by the shorter side of the box: 30 by 20 at a scale of 0.6 gives
// 12 pixels. It leaves the painter's pen, and its font or brush, changed, so callers have to set
// their own again afterwards.
void drawGlyph(QPainter& painter, char16_t glyph, const QRectF& box, const QColor& colour, double scale) {
    if (glyph == 0) {
        return;
    }
    const auto family = iconFamily();
    if (!family) {
        // No icon font: a dot keeps the picture from being blank.
        const double side = std::min(box.width(), box.height()) * scale * 0.4;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(box.center(), side / 2, side / 2);
        return;
    }
    QFont font(*family);
    // At least 1, because QFont does not accept a pixel size of 0, which a tiny box would
    // otherwise give.
    font.setPixelSize(std::max(1, static_cast<int>(std::min(box.width(), box.height()) * scale)));
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, QString(QChar(glyph)));
}

// Follows the smallest stretch cap, up to the standard radius; if one cap is 0 the standard radius
// is used. Half the width and half the height are the last limit, so a box 10 high gets at most 5.
double cornerRadius(const EdgeInsets& caps, QSizeF size) {
    const double smallestCap = std::min({caps.left, caps.right, caps.top, caps.bottom});
    const double radius =
        smallestCap > 0 ? std::min(smallestCap, Palette::kCornerRadius) : Palette::kCornerRadius;
    return std::min({radius, size.width() / 2, size.height() / 2});
}

// The gradient is laid out in the painter's coordinates, so the box given must be the one that is
// then filled.
QLinearGradient vertical(const QRectF& box, const QColor& top, const QColor& bottom) {
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

// Blends channel by channel, with t = 0 giving a and t = 1 giving b: a red of 0.2 mixed with white
// at 0.35 becomes 0.2 + 0.8 * 0.35 = 0.48. Alpha is not blended, and the result is opaque.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// A path of a rounded rectangle whose corners are rounded only where asked.
QPainterPath roundedPath(const QRectF& box, double radius, bool top, bool bottom) {
    // Starts with all four corners rounded, then joins a plain rectangle over the upper or lower
    // half to fill in the corners that should be square. With both flags false the whole box
    // becomes square.
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    if (!top) {
        QPainterPath square;
        square.addRect(QRectF(box.left(), box.top(), box.width(), box.height() / 2));
        path = path.united(square);
    }
    if (!bottom) {
        QPainterPath square;
        square.addRect(QRectF(box.left(), box.center().y(), box.width(), box.height() / 2));
        path = path.united(square);
    }
    // Reduces the joined pieces to one outline, so that the divider pen does not trace seams
    // inside the cell.
    return path.simplified();
}

// Paints the row's background and its divider; drawLook adds the glyph. The plain Cell is a bare
// rectangle, while the grouped kinds get a frame that is rounded at the ends of the group.
void drawCell(QPainter& painter, const QRectF& box, Shape shape, bool pressed, double radius) {
    const QColor fill = pressed ? Palette::colour(Role::Background) : Palette::colour(Role::Surface);
    const bool top = shape == Shape::CellTop || shape == Shape::CellSingle;
    const bool bottom = shape == Shape::CellBottom || shape == Shape::CellSingle;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    if (shape == Shape::Cell) {
        painter.drawRect(box);
    } else {
        // Moving in by half a pixel puts the middle of the 1-pixel frame line on pixel centres, so
        // it stays sharp and inside the box.
        const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Palette::colour(Role::Divider), 1));
        painter.drawPath(roundedPath(inner, radius, top, bottom));
    }
    if (!bottom) {
        // The plain row's line starts 12 in from the left: in a row 320 wide it runs from 12 to
        // 320. Rows that end a group get no line here, as their frame already closes them.
        const double inset = shape == Shape::Cell ? 12 : 0;
        painter.fillRect(QRectF(box.left() + inset, box.bottom() - 1, box.width() - inset, 1),
                         Palette::colour(Role::Divider));
    }
}

// centreAt: where the glyph's centre sits, as a share of the window's height; nameBelow: how far
// below that centre the name's line starts, as a share of the window's width.
void drawWindow(QPainter& painter, const QRectF& box, char16_t glyph, double centreAt, double nameBelow) {
    // Most measures come from the width, so the emblem keeps its proportions in windows of other
    // heights. For 400 by 800 with 0.38 and 0.34, the centre is at y = 304, the glyph is 144
    // across and the name's line starts at 304 + 136 = 440.
    const QColor primary = Palette::colour(Role::Primary);
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, mix(primary, Qt::white, 0.35));
    gradient.setColorAt(0.6, primary);
    gradient.setColorAt(1, mix(primary, Palette::colour(Role::Accent), 0.45));
    painter.fillRect(box, gradient);
    // Soft rings behind the glyph give the plain gradient some depth.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 22));
    const QPointF centre(box.center().x(), box.top() + box.height() * centreAt);
    // The smaller disc lies on the larger one and both are translucent, so the middle comes out
    // brighter. At a width of 400 the radii are 168 and 120.
    for (const double r : {0.42, 0.30}) {
        painter.drawEllipse(centre, box.width() * r, box.width() * r);
    }
    const double side = box.width() * 0.36;
    drawGlyph(painter, glyph, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side),
              QColor(255, 255, 255, 235), 1.0);
    QFont font = UIUtil::defaultFontWithSize(std::max(10.0, box.width() / 11));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Palette::colour(Role::OnColour));
    painter.drawText(QRectF(box.left(), centre.y() + box.width() * nameBelow, box.width(), box.width() / 6),
                     Qt::AlignCenter,
                     QString::fromUtf8(kClientName.data(), static_cast<int>(kClientName.size())));
}

// Shows the unknown name itself, so a missing table row can be recognised on screen.
void drawFallback(QPainter& painter, std::string_view name, const QRectF& box) {
    const double radius = std::min({Palette::kCornerRadius, box.width() / 2, box.height() / 2});
    painter.setPen(QPen(Palette::colour(Role::Grey), 1));
    painter.setBrush(Palette::colour(Role::Divider));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setPen(Palette::colour(Role::TextMuted));
    // A quarter of the height, kept between 6 and 12: a box 40 high gets 10, one 100 high gets 12
    // and one 20 high gets 6.
    painter.setFont(UIUtil::defaultFontWithSize(std::clamp(box.height() / 4, 6.0, 12.0)));
    // Breaks the text at any character, because a long name without spaces would otherwise run out
    // of the box.
    painter.drawText(box.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWrapAnywhere,
                     QString::fromUtf8(name.data(), static_cast<int>(name.size())));
}

// Settles the colour, radius and centred square that the cases share, then paints one shape.
// Disabled replaces the look's colour with grey, and pressed is applied on top of that, so a name
// with both words gets the pressed form of grey.
void drawLook(QPainter& painter, const Look& look, const QRectF& box, const EdgeInsets& caps) {
    const bool pressed = contains(look.name, "press");
    const bool disabled = contains(look.name, "disabled");
    QColor colour = disabled ? Palette::colour(Role::Grey) : inkColour(look);
    // Glass is left out because its case picks its own pressed fill and does not use this colour.
    if (pressed && look.shape != Shape::Glass) {
        colour = Palette::pressed(colour);
    }
    const QColor onColour = Palette::colour(Role::OnColour);
    const double radius = cornerRadius(caps, box.size());
    const double side = std::min(box.width(), box.height());
    // The largest centred square, so round shapes are not stretched: a box of 60 by 40 gives a
    // side of 40 starting at x = 10.
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // The cases start without an outline, and those that want one set their own pen.
    painter.setPen(Qt::NoPen);
    switch (look.shape) {
        case Shape::Glyph:
            drawGlyph(painter, look.glyph, box, colour, 0.9);
            break;
        case Shape::Disc:
        case Shape::Head:
        case Shape::Mark: {
            const QRectF disc = square.adjusted(0.5, 0.5, -0.5, -0.5);
            painter.setBrush(vertical(disc, colour.lighter(112), colour));
            painter.drawEllipse(disc);
            const double scale = look.shape == Shape::Mark ? 0.78 : look.shape == Shape::Head ? 0.66 : 0.55;
            drawGlyph(painter, look.glyph, disc, onColour, scale);
            break;
        }
        case Shape::Tile: {
            const double tileRadius = side / 4;
            painter.setBrush(vertical(square, colour.lighter(112), colour));
            painter.drawRoundedRect(square, tileRadius, tileRadius);
            drawGlyph(painter, look.glyph, square, onColour, 0.6);
            break;
        }
        case Shape::Button: {
            painter.setBrush(vertical(box, colour.lighter(108), colour.darker(104)));
            painter.drawRoundedRect(box, radius, radius);
            drawGlyph(painter, look.glyph, box, onColour, 0.6);
            break;
        }
        case Shape::Glass:
            painter.setBrush(pressed ? QColor(0, 0, 0, 40) : QColor(255, 255, 255, 46));
            painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), 6, 6);
            break;
        case Shape::Bar:
            // Bars in the primary colours get a gradient and no line. The others are flat with a
            // 1-pixel divider, along the top for a surface bar and along the bottom for the rest.
            if (look.role == Role::Primary || look.role == Role::PrimaryDark) {
                painter.fillRect(box, vertical(box, colour.lighter(106), colour));
            } else {
                painter.fillRect(box, colour);
                painter.fillRect(QRectF(box.left(), look.role == Role::Surface ? box.top() : box.bottom() - 1,
                                        box.width(), 1),
                                 Palette::colour(Role::Divider));
            }
            break;
        case Shape::Backdrop:
            painter.fillRect(box, vertical(box, colour.lighter(104), colour.darker(102)));
            break;
        case Shape::Veil: {
            QColor top = colour.lighter(140);
            top.setAlpha(36);
            QColor bottom = colour;
            bottom.setAlpha(12);
            painter.fillRect(box, vertical(box, top, bottom));
            break;
        }
        case Shape::Window:
            drawWindow(painter, box, look.glyph, 0.38, 0.34);
            break;
        case Shape::WindowHigh:
            drawWindow(painter, box, look.glyph, 0.17, 0.2);
            break;
        case Shape::Panel:
        case Shape::Field: {
            const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
            // The dark box is slightly translucent, with an alpha of 225 out of 255, and has no
            // frame; the other roles are opaque fills with a divider frame.
            if (look.role == Role::Dark) {
                QColor dark = colour;
                dark.setAlpha(225);
                painter.setBrush(dark);
            } else {
                painter.setPen(QPen(Palette::colour(Role::Divider), 1));
                painter.setBrush(colour);
            }
            const double boxRadius = look.shape == Shape::Field ? std::min(radius, 6.0) : radius;
            painter.drawRoundedRect(inner, boxRadius, boxRadius);
            break;
        }
        case Shape::Outline: {
            const QRectF inner = box.adjusted(1, 1, -1, -1);
            painter.setPen(QPen(colour, 2));
            painter.setBrush(Palette::colour(Role::Surface));
            painter.drawRoundedRect(inner, radius, radius);
            break;
        }
        case Shape::Pill: {
            QColor fill = colour;
            // A light pill lies over the dark room panels: only a veil of it.
            fill.setAlpha(look.role == Role::OnColour ? 36 : 200);
            painter.setBrush(fill);
            // Half the height as the radius turns both ends into half circles.
            painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
            break;
        }
        case Shape::Cell:
        case Shape::CellTop:
        case Shape::CellMiddle:
        case Shape::CellBottom:
        case Shape::CellSingle:
            drawCell(painter, box, look.shape, pressed, radius);
            // The glyph sits at the right, 8 from the edge and 0.6 of the height in size. In a row
            // of 320 by 50 it is 30 across and starts at x = 282.
            if (look.glyph != 0) {
                const double glyphSide = box.height() * 0.6;
                drawGlyph(painter, look.glyph,
                          QRectF(box.right() - glyphSide - 8, box.center().y() - glyphSide / 2, glyphSide,
                                 glyphSide),
                          Palette::colour(Role::Grey), 1.0);
            }
            break;
        case Shape::Tint: {
            QColor fill = colour;
            fill.setAlpha(38);
            painter.setBrush(fill);
            // At most a quarter of the height, so that a low selection keeps some straight edge.
            const double tintRadius = std::min(radius, box.height() / 4);
            painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), tintRadius, tintRadius);
            break;
        }
        case Shape::Shadow: {
            // Clear at the left and darkest at the right edge, so the right side is the one meant
            // to touch the screen that casts the shadow.
            QLinearGradient gradient(box.topLeft(), box.topRight());
            gradient.setColorAt(0, QColor(0, 0, 0, 0));
            gradient.setColorAt(1, QColor(0, 0, 0, 70));
            painter.fillRect(box, gradient);
            break;
        }
        case Shape::Dot: {
            // Cuts a fifth from each side, so a square of 10 holds a dot 6 across. The divider
            // role adds a grey ring to set the dot off.
            const QRectF dot = square.adjusted(side * 0.2, side * 0.2, -side * 0.2, -side * 0.2);
            if (look.role == Role::Divider) {
                painter.setPen(QPen(Palette::colour(Role::Grey), 1.5));
            }
            painter.setBrush(colour);
            painter.drawEllipse(dot);
            break;
        }
    }
}

}  // namespace

// Lets a caller find out whether a name has a picture, which draw itself does not report: it
// paints the fallback box instead.
bool hasLook(std::string_view name) {
    return findLook(name) != nullptr;
}

// Paints with the top left corner at the painter's origin, so a caller that wants it elsewhere
// translates first. The painter's state is not saved or restored here: the hints, pen, brush and
// font stay changed.
void draw(QPainter& painter, std::string_view name, QSizeF size, const EdgeInsets& caps) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(QPointF(0, 0), size);
    if (const auto* look = findLook(name)) {
        drawLook(painter, *look, box, caps);
    } else {
        drawFallback(painter, name, box);
    }
}

// Makes a picture for something that has none: a disc or a rounded square in the seed's colour,
// with the title's first character or, without a title, a glyph. Equal seeds give equal colours.
// An empty size returns a null pixmap, as there would be nothing to paint on.
QPixmap placeholder(std::string_view seed, const QString& title, QSize size, bool disc) {
    if (size.isEmpty()) {
        return {};
    }
    QPixmap pixmap(size);
    // A new pixmap has undefined contents, so the area around the shape has to be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double side = std::min(size.width(), size.height());
    const QRectF square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    const QColor colour = Palette::seedColour(seedOf(seed));
    painter.setPen(Qt::NoPen);
    painter.setBrush(vertical(square, colour.lighter(112), colour));
    if (disc) {
        painter.drawEllipse(square);
    } else {
        painter.drawRoundedRect(square, side / 4, side / 4);
    }
    if (title.isEmpty()) {
        drawGlyph(painter, disc ? u'\xE7FD' : u'\xEB4F', square, Palette::colour(Role::OnColour), 0.6);
    } else {
        // The letter is 0.45 of the square's side, so a side of 40 asks for size 18.
        QFont font = UIUtil::defaultFontWithSize(side * 0.45);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Palette::colour(Role::OnColour));
        // The first character as the reader sees it: a surrogate pair stays whole.
        const int length = title.size() > 1 && title.at(0).isHighSurrogate() ? 2 : 1;
        painter.drawText(square, Qt::AlignCenter, title.left(length).toUpper());
    }
    return pixmap;
}

}  // namespace looks

}  // namespace kit
