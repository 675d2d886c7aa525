#pragma once
// A web screen: the page under its controller's title, loaded as the controller says when the
// screen shows. GUI thread only.

#include <type_traits>

#include "hall/web/PageController.h"
#include "hall/web/TextPageView.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/Shell.h"

namespace hall {

template <class Controller>
class PageView final : public kit::Controlled<Controller> {
public:
    PageView(platform::Loop& loop, PageSource* pages, platform::UrlOpener* urls)
        : m_page(new TextPageView(loop, pages, urls, this)) {}
    // What the controller loads its page into.
    [[nodiscard]] PageDisplay& page() { return *m_page; }
    void viewWillAppear() override {
        if constexpr (std::is_same_v<Controller, WebController>) {
            this->controller().viewDidAppear();
        } else {
            this->controller().viewWillAppear();
        }
    }

protected:
    void attached() override { this->setWindowTitle(kit::qs(this->controller().title())); }
    void resizeEvent(QResizeEvent* /*event*/) override { m_page->setGeometry(this->rect()); }

private:
    TextPageView* m_page;
};

}  // namespace hall
