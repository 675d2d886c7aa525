/*
 * Builds the first-launch guide: a row of pages in a kinetic scroll area, with the dots and a
 * login button below. Offsets arrive by two routes, the scroll bar's value and the viewport's
 * scroll events, and both end in scrolled(), which asks the controller for the page and redraws
 * the dots. The controller may call requestLogin during that same step. Pages sit one screen width
 * apart, which the snap positions rely on.
 */
#include "hall/startup/GuidePanel.h"

#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScrollEvent>
#include <QScroller>

#include <utility>

#include "hall/login/LoginViewParts.h"
#include "hall/startup/StartupController.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/UiKit.h"

namespace hall {

GuidePanel::GuidePanel(QSize screen, std::function<void()> requestLogin, QWidget* parent)
    : QWidget(parent), m_controller(std::move(requestLogin)), m_width(screen.width()) {
    using kit::toQRect;
    using loginparts::imageLabel;
    setObjectName(QStringLiteral("GuideView"));
    setGeometry(QRect(QPoint(0, 0), screen));
    setAutoFillBackground(true);
    const GuideLayout layout =
        guideLayout({static_cast<double>(screen.width()), static_cast<double>(screen.height())});
    imageLabel("bkg", QRect(QPoint(0, 0), screen), layout.background.value_or("guide_page_bkg"), this);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrollView"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without a fixed frame the area starts 20 points down and takes the page height, 350 on a
    // screen that is not tall.
    m_scroll->setGeometry(layout.scrollFrame
                              ? toQRect(*layout.scrollFrame)
                              : QRect(0, 20, screen.width(), static_cast<int>(layout.pageHeight)));
    auto* content = new QWidget;
    content->setFixedSize(static_cast<int>(layout.contentSize.width), m_scroll->height());
    for (const auto& page : layout.pages) {
        auto* bkg = new QLabel(content);
        bkg->setGeometry(toQRect(page.background));
        bkg->setPixmap(kit::QtImageStore::shared().stretched("guide_page_bkg", bkg->size()));
        imageLabel(page.pictureName.c_str(), toQRect(page.picture), page.pictureName, content);
    }
    // The scroll area takes ownership of the content here.
    m_scroll->setWidget(content);
    QScroller::grabGesture(m_scroll->viewport(), QScroller::LeftMouseButtonGesture);
    QScroller* scroller = QScroller::scroller(m_scroll->viewport());
    QScrollerProperties properties = scroller->scrollerProperties();
    // Overshoot has to stay on: the pull past the last page is what opens the login panel, and the
    // bar's own value stops at that page.
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOn));
    properties.setScrollMetric(QScrollerProperties::SnapPositionRatio, 0.5);
    scroller->setScrollerProperties(properties);
    // One snap position per page: 0, 320 and 640 at width 320.
    scroller->setSnapPositionsX(QList<qreal>{0, static_cast<qreal>(m_width), 2.0 * m_width});
    // The overshoot beyond the last page arrives with the scroll events, not the bar's value.
    m_scroll->viewport()->installEventFilter(this);
    QObject::connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this,
                     [this](int value) { scrolled(value); });
    m_pageControl = new QLabel(this);
    m_pageControl->setObjectName(QStringLiteral("pagecontrol"));
    m_pageControl->setAlignment(Qt::AlignCenter);
    m_pageControl->setStyleSheet(QStringLiteral("color:") + kit::Palette::css(kit::Palette::Role::OnColour));
    m_pageControl->setGeometry(0, m_scroll->geometry().bottom() + 4, screen.width(), 20);
    auto* button = loginparts::loginButton("loginBtn", QRect(20, screen.height() - 70, 280, 44), this);
    QObject::connect(button, &QPushButton::clicked, this, [this] { m_controller.onLoginButton(); });
    // The bar starts at 0 and emits no change for it, so the first dots are drawn by hand.
    showPage(0);
}

void GuidePanel::scrolled(double offset) {
    showPage(m_controller.scrollViewDidScroll(offset, m_width));
}

// Resting on the last page at width 320 gives 640; a pull of 10 more gives 650, past the limit of
// 640.3. Returning false lets the scroll area still handle the event and move its content.
bool GuidePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Scroll) {
        const auto* scroll = static_cast<QScrollEvent*>(event);
        scrolled(scroll->contentPos().x() + scroll->overshootDistance().x());
    }
    return false;
}

// A page outside 0 to 2 fills no dot: offset 800 at width 320 gives page 3.
void GuidePanel::showPage(int page) {
    QString dots;
    for (int k = 0; k < kGuidePages; ++k) {
        dots += k == page ? QStringLiteral("● ") : QStringLiteral("○ ");
    }
    m_pageControl->setText(dots.trimmed());
    m_pageControl->setProperty("page", page);
}

}  // namespace hall
