// The image caches beside the plain calls doing the same fetch in the same run:
// - a cache hit of a 90 x 90 room head (the file read and decoded through the application's codec)
//   beside QImage::load of the same file;
// - 100 logos fetched through the download queue (one at a time, each decoded and written to its
//   cache file) beside the same GETs sent one after another with the HTTP client alone, which
//   neither decodes nor writes: the pair names that difference.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <any>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/RatioReporter.h"
#include "core/Utilities.h"
#include "kit/AsyncImageLoader.h"
#include "kit/ImageCaches.h"
#include "kit/widgets/UiKit.h"
#include "peers/HttpPeer.h"
#include "platform/Files.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "testsupport/TempDir.h"

namespace {

constexpr int kLogos = 100;

// A head as the servers send them: a colour with a number on it.
std::vector<std::uint8_t> headPng(int side, int number) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((number * 37) % 360, 140, 200));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(side / 3);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(number));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

struct Fixture {
    testsupport::TempDir dir;
    platform::ManualLoop loop;
    platform::StaticResolver resolver;
    platform::HttpClient http{resolver};
    kit::QtImageCodec codec;
    std::vector<std::uint8_t> logo = headPng(120, 30001);
    peers::HttpPeer peer{[this](const peers::HttpRequestRecord&) {
        peers::HttpReply reply;
        reply.headers.emplace_back("Content-Type", "image/png");
        reply.pieces.push_back(logo);
        return reply;
    }};
    // Room for all 100 at once: the shared loader's 45 would drop the oldest of them.
    kit::AsyncImageLoader loader{loop, http, codec,
                                 kit::ImageLoaderSettings{kLogos, 1, platform::Millis(30000)}};

    kit::ImageCacheSetup setup() {
        core::UrlHosts hosts;
        hosts.imageHost = "127.0.0.1:" + std::to_string(peer.port());
        hosts.secondImageHost = hosts.imageHost;
        return {&loader, dir.path(), kit::ImageUrls(core::UrlConfig(hosts))};
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

std::filesystem::path headFile() {
    auto& f = fixture();
    const auto path = kit::ImageUtil::roomHeadPath(f.dir.path(), 30001, 90, 7);
    static const bool written = [&] {
        (void)platform::makeFolders(path.parent_path());
        return platform::writeFileAtomically(path, headPng(90, 30001)).ok();
    }();
    if (!written) {
        std::abort();
    }
    return path;
}

void BM_CacheHitRoomHead(benchmark::State& state) {
    auto& f = fixture();
    (void)headFile();
    const auto setup = f.setup();
    // Only a hit answers it: a download would go to onImageLoaded.
    struct Hit final : kit::AsyncImageCallback {
        kit::PictureHandle picture;
        void onCachedImage(const kit::PictureHandle& image, const std::any&) override { picture = image; }
    };
    // A hit is read and decoded on the loader's worker: the round trip to the picture.
    for (auto _ : state) {
        const auto receiver = std::make_shared<Hit>();
        kit::ImageUtil::loadRoomHeadImage(setup, 30001, 90, 7, receiver, 0);
        if (!f.loop.runUntil([&] { return receiver->picture != nullptr; })) {
            state.SkipWithError("no hit");
            break;
        }
        benchmark::DoNotOptimize(receiver->picture);
    }
}
BENCHMARK(BM_CacheHitRoomHead);

void BM_ReferenceQImageLoad(benchmark::State& state) {
    const QString path = QString::fromStdString(headFile().string());
    for (auto _ : state) {
        QImage image;
        if (!image.load(path)) {
            state.SkipWithError("no image");
            break;
        }
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_ReferenceQImageLoad);

void BM_QueueHundredLogos(benchmark::State& state) {
    auto& f = fixture();
    const auto setup = f.setup();
    // Across the library's calls of this function too: a stamp seen before would be a cache hit.
    static int round = 0;
    for (auto _ : state) {
        int done = 0;
        const auto receiver =
            kit::ImageInterest::make([&](const kit::PictureHandle&, const std::any&) { ++done; },
                                     [&](std::int32_t, const std::any&) { ++done; });
        ++round;
        for (int i = 0; i < kLogos; ++i) {
            // A new stamp each round: every logo is a miss and a download.
            kit::ImageUtil::loadRecommendLogo(setup, static_cast<std::uint32_t>(i + 1),
                                              static_cast<std::uint32_t>(round), receiver, i);
        }
        if (!f.loop.runUntil([&] { return done == kLogos; }, platform::Millis(60000))) {
            state.SkipWithError("logos did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLogos);
}
BENCHMARK(BM_QueueHundredLogos)->Unit(benchmark::kMillisecond);

void BM_ReferenceSequentialGetsNoDecodeNoFile(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        int done = 0;
        std::function<void()> next = [&] {
            platform::HttpRequest request;
            request.url = f.peer.url("/images/rvtalk/oss/rvx/room/" + std::to_string(done + 1) + ".jpg");
            f.http.send(std::move(request), f.loop, [&](auto result) {
                benchmark::DoNotOptimize(result);
                if (++done < kLogos) {
                    next();
                }
            });
        };
        next();
        if (!f.loop.runUntil([&] { return done == kLogos; }, platform::Millis(60000))) {
            state.SkipWithError("GETs did not end");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLogos);
}
BENCHMARK(BM_ReferenceSequentialGetsNoDecodeNoFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("Image caches beside QImage::load and plain sequential GETs",
                                  {bench::realNanoseconds("ns/iteration")});
    reporter.addPair("cache hit, 90x90 head: file read + decode vs QImage::load of the file",
                     "BM_CacheHitRoomHead", "BM_ReferenceQImageLoad");
    reporter.addPair("100 logos: GET, decode, write vs the same GETs alone (no decode, no file: less work)",
                     "BM_QueueHundredLogos", "BM_ReferenceSequentialGetsNoDecodeNoFile");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
