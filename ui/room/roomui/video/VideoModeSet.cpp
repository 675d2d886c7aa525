/*
 * Builds the video panel and its action bar as a linked pair: each controller is made and its view
 * loaded before either is given the room screen, and the panel is handed the bar last.
 */
#include "roomui/video/VideoModeSet.h"

namespace roomui {

VideoModeChildren VideoModeSet::makeChildren(const VideoModeController::Environment& env,
                                             const std::weak_ptr<RoomScreen>& screen) const {
    VideoModeChildren made;
    made.panel = std::make_shared<VideoModeController>(env);
    made.panel->viewDidLoad();
    made.bar = VideoActionController::create(VideoActionController::Environment{
        env.loop, env.services, env.video, env.dialogs, env.sizer, env.screen.height});
    made.bar->viewDidLoad();
    made.panel->setRoomViewController(screen);
    made.bar->setRoomViewController(screen);
    made.panel->setActionController(made.bar);
    return made;
}

}  // namespace roomui
