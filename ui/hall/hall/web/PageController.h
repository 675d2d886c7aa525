#pragma once
// The web pages (any page, password recovery, user agreement) and the about screen. The page view
// is an interface: the desktop one fetches the page and shows it without scripts. Main loop only.

#include <string>

#include "hall/login/LoginService.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"

namespace hall {

// The hosts of the pages these screens show: deployment settings.
struct WebSettings {
    std::string recoveryHost = "account.invalid";
    std::string agreementHost = "www.invalid";
    // The settings screen's announcement and forum pages.
    std::string announceHost = "news.invalid";
    std::string forumHost = "bbs.invalid";
};

// What opens the web screen: its title and its page.
struct WebPageRequest {
    std::string title;
    std::string url;
};

class PageDisplay {
public:
    virtual ~PageDisplay() = default;
    // Starts loading from the beginning, dropping a load still running.
    virtual void load(const std::string& url) = 0;
};

// A page under a title, loaded again from the start each time the screen shows; closes by popping.
class PageController {
public:
    PageController(kit::Navigator& navigator, PageDisplay& page, std::string title, std::string url)
        : m_navigator(navigator), m_page(page), m_title(std::move(title)), m_url(std::move(url)) {}
    [[nodiscard]] const std::string& title() const { return m_title; }
    [[nodiscard]] const std::string& url() const { return m_url; }

protected:
    void load() { m_page.load(m_url); }
    void close() { m_navigator.pop(true); }

private:
    kit::Navigator& m_navigator;
    PageDisplay& m_page;
    std::string m_title;
    std::string m_url;
};

// Any page, under the title its opener sets; loads once it has appeared.
class WebController final : public PageController {
public:
    using PageController::PageController;
    void viewDidAppear() { load(); }
    void back() { close(); }
};

[[nodiscard]] std::string forgetPageUrl(const WebSettings& settings);
[[nodiscard]] std::string agreementPageUrl(const WebSettings& settings);
inline constexpr const char* kForgetTitle = "找回密码";
inline constexpr const char* kProtocolTitle = "用户协议";

// The recovery and agreement pages: fixed title and page, loaded as the screen appears.
class FixedPageController : public PageController {
public:
    using PageController::PageController;
    void viewWillAppear() { load(); }
    void onBack() { close(); }
};

class ForgetWebController final : public FixedPageController {
public:
    ForgetWebController(kit::Navigator& navigator, PageDisplay& page, const WebSettings& settings)
        : FixedPageController(navigator, page, kForgetTitle, forgetPageUrl(settings)) {}
};

class ProtocolController final : public FixedPageController {
public:
    ProtocolController(kit::Navigator& navigator, PageDisplay& page, const WebSettings& settings)
        : FixedPageController(navigator, page, kProtocolTitle, agreementPageUrl(settings)) {}
};

inline constexpr const char* kAboutTitle = "关于我们";

}  // namespace hall
