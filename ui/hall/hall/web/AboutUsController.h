/*
 * Holds the about screen's logic apart from its widgets: the layout is a static function of the
 * height, so a view can ask for it before it has a controller, while the version text and
 * navigation need an instance.
 */
#pragma once

#include <string>

#include "hall/login/LoginService.h"
#include "hall/web/PageController.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"
#include "stats/StatsContext.h"

namespace hall {

struct AboutLayout {
    kit::Rect background;
    std::string backgroundImage;
    kit::Rect logo;
    kit::Rect version;
};

class AboutUsController {
public:
    // application: the version the application tells about itself, the one its statistics send.
    AboutUsController(kit::Navigator& navigator, const stats::ApplicationInfo& application)
        : m_navigator(navigator), m_application(application) {}
    [[nodiscard]] static AboutLayout layout(double screenHeight);
    [[nodiscard]] std::string versionText() const;
    void clickUserProtocol();
    void clickLeftButton() { m_navigator.pop(true); }

private:
    kit::Navigator& m_navigator;
    // Kept by reference, like the navigator: both must outlive this controller.
    const stats::ApplicationInfo& m_application;
};

}  // namespace hall
