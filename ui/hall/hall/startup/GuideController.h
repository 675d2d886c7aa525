#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/LoginChain.h"
#include "hall/login/LoginService.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"

namespace hall {

// The guide panel's geometry for a screen of that size (W its width).
struct GuidePage {
    kit::Rect background;  // "guide_page_bkg", stretched with 5-point caps
    kit::Rect picture;
    std::string pictureName;
};
struct GuideLayout {
    std::optional<std::string> background;  // "guide_view_bkg_i5" on a tall screen
    std::optional<kit::Rect> scrollFrame;   // fixed on a tall screen
    double pageHeight = 0;
    double pictureTop = 0;
    std::vector<GuidePage> pages;
    kit::Size contentSize;
};
// The guide panel: pages, indicator, and the request to move on.
class GuideController {
public:
    // requestLogin: the container's switch to the login panel.
    explicit GuideController(std::function<void()> requestLogin) : m_requestLogin(std::move(requestLogin)) {}
    // The scroll view moved; answers the page the indicator shows.
    int scrollViewDidScroll(double offsetX, double width);
    void onLoginButton() { m_requestLogin(); }
    [[nodiscard]] int currentPage() const { return m_page; }

private:
    std::function<void()> m_requestLogin;
    int m_page = 0;
};

}  // namespace hall
