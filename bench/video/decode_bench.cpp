// Decoding and converting the 640×480 recorded stream (60 frames) into pictures the view draws: the
// video library's codec, converting into its picture pool as the view hands each picture back,
// beside libavcodec's own send/receive loop converting with the same converter (libyuv's I420ToARGB) into
// one reused buffer, in the same run and in the same unit (frames per second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}
#include <libyuv/convert_argb.h>

#include "bench/RatioReporter.h"
#include "video/VideoDecoder.h"

namespace {

// The video frames of a stream file: 26-byte headers, each followed by its payload.
std::vector<video::VideoFrame> loadFrames() {
    std::ifstream in(std::string(VIDEO_FIXTURES_DIR) + "/testsrc2_640x480.stream", std::ios::binary);
    // A file that cannot be opened gives no bytes here, so the walk below never starts and the
    // check for an empty list reports it.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    // Reads four bytes, lowest first: 34 12 00 00 gives 0x1234, or 4660. Each byte is widened to
    // 32 bits unsigned before its shift, so a top byte of 0x80 or more cannot run into a sign bit.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
               std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
    };
    std::vector<video::VideoFrame> frames;
    std::size_t at = 0;
    // Fewer than 26 bytes left cannot hold a header, so such a tail ends the walk.
    while (at + 26 <= bytes.size()) {
        const std::size_t length = u32(at);
        // Only records with 2 in byte 8 are kept; the others are stepped over by their length.
        if (bytes[at + 8] == 2) {
            video::VideoFrame frame(std::span<const std::uint8_t>(&bytes[at + 26], length));
            frame.type = bytes[at + 9];
            frame.timestamp = u32(at + 10);
            frame.seq = u32(at + 14);
            frames.push_back(std::move(frame));
        }
        // The length counts the payload alone: a record at 0 with length 100 puts the next header
        // at 126.
        at += 26 + length;
    }
    if (frames.empty()) {
        throw std::runtime_error("no frames in the recorded stream");
    }
    return frames;
}

// Loaded once, on the first call, and shared by both benchmarks. Each calls it ahead of its timed
// loop, so reading the file is not measured.
const std::vector<video::VideoFrame>& frames() {
    static const std::vector<video::VideoFrame> loaded = loadFrames();
    return loaded;
}

void BM_OursDecodeAndConvert(benchmark::State& state) {
    const auto& stream = frames();
    // Kept across repetitions, as the reference keeps its buffer.
    auto pool = video::PicturePool::create(video::VideoDecoder::kPicturePool);
    std::int64_t pictures = 0;
    for (auto _ : state) {
        // A new codec for each pass, so no decoder state carries over from the end of the stream
        // to its start. Opening it is part of the measured time, as it is in the reference.
        auto codec = video::openAvcCodec(video::StreamMetadata{});
        for (const auto& frame : stream) {
            // Drawn and let go at once, as the view does with each picture.
            auto picture = codec->decodeFrame(frame, pool.get());
            // Counts pictures, not frames sent in: a frame that yields none adds nothing to the
            // rate.
            pictures += picture ? 1 : 0;
            benchmark::DoNotOptimize(picture);
        }
    }
    // The count runs over all passes and is divided by the measured time: 300 pictures in 1.5 s
    // report 200.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

void BM_RefLibavcodecAndLibyuvI420ToArgbOneBuffer(benchmark::State& state) {
    const auto& stream = frames();
    std::vector<std::uint8_t> rgb;
    std::int64_t pictures = 0;
    for (auto _ : state) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        // Must be set before the codec is opened; it keeps libavcodec's decoding on one thread.
        context->thread_count = 1;
        if (avcodec_open2(context, codec, nullptr) < 0) {
            state.SkipWithError("the H.264 decoder does not open");
            break;
        }
        AVPacket* packet = av_packet_alloc();
        AVFrame* picture = av_frame_alloc();
        for (const auto& frame : stream) {
            // The packet only borrows the frame's bytes; the cast is needed because its data field
            // is not const.
            packet->data = const_cast<std::uint8_t*>(frame.content().data());
            packet->size = static_cast<int>(frame.content().size());
            if (avcodec_send_packet(context, packet) < 0) {
                continue;
            }
            // One packet may give no picture or several, so the decoder is drained until it has
            // none ready.
            while (avcodec_receive_frame(context, picture) == 0) {
                // Four bytes a pixel without row padding: 640 wide makes 2560 a row and 1,228,800
                // for 480 rows. Later resizes to the same size allocate nothing.
                const std::size_t stride = static_cast<std::size_t>(picture->width) * 4;
                rgb.resize(stride * static_cast<std::size_t>(picture->height));
                libyuv::I420ToARGB(picture->data[0], picture->linesize[0], picture->data[1],
                                   picture->linesize[1], picture->data[2], picture->linesize[2], rgb.data(),
                                   static_cast<int>(stride), picture->width, picture->height);
                benchmark::DoNotOptimize(rgb.data());
                ++pictures;
                av_frame_unref(picture);
            }
        }
        packet->data = nullptr;
        packet->size = 0;
        av_frame_free(&picture);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_OursDecodeAndConvert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefLibavcodecAndLibyuvI420ToArgbOneBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Takes the benchmark flags out of the arguments, so it comes before the run that obeys them.
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(
        "H.264 640x480 decode and conversion beside libavcodec and libyuv I420ToARGB into one buffer",
        {bench::counter("fps", "frames/s")});
    // Both names must match the functions registered above, letter for letter.
    reporter.addPair("decode + convert", "BM_OursDecodeAndConvert",
                     "BM_RefLibavcodecAndLibyuvI420ToArgbOneBuffer");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
