#include "roomui/room/RoomView.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "kit/widgets/DialogViews.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"
#include "roomui/menu/NavigationTitleView.h"
#include "roomui/menu/RoomMenuView.h"
#include "roomui/panel/ViewMaker.h"

namespace roomui {

namespace {

using kit::qs;
using kit::toQRect;

using kit::Palette::Role;

constexpr int kBarHeight = 44;
constexpr int kActionHeight = 49;
constexpr int kRoomPanelHeight = 290;

void fill(QWidget& widget, Role role) {
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, kit::Palette::colour(role));
    widget.setPalette(palette);
}

// The join's spinner: an arc that turns while it is shown.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("spinner"));
        setFixedSize(37, 37);
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent* /*event*/) override { m_timer.start(); }
    void hideEvent(QHideEvent* /*event*/) override { m_timer.stop(); }
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
        painter.setPen(QPen(kit::Palette::colour(Role::Divider), 4));
        painter.drawEllipse(ring);
        painter.setPen(QPen(kit::Palette::colour(Role::Primary), 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring, -m_angle * 16, 100 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 90;
};

}  // namespace

// --- The room screen

RoomView::RoomView(RoomScreenServices& services, kit::Navigator& navigator, kit::NavigationView& navigation)
    : m_services(services), m_navigator(navigator), m_navigation(navigation) {
    setObjectName(QStringLiteral("RoomView"));
    fill(*this, Role::Background);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("roomBar"));
    fill(*m_bar, Role::Primary);
    m_titleView = new NavigationTitleView(m_bar);
    m_titleLabel = m_titleView->title();
    m_left = kit::UIUtil::barButton("nav_back", m_bar);
    m_left->setObjectName(QStringLiteral("roomLeft"));
    QObject::connect(m_left, &QPushButton::clicked, this, [this] { controller().clickLeftButton(); });

    // The room's own view, below the bar as the phone's lies below its navigation bar: what is
    // placed over "the whole room" (the chat input) or opened to "the top" (the chat list) stops at
    // the bar and leaves its title and items to their own taps.
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("roomBody"));
    fill(*m_body, Role::Dark);
    m_roomContainer = new QWidget(m_body);
    m_roomContainer->setObjectName(QStringLiteral("roomContainer"));
    fill(*m_roomContainer, Role::Dark);
    // Unfilled: the chat list's own grey is translucent, and opened over the mode panel it lets
    // the panel show through.
    m_textContainer = new QWidget(m_body);
    m_textContainer->setObjectName(QStringLiteral("textScreenContainer"));
    m_actionContainer = new QWidget(m_body);
    m_actionContainer->setObjectName(QStringLiteral("actionContainer"));
    fill(*m_actionContainer, Role::Surface);
    // The action bar's edge over the chat screen.
    auto* edge = new QWidget(m_actionContainer);
    edge->setObjectName(QStringLiteral("actionEdge"));
    fill(*edge, Role::Divider);
    edge->setGeometry(0, 0, 2000, 1);

    m_loading = new QWidget(m_body);
    m_loading->setObjectName(QStringLiteral("loadingView"));
    fill(*m_loading, Role::Background);
    auto* spinner = new Spinner(m_loading);
    spinner->move(141, 150);
    auto* label = kit::UIUtil::label("loadingLabel", QStringLiteral("正在进房..."), 15, m_loading);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color:%1").arg(kit::Palette::css(Role::TextMuted)));
    label->setGeometry(0, 196, 320, 24);
    m_cancel = new QPushButton(QStringLiteral("取消"), m_loading);
    m_cancel->setObjectName(QStringLiteral("cancelLoading"));
    m_cancel->setFont(kit::UIUtil::defaultFontWithSize(15));
    m_cancel->setGeometry(100, 240, 120, 36);
    m_cancel->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:%3px}"
                       "QPushButton:pressed{background:%4}")
            .arg(kit::Palette::css(Role::OnColour), kit::Palette::css(Role::Primary))
            .arg(static_cast<int>(kit::Palette::kCornerRadius))
            .arg(kit::Palette::css(Role::PrimaryDark)));
    m_cancel->hide();
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { controller().click_cancel_loading(); });
    m_loading->hide();
}

void RoomView::attached() {
    if (m_services.subRooms != nullptr) {
        m_menu = RoomMenuView::make(*m_services.subRooms, weakController(), m_navigator, *m_titleView, m_bar,
                                    this);
    }
    layoutViews();
    controller().viewDidLoad();
}

RoomView::~RoomView() {
    // While the view is still whole: leaving may take the children off it.
    if (hasController()) {
        controller().unattach();
    }
}

QString RoomView::title() const {
    return m_title;
}

void RoomView::viewWillAppear() {
    controller().viewWillAppear();
}

void RoomView::displayRoomGuide() {
    if (m_menu != nullptr) {
        m_menu->controller().displayRoomGuide();
    }
}

void RoomView::modePanelBuilt(bool videoPanel) {
    if (m_menu != nullptr) {
        m_menu->controller().setVideoPanelShown(videoPanel);
    }
}

void RoomView::favorChanged(bool favored) {
    if (m_menu != nullptr) {
        m_menu->controller().setFavored(favored);
    }
}

bool RoomView::ControllerCanBeDrag(kit::DragBackController& navigation) {
    return controller().ControllerCanBeDrag(navigation);
}

void RoomView::OnPrePopFromNav(kit::DragBackController& navigation) {
    controller().OnPrePopFromNav(navigation);
}

void RoomView::resizeEvent(QResizeEvent* /*event*/) {
    layoutViews();
}

