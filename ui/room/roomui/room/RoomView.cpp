#include "roomui/room/RoomView.h"

#include "roomui/subrooms/SubRoomWidgets.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QValidator>

#include <map>

#include "hall/HallRoutes.h"
#include "kit/widgets/DialogViews.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"
#include "room/RoomRecords.h"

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

class ChildPlaceholder final : public QWidget {
public:
    ChildPlaceholder(std::string_view identifier, QWidget* parent) : QWidget(parent) {
        setObjectName(QString::fromLatin1(identifier.data(), static_cast<int>(identifier.size())));
    }
};

}  // namespace

QWidget* RoomChildViews::make(const std::shared_ptr<RoomChild>& child, QWidget* parent) const {
    if (const Maker* maker = m_makers.find(child->identifier())) {
        if (QWidget* view = (*maker)(child, parent)) {
            return view;
        }
    }
    return new ChildPlaceholder(child->identifier(), parent);
}

// --- The room screen

RoomView::RoomView(RoomScreenServices& services, const room::OperationBundle& bundle,
                   kit::Navigator& navigator, kit::NavigationView& navigation)
    : m_services(services), m_navigation(navigation) {
    setObjectName(QStringLiteral("RoomView"));
    fill(*this, Role::Background);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("roomBar"));
    fill(*m_bar, Role::Primary);
    m_titleView = new NavigationTitleView(m_bar);
    m_titleLabel = m_titleView->title();
    m_left = kit::UIUtil::barButton("nav_back", m_bar);
    m_left->setObjectName(QStringLiteral("roomLeft"));
    QObject::connect(m_left, &QPushButton::clicked, this, [this] { m_controller->clickLeftButton(); });

    m_roomContainer = new QWidget(this);
    m_roomContainer->setObjectName(QStringLiteral("roomContainer"));
    fill(*m_roomContainer, Role::Dark);
    m_textContainer = new QWidget(this);
    m_textContainer->setObjectName(QStringLiteral("textScreenContainer"));
    fill(*m_textContainer, Role::Background);
    m_actionContainer = new QWidget(this);
    m_actionContainer->setObjectName(QStringLiteral("actionContainer"));
    fill(*m_actionContainer, Role::Surface);
    // The action bar's edge over the chat screen.
    auto* edge = new QWidget(m_actionContainer);
    edge->setObjectName(QStringLiteral("actionEdge"));
    fill(*edge, Role::Divider);
    edge->setGeometry(0, 0, 2000, 1);

    m_loading = new QWidget(this);
    m_loading->setObjectName(QStringLiteral("loadingView"));
    fill(*m_loading, Role::Background);
    auto* spinner = new Spinner(m_loading);
    spinner->move(141, 150);
    auto* label = kit::UIUtil::label("loadingLabel", QStringLiteral("正在进入房间..."), 15, m_loading);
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
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { m_controller->click_cancel_loading(); });
    m_loading->hide();

    RoomViewController::Environment environment{
        services.loop, services.ports,           navigator,          services.shell.dialogs(),
        *this,         services.children.makers, services.wallClock, services.notifications};
    m_controller = RoomViewController::create(environment);
    m_controller->setBundle(bundle);
    if (services.subRooms != nullptr) {
        m_menu = new RoomMenuView(*services.subRooms, m_controller, navigator, *m_titleView, m_bar, this);
    }
    layoutViews();
    m_controller->viewDidLoad();
}

RoomView::~RoomView() {
    m_controller->unattach();
}

QString RoomView::title() const {
    return m_title;
}

