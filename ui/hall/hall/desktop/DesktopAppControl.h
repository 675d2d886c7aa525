#pragma once
// The window's control of the application on the desktop. GUI thread only.

#include <string>

#include "hall/desktop/DesktopLinks.h"
#include "hall/hall/HallController.h"

namespace hall {

// Links through the desktop, the end through the event loop, so that the services are torn down
// in order after it returns.
class DesktopAppControl final : public AppControl {
public:
    explicit DesktopAppControl(DesktopLinks& links) : m_links(links) {}
    bool openUrl(const std::string& url) override { return m_links.open(url); }
    void terminate(int status) override;

private:
    DesktopLinks& m_links;
};

}  // namespace hall
