// Stand-ins for the AAC+ codecs on a host that has neither an HE-AAC v2 encoder nor the phone's AAC
// decoder, built on FFmpeg's native AAC encoder and decoder.
//
// The encoder makes AAC-LC at the core rate from a mono downmix of the stereo input: it carries no
// spectral band replication and no parametric stereo, so peers hear band-limited mono. The decoder
// also decodes real HE-AAC v1/v2 streams and normalises whatever comes out (mono or stereo, core or
// full rate) to the output format.
#pragma once

#include <memory>

#include "audiocodec/libaacplus/AacPlatform.h"

namespace audiocodec {

// Null when FFmpeg cannot open an AAC-LC encoder for the configuration.
[[nodiscard]] std::unique_ptr<IAacCoreEncoder> MakeFfmpegAacCoreEncoder(const AacCoreConfig& config);
// Null when FFmpeg cannot open its AAC decoder or the output format is not 16-bit mono or stereo.
[[nodiscard]] std::unique_ptr<IAacFrameDecoder> MakeFfmpegAacFrameDecoder(int outputRate, int outputChannels);

}  // namespace audiocodec
