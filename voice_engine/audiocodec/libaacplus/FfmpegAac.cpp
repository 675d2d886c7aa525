/*
 * Runs FFmpeg's native AAC encoder and decoder behind the engine's core encoder and frame decoder
 * interfaces. On the way in, a stereo access unit is converted to mono float at the core rate,
 * sent as one frame and read back as one raw payload. On the way out, an ADTS frame is checked,
 * copied into a pooled buffer and decoded, and the result is converted to the output format. Both
 * classes are built only through their Create functions, which return null on failure. Codec and
 * converter both carry history from block to block, so one object serves one stream.
 */
#include "audiocodec/libaacplus/FfmpegAac.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "audiocodec/libaacplus/FfmpegHandles.h"
#include "audiocodec/libaacplus/PcmBlockConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace audiocodec {
namespace {

// Moves every message of a codec context below the levels FFmpeg prints by default.
constexpr int kQuietLogOffset = AV_LOG_TRACE + 8;

// The Make functions turn a failed allocation into an empty optional, so a handle is only ever
// built around a real object and Create can test all of them in one place.
std::optional<FrameHandle> MakeFrame() {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) {
        return std::nullopt;
    }
    return FrameHandle(frame);
}

std::optional<PacketHandle> MakePacket() {
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) {
        return std::nullopt;
    }
    return PacketHandle(packet);
}

std::optional<CodecContextHandle> MakeContext(const AVCodec* codec) {
    // Takes the result of a codec lookup directly; a codec that FFmpeg was built without ends
    // here.
    if (codec == nullptr) {
        return std::nullopt;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) {
        return std::nullopt;
    }
    // The engine logs nothing; the codec's notes on closing and on broken received frames would
    // otherwise go to standard error.
    context->log_level_offset = kQuietLogOffset;
    return CodecContextHandle(context);
}

class FfmpegAacCoreEncoder final : public IAacCoreEncoder {
public:
    static std::unique_ptr<IAacCoreEncoder> Create(const AacCoreConfig& config);

    int EncodeAccessUnit(std::span<const std::int16_t> pcm, std::span<std::uint8_t> payload) override;

private:
    // The context must already be open, since m_core takes its length from frame_size. This also
    // relies on m_context being declared before m_core, as members are initialised in declaration
    // order. Packed float is asked of the converter because, for one channel, it has the same
    // layout as the planar format the encoder takes.
    FfmpegAacCoreEncoder(const AacCoreConfig& config, CodecContextHandle context, FrameHandle frame,
                         PacketHandle packet)
        : m_config(config),
          m_context(std::move(context)),
          m_frame(std::move(frame)),
          m_packet(std::move(packet)),
          m_converter(AV_SAMPLE_FMT_FLT, config.coreRate, 1),
          m_core(static_cast<std::size_t>(m_context.get()->frame_size), 0.0f) {}

    // Sends m_core as the next frame; false on an encoder error.
    bool Send();

    AacCoreConfig m_config;
    CodecContextHandle m_context;
    FrameHandle m_frame;
    PacketHandle m_packet;
    PcmBlockConverter m_converter;
    std::vector<float> m_core;  // one core frame of the mono downmix
    // Timestamp of the next frame, counted in core samples to match the time base of 1 / coreRate.
    std::int64_t m_pts = 0;
};

std::unique_ptr<IAacCoreEncoder> FfmpegAacCoreEncoder::Create(const AacCoreConfig& config) {
    // One access unit of stereo input must make exactly one AAC frame of the core.
    if (config.outputChannels != 1 || config.coreRate <= 0 || config.inputRate != 2 * config.coreRate ||
        config.bitRate <= 0) {
        return nullptr;
    }
    std::optional<CodecContextHandle> context = MakeContext(avcodec_find_encoder(AV_CODEC_ID_AAC));
    std::optional<FrameHandle> frame = MakeFrame();
    std::optional<PacketHandle> packet = MakePacket();
    if (!context || !frame || !packet) {
        return nullptr;
    }
    AVCodecContext* c = context->get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = config.coreRate;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = config.bitRate;
    c->profile = FF_PROFILE_AAC_LOW;
    c->time_base = AVRational{1, config.coreRate};
    // frame_size is known only after the open. It has to be 1024, half of the 2048 stereo frames
    // of an access unit, or units and AAC frames would not pair up.
    if (avcodec_open2(c, c->codec, nullptr) < 0 || c->frame_size * 2 != kAacAccessUnitFrames) {
        return nullptr;
    }
    AVFrame* f = frame->get();
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = config.coreRate;
    f->nb_samples = c->frame_size;
    av_channel_layout_default(&f->ch_layout, 1);
    // Format, sample count and layout must be set before this call, which sizes the buffer from
    // them.
    if (av_frame_get_buffer(f, 0) < 0) {
        return nullptr;
    }
    std::unique_ptr<FfmpegAacCoreEncoder> encoder(
        new FfmpegAacCoreEncoder(config, std::move(*context), std::move(*frame), std::move(*packet)));
    // The encoder holds its first frame back; one frame of silence up front makes every access unit
    // give exactly one payload.
    if (!encoder->Send()) {
        return nullptr;
    }
    while (avcodec_receive_packet(encoder->m_context.get(), encoder->m_packet.get()) == 0) {
        av_packet_unref(encoder->m_packet.get());
    }
    return encoder;
}

