#pragma once
// The video mode's set: the video panel (VideoModeController) and the video action bar
// (VideoActionController), which the panel tells of the anchor and the balance. The bar takes the
// panel's loop, services, dialogs, text sizer and screen height. Plain C++; main loop only.

#include <memory>

#include "roomui/panel/RoomModeSet.h"
#include "roomui/video/VideoActionController.h"
#include "roomui/video/VideoModeController.h"

namespace roomui {

struct VideoModeChildren {
    std::shared_ptr<VideoModeController> panel;
    std::shared_ptr<VideoActionController> bar;
};

class VideoModeSet final : public TypedModeSet<VideoModeChildren, VideoModeController::Environment> {
public:
    using TypedModeSet::TypedModeSet;

private:
    [[nodiscard]] VideoModeChildren makeChildren(const VideoModeController::Environment& environment,
                                                 const std::weak_ptr<RoomScreen>& screen) const override;
};

}  // namespace roomui
