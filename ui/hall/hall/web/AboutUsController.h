#pragma once

#include <string>

#include "hall/login/LoginService.h"
#include "hall/web/PageController.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"

namespace hall {

struct AboutLayout {
    kit::Rect background;
    std::string backgroundImage;
    kit::Rect logo;
    kit::Rect version;
};

class AboutUsController {
public:
    AboutUsController(kit::Navigator& navigator, const WebSettings& settings)
        : m_navigator(navigator), m_settings(settings) {}
    [[nodiscard]] static AboutLayout layout(double screenHeight);
    [[nodiscard]] std::string versionText() const;
    void clickUserProtocol();
    void clickLeftButton() { m_navigator.pop(true); }

private:
    kit::Navigator& m_navigator;
    const WebSettings& m_settings;
};

}  // namespace hall
