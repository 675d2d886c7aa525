#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/LoginChain.h"
#include "hall/login/LoginService.h"
#include "hall/startup/GuideController.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"

namespace hall {

// Runs the cross-dissolve from the guide to the login panel and calls done at its end.
class PanelSwitcher {
public:
    virtual ~PanelSwitcher() = default;
    virtual void crossDissolve(double seconds, std::function<void()> done) = 0;
};

// The first-launch container: login panel beneath, guide above, one switch between them. Requests
// that come while the dissolve runs, or after it, are ignored: the guide asks on every scroll
// event past the end.
class GuideLoginController {
public:
    explicit GuideLoginController(PanelSwitcher& switcher) : m_switcher(switcher) {}
    void onLogin();
    [[nodiscard]] bool switching() const { return m_switching; }
    [[nodiscard]] bool loginShown() const { return m_loginShown; }
    [[nodiscard]] int switchesStarted() const { return m_started; }

private:
    PanelSwitcher& m_switcher;
    bool m_switching = false;
    bool m_loginShown = false;
    int m_started = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace hall
