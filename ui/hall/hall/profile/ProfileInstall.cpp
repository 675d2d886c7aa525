/*
 * Registers the three profile screens by route, each with two functions: the first builds the
 * view, the second builds the controller that drives it. The functions hold references to the
 * services and the shell rather than copies, and the navigator comes from the place where the
 * screen opens.
 */
#include "hall/profile/ProfileInstall.h"

#include <memory>

#include "hall/HallRoutes.h"
#include "hall/profile/ModifySigView.h"
#include "hall/profile/ModifyUserNameView.h"
#include "hall/profile/SettingView.h"
#include "kit/widgets/ScreenRegistry.h"

namespace hall {

void installProfile(kit::ScreenRegistry& registry, kit::Shell& shell, ProfileScreenServices& services) {
    registry.add<ModifySigRoute>(
        [](const ModifySigRoute&, const kit::ScreenPlace&) { return new ModifySigView; },
        [&services, &shell](const ModifySigRoute&, const kit::ScreenPlace& place, ModifySigView& view) {
            return std::make_unique<ModifySigController>(services.account, place.navigator, shell.dialogs(),
                                                         view);
        });
    registry.add<ModifyUserNameRoute>(
        [](const ModifyUserNameRoute&, const kit::ScreenPlace&) { return new ModifyUserNameView; },
        [&services, &shell](const ModifyUserNameRoute&, const kit::ScreenPlace& place,
                            ModifyUserNameView& view) {
            return std::make_unique<ModifyUserNameController>(services.account, place.navigator,
                                                              shell.dialogs(), view);
        });
    registry.add<SettingRoute>(
        [](const SettingRoute&, const kit::ScreenPlace&) { return new SettingView; },
        [&services](const SettingRoute&, const kit::ScreenPlace& place, SettingView&) {
            // Unlike the editors' controllers, this one gets neither the view nor the dialogs; all
            // it needs comes in one Services value, and the host is paired with the reachability
            // that tests it.
            return std::make_unique<SettingController>(SettingController::Services{
                services.switches, services.session, HostReach{services.reachability, services.directoryHost},
                services.track, place.navigator, services.web, services.showLogin});
        });
}

}  // namespace hall
