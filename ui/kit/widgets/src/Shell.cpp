#include "kit/widgets/Shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>

#include <cstdio>
#include <utility>

#include "kit/widgets/DialogViews.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/UiKit.h"

namespace kit {

namespace {
constexpr int kBarHeight = 44;
// A drag is recognised once the mouse moved this far, more sideways than down.
constexpr double kDragSlop = 8;
constexpr platform::Millis kDragAnimation{300};
}  // namespace

ScreenWidget::ScreenWidget(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
}

void ScreenWidget::setFirstResponder(QWidget* field) {
    m_firstResponder = field;
    if (field != nullptr && isVisible()) {
        field->setFocus(Qt::OtherFocusReason);
    }
}

void ScreenWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_firstResponder != nullptr && !event->spontaneous()) {
        m_firstResponder->setFocus(Qt::OtherFocusReason);
    }
}

void ScreenWidget::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) {
        viewWillDisappear();
    }
}

// The bar above the stack: the title of the top screen over "nv_bar_bg".
class NavigationBar final : public QWidget {
public:
    explicit NavigationBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("navigationBar"));
        setProperty("image", QStringLiteral("nv_bar_bg.png"));
        m_title = new QLabel(this);
        m_title->setObjectName(QStringLiteral("navigationTitle"));
        m_title->setAlignment(Qt::AlignCenter);
        m_title->setFont(UIUtil::defaultFontWithSize(18));
        m_title->setStyleSheet(QStringLiteral("color:white"));
    }
    // The top screen's title, the back item when a screen lies beneath, and the screen's own
    // right item.
    void show(ScreenWidget& screen, bool withBack, const std::function<void()>& back) {
        m_title->setText(screen.title());
        // A screen whose title changes while it is shown (a count in it) is followed.
        QObject::disconnect(m_titleLink);
        QPointer<ScreenWidget> shown(&screen);
        m_titleLink = QObject::connect(&screen, &QWidget::windowTitleChanged, m_title, [this, shown] {
            if (shown) {
                m_title->setText(shown->title());
            }
        });
        delete m_back;
        m_back = nullptr;
        delete m_right;
        m_right = nullptr;
        if (withBack) {
            m_back = UIUtil::barButton("nav_back", this);
            m_back->setObjectName(QStringLiteral("navigationBack"));
            QObject::connect(m_back, &QPushButton::clicked, this, back);
        }
        if (auto title = screen.rightBarTitle()) {
            m_right = UIUtil::titledBarButton(*title, this);
        } else if (auto image = screen.rightBarImage()) {
            m_right = UIUtil::barButton(*image, this);
        }
        if (m_right != nullptr) {
            m_right->setObjectName(QStringLiteral("navigationRight"));
            QPointer<ScreenWidget> target(&screen);
            QObject::connect(m_right, &QPushButton::clicked, this, [target] {
                if (target) {
                    target->onRightBarItem();
                }
            });
        }
        placeItems();
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override { placeItems(); }
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, QtImageStore::shared().stretched("nv_bar_bg", size()));
    }

private:
    void placeItems() {
        m_title->setGeometry(60, 0, width() - 120, height());
        if (m_back != nullptr) {
            m_back->move(5, (height() - 30) / 2);
            m_back->show();
        }
        if (m_right != nullptr) {
            m_right->move(width() - m_right->width() - 5, (height() - m_right->height()) / 2);
            m_right->show();
        }
    }

    QLabel* m_title = nullptr;
    QMetaObject::Connection m_titleLink;
    QPushButton* m_back = nullptr;
    QPushButton* m_right = nullptr;
};

class NavigationView::Shot final : public ScreenShot {
public:
    explicit Shot(QPixmap pixmap) : pixmap(std::move(pixmap)) {}
    QPixmap pixmap;
};

NavigationView::NavigationView(platform::Loop& loop, QWidget* parent)
    : QWidget(parent), m_loop(loop), m_drag(*this) {
    setObjectName(QStringLiteral("navigation"));
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("navigationContent"));
    m_content->setAutoFillBackground(true);
    m_bar = new NavigationBar(m_content);
    auto* shadow = new QLabel(m_content);
    shadow->setObjectName(QStringLiteral("leftsideShadow"));
    shadow->setProperty("image", QStringLiteral("leftside_shadow_bg"));
    qApp->installEventFilter(this);
}

