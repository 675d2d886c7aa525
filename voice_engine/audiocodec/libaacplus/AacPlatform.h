// The platform side of the AAC+ wrappers: an AAC core encoder behind the encoder wrapper and an ADTS
// frame decoder behind the decoder wrapper. The wrappers own framing, ADTS headers, bit-rate choice,
// short-output counting and rebuilds; these only turn one access unit into bytes and back.
//
// The engine's own implementations (MakeFfmpegAacCoreEncoder, MakeFfmpegAacFrameDecoder) stand in for
// an HE-AAC v2 encoder and the phone's AAC decoder: see FfmpegAac.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace audiocodec {

// The 13-bit frame length of an ADTS header, header included; header must hold at least 6 bytes.
[[nodiscard]] inline std::size_t AdtsFrameLength(const std::uint8_t* header) {
    return (static_cast<std::size_t>(header[3] & 0x03) << 11) | (static_cast<std::size_t>(header[4]) << 3) |
           (header[5] >> 5);
}

// Frames (per channel) in one access unit at the input rate, and its bytes as 16-bit stereo.
inline constexpr int kAacAccessUnitFrames = 2048;
inline constexpr int kAacAccessUnitBytes = kAacAccessUnitFrames * 2 * 2;

struct AacCoreConfig {
    int inputRate = 0;       // Hz of the interleaved stereo input
    int coreRate = 0;        // Hz of the AAC core
    int bitRate = 0;         // bits/s of the whole stream
    int outputChannels = 1;  // channels of the AAC core
};

class IAacCoreEncoder {
public:
    virtual ~IAacCoreEncoder() = default;
    // Encodes one access unit (kAacAccessUnitFrames interleaved stereo frames at the input rate) into
    // one raw AAC payload without ADTS header. Returns the payload bytes, 0 when the encoder produced
    // no payload for this unit, -1 on error or when the payload does not fit.
    [[nodiscard]] virtual int EncodeAccessUnit(std::span<const std::int16_t> pcm,
                                               std::span<std::uint8_t> payload) = 0;
};

class IAacFrameDecoder {
public:
    virtual ~IAacFrameDecoder() = default;
    // Decodes one ADTS frame (header included, exactly the frame's bytes) into interleaved 16-bit PCM
    // at the decoder's output rate and channel count. Returns the bytes written (never more than
    // pcm.size()), 0 when nothing came out, -1 when the frame is refused.
    [[nodiscard]] virtual int DecodeFrame(std::span<const std::uint8_t> frame,
                                          std::span<std::uint8_t> pcm) = 0;
    // Drops all decoding state.
    virtual void Reset() = 0;
};

// Factories return null when the platform cannot serve the configuration.
using AacCoreEncoderFactory = std::function<std::unique_ptr<IAacCoreEncoder>(const AacCoreConfig&)>;
using AacFrameDecoderFactory =
    std::function<std::unique_ptr<IAacFrameDecoder>(int outputRate, int outputChannels)>;

}  // namespace audiocodec