void RoomView::viewWillAppear() {
    m_controller->viewWillAppear();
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

bool RoomView::ControllerCanBeDrag(kit::DragBackController& navigation) {
    return m_controller->ControllerCanBeDrag(navigation);
}

void RoomView::OnPrePopFromNav(kit::DragBackController& navigation) {
    m_controller->OnPrePopFromNav(navigation);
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
    const int body = h - kBarHeight;
    m_roomContainer->setGeometry(0, kBarHeight, w, kRoomPanelHeight);
    m_textContainer->setGeometry(0, kBarHeight + kRoomPanelHeight, w,
                                 std::max(0, body - kRoomPanelHeight - kActionHeight));
    m_actionContainer->setGeometry(0, h - kActionHeight, w, kActionHeight);
    m_loading->setGeometry(0, kBarHeight, w, body);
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
    return const_cast<RoomView*>(this);
}

void RoomView::place(const std::shared_ptr<RoomChild>& child, RoomContainer where,
                     std::optional<kit::Rect> frame) {
    remove(child);
    QWidget* parent = container(where);
    QWidget* view = m_services.children.views.make(child, parent);
    view->setGeometry(frame ? toQRect(*frame) : parent->rect());
    if (where == RoomContainer::Screen) {
        // On the phone the bar is the navigation's, outside the room's view: a view over the whole
        // room leaves the bar's items to their own taps (the back item leaves at the first).
        view->setMask(QRegion(0, kBarHeight, view->width(), std::max(0, view->height() - kBarHeight)));
    }
    view->show();
    m_placed.emplace_back(child, view);
}

QWidget* RoomView::inputView() const {
    for (const auto& [child, view] : m_placed) {
        if (child->identifier() == kScreenChatInput) {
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

void RoomView::remove(const std::shared_ptr<RoomChild>& child) {
    std::erase_if(m_placed, [&](const auto& placed) {
        if (placed.first != child) {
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
        std::weak_ptr<RoomViewController> screen = m_controller;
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
    auto* panel = new hall::RoomPendingView(m_services.loop, m_services.wallClock, m_services.pending, this);
    panel->setGeometry(toQRect(frame).translated(0, kBarHeight));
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

// --- The mode panels' base

RoomModePanelView::RoomModePanelView(std::shared_ptr<RoomModeController> panel, QWidget* parent)
    : QWidget(parent), m_panel(std::move(panel)) {
    setObjectName(QString::fromStdString(std::string(m_panel->identifier())));
    m_changes = m_panel->changes().subscribe([this] { update(); });
}

void RoomModePanelView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kit::Palette::colour(Role::Dark));
    const RoomInfoBarState& bar = m_panel->roomInfoBar().state();
    // The bar's frame is relative to its place in the panel.
    const QRectF frame = QRectF(toQRect(bar.background)).translated(kRoomInfoBarFrame.x, kRoomInfoBarFrame.y);
    QColor shade = kit::Palette::colour(Role::PrimaryDark);
    shade.setAlpha(200);
    QPainterPath path;
    path.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    painter.fillPath(path, shade);
    painter.setFont(kit::UIUtil::defaultFontWithSize(12));
    painter.setPen(kit::Palette::colour(Role::OnColour));
    // The online number, with a dot standing for the people icon.
    painter.setBrush(kit::Palette::colour(Role::Success));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(frame.x() + 11, frame.center().y()), 4, 4);
    painter.setPen(kit::Palette::colour(Role::OnColour));
    const QRectF num(frame.x() + 19, frame.y(), 40, frame.height());
    painter.drawText(num, Qt::AlignVCenter | Qt::AlignLeft, qs(bar.numText));
    if (bar.idAndModeVisible) {
        const QRectF id(frame.x() + 64, frame.y(), 120, frame.height());
        painter.drawText(id, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("ID:") + qs(bar.idText));
        const QRectF mode(frame.x() + 184, frame.y(), frame.width() - 192, frame.height());
        painter.drawText(mode, Qt::AlignVCenter | Qt::AlignRight, qs(bar.modeText));
    }
}

void RoomModePanelView::mouseReleaseEvent(QMouseEvent* /*event*/) {
    m_panel->onBackgroundTap();
    update();
}

// --- The password dialog

namespace {

constexpr QSize kPasswordBox{240, 150};

// Hands each edit of the field to the controller as the units it replaces; a refused edit leaves
// the field as it was.
class PasswordValidator final : public QValidator {
public:
    PasswordValidator(AskPasswordController& controller, QObject* parent)
        : QValidator(parent), m_controller(controller) {}
    State validate(QString& input, int& /*pos*/) const override {
        const std::u16string next(reinterpret_cast<const char16_t*>(input.utf16()),
                                  static_cast<std::size_t>(input.size()));
        const std::u16string& now = m_controller.text();
        if (next == now) {
            return Acceptable;
        }
        std::size_t prefix = 0;
        while (prefix < now.size() && prefix < next.size() && now[prefix] == next[prefix]) {
            ++prefix;
        }
        std::size_t suffix = 0;
        while (suffix < now.size() - prefix && suffix < next.size() - prefix &&
               now[now.size() - 1 - suffix] == next[next.size() - 1 - suffix]) {
            ++suffix;
        }
        const std::u16string_view replacement(next.data() + prefix, next.size() - prefix - suffix);
        return m_controller.shouldChangeCharacters(prefix, now.size() - prefix - suffix, replacement)
                   ? Acceptable
                   : Invalid;
    }

private:
    AskPasswordController& m_controller;
};

QPushButton* dialogButton(const char* name, const QString& title, Role fillRole, Role textRole,
                          QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(kit::UIUtil::defaultFontWithSize(15));
    const QColor background = kit::Palette::colour(fillRole);
    button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:%3px}"
                                         "QPushButton:pressed{background:%4}")
                              .arg(kit::Palette::css(textRole), background.name())
                              .arg(static_cast<int>(kit::Palette::kCornerRadius))
                              .arg(kit::Palette::pressed(background).name()));
    return button;
}

}  // namespace

AskPasswordView::AskPasswordView(std::weak_ptr<AskPasswordDelegate> delegate,
                                 kit::DialogController::Dismisser dismisser, QWidget* parent)
    : kit::ScreenWidget(parent) {
    setObjectName(QString::fromLatin1(AskPasswordRoute::kName.data(),
                                      static_cast<int>(AskPasswordRoute::kName.size())));
    m_controller.setPasswordDelegate(std::move(delegate));
    m_controller.setDismisser(std::move(dismisser));
    m_box = new QWidget(this);
    // Around the box: the tap outside that closes the dialog.
    kit::setTapAreas(*this, [this] {
        return std::vector<kit::TapArea>{{QStringLiteral("关闭"), QRect(0, 0, width(), m_box->y()), true}};
    });
    m_box->setObjectName(QStringLiteral("passwordBox"));
    m_box->resize(kPasswordBox);
    auto* title = kit::UIUtil::label("passwordTitle", QStringLiteral("请输入房间密码"), 16, m_box);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color:%1").arg(kit::Palette::css(Role::Text)));
    title->setGeometry(0, 14, kPasswordBox.width(), 24);
    m_field = new QLineEdit(m_box);
    m_field->setObjectName(QStringLiteral("passwordField"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setFont(kit::UIUtil::defaultFontWithSize(15));
    m_field->setGeometry(20, 50, kPasswordBox.width() - 40, 34);
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit{color:%1;background:%2;border:1px solid %3;border-radius:4px;"
                       "padding:0 6px}")
            .arg(kit::Palette::css(Role::Text), kit::Palette::css(Role::Background),
                 kit::Palette::css(Role::Divider)));
    m_field->setValidator(new PasswordValidator(m_controller, m_field));
    QObject::connect(m_field, &QLineEdit::returnPressed, this,
                     [this] { m_controller.textFieldShouldReturn(); });
    m_controller.setResigner([this] { m_field->clearFocus(); });
    auto* cancel =
        dialogButton("passwordCancel", QStringLiteral("取消"), Role::Background, Role::TextMuted, m_box);
    cancel->setGeometry(20, 100, 94, 36);
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { m_controller.onCancel(); });
    auto* confirm =
        dialogButton("passwordConfirm", QStringLiteral("确定"), Role::Primary, Role::OnColour, m_box);
    confirm->setGeometry(126, 100, 94, 36);
    QObject::connect(confirm, &QPushButton::clicked, this, [this] { m_controller.onConfirm(); });
}

void AskPasswordView::resizeEvent(QResizeEvent* /*event*/) {
    // Desktop: no on-screen keyboard to make room for, so the box stays in the middle.
    m_box->move((width() - kPasswordBox.width()) / 2, (height() - kPasswordBox.height()) / 2);
}

void AskPasswordView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kit::Palette::dim());
    QPainterPath path;
    path.addRoundedRect(QRectF(m_box->geometry()), kit::Palette::kCornerRadius, kit::Palette::kCornerRadius);
    painter.fillPath(path, kit::Palette::colour(Role::Surface));
}