bool FfmpegAacCoreEncoder::Send() {
    AVFrame* f = m_frame.get();
    // The encoder may still hold a reference to the samples of the previous frame. This gives the
    // frame a buffer of its own in that case, and as the data pointer can change, the copy has to
    // come after it.
    if (av_frame_make_writable(f) < 0) {
        return false;
    }
    std::memcpy(f->data[0], m_core.data(), m_core.size() * sizeof(float));
    f->pts = m_pts;
    m_pts += f->nb_samples;
    return avcodec_send_frame(m_context.get(), f) == 0;
}

// Returns the payload size, 0 when the encoder has nothing to give yet, or -1 on failure.
int FfmpegAacCoreEncoder::EncodeAccessUnit(std::span<const std::int16_t> pcm,
                                           std::span<std::uint8_t> payload) {
    if (pcm.size() != static_cast<std::size_t>(kAacAccessUnitFrames) * 2) {
        return -1;
    }
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
    const int frames =
        m_converter.Convert(&bytes, kAacAccessUnitFrames, AV_SAMPLE_FMT_S16, stereo, m_config.inputRate,
                            reinterpret_cast<std::uint8_t*>(m_core.data()), static_cast<int>(m_core.size()));
    // At 48000 Hz input and a 24000 Hz core, 2048 frames become 1024. The converter fills up a
    // short first block with silence, so another count means that the conversion failed.
    if (frames != static_cast<int>(m_core.size()) || !Send()) {
        return -1;
    }
    const int received = avcodec_receive_packet(m_context.get(), m_packet.get());
    if (received == AVERROR(EAGAIN)) {
        return 0;
    }
    if (received < 0) {
        return -1;
    }
    const int size = m_packet.get()->size;
    // An empty packet counts as a failure, which keeps 0 free to mean that nothing was emitted.
    // The packet is released below whether or not it fitted.
    const bool fits = size > 0 && static_cast<std::size_t>(size) <= payload.size();
    if (fits) {
        std::memcpy(payload.data(), m_packet.get()->data, static_cast<std::size_t>(size));
    }
    av_packet_unref(m_packet.get());
    return fits ? size : -1;
}

class FfmpegAacFrameDecoder final : public IAacFrameDecoder {
public:
    static std::unique_ptr<IAacFrameDecoder> Create(int outputRate, int outputChannels);

    int DecodeFrame(std::span<const std::uint8_t> frame, std::span<std::uint8_t> pcm) override;
    void Reset() override;

private:
    // The buffers that carry the frames to the decoder, with room for the longest ADTS frame and
    // the padding the decoder's bit reader may touch past it. The pool hands the same one out again
    // once the decoder has let go of it.
    static constexpr std::size_t kPacketBufferBytes = 8191 + AV_INPUT_BUFFER_PADDING_SIZE;

    FfmpegAacFrameDecoder(int outputRate, int outputChannels, CodecContextHandle context, FrameHandle frame,
                          PacketHandle packet, BufferPoolHandle packetBuffers)
        : m_outputFrameBytes(outputChannels * 2),
          m_context(std::move(context)),
          m_frame(std::move(frame)),
          m_packet(std::move(packet)),
          m_packetBuffers(std::move(packetBuffers)),
          m_converter(AV_SAMPLE_FMT_S16, outputRate, outputChannels) {}

    int m_outputFrameBytes;
    CodecContextHandle m_context;
    FrameHandle m_frame;
    PacketHandle m_packet;
    // Destroyed before the packet and the context, which is harmless: buffers they still hold keep
    // the pool alive until they come back.
    BufferPoolHandle m_packetBuffers;
    PcmBlockConverter m_converter;
};

