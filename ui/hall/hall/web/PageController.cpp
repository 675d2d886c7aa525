/*
 * Builds the recovery and agreement addresses from the configured hosts; a host is inserted as it
 * stands, without a scheme or trailing slash.
 */
#include "hall/web/PageController.h"
#include "hall/web/AboutUsController.h"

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

}  // namespace hall
