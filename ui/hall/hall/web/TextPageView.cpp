#include "hall/web/TextPageView.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>

#include <algorithm>
#include <utility>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"
#include "platform/UrlOpener.h"

namespace hall {

TextPageView::TextPageView(platform::Loop& loop, PageSource* pages, platform::UrlOpener* urls,
                           QWidget* parent)
    : QTextBrowser(parent), m_loop(loop), m_pages(pages), m_urls(urls) {
    setObjectName(QStringLiteral("webView"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    QObject::connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (m_urls != nullptr) {
            (void)m_urls->open(url.toString().toStdString());
        }
    });
    // Over the page while it loads or when it could not: what is going on, in a line.
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("pageState"));
    m_state->setAlignment(Qt::AlignCenter);
    m_state->setWordWrap(true);
    m_state->setFont(kit::UIUtil::defaultFontWithSize(14));
    m_state->setStyleSheet(QStringLiteral("color:%1;background:transparent")
                               .arg(kit::Palette::css(kit::Palette::Role::TextMuted)));
    m_state->hide();
}

TextPageView::~TextPageView() {
    m_loop.cancelTimers(this);
    cancel();
}

void TextPageView::load(const std::string& url) {
    cancel();
    clear();
    setProperty("url", kit::qs(url));
    setProperty("loaded", false);
    // Only the latest load's answer is shown, whatever a source does with the ones dropped.
    const std::uint64_t serial = ++m_loads;
    if (m_pages == nullptr) {
        showState(QStringLiteral("页面加载失败：没有可用的网络"));
        return;
    }
    showState(QStringLiteral("正在加载…"));
    QPointer<TextPageView> self(this);
    m_loop.startTimer(kPageLoadLimit,
                      [self, serial] {
                          if (self && self->m_loads == serial) {
                              self->timedOut();
                          }
                      },
                      {this, "page"});
    m_ticket = m_pages->fetch(url, [self, serial](PageAnswer answer) {
        if (self && self->m_loads == serial) {
            self->loaded(std::move(answer));
        }
    });
}

// The page names its images and style sheets, and the browser would read them as local files (any
// path, a device included): a page from the network reaches nothing on this machine. An image gets
// a blank picture, as the document reads the file itself when it has none; anything else an empty
// answer, as a null one is leave to read the file.
QVariant TextPageView::loadResource(int type, const QUrl& /*name*/) {
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QByteArray();
}

void TextPageView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    m_state->setGeometry(20, 0, width() - 40, std::min(height(), 160));
}

void TextPageView::cancel() {
    m_loop.cancelTimers(this, "page");
    if (m_ticket && m_pages != nullptr) {
        m_pages->cancel(*m_ticket);
    }
    m_ticket.reset();
}

void TextPageView::loaded(PageAnswer answer) {
    m_loop.cancelTimers(this, "page");
    m_ticket.reset();
    if (!answer.page) {
        showState(QStringLiteral("页面加载失败：") + kit::qs(answer.why));
        return;
    }
    m_state->hide();
    // Shown as rich text: scripts are never run.
    setHtml(QString::fromUtf8(answer.page->data(), static_cast<int>(answer.page->size())));
    setProperty("loaded", true);
}

void TextPageView::timedOut() {
    cancel();
    // A late answer of the load given up is not shown.
    ++m_loads;
    showState(QStringLiteral("页面加载超时，请稍后再试"));
}

void TextPageView::showState(const QString& text) {
    m_state->setText(text);
    m_state->show();
    m_state->raise();
}

}  // namespace hall
