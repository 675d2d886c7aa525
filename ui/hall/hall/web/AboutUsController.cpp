/*
 * Picks the about screen's geometry from the screen height, builds its version line and opens the
 * user agreement.
 */
#include "hall/web/AboutUsController.h"

#include "hall/web/PageController.h"

#include "hall/HallRoutes.h"

#include <cmath>
#include <limits>

namespace hall {

AboutLayout AboutUsController::layout(double screenHeight) {
    // In effect an exact match on 568: any other height, 667 included, gets the 480 layout.
    if (std::fabs(screenHeight - 568) < std::numeric_limits<double>::epsilon()) {
        return {kit::Rect{0, 0, 320, 568}, "aboutus_bkg_i5", kit::Rect{77, 72, 166, 166},
                kit::Rect{77, 258, 166, 14}};
    }
    return {kit::Rect{0, 0, 320, 480}, "aboutus_bkg", kit::Rect{77, 27, 166, 166},
            kit::Rect{77, 213, 166, 14}};
}

std::string AboutUsController::versionText() const {
    // Missing parts become empty, so with neither set the text is "V ()".
    return "V" + m_application.shortVersion.value_or("") + " (" + m_application.buildVersion.value_or("") +
           ")";
}

void AboutUsController::clickUserProtocol() {
    m_navigator.push<ProtocolRoute>();
}

}  // namespace hall
