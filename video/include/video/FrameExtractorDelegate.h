#pragma once

#include <cstdint>
#include <span>

#include "video/VideoFrame.h"

namespace video {

// Receives what the stream parser cuts out, on the download's loop. Every call is optional: the
// defaults do nothing.
class FrameExtractorDelegate {
public:
    virtual ~FrameExtractorDelegate() = default;
    // A metadata block (a copy, valid for the call). May block the download until the decoder
    // has opened its codec.
    virtual bool onMetaPrepared(std::span<const std::uint8_t> meta) {
        (void)meta;
        return true;
    }
    virtual void onFrameExtracted(VideoFramePtr frame) { (void)frame; }
    virtual void onStat() {}
    virtual void onFlush() {}
};

}  // namespace video
