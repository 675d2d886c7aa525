/*
 * Registers a maker for each of the four voice room children; a maker builds a new controller on
 * each call, loads it and returns it ready to use.
 */
#include "roomui/modes/SpeakPanels.h"

#include "roomui/modes/FreeActionController.h"
#include "roomui/modes/MicModeController.h"
#include "roomui/modes/MicOrderActionController.h"

namespace roomui {

void registerSpeakPanels(RoomChildRegistry& registry, const SpeakPanelsEnvironment& environment) {
    // Capturing this name copies the struct into each maker, yet its reference members still point
    // at the original services.
    const SpeakPanelsEnvironment& env = environment;
    registry.add(std::string(kScreenFreeMode), [env] {
        auto panel = std::make_shared<FreeModeController>(FreeModeController::Environment{
            env.loop, env.services, env.speak, env.navigator, env.wallClock, env.sizer});
        // Loading waits until a shared pointer owns the panel, since shared_from_this cannot work
        // inside the constructor.
        panel->viewDidLoad();
        return panel;
    });
    registry.add(std::string(kScreenMicMode), [env] {
        auto panel = std::make_shared<MicModeController>(
            MicModeController::Environment{env.loop, env.services, env.speak});
        panel->viewDidLoad();
        return panel;
    });
    // Both bars need the same services, so their makers copy one environment.
    const VoiceActionBar::Environment bars{env.loop,    env.services,  env.speak,
                                           env.dialogs, env.voiceHost, env.random};
    registry.add(std::string(kScreenFreeAction), [bars] {
        auto bar = FreeActionController::create(bars);
        bar->viewDidLoad();
        return bar;
    });
    registry.add(std::string(kScreenMicOrderAction), [bars] {
        auto bar = MicOrderActionController::create(bars);
        bar->viewDidLoad();
        return bar;
    });
}

}  // namespace roomui
