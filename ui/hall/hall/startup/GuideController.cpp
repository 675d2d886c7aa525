/*
 * Maps each scroll offset to an indicator page and asks for the login panel once the pull passes
 * the end.
 */
#include "hall/startup/GuideController.h"

#include "hall/startup/StartupController.h"

#include "hall/HallRoutes.h"

#include <cmath>

namespace hall {

int GuideController::scrollViewDidScroll(double offsetX, double width) {
    m_page = guidePageForOffset(offsetX, width);
    if (guidePulledPastEnd(offsetX, width)) {
        m_requestLogin();
    }
    return m_page;
}

}  // namespace hall
