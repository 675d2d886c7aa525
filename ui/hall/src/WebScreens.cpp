/*
 * Builds the addresses of the web pages from the configured hosts, and supplies the about screen's
 * layout, version text and way to the protocol page.
 */
#include "hall/WebScreens.h"

#include "hall/HallRoutes.h"

#include <cmath>
#include <limits>

namespace hall {

std::string forgetPageUrl(const WebSettings& settings) {
    return "http://" + settings.recoveryHost + "/account/recover/mobile_index";
}

std::string agreementPageUrl(const WebSettings& settings) {
    return "http://" + settings.agreementHost + "/mobile/rv_m_license.html";
}

AboutLayout AboutUsViewController::layout(double screenHeight) {
    // Neighbouring doubles near 568 lie about 1.1e-13 apart, far more than epsilon, so only
    // exactly 568 passes; any other height gets the 480-point layout.
    if (std::fabs(screenHeight - 568) < std::numeric_limits<double>::epsilon()) {
        return {kit::Rect{0, 0, 320, 568}, "aboutus_bkg_i5", kit::Rect{77, 72, 166, 166},
                kit::Rect{77, 258, 166, 14}};
    }
    return {kit::Rect{0, 0, 320, 480}, "aboutus_bkg", kit::Rect{77, 27, 166, 166},
            kit::Rect{77, 213, 166, 14}};
}

// Short version 1.2 with build 34 gives "V1.2 (34)".
std::string AboutUsViewController::versionText() const {
    return "V" + m_settings.shortVersion + " (" + m_settings.buildVersion + ")";
}

void AboutUsViewController::clickUserProtocol() {
    m_navigator.push<ProtocolRoute>();
}

}  // namespace hall
