/*
 * Registers the personal centre's screen: one function makes the view, the other builds the
 * controllers behind it. Both keep a reference to the services, and the second one also to the
 * shell, so these must outlive the registry's use of the functions.
 */
#include "hall/personal/PersonalInstall.h"

#include <memory>

#include "hall/HallRoutes.h"
#include "hall/personal/PersonalView.h"
#include "kit/widgets/ScreenRegistry.h"

namespace hall {

void installPersonal(kit::ScreenRegistry& registry, kit::Shell& shell, PersonalScreenServices& services) {
    registry.add<PersonalRoute>(
        [&services](const PersonalRoute&, const kit::ScreenPlace&) { return new PersonalView(services); },
        [&services, &shell](const PersonalRoute&, const kit::ScreenPlace& place, PersonalView& view) {
            auto made = std::make_unique<PersonalScreenControllers>(shell);
            made->grid = std::make_unique<SectionGridController>(
                SectionGridController::Services{services.anchors, place.navigator, shell.dialogs(),
                                                services.stats},
                services.data.ownUser().uin, [&view] { view.gridChanged(); });
            // The controller keeps a reference to made->alerts, which stays valid because made is
            // on the heap and only the pointer moves on return.
            made->personal = std::make_unique<PersonalController>(
                PersonalController::Services{services.data, services.stats, place.navigator, shell.dialogs(),
                                             made->alerts, services.defaults, services.loop, services.follows,
                                             services.roomHeads},
                view, services.announceUrl);
            // Without upload services the screen is built all the same, just with no upload
            // controller.
            if (services.headUpload != nullptr) {
                const PersonalHeadUpload& upload = *services.headUpload;
                made->upload = std::make_unique<HeadUploadController>(HeadUploadController::Services{
                    upload.account, shell.dialogs(), made->alerts, upload.picker, upload.transport, view,
                    upload.cache, upload.settings});
            }
            return made;
        });
}

}  // namespace hall
