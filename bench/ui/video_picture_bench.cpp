// The video panel's picture: a decoded 320 x 240 picture drawn into the player at its fitted
// frame beside QPainter::drawImage of the same picture, already a QImage, into the same rectangle.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>

#include "bench/RatioReporter.h"
#include "roomui/VideoModePanel.h"
#include "roomui/widgets/VideoWidgets.h"

namespace {

// Fixed colour bands, the same every run.
video::VideoImage samplePicture() {
    video::VideoImage picture;
    picture.image = platform::Image::rgb(320, 240);
    for (std::uint32_t y = 0; y < 240; ++y) {
        for (std::uint32_t x = 0; x < 320; ++x) {
            auto* at = picture.image.pixels.data() + picture.image.stride() * y + x * 3;
            at[0] = static_cast<std::uint8_t>(x);
            at[1] = static_cast<std::uint8_t>(y);
            at[2] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
        }
    }
    return picture;
}

// Where the player puts a 320 x 240 picture.
QRectF fittedFrame() {
    const kit::Rect frame = roomui::fitPicture(320, 240);
    return {frame.x, frame.y, frame.width, frame.height};
}

void BM_DrawIntoPlayer(benchmark::State& state) {
    const auto picture = samplePicture();
    const QRectF frame = fittedFrame();
    QImage target(320, 240, QImage::Format_RGB32);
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
    const QImage image(picture.image.pixels.data(), 320, 240, static_cast<qsizetype>(picture.image.stride()),
                       QImage::Format_RGB888);
    QImage target(320, 240, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(frame, image);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ReferenceDrawImage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("Video picture into the player beside QPainter::drawImage",
                                  {bench::cpuNanoseconds("cpu ns/picture")});
    reporter.addPair("320 x 240 picture at its fitted frame", "BM_DrawIntoPlayer", "BM_ReferenceDrawImage");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
