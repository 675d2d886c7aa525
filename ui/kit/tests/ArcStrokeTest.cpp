// The arc drawn pixel by pixel looks as the raster engine's stroked arc does: the same pixels
// covered, the edges smoothed alike, over a clear picture and over an opaque one.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <ostream>
#include <span>
#include <string>

#include "QtTestApp.h"
#include "kit/PixelEffects.h"

namespace uitest::arcstroke {
namespace {

constexpr double kPi = std::numbers::pi;

struct ArcCase {
    std::string name;
    int size;  // the square picture's side, in pixels
    kit::ArcStroke arc;
    std::uint32_t background;  // premultiplied; 0 for clear
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the struct's raw bytes.
void PrintTo(const ArcCase& row, std::ostream* out) {
    *out << row.name;
}

// The raster engine's drawing of the same arc: Qt counts angles anticlockwise with y upwards.
QImage drawnByQt(const ArcCase& row, std::uint32_t colour) {
    QImage image(row.size, row.size, QImage::Format_ARGB32_Premultiplied);
    // The rows use only 0 and 0xFFFFFFFF as backgrounds, whose premultiplied and plain forms are
    // the same number, so the fill needs no conversion.
    image.fill(QColor::fromRgba64(QRgba64::fromArgb32(row.background)));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgba(colour));
    pen.setWidthF(row.arc.lineWidth);
    // A pen's default square cap would carry the stroke half its width past both ends of the arc.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    const auto& arc = row.arc;
    const QRectF circle(arc.centreX - arc.radius, arc.centreY - arc.radius, 2 * arc.radius, 2 * arc.radius);
    // drawArc takes sixteenths of a degree. The sign turns because the arc's angles grow clockwise
    // on a picture whose y runs downwards: a sweep of 3π/2 becomes -270 * 16 = -4320.
    const auto sixteenths = [](double radians) {
        return static_cast<int>(std::lround(-radians * 180 / kPi * 16));
    };
    painter.drawArc(circle, sixteenths(arc.startAngle), sixteenths(arc.endAngle - arc.startAngle));
    return image;
}

QImage drawnByHand(const ArcCase& row, std::uint32_t colour) {
    QImage image(row.size, row.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgba64(QRgba64::fromArgb32(row.background)));
    auto* words = reinterpret_cast<std::uint32_t*>(image.bits());
    // The stride is counted in pixels of four bytes, and is taken from the image because a row may
    // be padded.
    const auto stride = static_cast<std::size_t>(image.bytesPerLine()) / 4;
    kit::strokeArc(std::span(words, stride * static_cast<std::size_t>(row.size)), row.size, row.size, stride,
                   row.arc, colour);
    return image;
}

class ArcStroke : public ::testing::TestWithParam<ArcCase> {};

// Draws each row's arc both ways and compares the pictures channel by channel. The worst
// difference catches a single wrong pixel, and the mean catches a slight error spread over the
// whole picture.
TEST_P(ArcStroke, CoversThePixelsTheRasterEngineCovers) {
    // The flower ring's shade: grey-blue at half opacity.
    const std::uint32_t colour = qRgba(78, 93, 104, 128);
    const QImage qt = drawnByQt(GetParam(), colour);
    const QImage ours = drawnByHand(GetParam(), colour);
    int worst = 0;
    long total = 0;
    int covered = 0;
    for (int y = 0; y < qt.height(); ++y) {
        for (int x = 0; x < qt.width(); ++x) {
            const QRgb a = qt.pixel(x, y);
            const QRgb b = ours.pixel(x, y);
            for (const int shift : {24, 16, 8, 0}) {
                const int difference =
                    std::abs(static_cast<int>((a >> shift) & 0xFFU) - static_cast<int>((b >> shift) & 0xFFU));
                worst = std::max(worst, difference);
                total += difference;
            }
            // The corner lies outside the arcs in the table, so it shows the background. Counting
            // the pixels that differ from it keeps two blank pictures from passing as equal.
            covered += a != qt.pixel(0, 0) ? 1 : 0;
        }
    }
    // Four channels are compared for each pixel, hence the 4.
    const double mean = static_cast<double>(total) / (4.0 * qt.width() * qt.height());
    EXPECT_GT(covered, 0) << "the reference draws something";
    EXPECT_LE(worst, 48) << "no pixel much lighter or darker than the raster engine's";
    EXPECT_LE(mean, 1.5) << "and on the whole the same picture";
}

const kit::ArcStroke kRing{12, 12, 5.5, 11, 0, 0};

// The stroke is as wide as twice its radius, so it reaches from the centre out to 11 * ratio and
// looks like a pie slice. It ends at the top, 3π/2, and its start moves clockwise with progress:
// 0.25 starts at 2π * 0.25 - π/2 = 0, on the right, and leaves three quarters of the circle.
ArcCase flower(std::string name, double progress, int ratio, std::uint32_t background = 0) {
    // As the flower bar draws its countdown: a 22-point square with a pixel around it.
    kit::ArcStroke arc{12.0 * ratio, 12.0 * ratio, 5.5 * ratio, 11.0 * ratio, 2 * kPi * progress - kPi / 2,
                       3 * kPi / 2};
    return {std::move(name), 24 * ratio, arc, background};
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Arcs, ArcStroke,
    ::testing::Values(flower("flower_just_started", 0.02, 1), flower("flower_a_quarter", 0.25, 1),
                      flower("flower_half", 0.5, 1), flower("flower_nearly_done", 0.93, 1),
                      flower("flower_at_double_density", 0.37, 2),
                      flower("flower_over_an_opaque_picture", 0.61, 1, 0xFFFFFFFFU),
                      ArcCase{"thin_whole_ring", 40, {20, 20, 14, 3, 0, 2 * kPi}, 0},
                      ArcCase{"thin_arc_across_the_left", 40, {20, 20, 14, 3, kPi / 2, 3 * kPi / 2}, 0},
                      ArcCase{"thin_arc_off_centre", 40, {17.3, 21.6, 12, 2, -kPi / 3, kPi / 5}, 0}),
    [](const ::testing::TestParamInfo<ArcCase>& info) { return info.param.name; });

TEST(ArcStrokeEdges, DrawsNothingForAnEmptyArcOrPicture) {
    std::uint32_t pixels[16] = {};
    // Start and end are both 1, a sweep of nothing.
    kit::strokeArc(pixels, 4, 4, 4, {2, 2, 1, 2, 1, 1}, 0xFF000000U);
    // Half a circle, but with a line width of 0.
    kit::strokeArc(pixels, 4, 4, 4, {2, 2, 1, 0, 0, kPi}, 0xFF000000U);
    kit::strokeArc(pixels, 4, 4, 3, kRing, 0xFF000000U);                 // a stride shorter than a row
    kit::strokeArc(std::span(pixels, 12), 4, 4, 4, kRing, 0xFF000000U);  // fewer pixels than rows
    EXPECT_TRUE(std::all_of(std::begin(pixels), std::end(pixels), [](std::uint32_t p) { return p == 0; }));
}

}  // namespace
}  // namespace uitest::arcstroke
