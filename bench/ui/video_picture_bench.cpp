// The video panel's picture: a decoded 320 x 240 picture drawn into the player at its fitted
// frame beside QPainter::drawImage of the same pixels, already a QImage of the raster engine's own
// format, into the same rectangle; and, for the cost of a conversion on the GUI thread, drawing a
// picture in packed RGB (the decoder's former layout) through one converting pass into RGB32.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>

#include "bench/RatioReporter.h"
#include "roomui/video/VideoModeController.h"
#include "roomui/video/VideoModeView.h"

namespace {

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 240;

// Fixed colour bands, the same every run, in the layout the decoder makes.
std::shared_ptr<const video::VideoImage> samplePicture() {
    auto picture = std::make_shared<video::VideoImage>();
    picture->image = platform::Image::bgrx(kWidth, kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            auto* at = picture->image.pixels.data() + picture->image.stride() * y + x * 4;
            at[2] = static_cast<std::uint8_t>(x);
            at[1] = static_cast<std::uint8_t>(y);
            at[0] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
        }
    }
    return picture;
}

// Where the player puts a 320 x 240 picture.
QRectF fittedFrame() {
    const kit::Rect frame = roomui::fitPicture(kWidth, kHeight);
    return {frame.x, frame.y, frame.width, frame.height};
}

void BM_DrawIntoPlayer(benchmark::State& state) {
    const auto picture = samplePicture();
    const QRectF frame = fittedFrame();
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        roomui::drawVideoPicture(painter, picture, frame);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_DrawIntoPlayer)->Unit(benchmark::kMicrosecond);

void BM_ReferenceDrawImage(benchmark::State& state) {
    const auto picture = samplePicture();
    const QRectF frame = fittedFrame();
    const QImage image(picture->image.pixels.data(), kWidth, kHeight,
                       static_cast<qsizetype>(picture->image.stride()), QImage::Format_RGB32);
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(frame, image);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ReferenceDrawImage)->Unit(benchmark::kMicrosecond);

// Packed R, G, B converted line by line into a reused RGB32 image, then drawn.
void BM_ConvertPackedRgbThenDraw(benchmark::State& state) {
    const auto bgrx = samplePicture();
    platform::Image rgb = platform::Image::rgb(kWidth, kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const auto colour = bgrx->image.colour(x, y);
            auto* at = rgb.pixels.data() + rgb.stride() * y + x * 3;
            at[0] = colour.r;
            at[1] = colour.g;
            at[2] = colour.b;
        }
    }
    const QRectF frame = fittedFrame();
    QImage converted(kWidth, kHeight, QImage::Format_RGB32);
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            const std::uint8_t* from = rgb.pixels.data() + rgb.stride() * y;
            auto* to = reinterpret_cast<QRgb*>(converted.scanLine(static_cast<int>(y)));
            for (std::uint32_t x = 0; x < kWidth; ++x, from += 3) {
                to[x] = qRgb(from[0], from[1], from[2]);
            }
        }
        QPainter painter(&target);
        painter.drawImage(frame, converted);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ConvertPackedRgbThenDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("Video picture into the player beside QPainter::drawImage",
                                  {bench::cpuNanoseconds("cpu ns/picture")});
    reporter.addPair("320 x 240 picture at its fitted frame", "BM_DrawIntoPlayer", "BM_ReferenceDrawImage");
    reporter.addPair("packed RGB converted on the GUI thread, then drawn", "BM_ConvertPackedRgbThenDraw",
                     "BM_ReferenceDrawImage");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
