/*
 * Builds the mic-order mode's panel and bar and loads each one, then links them in both directions
 * so that each can call the other.
 */
#include "roomui/micorder/MicOrderModeSet.h"

namespace roomui {

MicOrderModeChildren MicOrderModeSet::makeChildren(const MicOrderModeEnvironment& environment,
                                                   const std::weak_ptr<RoomScreen>& screen) const {
    MicOrderModeChildren made;
    made.panel = std::make_shared<MicModeController>(environment.panel);
    made.panel->viewDidLoad();
    made.bar = MicOrderActionController::create(environment.bar);
    made.bar->viewDidLoad();
    // Every bar's say button opens the screen's chat input.
    made.bar->setRoomViewController(screen);
    // The two links come last because each needs the other object to exist.
    made.bar->setVoiceDelegate(made.panel);
    made.panel->setMicControllerDelegate(made.bar);
    return made;
}

}  // namespace roomui
