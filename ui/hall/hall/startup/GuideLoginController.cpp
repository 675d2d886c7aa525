/*
 * Starts the dissolve from guide to login panel at most once, using two flags that its completion
 * callback flips.
 */
#include "hall/startup/GuideLoginController.h"

#include "hall/startup/StartupController.h"

#include "hall/HallRoutes.h"
#include "hall/startup/GuideController.h"

#include <cmath>

namespace hall {

void GuideLoginController::onLogin() {
    if (m_switching || m_loginShown) {
        return;
    }
    // Set before the call, because a switcher may run its callback at once.
    m_switching = true;
    ++m_started;
    std::weak_ptr<bool> alive = m_alive;
    m_switcher.crossDissolve(kGuideSwitchSeconds, [this, alive] {
        if (alive.expired()) {
            return;
        }
        m_switching = false;
        m_loginShown = true;
    });
}

}  // namespace hall
