// The stream download, the frame extractor and the decoder together against the fake content-
// delivery server, with the real H.264 decoder, over loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peers/StreamPeer.h"
#include "platform/Http.h"
#include "platform/Net.h"
#include "platform/Reachability.h"
#include "platform/Zlib.h"
#include "video/StreamFrameExtractor.h"
#include "video/VideoDecoder.h"
#include "video/http_cdn_connection.h"

namespace video {
namespace {

// VIDEO_FIXTURES_DIR has to come from the build as a C string without a closing slash.
std::string fixture(const std::string& name) {
    return std::string(VIDEO_FIXTURES_DIR) + "/" + name;
}

// Forwards the decoder's fill request to the download, as the live-video manager does.
struct Display : VideoDisplayDelegate {
    // Set by the pipeline once the connection exists; while it is null a fill request is dropped.
    http_cdn_connection* connection = nullptr;
    std::mutex mutex;
    std::vector<std::string> events;  // guarded by mutex
    void onFlush() override {
        if (connection != nullptr) {
            connection->flush();
        }
    }
    void onPrepared(VideoDecoder&) override { note("prepared"); }
    void onCompleted(int code) override { note("completed " + std::to_string(code)); }
    void note(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    // Hands out a copy made under the lock, so the test can compare it while the decoder goes on
    // adding events.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return events;
    }
};

// Polled by the test's thread while the download reports from its own loop, hence the lock on both
// sides.
struct Channel : core::ChannelDelegate {
    std::mutex mutex;
    std::vector<int> breakDowns;  // guarded by mutex
    void channelBreakDown(int code) override {
        std::lock_guard lock(mutex);
        breakDowns.push_back(code);
    }
    std::vector<int> seen() {
        std::lock_guard lock(mutex);
        return breakDowns;
    }
};

// The whole chain as one object: the connection feeds the extractor, the extractor feeds the
// decoder, and the test takes pictures from the decoder. The order of the members matters: each is
// built from ones declared above it, and they are destroyed in reverse, so the display and the
// source outlive the decoder and the connection that were given them.
struct Pipeline {
    platform::StaticResolver resolver;
    platform::HttpClient client{resolver};
    HttpStreamSource source{client};
    platform::FakeReachability reachability{platform::NetworkStatus::WiFi};
    std::shared_ptr<platform::Loop> downloadLoop = http_cdn_connection::makeDownloadLoop();
    std::shared_ptr<StreamFrameExtractor> extractor = std::make_shared<StreamFrameExtractor>(*downloadLoop);
    Display display;
    std::shared_ptr<Channel> channel = std::make_shared<Channel>();
    std::shared_ptr<VideoDecoder> decoder =
        std::make_shared<VideoDecoder>(&display, VideoDecoder::makeDecodeLoop());
    std::unique_ptr<http_cdn_connection> connection =
        std::make_unique<http_cdn_connection>(source, reachability, downloadLoop);
    std::vector<std::shared_ptr<VideoImage>> pictures;

