/*
 * Registers factories for the video mode panel and the video action bar, each of which builds its
 * screen on demand and loads it before handing it over.
 */
#include "roomui/VideoPanels.h"

#include "roomui/VideoActionBar.h"
#include "roomui/VideoModePanel.h"

namespace roomui {

void registerVideoPanels(RoomChildRegistry& registry,
                         const VideoModeViewController::Environment& environment) {
    const VideoModeViewController::Environment& env = environment;
    // Each factory captures its own copy of the environment, so it may run after the caller's has
    // gone.
    registry.add(std::string(kScreenVideoMode), [env] {
        auto panel = std::make_shared<VideoModeViewController>(env);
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