void RoomView::showEvent(QShowEvent* /*event*/) {
    // The keys are the room's once it shows: a text field of a screen beneath (the login's account,
    // the hall's search) would otherwise keep the focus and take the room's key combinations.
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || !isAncestorOf(focus)) {
        setFocus(Qt::OtherFocusReason);
    }
}

void RoomView::layoutViews() {
    const int w = width();
    const int h = height();
    m_bar->setGeometry(0, 0, w, kBarHeight);
    m_titleView->setGeometry((w - static_cast<int>(kTitleViewFrame.width)) / 2, 0,
                             static_cast<int>(kTitleViewFrame.width), kBarHeight);
    if (m_menu != nullptr) {
        m_menu->layoutIn(w, kBarHeight);
    }
    m_left->move(5, (kBarHeight - 30) / 2);
    const int body = std::max(0, h - kBarHeight);
    m_body->setGeometry(0, kBarHeight, w, body);
    m_roomContainer->setGeometry(0, 0, w, kRoomPanelHeight);
    m_textContainer->setGeometry(0, kRoomPanelHeight, w,
                                 std::max(0, body - kRoomPanelHeight - kActionHeight));
    m_actionContainer->setGeometry(0, body - kActionHeight, w, kActionHeight);
    m_loading->setGeometry(0, 0, w, body);
    if (m_pending != nullptr) {
        m_pending->raise();
    }
}

void RoomView::setTitle(const std::string& title) {
    m_title = qs(title);
    setWindowTitle(m_title);
    m_titleLabel->setText(m_title);
}

void RoomView::showLoading() {
    m_cancel->hide();
    m_loading->show();
    m_loading->raise();
    setBarItems(false, false);
    setContainersHidden(true);
}

void RoomView::hideLoading() {
    m_loading->hide();
    setContainersHidden(false);
    setBarItems(true, true);
}

void RoomView::showCancel() {
    m_cancel->show();
}

void RoomView::setBarItems(bool right, bool left) {
    // The right item opens the menu; the left one leaves.
    if (m_menu != nullptr) {
        m_menu->setRightItemShown(right);
    }
    m_left->setVisible(left);
}

void RoomView::setContainersHidden(bool hidden) {
    for (QWidget* box : {m_roomContainer, m_textContainer, m_actionContainer}) {
        box->setVisible(!hidden);
    }
}

QWidget* RoomView::container(RoomContainer container) const {
    switch (container) {
        case RoomContainer::Room:
            return m_roomContainer;
        case RoomContainer::Action:
            return m_actionContainer;
        case RoomContainer::TextScreen:
            return m_textContainer;
        case RoomContainer::Screen:
            break;
    }
    return m_body;
}

void RoomView::place(RoomContainer where, const ViewMaker* maker, std::optional<kit::Rect> frame) {
    remove(where);
    if (maker == nullptr) {
        return;
    }
    QWidget* parent = container(where);
    QWidget* view = maker->make(parent);
    view->setGeometry(frame ? toQRect(*frame) : parent->rect());
    view->show();
    m_placed.emplace_back(where, view);
}

QWidget* RoomView::inputView() const {
    for (const auto& [where, view] : m_placed) {
        if (where == RoomContainer::Screen) {
            return view;
        }
    }
    return nullptr;
}

bool RoomView::isInputViewVisible() const {
    QWidget* view = inputView();
    return view != nullptr && !view->isHidden();
}

void RoomView::setInputViewHidden(bool hidden) {
    if (QWidget* view = inputView()) {
        view->setHidden(hidden);
        if (!hidden) {
            view->raise();
        }
    }
}

void RoomView::remove(RoomContainer where) {
    std::erase_if(m_placed, [&](const auto& placed) {
        if (placed.first != where) {
            return false;
        }
        // Later: a rebuild may come while the view's own event is being handled.
        placed.second->hide();
        placed.second->deleteLater();
        return true;
    });
}

void RoomView::showAlert(const std::string& title, const std::string& message, const std::string& button,
                         std::uint32_t tag) {
    m_services.shell.dialogs().showDialog(message, title, button);
    QWidget* layer = m_services.shell.topLayer();
    if (layer == nullptr) {
        return;
    }
    if (auto* pressed = layer->findChild<QPushButton*>(QStringLiteral("alertButton"))) {
        // After the layer has gone: the answer may pop this screen.
        std::weak_ptr<RoomViewController> screen = weakController();
        QObject::connect(
            pressed, &QPushButton::clicked, &m_services.shell,
            [screen, tag] {
                if (auto controller = screen.lock()) {
                    controller->alertViewClicked(tag, 0);
                }
            },
            Qt::QueuedConnection);
    }
}

bool RoomView::isLoadingShown() const {
    return m_loading->isVisibleTo(const_cast<RoomView*>(this));
}

void RoomView::showPendingView(kit::Rect frame, std::weak_ptr<hall::RoomPendingDelegate> delegate) {
    hidePendingView();
    auto* panel =
        new hall::RoomPendingView(m_services.loop, m_services.wallClock, m_services.pending, m_body);
    panel->setGeometry(toQRect(frame));
    panel->show();
    panel->raise();
    panel->controller().startTimingWithDelegate(std::move(delegate));
    m_pending = panel;
}

void RoomView::hidePendingView() {
    if (auto* panel = m_pending) {
        panel->controller().stopTiming();
        panel->hide();
        panel->deleteLater();
        m_pending = nullptr;
    }
}

void RoomView::popToSelf() {
    auto& navigation = m_navigation;
    while (navigation.depth() > 1 && navigation.top() != this) {
        navigation.popScreen(false);
    }
}

void RoomView::popToRoot(bool animated) {
    auto& navigation = m_navigation;
    while (navigation.depth() > 1) {
        navigation.popScreen(animated);
    }
}

}  // namespace roomui
