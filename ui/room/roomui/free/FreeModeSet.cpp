/*
 * Builds the panel and the action bar from their own environments, loads each, then links the bar
 * to the screen and to the panel, which becomes its voice delegate.
 */
#include "roomui/free/FreeModeSet.h"

namespace roomui {

FreeModeChildren FreeModeSet::makeChildren(const FreeModeEnvironment& environment,
                                           const std::weak_ptr<RoomScreen>& screen) const {
    FreeModeChildren made;
    made.panel = std::make_shared<FreeModeController>(environment.panel);
    made.panel->viewDidLoad();
    made.bar = FreeActionController::create(environment.bar);
    made.bar->viewDidLoad();
    // Every bar's say button opens the screen's chat input.
    made.bar->setRoomViewController(screen);
    made.bar->setVoiceDelegate(made.panel);
    return made;
}

}  // namespace roomui
