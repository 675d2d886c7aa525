// Move-only owners of the FFmpeg handles the AAC stand-ins use.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include "audiocodec/CodecHandle.h"

namespace audiocodec {

inline void ReleaseCodecContext(AVCodecContext* context) {
    avcodec_free_context(&context);
}
inline void ReleaseFrame(AVFrame* frame) {
    av_frame_free(&frame);
}
inline void ReleasePacket(AVPacket* packet) {
    av_packet_free(&packet);
}
inline void ReleaseResampler(SwrContext* resampler) {
    swr_free(&resampler);
}
inline void ReleaseBufferPool(AVBufferPool* pool) {
    // The pool itself goes once the last buffer taken from it is returned.
    av_buffer_pool_uninit(&pool);
}

using CodecContextHandle = CodecHandle<AVCodecContext, ReleaseCodecContext>;
using FrameHandle = CodecHandle<AVFrame, ReleaseFrame>;
using PacketHandle = CodecHandle<AVPacket, ReleasePacket>;
using ResamplerHandle = CodecHandle<SwrContext, ReleaseResampler>;
using BufferPoolHandle = CodecHandle<AVBufferPool, ReleaseBufferPool>;

}  // namespace audiocodec
