#pragma once
// How the window shows the video mode: the video panel's view under the room screen's own 44-point
// bar, and the video action bar's. GUI thread only.

#include "roomui/video/VideoModeSet.h"

namespace roomui {

[[nodiscard]] ModeViews videoModeViews(const VideoModeChildren& children);

}  // namespace roomui
