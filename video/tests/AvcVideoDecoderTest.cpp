/*
 * Decodes recorded streams and checks the pictures that come out: their count, order, times, size,
 * layout, colour and exact pixels. framesOf() cuts a recording into frames with the real
 * extractor, and decodeAll() runs them through a new decoder. Tests that need a bound, unconverted
 * frames or their own picture target drive the decoder themselves. Garbage and oversized streams
 * must yield no picture, and a good stream must still decode after an oversized one.
 */
#include "video/AvcVideoDecoder.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "VideoFixtures.h"
#include "platform/ManualLoop.h"
#include "video/StreamFrameExtractor.h"

namespace video {
namespace {

struct Collect : FrameExtractorDelegate {
    std::vector<VideoFramePtr> frames;
    void onFrameExtracted(VideoFramePtr frame) override { frames.push_back(std::move(frame)); }
};

// Feeds the whole recording in one call. The loop is never run, so the frames have to reach the
// collector inside onReceiveData().
std::vector<VideoFramePtr> framesOf(const std::string& name) {
    platform::ManualLoop loop;
    StreamFrameExtractor extractor(loop);
    auto collect = std::make_shared<Collect>();
    extractor.setDelegate(collect);
    const auto bytes = fixtures::read(name);
    EXPECT_EQ(extractor.onReceiveData(bytes), 0);
    return collect->frames;
}

// Nothing is flushed after the last frame, so a decoder that held pictures back would fall short
// of the counts the tests expect.
std::vector<VideoImage> decodeAll(const std::vector<VideoFramePtr>& frames) {
    auto decoder = AvcVideoDecoder::create();
    EXPECT_TRUE(decoder.has_value());
    std::vector<VideoImage> out;
    for (const auto& f : frames) {
        for (auto& image : decoder->decode(f->content(), f->seq, f->timestamp)) {
            out.push_back(std::move(image));
        }
    }
    return out;
}

TEST(AvcVideoDecoder, DecodesRecordedStreamsAtTheirCodedSize) {
    struct Row {
        const char* file;
        std::uint32_t width, height;
        std::size_t pictures;
    };
    const Row rows[] = {
        {"testsrc2_320x240.stream", 320, 240, 120},
        {"testsrc2_640x360.stream", 640, 360, 60},
        {"red_320x240.stream", 320, 240, 60},
        {"redblue_720x1280.stream", 720, 1280, 60},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const auto images = decodeAll(framesOf(row.file));
        ASSERT_EQ(images.size(), row.pictures);
        for (std::size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(images[i].seq, i);
            // The recordings run at 15 frames a second with times in whole milliseconds, rounded
            // down: 0, 66, 133, 200. Multiplying before dividing keeps the rounding from adding up
            // over the stream.
            EXPECT_EQ(images[i].timestamp, i * 1000 / 15);
            EXPECT_EQ(images[i].image.width, row.width);
            EXPECT_EQ(images[i].image.height, row.height);
            EXPECT_EQ(images[i].image.layout, platform::PixelLayout::bgrx);
            // Four bytes a pixel and no padding at the row ends: 320 x 240 gives 307200 bytes.
            EXPECT_EQ(images[i].image.pixels.size(), std::size_t{row.width} * row.height * 4);
        }
    }
}

// Opening the decoder and decoding a stream say nothing on the codec's log at warning level or
// above: a user reads every such line as a fault.
TEST(AvcVideoDecoder, TheCodecWarnsOfNothing) {
    // Static, because the log callback is a plain function pointer and its lambda can capture
    // nothing. It is cleared for the case that the test runs more than once in a process.
    static std::vector<std::string> warnings;
    warnings.clear();
    av_log_set_callback([](void*, int level, const char* format, va_list arguments) {
        // FFmpeg gives graver messages lower numbers, so this takes warnings, errors and worse.
        if (level <= AV_LOG_WARNING) {
            char line[1024];
            std::vsnprintf(line, sizeof line, format, arguments);
            warnings.emplace_back(line);
        }
    });
    const auto images = decodeAll(framesOf("testsrc2_320x240.stream"));
    // The callback holds for the whole process. It is put back before the checks, so that later
    // tests do not log into this list.
    av_log_set_callback(av_log_default_callback);
    EXPECT_FALSE(images.empty());
    // The message after the check is evaluated only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

// The view hands the pixels to the painter as they lie, as 32-bit words 0xFFRRGGBB: in memory blue
// first, then green, red and an opaque fourth byte. Red and blue swapped, or a fourth byte of 0,
// would show on the screen.
TEST(AvcVideoDecoder, RedComesOutRedInEveryRowInTheLayoutThePainterDraws) {
    const auto images = decodeAll(framesOf("red_320x240.stream"));
    ASSERT_FALSE(images.empty());
    const auto& image = images.back().image;
    ASSERT_EQ(image.layout, platform::PixelLayout::bgrx);
    // Every row, the last ones included, is converted.
    for (std::uint32_t y = 0; y < image.height; y += 1) {
        // The first, middle and last pixel of the row: 0, 160 and 319 at a width of 320.
        for (std::uint32_t x : {0u, image.width / 2, image.width - 1}) {
            const std::uint8_t* p = image.pixel(x, y);
            // Lossy coding and the colour conversion may shift a value slightly, so colours get a
            // margin of 10. The fourth byte carries no colour and must match exactly.
            ASSERT_LE(p[0], 10) << x << "," << y;
            ASSERT_LE(p[1], 10) << x << "," << y;
            ASSERT_LE(std::abs(p[2] - 255), 10) << x << "," << y;
            ASSERT_EQ(p[3], 0xFF) << x << "," << y;
            const platform::Rgb colour = image.colour(x, y);
            // colour() returns red first, the reverse of the order in memory.
            ASSERT_EQ(colour, (platform::Rgb{p[2], p[1], p[0]}));
        }
    }
}

TEST(AvcVideoDecoder, FramesDecodedOnlyForTheirReferencesLeadToTheSamePicturesAfterThem) {
    const auto frames = framesOf("testsrc2_320x240.stream");
    const auto all = decodeAll(frames);
    ASSERT_EQ(all.size(), 120u);
    auto decoder = AvcVideoDecoder::create();
    ASSERT_TRUE(decoder.has_value());
    std::vector<VideoImage> shown;
    for (const auto& f : frames) {
        // With convert false the codec still takes the frame in, as later frames may refer to it,
        // but no picture is returned.
        auto pictures = decoder->decode(f->content(), f->seq, f->timestamp, /*convert=*/f->seq >= 50);
        if (f->seq < 50) {
            EXPECT_TRUE(pictures.empty());
        }
        for (auto& picture : pictures) {
            shown.push_back(std::move(picture));
        }
    }
    // 120 frames less the 50 unconverted ones, 0 to 49.
    ASSERT_EQ(shown.size(), 70u);
    EXPECT_EQ(shown.front().seq, 50u);
    // Frame 50 refers back to 30..49: unconverted, they were still decoded.
    EXPECT_EQ(shown.front().image.pixels, all[50].image.pixels);
}

// Neither unreadable nor empty input is an error to the caller: both give an empty result. The
// same decoder takes both, so the empty input also meets one that has just been given garbage.
TEST(AvcVideoDecoder, RejectsGarbageWithoutPictures) {
    auto decoder = AvcVideoDecoder::create();
    ASSERT_TRUE(decoder.has_value());
    const std::vector<std::uint8_t> garbage(500, 0x5A);
    EXPECT_TRUE(decoder->decode(garbage, 1, 1).empty());
    EXPECT_TRUE(decoder->decode({}, 2, 2).empty());
}

// The bound limits the number of pixels and, where a second value is given, the longer side. Both
// limits are inclusive: 320 x 240 passes a bound of exactly 76800 pixels and a side of 320. At 640
// x 360, 230400 pixels fail against 640 x 359 = 229760, and a side of 640 fails against 639.
TEST(AvcVideoDecoder, PicturesBeyondTheBoundAreRefusedAndCounted) {
    struct Row {
        const char* name;
        const char* stream;
        PictureBound bound;
        std::size_t pictures;
    };
    const Row rows[] = {
        {"more pixels than the default bound", "black_2048x1080.stream", PictureBound{}, 0},
        {"exactly the bound", "testsrc2_320x240.stream", PictureBound{320 * 240, 320}, 120},
        {"one row more than the bound's pixels", "testsrc2_640x360.stream", PictureBound{640 * 359}, 0},
        {"a side longer than the bound's", "testsrc2_640x360.stream", PictureBound{640 * 360, 639}, 0},
        {"within the default bound", "testsrc2_640x480.stream", PictureBound{}, 60},
        {"portrait, taller than 1080 but of fewer pixels than 1920x1080", "redblue_720x1280.stream",
         PictureBound{}, 60},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto frames = framesOf(row.stream);
        auto decoder = AvcVideoDecoder::create(row.bound);
        ASSERT_TRUE(decoder.has_value());
        std::size_t pictures = 0;
        for (const auto& f : frames) {
            pictures += decoder->decode(f->content(), f->seq, f->timestamp).size();
        }
        EXPECT_EQ(pictures, row.pictures);
        // Each frame of a refused stream is counted, not just the first, and an accepted stream
        // counts none.
        EXPECT_EQ(decoder->oversized(), row.pictures == 0 ? frames.size() : 0u);
    }
}

TEST(AvcVideoDecoder, AnOversizedStreamAsksForNoPictureAndTheNextGoodOneDecodes) {
    auto decoder = AvcVideoDecoder::create();
    ASSERT_TRUE(decoder.has_value());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
    // Stands in for the owner of the pictures: it notes each size the decoder asks for and
    // supplies a picture of that size.
    const PictureTarget target = [&asked](std::uint32_t width, std::uint32_t height) {
        asked.emplace_back(width, height);
        auto picture = std::make_shared<VideoImage>();
        picture->image = platform::Image::bgrx(width, height);
        return picture;
    };
    std::vector<std::shared_ptr<VideoImage>> shown;
    // Counted across all three streams, because the frames' own numbers start again with each
    // recording. The number then tells the stream: 0 to 59 the first red one, 60 to 119 the
    // oversized one, from 120 the second red one.
    std::uint32_t seq = 0;
    for (const char* stream : {"red_320x240.stream", "black_2048x1080.stream", "red_320x240.stream"}) {
        for (const auto& f : framesOf(stream)) {
            for (auto& picture : decoder->decodeInto(f->content(), seq, seq, target)) {
                shown.push_back(std::move(picture));
            }
            ++seq;
        }
    }
    // The codec never made, nor asked for, a picture of the oversized stream's size.
    for (const auto& [width, height] : asked) {
        EXPECT_EQ(width, 320u);
        EXPECT_EQ(height, 240u);
    }
    EXPECT_EQ(decoder->oversized(), 60u);
    ASSERT_EQ(shown.size(), 120u);
    EXPECT_EQ(shown[59]->seq, 59u);
    // The picture after number 59 is number 120: the oversized stream left a gap of 60, and
    // decoding resumed with the very first frame after it.
    EXPECT_EQ(shown[60]->seq, 120u);
}

}  // namespace
}  // namespace video