NavigationView::~NavigationView() {
    qApp->removeEventFilter(this);
    m_loop.cancelTimers(this);
}

void NavigationView::resizeEvent(QResizeEvent* /*event*/) {
    layoutStack();
}

void NavigationView::layoutStack() {
    m_content->setGeometry(static_cast<int>(m_drag.viewX()), 0, width(), height());
    m_bar->setGeometry(0, 0, width(), kBarHeight);
    for (ScreenWidget* screen : m_stack) {
        placeScreen(*screen);
    }
    if (m_backgroundView != nullptr) {
        m_backgroundView->setGeometry(0, 0, width(), height());
        m_blackMask->setGeometry(0, 0, width(), height());
    }
}

void NavigationView::pushScreen(ScreenWidget* screen, bool /*animated*/) {
    if (screen == nullptr) {
        return;
    }
    if (m_stack.empty()) {
        m_stack.push_back(screen);
    } else {
        m_drag.willPush();
        m_stack.back()->hide();
        m_stack.push_back(screen);
    }
    screen->setParent(m_content);
    placeScreen(*screen);
    screen->viewWillAppear();
    screen->show();
    m_bar->show(*screen, m_stack.size() > 1, [this] { popScreen(true); });
    m_bar->setVisible(!screen->hidesNavigationBar());
    m_bar->raise();
    if (m_stack.size() == 1) {
        m_drag.viewDidAppear();
    }
}

void NavigationView::popScreen(bool /*animated*/) {
    if (m_stack.size() <= 1) {
        return;
    }
    m_drag.willPop();
    ScreenWidget* gone = m_stack.back();
    m_stack.pop_back();
    gone->hide();
    gone->deleteLater();
    ScreenWidget* shown = m_stack.back();
    shown->viewWillAppear();
    shown->show();
    m_bar->show(*shown, m_stack.size() > 1, [this] { popScreen(true); });
    m_bar->setVisible(!shown->hidesNavigationBar());
}

void NavigationView::placeScreen(ScreenWidget& screen) {
    const int top = screen.hidesNavigationBar() ? 0 : kBarHeight;
    screen.setGeometry(0, top, width(), height() - top);
}

std::shared_ptr<const ScreenShot> NavigationView::capture() {
    if (m_captureFails || width() <= 0 || height() <= 0) {
        return nullptr;
    }
    return std::make_shared<Shot>(m_content->grab());
}

void NavigationView::showDrag(double viewX, const ScreenShot* beneath, double shotScale, double maskAlpha,
                              bool backgroundVisible) {
    if (backgroundVisible && m_backgroundView == nullptr) {
        m_backgroundView = new QWidget(this);
        m_backgroundView->setObjectName(QStringLiteral("dragBackground"));
        m_lastScreenShotView = new QLabel(m_backgroundView);
        m_lastScreenShotView->setObjectName(QStringLiteral("lastScreenShotView"));
        m_blackMask = new QWidget(m_backgroundView);
        m_blackMask->setObjectName(QStringLiteral("blackMask"));
        m_blackMask->setAttribute(Qt::WA_TransparentForMouseEvents);
        layoutStack();
    }
    if (m_backgroundView != nullptr) {
        m_backgroundView->setVisible(backgroundVisible);
        if (backgroundVisible) {
            const auto* shot = dynamic_cast<const Shot*>(beneath);
            const QSize full = size();
            const QSize scaled(static_cast<int>(full.width() * shotScale),
                               static_cast<int>(full.height() * shotScale));
            m_lastScreenShotView->setGeometry((full.width() - scaled.width()) / 2,
                                              (full.height() - scaled.height()) / 2, scaled.width(),
                                              scaled.height());
            m_lastScreenShotView->setPixmap(shot != nullptr ? shot->pixmap.scaled(scaled) : QPixmap());
            m_lastScreenShotView->setProperty("scale", shotScale);
            m_blackMask->setProperty("alpha", maskAlpha);
            m_blackMask->setStyleSheet(
                QStringLiteral("background:rgba(0,0,0,%1)").arg(static_cast<int>(maskAlpha * 255 + 0.5)));
            m_backgroundView->lower();
        }
    }
    m_content->move(static_cast<int>(viewX), 0);
    m_content->raise();
}

