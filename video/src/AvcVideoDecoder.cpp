#include "video/AvcVideoDecoder.h"

#include <algorithm>
#include <cerrno>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}
#include <libyuv/convert_argb.h>

#include "platform/Log.h"

namespace video {

namespace {

// The codec's buffer requests check the picture's size against the bound.
struct SizeGuard {
    PictureBound bound;
    std::uint64_t oversized = 0;
    // The last size refused, so that a stream of them logs once.
    std::uint32_t refusedWidth = 0;
    std::uint32_t refusedHeight = 0;
};

// Asked by the codec for each picture's buffer, before anything of the picture's size is allocated.
int boundedBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
    auto& h = *static_cast<SizeGuard*>(context->opaque);
    const auto width = static_cast<std::uint32_t>(std::max(context->width, 0));
    const auto height = static_cast<std::uint32_t>(std::max(context->height, 0));
    if (!h.bound.admits(width, height)) {
        ++h.oversized;
        if (width != h.refusedWidth || height != h.refusedHeight) {
            h.refusedWidth = width;
            h.refusedHeight = height;
            platform::log(platform::LogLevel::warn, "video",
                          "pictures of " + std::to_string(width) + "x" + std::to_string(height) +
                              " refused: beyond " + std::to_string(h.bound.pixels) + " pixels or " +
                              std::to_string(h.bound.side) + " on a side");
        }
        return AVERROR(EINVAL);
    }
    return avcodec_default_get_buffer2(context, frame, flags);
}

}  // namespace

struct AvcVideoDecoder::Handles {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    bool loggedFormat = false;
    SizeGuard guard;
    ~Handles() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

AvcVideoDecoder::AvcVideoDecoder(std::unique_ptr<Handles> handles) : m_handles(std::move(handles)) {}
AvcVideoDecoder::~AvcVideoDecoder() = default;
AvcVideoDecoder::AvcVideoDecoder(AvcVideoDecoder&&) noexcept = default;
AvcVideoDecoder& AvcVideoDecoder::operator=(AvcVideoDecoder&&) noexcept = default;

std::optional<AvcVideoDecoder> AvcVideoDecoder::create(PictureBound bound) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) {
        return std::nullopt;
    }
    auto handles = std::make_unique<Handles>();
    handles->context = avcodec_alloc_context3(codec);
    handles->packet = av_packet_alloc();
    handles->frame = av_frame_alloc();
    if (handles->context == nullptr || handles->packet == nullptr || handles->frame == nullptr) {
        return std::nullopt;
    }
    handles->context->thread_count = 1;
    // One thread decodes: the size guard the buffer callback keeps is not shared with others, so no
    // frame threads are asked for (FFmpeg warns of a custom callback under frame threading).
    handles->context->thread_type = 0;
    handles->guard.bound = bound;
    handles->context->opaque = &handles->guard;
    handles->context->get_buffer2 = boundedBuffer;
    if (avcodec_open2(handles->context, codec, nullptr) < 0) {
        return std::nullopt;
    }
    return AvcVideoDecoder(std::move(handles));
}

std::uint64_t AvcVideoDecoder::oversized() const {
    return m_handles->guard.oversized;
}

std::vector<VideoImage> AvcVideoDecoder::decode(std::span<const std::uint8_t> data, std::uint32_t seq,
                                                std::uint32_t timestamp, bool convert) {
    PictureTarget target;
    if (convert) {
        target = [](std::uint32_t width, std::uint32_t height) {
            auto picture = std::make_shared<VideoImage>();
            picture->image = platform::Image::bgrx(width, height);
            return picture;
        };
    } else {
        target = [](std::uint32_t, std::uint32_t) { return std::shared_ptr<VideoImage>(); };
    }
    std::vector<VideoImage> out;
    for (auto& picture : decodeInto(data, seq, timestamp, target)) {
        out.push_back(std::move(*picture));
    }
    return out;
}

std::vector<std::shared_ptr<VideoImage>> AvcVideoDecoder::decodeInto(std::span<const std::uint8_t> data,
                                                                     std::uint32_t seq,
                                                                     std::uint32_t timestamp,
                                                                     const PictureTarget& target) {
    std::vector<std::shared_ptr<VideoImage>> out;
    Handles& h = *m_handles;
    // The frame's number and time stamp ride through the codec in the packet's time stamp.
    h.packet->data = const_cast<std::uint8_t*>(data.data());
    h.packet->size = static_cast<int>(data.size());
    h.packet->pts = static_cast<std::int64_t>(std::uint64_t{seq} << 32 | timestamp);
    const int sent = avcodec_send_packet(h.context, h.packet);
    h.packet->data = nullptr;
    h.packet->size = 0;
    if (sent < 0) {
        return out;
    }
    while (avcodec_receive_frame(h.context, h.frame) == 0) {
        const AVFrame& f = *h.frame;
        if (f.format != AV_PIX_FMT_YUV420P && f.format != AV_PIX_FMT_YUVJ420P) {
            if (!h.loggedFormat) {
                platform::log(platform::LogLevel::warn, "video",
                              "pictures in pixel format " + std::to_string(f.format) + " are not shown");
                h.loggedFormat = true;
            }
            av_frame_unref(h.frame);
            continue;
        }
        // The picture follows the coded frame, whatever size the stream announced; it is converted
        // straight into the picture's own pixels, in the layout the view draws without converting
        // again (on its own thread, once a picture).
        std::shared_ptr<VideoImage> picture =
            target ? target(static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height))
                   : nullptr;
        if (!picture || picture->image.width != static_cast<std::uint32_t>(f.width) ||
            picture->image.height != static_cast<std::uint32_t>(f.height) ||
            picture->image.layout != platform::PixelLayout::bgrx ||
            picture->image.pixels.size() < picture->image.stride() * picture->image.height) {
            av_frame_unref(h.frame);
            continue;
        }
        libyuv::I420ToARGB(f.data[0], f.linesize[0], f.data[1], f.linesize[1], f.data[2], f.linesize[2],
                           picture->image.pixels.data(), static_cast<int>(picture->image.stride()), f.width,
                           f.height);
        const auto pts = static_cast<std::uint64_t>(f.pts);
        picture->seq = static_cast<std::uint32_t>(pts >> 32);
        picture->timestamp = static_cast<std::uint32_t>(pts);
        out.push_back(std::move(picture));
        av_frame_unref(h.frame);
    }
    return out;
}

}  // namespace video
