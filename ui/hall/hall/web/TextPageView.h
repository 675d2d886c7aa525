#pragma once
// A web page as rich text, fetched from the page source, with a line over it while it loads or
// when it could not; links open outside. GUI thread only.

#include <QTextBrowser>

#include <cstdint>
#include <optional>
#include <string>

#include "hall/web/PageController.h"
#include "hall/web/PageSource.h"
#include "platform/Loop.h"

class QLabel;

namespace platform {
class UrlOpener;
}  // namespace platform

namespace hall {

// How long a page may take before its screen says it could not be loaded.
inline constexpr platform::Millis kPageLoadLimit{10000};

class TextPageView final : public QTextBrowser, public PageDisplay {
public:
    // Pages come from the source and links open through the opener; either may be missing.
    TextPageView(platform::Loop& loop, PageSource* pages, platform::UrlOpener* urls, QWidget* parent);
    ~TextPageView() override;
    TextPageView(const TextPageView&) = delete;
    TextPageView& operator=(const TextPageView&) = delete;

    void load(const std::string& url) override;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void cancel();
    void loaded(PageAnswer answer);
    void timedOut();
    void showState(const QString& text);

    platform::Loop& m_loop;
    PageSource* m_pages;
    platform::UrlOpener* m_urls;
    QLabel* m_state = nullptr;
    std::optional<PageSource::Ticket> m_ticket;
    std::uint64_t m_loads = 0;
};

}  // namespace hall
