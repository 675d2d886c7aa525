/*
 * Adds two makers to the registry, each building a new controller and loading its view before
 * handing it over.
 */
#include "roomui/video/VideoPanels.h"

#include "roomui/video/VideoActionController.h"
#include "roomui/video/VideoModeController.h"

namespace roomui {

void registerVideoPanels(RoomChildRegistry& registry, const VideoModeController::Environment& environment) {
    const VideoModeController::Environment& env = environment;
    // The lambda copies the environment itself, not the reference, so it can run after this call
    // has returned.
    registry.add(std::string(kScreenVideoMode), [env] {
        auto panel = std::make_shared<VideoModeController>(env);
        panel->viewDidLoad();
        return panel;
    });
    registry.add(std::string(kScreenVideoAction), [env] {
        auto bar = VideoActionController::create(VideoActionController::Environment{
            env.loop, env.services, env.video, env.dialogs, env.sizer, env.screen.height});
        bar->viewDidLoad();
        return bar;
    });
}

}  // namespace roomui