void NavigationView::animateTo(double viewX, std::function<void()> done) {
    m_content->move(static_cast<int>(viewX), 0);
    m_loop.startTimer(kDragAnimation, std::move(done), {this, "dragBack"});
}

void NavigationView::popWithoutAnimation() {
    popScreen(false);
}

void NavigationView::dragEvent(DragPhase phase, QPointF windowPoint) {
    m_drag.onDrag(phase, {windowPoint.x(), windowPoint.y()});
}

bool NavigationView::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the application comes through here (each picture's paint among them): the
    // type is looked at before the widget's place in the tree.
    const auto type = event->type();
    if (type != QEvent::WindowTitleChange && type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !(widget == this || isAncestorOf(widget))) {
        return false;
    }
    // A screen that names itself once it is on show: the bar follows.
    if (type == QEvent::WindowTitleChange && !m_stack.empty() && watched == m_stack.back()) {
        m_bar->show(*m_stack.back(), m_stack.size() > 1, [this] { popScreen(true); });
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF point = window()->mapFromGlobal(mouse->globalPosition());
    switch (type) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton) {
                m_pressed = true;
                m_dragging = false;
                m_pressPoint = point;
            }
            return false;
        case QEvent::MouseMove: {
            if (!m_pressed) {
                return false;
            }
            if (!m_dragging) {
                const QPointF moved = point - m_pressPoint;
                // Only a sideways drag takes the screen back, so that lists still scroll.
                if (moved.x() < kDragSlop || std::abs(moved.x()) <= std::abs(moved.y()) ||
                    !m_drag.shouldBegin()) {
                    return false;
                }
                m_dragging = true;
                dragEvent(DragPhase::Began, point);
                return true;
            }
            dragEvent(DragPhase::Moved, point);
            return true;
        }
        default:
            m_pressed = false;
            if (m_dragging) {
                m_dragging = false;
                dragEvent(DragPhase::Ended, point);
                return true;
            }
            return false;
    }
}

NavigationContainer::NavigationContainer(Shell& shell) : m_shell(shell) {
    m_navigation = new NavigationView(shell.loop(), this);
    // Sized before its root loads, which lays itself out for the window.
    m_navigation->setGeometry(QRect(QPoint(0, 0), shell.size()));
}

void NavigationContainer::setRoot(ScreenWidget* root) {
    m_navigation->pushScreen(root, false);
}

void NavigationContainer::open(RouteRequest route, Presentation how, bool animated) {
    if (how == Presentation::Present) {
        m_shell.open(std::move(route), how, animated);
        return;
    }
    m_navigation->pushScreen(m_shell.registry().make(route, {*this, *m_navigation}), animated);
}

void NavigationContainer::dismissRoute(RouteKey route, bool animated) {
    m_shell.dismissRoute(route, animated);
}

void NavigationContainer::pop(bool animated) {
    m_navigation->popScreen(animated);
}

void NavigationContainer::resizeEvent(QResizeEvent* /*event*/) {
    m_navigation->setGeometry(rect());
}

Shell::Shell(platform::Loop& loop, ScreenRegistry& registry, QSize screenSize)
    : m_loop(loop), m_registry(registry), m_frame(screenSize), m_dialogs(std::make_unique<QtDialogs>(*this)) {
    setObjectName(QStringLiteral("shell"));
    setFixedSize(screenSize);
    m_navigation = new NavigationView(loop, this);
    m_navigation->setGeometry(frame());
    qApp->installEventFilter(this);
}

Shell::~Shell() {
    qApp->removeEventFilter(this);
    // The layers go while the layer list and the dialogs still stand: a screen that closes its own
    // dialogs as it goes (the hall) reaches both.
    while (!m_layers.empty()) {
        QWidget* layer = m_layers.back().widget;
        m_layers.pop_back();
        delete layer;
    }
}

