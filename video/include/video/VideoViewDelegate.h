#pragma once

#include <memory>

#include "video/AvcVideoDecoder.h"

namespace video {

// The player view as the live-video manager drives it. Main loop only: the manager brings the
// pictures of its display loop over to the main loop.
class VideoViewDelegate {
public:
    virtual ~VideoViewDelegate() = default;
    virtual void onShowNoneAnchor() = 0;
    virtual void onShowLoading() = 0;
    virtual void onShowVideoFrame(std::shared_ptr<const VideoImage> picture) = 0;
    virtual void onShowVideoLap() = 0;
};

}  // namespace video