    Pipeline() {
        resolver.add("127.0.0.1", {"127.0.0.1"});
        display.connection = connection.get();
        extractor->setDelegate(decoder);
        connection->setContentDelegate(extractor);
        connection->setChannelDelegate(channel);
        // Fast pace, so that a stream of seconds decodes in a fraction of that.
        decoder->setAcc_status(3);
    }
    // The decoder stops first because its fill requests go through the display's plain pointer to
    // the connection, which is destroyed before the decoder. A test may have stopped both already,
    // so a second stop has to be harmless.
    ~Pipeline() {
        decoder->stop();
        connection->stopDownload();
    }
    // The decoder runs before the download starts, so the first frames find it ready. With the
    // start-up discard on, the tests see pictures from number 50 onwards. A failed start leaves
    // only this method, and the calling test goes on.
    void play(const std::string& url, bool startupDiscard = true) {
        ASSERT_TRUE(decoder->start());
        decoder->enableDiscard(startupDiscard);
        connection->startDownload(url);
    }
    // Takes pictures as the display would until the one numbered `lastSeq` came or none came for
    // a long while (a slow sanitizer build decodes slowly, but steadily). Each is kept as a copy and
    // let go, as a view that has drawn it does, so that the decoder's pool never runs dry.
    void collectUntil(std::uint32_t lastSeq) {
        auto deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto picture = decoder->nextFrame()) {
                // The limit is on the silence between two pictures, not on the whole stream, so
                // each picture renews it.
                deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
                pictures.push_back(std::make_shared<VideoImage>(*picture));
                // The only early way out. Running into the deadline is not reported here, so
                // callers have to check which numbers arrived.
                if (picture->seq == lastSeq) {
                    return;
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    std::vector<std::uint32_t> seqs() const {
        std::vector<std::uint32_t> out;
        for (const auto& p : pictures) {
            out.push_back(p->seq);
        }
        return out;
    }
};

// A script changed by one setting.
template <class F>
peers::StreamScript script(F change) {
    peers::StreamScript s;
    change(s);
    return s;
}

// Both ends are included: range(50, 119) holds 70 numbers.
std::vector<std::uint32_t> range(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t s = from; s <= to; ++s) {
        out.push_back(s);
    }
    return out;
}

// Against a reference of packed R, G, B bytes.
double psnr(const platform::Image& image, const std::vector<std::uint8_t>& reference) {
    // A wrong size fails the test but does not stop the sum, so the loop below is bounded by the
    // smaller of the two and reads past neither.
    EXPECT_EQ(std::size_t{image.width} * image.height * 3, reference.size());
    double squares = 0;
    const auto square = [&squares](std::uint8_t a, std::uint8_t b) {
        const double d = double(a) - double(b);
        squares += d * d;
    };
    for (std::size_t i = 0; i < std::min(std::size_t{image.width} * image.height, reference.size() / 3);
         ++i) {
        const auto colour = image.colour(static_cast<std::uint32_t>(i % image.width),
                                         static_cast<std::uint32_t>(i / image.width));
        square(colour.r, reference[i * 3]);
        square(colour.g, reference[i * 3 + 1]);
        square(colour.b, reference[i * 3 + 2]);
    }
    // The mean is taken over colour bytes, not pixels. The 40 dB asked for below corresponds to a
    // mean square of about 6.5, or some 2.5 levels out of 255 per byte.
    const double mse = squares / double(reference.size());
    // Equal pictures have no error to divide by, so they get a fixed high value.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<std::uint8_t> reference(const std::string& name) {
    const auto packed = peers::StreamPeer::readFile(fixture(name));
    auto raw = platform::inflateAny(packed, 4 * 1024 * 1024);
    EXPECT_TRUE(raw.has_value());
    // A failed inflate gives no bytes, and the size check in psnr then fails as well.
    return raw.value_or(std::vector<std::uint8_t>{});
}

// A source like the platform client when a request ended on the client's thread just before the
// cancel: the cancel finds nothing to stop, and the request's end already waits on the loop.
struct EndedBeforeCancelSource : StreamSource {
    platform::Loop* loop = nullptr;               // download loop only
    platform::HttpClient::StreamHandler handler;  // download loop only
    std::atomic<bool> endDelivered{false};
    // Keeps the handler without answering, so the request stays open until the cancel.
    RequestId stream(platform::HttpRequest, platform::Loop& deliverOn,
                     platform::HttpClient::StreamHandler h) override {
        loop = &deliverOn;
        handler = std::move(h);
        return 1;
    }
    void cancel(RequestId) override {
        // Posted rather than called, so the end arrives behind whatever the loop is running at
        // that moment, which is the order this source is meant to produce.
        loop->post([this] {
            // Widens the window in which a stop that does not wait for it would already return.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            handler.onComplete(std::nullopt);
            // Set after the handler has returned, so a true value means the delivery is over and
            // not merely begun.
            endDelivered.store(true);
        });
    }
};

TEST(Pipeline, AnEndWaitingBehindTheStopIsDeliveredBeforeTheStopReturns) {
    EndedBeforeCancelSource source;
    platform::FakeReachability reachability{platform::NetworkStatus::WiFi};
    auto loop = http_cdn_connection::makeDownloadLoop();
    auto connection = std::make_unique<http_cdn_connection>(source, reachability, loop);
    connection->startDownload("http://127.0.0.1:9/live.stream");
    // Waits until the loop has worked through what the start queued. Without it the stop could
    // come before stream() had stored the loop and the handler that cancel() uses.
    ASSERT_TRUE(loop->postAndWait([] {}));
    connection->stopDownload();
    // From here the owner may destroy the connection while the loop lives on.
    EXPECT_TRUE(source.endDelivered.load());
    connection.reset();
}

TEST(Pipeline, TheRecordedStreamShowsFromThe51stPictureCloseToTheReference) {
    // The body's framing must make no difference to the frames: once its length is given chunk by
    // chunk, once the body lasts until the server closes.
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "close-delimited");
        peers::StreamPeer peer(peers::StreamPeer::readFile(fixture("testsrc2_320x240.stream")),
                               {script([&](auto& s) { s.chunked = chunked; })});
        Pipeline pipeline;
        pipeline.play(peer.url());
        pipeline.collectUntil(119);
        ASSERT_EQ(pipeline.seqs(), range(50, 119));
        for (const auto& picture : pipeline.pictures) {
            EXPECT_EQ(picture->image.width, 320u);
            EXPECT_EQ(picture->image.height, 240u);
            // Fifteen pictures a second in whole milliseconds, rounded down: number 50 is at 3333,
            // number 60 at 4000.
            EXPECT_EQ(picture->timestamp, picture->seq * 1000 / 15);
        }
        EXPECT_EQ(pipeline.pictures.front()->type, 1);
        // Index 10 is number 60, because the list starts at 50. It is a key frame and has type 2,
        // while number 50 has type 1.
        EXPECT_EQ(pipeline.pictures[10]->type, 2);  // 60
        EXPECT_GE(psnr(pipeline.pictures.front()->image, reference("testsrc2_320x240_frame050.rgb.gz")),
                  40.0);
        // The last picture has gone through all the frames since the key frame at 90, so an error
        // that builds up from frame to frame would show here.
        EXPECT_GE(psnr(pipeline.pictures.back()->image, reference("testsrc2_320x240_frame119.rgb.gz")), 40.0);
        // No stall, format error or fill request made the download connect again along the way.
        EXPECT_EQ(peer.connections(), 1u);
    }
}

TEST(Pipeline, PicturesTakeTheStreamsColoursAndSize) {
    {
        peers::StreamPeer peer(peers::StreamPeer::readFile(fixture("red_320x240.stream")));
        Pipeline pipeline;
        pipeline.play(peer.url());
        pipeline.collectUntil(59);
        ASSERT_EQ(pipeline.seqs(), range(50, 59));
        const auto& image = pipeline.pictures.back()->image;
        int off = 0;
        for (std::uint32_t y = 0; y < image.height; ++y) {
            for (std::uint32_t x = 0; x < image.width; ++x) {
                const platform::Rgb p = image.colour(x, y);
                // Counts the pixels that are not red. The margin of 10 levels leaves room for the
                // loss in coding and colour conversion.
                off += p.r >= 245 && p.g <= 10 && p.b <= 10 ? 0 : 1;
            }
        }
        // Every row, the last two included.
        EXPECT_EQ(off, 0);
    }
    struct Row {
        const char* stream;
        std::uint32_t width, height;
        // True when the upper half is red and the lower half blue, which shows the picture's
        // orientation; the other stream is checked for its size only.
        bool redOverBlue;
    };
    const Row rows[] = {
        {"testsrc2_640x360.stream", 640, 360, false},
        // Portrait: taller than 1080, with fewer pixels than 1920x1080; upright, not on its side.
        {"redblue_720x1280.stream", 720, 1280, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stream);
        peers::StreamPeer peer(peers::StreamPeer::readFile(fixture(row.stream)));
        Pipeline pipeline;
        pipeline.play(peer.url());
        pipeline.collectUntil(59);
        ASSERT_EQ(pipeline.seqs(), range(50, 59));
        const auto& image = pipeline.pictures.back()->image;
        EXPECT_EQ(image.width, row.width);
        EXPECT_EQ(image.height, row.height);
        EXPECT_EQ(pipeline.decoder->video_size().width, row.width);
        EXPECT_EQ(pipeline.decoder->video_size().height, row.height);
        // 720x1280 has 921600 pixels against 2073600 for 1920x1080, so a bound on the height alone
        // would refuse it wrongly.
        EXPECT_EQ(pipeline.decoder->counters().oversized, 0u);
        if (!row.redOverBlue) {
            continue;
        }
        // The colours meet at row 640. Rows 630 and 650 keep ten rows away from the edge, where
        // coding may mix them; 0 and 1279 are the first and last rows. The columns take both sides
        // and the middle, so a picture lying on its side would fail.
        for (const std::uint32_t y : {0u, 630u, 650u, 1279u}) {
            const bool red = y < 640;
            for (const std::uint32_t x : {0u, 360u, 719u}) {
                const platform::Rgb p = image.colour(x, y);
                EXPECT_GE(red ? p.r : p.b, 235) << x << "," << y;
                EXPECT_LE(red ? p.b : p.r, 20) << x << "," << y;
            }
        }
    }
}

TEST(Pipeline, AStreamBeyondThePictureBoundShowsNothingAndIsCounted) {
    peers::StreamPeer peer(peers::StreamPeer::readFile(fixture("black_2048x1080.stream")));
    Pipeline pipeline;
    // With the discard off, it cannot be the reason why no picture comes out.
    pipeline.play(peer.url(), /*startupDiscard=*/false);
    const auto deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
    // There is no picture to wait for, so the counter itself is watched until all 60 frames have
    // been refused.
    while (pipeline.decoder->counters().oversized < 60 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto counters = pipeline.decoder->counters();
    EXPECT_EQ(counters.oversized, 60u);
    EXPECT_EQ(counters.pictures, 0u);
    EXPECT_EQ(counters.noPicture, 0u) << "refused frames are counted as such";
    EXPECT_EQ(pipeline.decoder->nextFrame(), nullptr);
}

TEST(Pipeline, LateFramesArePutBackInOrder) {
    peers::StreamPeer peer(peers::StreamPeer::readFile(fixture("testsrc2_320x240.stream")),
                           {script([](auto& s) {
                               // 56 and 57 are neighbours, so the gap stays open until both have
                               // come. 29 lies among the pictures that are discarded at the start,
                               // and the others among those shown.
                               s.late = {29, 56, 57, 100};
                           })});
    Pipeline pipeline;
    pipeline.play(peer.url());
    pipeline.collectUntil(119);
    EXPECT_EQ(pipeline.seqs(), range(50, 119));
}

// The window holds the frames behind a lost one until it has grown to its full size, then lets
// them go: the decoder skips the non-key frames after the gap and starts again at a key frame.
// Two rounds of the recording make the stream long enough for that.
TEST(Pipeline, AfterALostFrameTheNonKeyFramesUpToTheNextKeyFrameAreSkipped) {
    peers::StreamPeer peer(peers::StreamPeer::readFile(fixture("testsrc2_320x240.stream")),
                           {script([](auto& s) {
                               // The second round goes on counting, so the 120 frames of the
                               // recording become the numbers 0 to 239.
                               s.rounds = 2;
                               s.drop = {56};
                           })});
    Pipeline pipeline;
    pipeline.play(peer.url());
    pipeline.collectUntil(239);
    auto expected = range(50, 55);
    // Number 56 never arrives, and 57 to 59 are skipped since they build on it. The key frame 60
    // needs nothing before it, and everything from there on is shown.
    const auto rest = range(60, 239);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(pipeline.seqs(), expected);
}

TEST(Pipeline, MetadataInTheMiddleReopensTheCodecAndWaitsForAKeyFrame) {
    peers::StreamPeer peer(peers::StreamPeer::readFile(fixture("testsrc2_320x240.stream")),
                           {script([](auto& s) { s.metadataAgainBefore = 75; })});
    Pipeline pipeline;
    // Every picture counts here, whenever the metadata overtakes the decoding.
    pipeline.play(peer.url(), /*startupDiscard=*/false);
    pipeline.collectUntil(119);
    const auto seqs = pipeline.seqs();
    ASSERT_FALSE(seqs.empty());
    EXPECT_EQ(seqs.back(), 119u);
    EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end()));
    // Nothing between the reopening and the next key frame (90) is decoded into a picture.
    for (const auto seq : seqs) {
        // How many frames before 75 are decoded depends on how far the decoder is when the
        // metadata arrives, so the exact list is not checked. 75 to 89 can never appear: they
        // build on a key frame that the reopened codec has not seen.
        EXPECT_TRUE(seq < 75 || seq >= 90) << seq;
    }
    // The reopening shows up as an end with code 0 followed by a second prepared.
    EXPECT_EQ(pipeline.display.seen(), (std::vector<std::string>{"prepared", "completed 0", "prepared"}));
}