// A well-formed ADTS frame that is exactly `frame` long.
bool IsWholeAdtsFrame(std::span<const std::uint8_t> frame) {
    // The mask 0xF6 checks the last four sync bits and the two layer bits, and ignores the MPEG
    // version and CRC flags, so both 0xF1 and 0xF9 pass. The size test comes first because the
    // header bytes are read after it.
    if (frame.size() < 7 || frame[0] != 0xFF || (frame[1] & 0xF6) != 0xF0) {
        return false;
    }
    const std::size_t headerLength = (frame[1] & 0x01) != 0 ? 7 : 9;
    const std::size_t frameLength = AdtsFrameLength(frame.data());
    const int frequencyIndex = (frame[2] >> 2) & 0x0F;
    // A frame needs at least one byte past its header, which is 7 bytes long, or 9 with a CRC.
    // Frequency indices 13 to 15 name no table rate in ADTS.
    return frameLength > headerLength && frameLength == frame.size() && frequencyIndex < 13;
}

std::unique_ptr<IAacFrameDecoder> FfmpegAacFrameDecoder::Create(int outputRate, int outputChannels) {
    if (outputRate < 8000 || outputRate > 192000 || (outputChannels != 1 && outputChannels != 2)) {
        return nullptr;
    }
    std::optional<CodecContextHandle> context = MakeContext(avcodec_find_decoder(AV_CODEC_ID_AAC));
    std::optional<FrameHandle> frame = MakeFrame();
    std::optional<PacketHandle> packet = MakePacket();
    AVBufferPool* pool = av_buffer_pool_init(kPacketBufferBytes, nullptr);
    if (pool == nullptr) {
        return nullptr;
    }
    BufferPoolHandle packetBuffers(pool);
    // No rate or channel count is set on the context, because ADTS headers carry them.
    if (!context || !frame || !packet || avcodec_open2(context->get(), context->get()->codec, nullptr) < 0) {
        return nullptr;
    }
    return std::unique_ptr<IAacFrameDecoder>(
        new FfmpegAacFrameDecoder(outputRate, outputChannels, std::move(*context), std::move(*frame),
                                  std::move(*packet), std::move(packetBuffers)));
}

// Returns the bytes written to pcm, 0 when the decoder gave no audio, or -1 when the frame was
// refused.
int FfmpegAacFrameDecoder::DecodeFrame(std::span<const std::uint8_t> frame, std::span<std::uint8_t> pcm) {
    if (!IsWholeAdtsFrame(frame)) {
        return -1;
    }
    // A whole ADTS frame is at most 8191 bytes long.
    AVBufferRef* data = av_buffer_pool_get(m_packetBuffers.get());
    if (data == nullptr) {
        return -1;
    }
    std::memcpy(data->data, frame.data(), frame.size());
    // Buffers from the pool are reused and may hold an older frame, so the padding is cleared each
    // time.
    std::memset(data->data + frame.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    AVPacket* packet = m_packet.get();
    // Hands the reference over to the packet. The unref after sending therefore releases it on the
    // failure path too, which is why the result is tested only afterwards.
    packet->buf = data;
    packet->data = data->data;
    packet->size = static_cast<int>(frame.size());
    const int sent = avcodec_send_packet(m_context.get(), packet);
    // Gives the buffer back to the pool once the decoder holds no reference to it either.
    av_packet_unref(packet);
    if (sent < 0) {
        return -1;
    }
    std::size_t written = 0;
    AVFrame* decoded = m_frame.get();
    // Reads until the decoder is empty, so that it can accept the next packet. For a stereo output
    // of 8192 bytes, room starts at 2048 frames; a block of 1024 samples at 24000 Hz fills it at
    // 48000 Hz. A block that cannot be converted adds nothing.
    while (avcodec_receive_frame(m_context.get(), decoded) == 0) {
        const int room =
            static_cast<int>((pcm.size() - written) / static_cast<std::size_t>(m_outputFrameBytes));
        const int frames = m_converter.Convert(
            decoded->extended_data, decoded->nb_samples, static_cast<AVSampleFormat>(decoded->format),
            decoded->ch_layout, decoded->sample_rate, pcm.data() + written, room);
        av_frame_unref(decoded);
        if (frames > 0) {
            written += static_cast<std::size_t>(frames) * static_cast<std::size_t>(m_outputFrameBytes);
        }
    }
    return static_cast<int>(written);
}

// Both must be cleared together: the converter's resampler and held frames belong to the same past
// audio as the decoder's state.
void FfmpegAacFrameDecoder::Reset() {
    avcodec_flush_buffers(m_context.get());
    m_converter.Reset();
}

}  // namespace

std::unique_ptr<IAacCoreEncoder> MakeFfmpegAacCoreEncoder(const AacCoreConfig& config) {
    return FfmpegAacCoreEncoder::Create(config);
}

std::unique_ptr<IAacFrameDecoder> MakeFfmpegAacFrameDecoder(int outputRate, int outputChannels) {
    return FfmpegAacFrameDecoder::Create(outputRate, outputChannels);
}

}  // namespace audiocodec