void Shell::resizeEvent(QResizeEvent* /*event*/) {
    // The screens are laid out for the phone's frame and nothing else: a window manager that sizes
    // the window otherwise (one that ignores its fixed size) gets a frame of the same size, never
    // bars stretched over panels that keep their width. It is asked once to give the size back.
    m_navigation->setGeometry(frame());
    for (auto& layer : m_layers) {
        layer.widget->setGeometry(frame());
    }
    if (size() == m_frame) {
        m_askedBack = false;
    } else if (isWindow() && !m_askedBack) {
        m_askedBack = true;
        QTimer::singleShot(0, this, [this] {
            if (size() != m_frame) {
                resize(m_frame);
            }
        });
    }
}

QRect Shell::frame() const {
    return QRect(QPoint(0, 0), m_frame);
}

Dialogs& Shell::dialogs() {
    return *m_dialogs;
}

ModalDialogs& Shell::modalDialogs() {
    return *m_dialogs;
}

void Shell::open(RouteRequest route, Presentation how, bool animated) {
    ScreenWidget* screen = m_registry.make(route, {*this, *m_navigation});
    if (screen == nullptr) {
        return;
    }
    if (how == Presentation::Push) {
        m_navigation->pushScreen(screen, animated);
        return;
    }
    addLayer(screen, route.key());
    screen->viewWillAppear();
}

void Shell::dismissRoute(RouteKey route, bool /*animated*/) {
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        if (it->route == route) {
            removeLayer(it->widget);
            return;
        }
    }
}

Navigator* Shell::presentedStack(RouteKey route) const {
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        if (it->route == route) {
            return it->stack;
        }
    }
    return nullptr;
}

void Shell::pop(bool animated) {
    m_navigation->popScreen(animated);
}

QWidget* Shell::topLayer() const {
    return m_layers.empty() ? nullptr : m_layers.back().widget;
}

void Shell::addLayer(QWidget* layer, std::string id, DialogKeys keys) {
    layer->setParent(this);
    layer->setGeometry(frame());
    const bool modal = !layer->testAttribute(Qt::WA_TransparentForMouseEvents);
    QWidget* focus = window()->focusWidget();
    layer->show();
    layer->raise();
    m_layers.push_back({std::move(id), nullptr, layer, nullptr,
                        modal && isAncestorOf(focus) ? focus : nullptr, modal, std::move(keys)});
    // A screen shown as a layer may have put the keys into its own field as it showed.
    if (modal && !layer->isAncestorOf(window()->focusWidget())) {
        focusInto(*layer);
    }
}

void Shell::addLayer(ScreenWidget* layer, RouteKey route) {
    addLayer(static_cast<QWidget*>(layer), std::string(route->name));
    m_layers.back().route = route;
    m_layers.back().stack = layer->stack();
}

void Shell::removeLayer(QWidget* layer) {
    for (auto it = m_layers.begin(); it != m_layers.end(); ++it) {
        if (it->widget == layer) {
            const bool hadKeys = keyLayer() == &*it;
            const QPointer<QWidget> focusBefore = it->focusBefore;
            m_layers.erase(it);
            // A dialog that closes gives the keys back to the field that had them, as the phone's
            // alert gives the keyboard back to its first responder. Given before the layer hides:
            // the hiding would hand them on by the tab order, which selects a field's whole text.
            if (hadKeys) {
                Layer* next = keyLayer();
                const bool back = focusBefore && focusBefore->isVisible() && focusBefore->isEnabled() &&
                                  (next == nullptr || !beneath(*next, *focusBefore));
                if (back) {
                    focusBefore->setFocus(Qt::OtherFocusReason);
                } else if (next != nullptr) {
                    focusInto(*next->widget);
                }
            }
            layer->hide();
            layer->deleteLater();
            return;
        }
    }
}

Shell::Layer* Shell::keyLayer() {
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        if (it->modal) {
            return &*it;
        }
    }
    return nullptr;
}