void AskPasswordView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_box->geometry().contains(event->position().toPoint())) {
        m_controller.onTouchOutside(1);
    }
}

// --- Registration

void installRoom(kit::ScreenRegistry& registry, RoomScreenServices& services) {
    registry.add<hall::RoomRoute>([&services](const hall::RoomRoute& route, const kit::ScreenPlace& place) {
        return new RoomView(services, route.bundle, place.navigator, place.navigation);
    });
    registry.add<AskPasswordRoute>([&services](const AskPasswordRoute& route, const kit::ScreenPlace&) {
        return new AskPasswordView(route.delegate, [&services](bool animated) {
            services.shell.dismiss<AskPasswordRoute>(animated);
        });
    });
    // The panels made, by the child the room screen places, so that each gets its own view.
    auto panels = std::make_shared<std::map<const RoomChild*, std::weak_ptr<RoomModeController>>>();
    for (const auto identifier : {kScreenFreeMode, kScreenMicMode, kScreenVideoMode}) {
        services.children.makers.addStandIn(std::string(identifier), [&services, identifier, panels] {
            std::erase_if(*panels, [](const auto& made) { return made.second.expired(); });
            auto panel =
                std::make_shared<RoomModeController>(services.loop, services.ports, std::string(identifier));
            panel->viewDidLoad();
            (*panels)[panel.get()] = panel;
            return panel;
        });
        services.children.views.addStandIn(
            std::string(identifier),
            [panels](const std::shared_ptr<RoomChild>& child, QWidget* parent) -> QWidget* {
                const auto made = panels->find(child.get());
                auto panel = made != panels->end() ? made->second.lock() : nullptr;
                return panel ? new RoomModePanelView(panel, parent) : nullptr;
            });
    }
}

}  // namespace roomui