TEST(Pipeline, AServerWithoutTheStreamIsTriedThreeTimesThenReported) {
    struct Row {
        const char* name;
        peers::StreamScript stream;
    };
    const Row rows[] = {
        {"404 page", script([](auto& s) { s.status = 404; })},
        {"200 with a page", script([](auto& s) { s.pageInstead = true; })},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A single script serves all three connections, so each try meets the same answer. In the
        // second row the status looks like a stream, and only the content of the page can give it
        // away.
        peers::StreamPeer peer(peers::StreamPeer::readFile(fixture("red_320x240.stream")), {row.stream});
        Pipeline pipeline;
        pipeline.play(peer.url());
        const auto deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
        while (pipeline.channel->seen().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(pipeline.channel->seen(), std::vector<int>{-1});
        // Had the page counted as taken data, the attempts would have been renewed and the
        // connections would not have stopped at three.
        EXPECT_EQ(peer.connections(), 3u);
    }
}

TEST(Pipeline, AFormatErrorReconnectsAndTheNextConnectionPlays) {
    struct Row {
        const char* name;
        peers::StreamScript broken;
    };
    const Row rows[] = {
        {"length 0xFFFFFFF0", script([](auto& s) { s.hugeLengthAt = 20; })},
        {"header length 27", script([](auto& s) { s.headerLength27At = 20; })},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        peers::StreamPeer peer(peers::StreamPeer::readFile(fixture("red_320x240.stream")),
                               {row.broken, peers::StreamScript{}});
        Pipeline pipeline;
        pipeline.play(peer.url());
        pipeline.collectUntil(59);
        EXPECT_EQ(peer.connections(), 2u);
        ASSERT_FALSE(pipeline.pictures.empty());
        EXPECT_EQ(pipeline.pictures.back()->seq, 59u);
        // One format error followed by a good connection stays below the three failures that are
        // reported to the channel.
        EXPECT_TRUE(pipeline.channel->seen().empty());
    }
}

TEST(Pipeline, A202PlaysAndAChunkedStreamCutInsideAFrameReconnects) {
    struct Row {
        const char* name;
        std::vector<peers::StreamScript> scripts;
        std::size_t connections;
    };
    const Row rows[] = {
        {"202", {script([](auto& s) { s.status = 202; })}, 1},
        {"cut inside frame 20",
         {script([](auto& s) {
              // Chunked on purpose: a chunked body has an end mark, so a close before it counts as
              // a failure. A body that lasts until the close would seem to have ended normally,
              // and a normal end brings no reconnect.
              s.chunked = true;
              s.closeMidFrame = 20;
          }),
          peers::StreamScript{}},
         2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        peers::StreamPeer peer(peers::StreamPeer::readFile(fixture("red_320x240.stream")), row.scripts);
        Pipeline pipeline;
        pipeline.play(peer.url());
        pipeline.collectUntil(59);
        // The cut leaves no trace in what is shown: the numbers are those of an unbroken stream,
        // with none missing and none twice.
        EXPECT_EQ(pipeline.seqs(), range(50, 59));
        EXPECT_EQ(peer.connections(), row.connections);
        EXPECT_TRUE(pipeline.channel->seen().empty());
    }
}

TEST(Pipeline, StopWhileTheStreamArrivesAtItsPaceEndsEverything) {
    peers::StreamPeer peer(peers::StreamPeer::readFile(fixture("testsrc2_320x240.stream")),
                           {script([](auto& s) { s.pace = std::chrono::milliseconds(5); })});
    Pipeline pipeline;
    pipeline.play(peer.url());
    // Makes sure that the download has reached the server, or the stop might find nothing to end.
    ASSERT_TRUE(peer.waitForConnections(1));
    // The decoder goes first, so for a moment the download still delivers frames to a decoder that
    // has stopped.
    pipeline.decoder->stop();
    pipeline.connection->stopDownload();
    EXPECT_FALSE(pipeline.connection->isDownloading());
    // Frames that were waiting at the stop, or came after it, must not be kept.
    EXPECT_EQ(pipeline.decoder->getFrameCount(), 0u);
    EXPECT_EQ(peer.connections(), 1u);
}

}  // namespace
}  // namespace video