void Shell::focusInto(QWidget& layer) {
    QWidget* last = layer.focusWidget();
    if (last != nullptr && layer.isAncestorOf(last) && last->isVisible() && last->isEnabled()) {
        last->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Focus given whatever the layer's policy: its keys are its own even with no field in it.
    layer.setFocus(Qt::OtherFocusReason);
}

bool Shell::dialogKey(Layer& layer, const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // A button the user moved to with Tab answers for itself, as in a desktop dialog.
            auto* button = qobject_cast<QAbstractButton*>(window()->focusWidget());
            if (button != nullptr && layer.widget->isAncestorOf(button)) {
                button->click();
                return true;
            }
            if (layer.keys.onReturn) {
                // A copy: the answer closes the dialog, which may take its keys with it.
                const auto answer = layer.keys.onReturn;
                answer();
            }
            return true;
        }
        case Qt::Key_Escape:
            if (layer.keys.onEscape) {
                const auto answer = layer.keys.onEscape;
                answer();
            }
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Round the dialog's own buttons; the tab order of the window would leave it.
            tabWithin(*layer.widget, key.key() == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier));
            return true;
        default:
            return false;
    }
}

void Shell::tabWithin(QWidget& layer, bool forward) {
    QWidget* from = window()->focusWidget();
    if (from == nullptr || !(from == &layer || layer.isAncestorOf(from))) {
        from = &layer;
    }
    for (QWidget* next = from;;) {
        next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
        if (next == from || next == nullptr) {
            return;
        }
        if (layer.isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) != 0 && next->isVisible() &&
            next->isEnabled()) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

bool Shell::beneath(const Layer& layer, const QWidget& widget) const {
    // The shell's child that holds the widget: the layers, the navigation and the overlays some
    // screens lay over the whole window (the talk panel, a full-screen picture), stacked in the
    // order of the shell's children.
    const QWidget* holder = &widget;
    while (holder != nullptr && holder->parentWidget() != this) {
        holder = holder->parentWidget();
    }
    if (holder == nullptr || holder == layer.widget) {
        return false;
    }
    const QObjectList& stack = children();
    return stack.indexOf(holder) < stack.indexOf(layer.widget);
}

bool Shell::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the application comes through here: the type is looked at first.
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride &&
        type != QEvent::Shortcut && type != QEvent::InputMethod && type != QEvent::FocusIn) {
        return false;
    }
    Layer* layer = keyLayer();
    if (layer == nullptr) {
        return false;
    }
    // A shortcut belongs to the widget it was made on.
    auto* widget = qobject_cast<QWidget*>(type == QEvent::Shortcut ? watched->parent() : watched);
    if (widget == nullptr || !(widget == this || isAncestorOf(widget))) {
        return false;
    }
    // The window itself holds the keys for no field: a dialog still answers its keys, and the
    // window's shortcuts still go to their screens.
    const bool under = widget != this && beneath(*layer, *widget);
    if (type == QEvent::FocusIn) {
        if (!under) {
            return false;
        }
        // A screen beneath that gives itself the keys (one pushed under the dialog) has them once the
        // dialog goes; a Tab that walked out of the layer does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) {
            layer->focusBefore = widget;
        }
        focusInto(*layer->widget);
        return true;
    }
    // A key typed reaches the widget with the keys first (the window when none has them); a field
    // that ignores it hands it on to its parents. The key that made the dialog come (Return in a
    // field) goes on to the field's parents after it came, and is no answer to it.
    QWidget* focus = QApplication::focusWidget();
    const bool typed = widget == focus || (focus == nullptr && widget == this);
    const bool inDialog =
        widget == this || under || widget == layer->widget || layer->widget->isAncestorOf(widget);
    if (type == QEvent::KeyPress && layer->keys.any() && inDialog && typed) {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (dialogKey(*layer, key)) {
            return true;
        }
    }
    if (!under) {
        return false;
    }
    // Beneath the layer: nothing reaches a field, a button or a shortcut there.
    if (type == QEvent::ShortcutOverride) {
        event->accept();
    }
    return true;
}

}  // namespace kit
