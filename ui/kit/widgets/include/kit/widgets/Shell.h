#pragma once
// The window of the screens: a navigation stack with drag-back under modal layers, the screens made
// by their routes through the registry, and the dialogs as overlays that answer by callback (nothing blocks
// the loop). GUI thread only.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/DialogController.h"
#include "kit/DragBack.h"
#include "kit/Screens.h"
#include "kit/widgets/ScreenRegistry.h"
#include "platform/Loop.h"

class QKeyEvent;
class QLabel;
class QPushButton;

namespace kit {

// The base of every screen on the stack. Answers the drag-back questions (allowing the drag by
// default) and names its navigation bar's title and items.
class ScreenWidget : public QWidget, public MLNavigationDelegate {
public:
    explicit ScreenWidget(QWidget* parent = nullptr);
    virtual void viewWillAppear() {}
    // The screen goes out of sight: covered, popped or its tab left (not the window minimised).
    virtual void viewWillDisappear() {}
    [[nodiscard]] virtual QString title() const { return windowTitle(); }
    // The picture of the right item of the navigation bar (a 50 x 30 bar button); none for no item.
    [[nodiscard]] virtual std::optional<std::string> rightBarImage() const { return std::nullopt; }
    // A right item that says what it does in words (a 60 x 33 button); it goes before a picture.
    [[nodiscard]] virtual std::optional<QString> rightBarTitle() const { return std::nullopt; }
    virtual void onRightBarItem() {}
    // A screen that hides the bar takes the whole height of the stack.
    [[nodiscard]] virtual bool hidesNavigationBar() const { return false; }
    // The navigator of the stack this screen holds, when it is a navigation container.
    [[nodiscard]] virtual Navigator* stack() { return nullptr; }
    // The field that takes the keyboard whenever the screen comes into sight. A screen is made
    // before the stack takes it in, and a focus given then is lost on the way.
    void setFirstResponder(QWidget* field);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> m_firstResponder;
};

class NavigationBar;

// The application's navigation controller: a stack of screens under a 44-point bar, with the
// drag-back: a sideways mouse drag moves the top screen over a picture of the one beneath.
class NavigationView final : public QWidget, private DragBackHost {
public:
    NavigationView(platform::Loop& loop, QWidget* parent);
    ~NavigationView() override;

    void pushScreen(ScreenWidget* screen, bool animated);
    void popScreen(bool animated);
    [[nodiscard]] std::size_t depth() const { return m_stack.size(); }
    [[nodiscard]] ScreenWidget* top() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    [[nodiscard]] DragBackController& drag() { return m_drag; }
    // The drag's event in window coordinates, as the mouse filter sends it.
    void dragEvent(DragPhase phase, QPointF windowPoint);
    // When set, capture() fails (a screen that cannot be drawn): for tests.
    void setCaptureFails(bool fails) { m_captureFails = fails; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Shot;
    [[nodiscard]] std::size_t stackDepth() const override { return m_stack.size(); }
    [[nodiscard]] MLNavigationDelegate* topDelegate() override { return top(); }
    [[nodiscard]] std::shared_ptr<const ScreenShot> capture() override;
    void showDrag(double viewX, const ScreenShot* beneath, double shotScale, double maskAlpha,
                  bool backgroundVisible) override;
    void animateTo(double viewX, std::function<void()> done) override;
    void popWithoutAnimation() override;
    void layoutStack();
    void placeScreen(ScreenWidget& screen);

    platform::Loop& m_loop;
    DragBackController m_drag;
    NavigationBar* m_bar = nullptr;
    QWidget* m_content = nullptr;         // holds the screens; moves during a drag
    QWidget* m_backgroundView = nullptr;  // made at the first drag
    QLabel* m_lastScreenShotView = nullptr;
    QWidget* m_blackMask = nullptr;
    std::vector<ScreenWidget*> m_stack;
    bool m_captureFails = false;
    // The sideways-drag recogniser.
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressPoint;
};

class Shell;

// A presented navigation container with a stack of its own, so that a screen and what it pushes
// stay together beneath what is presented over them later. Presenting and dismissing go to the
// window. GUI thread only.
class NavigationContainer final : public ScreenWidget, public Navigator {
public:
    explicit NavigationContainer(Shell& shell);
    void setRoot(ScreenWidget* root);
    [[nodiscard]] NavigationView& navigation() { return *m_navigation; }
    [[nodiscard]] Navigator* stack() override { return this; }

    using Navigator::dismiss;
    using Navigator::present;
    using Navigator::push;
    // A route pushed here is made by the window's registry with this container as its navigator;
    // a presented one goes to the window.
    void open(RouteRequest route, Presentation how, bool animated) override;
    void dismissRoute(RouteKey route, bool animated) override;
    void pop(bool animated) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Shell& m_shell;
    NavigationView* m_navigation = nullptr;
};

class QtDialogs;

// What a dialog does with the keys a desktop dialog answers: Return (or Enter) and Escape. An empty
// one leaves its key unanswered.
struct DialogKeys {
    std::function<void()> onReturn;
    std::function<void()> onEscape;
    [[nodiscard]] bool any() const { return onReturn || onEscape; }
};

// The window: 320 x 568 by default; the size is a setting so that the 480-high layouts are shown
// too.
class Shell final : public QWidget, public Navigator {
public:
    Shell(platform::Loop& loop, ScreenRegistry& registry, QSize screenSize = QSize(320, 568));
    ~Shell() override;

    using Navigator::dismiss;
    using Navigator::present;
    using Navigator::push;
    void open(RouteRequest route, Presentation how, bool animated) override;
    void dismissRoute(RouteKey route, bool animated) override;
    [[nodiscard]] ScreenRegistry& registry() { return m_registry; }
    // The stack of the topmost layer presented for that route, when it holds one.
    template <Route R>
    [[nodiscard]] Navigator* presentedStack() const {
        return presentedStack(routeKey<R>());
    }
    [[nodiscard]] Navigator* presentedStack(RouteKey route) const;

    void pop(bool animated = true) override;

    [[nodiscard]] NavigationView& navigation() { return *m_navigation; }
    [[nodiscard]] Dialogs& dialogs();
    // The same dialogs, for an opener that closes its own.
    [[nodiscard]] ModalDialogs& modalDialogs();
    // The topmost modal layer, or none.
    [[nodiscard]] QWidget* topLayer() const;
    // Adds a full-window layer above the navigation stack and the earlier layers. A layer that takes
    // touches is modal: while it is the topmost such layer it alone takes the keys, the keyboard's
    // focus goes into it as it comes and back to where it was as it goes, and a dialog's Return and
    // Escape do what its keys say. One transparent for the mouse (a toast) leaves the keys alone.
    void addLayer(QWidget* layer, std::string id, DialogKeys keys = {});
    void addLayer(ScreenWidget* layer, RouteKey route);
    void removeLayer(QWidget* layer);
    [[nodiscard]] platform::Loop& loop() { return m_loop; }
    // The phone's frame every screen is laid out in, in points.
    [[nodiscard]] QRect frame() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The keys and the focus of the widgets beneath the modal layer on top.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::Loop& m_loop;
    struct Layer {
        std::string id;
        RouteKey route = nullptr;
        QWidget* widget = nullptr;
        Navigator* stack = nullptr;
        // What had the keys when the layer came, or was given them while it showed: it takes them
        // back when the layer goes.
        QPointer<QWidget> focusBefore;
        bool modal = true;
        DialogKeys keys;
    };
    // The topmost modal layer, which takes the keys; none when there is none.
    [[nodiscard]] Layer* keyLayer();
    // Whether the widget lies beneath the layer: in the navigation, an earlier layer or an overlay
    // of the window's stacked below it. Overlays stacked above it keep their own keys.
    [[nodiscard]] bool beneath(const Layer& layer, const QWidget& widget) const;
    // Gives the layer the keys: to the field in it that had them last, else to the layer itself.
    static void focusInto(QWidget& layer);
    // A key meant for the layer's dialog, from within or from beneath it; whether it was answered.
    bool dialogKey(Layer& layer, const QKeyEvent& key);
    // Moves the keys to the next (or the previous) field or button of the layer, round its end.
    void tabWithin(QWidget& layer, bool forward);
    ScreenRegistry& m_registry;
    const QSize m_frame;
    // The window was asked to go back to the frame's size since it last had it.
    bool m_askedBack = false;
    NavigationView* m_navigation = nullptr;
    std::vector<Layer> m_layers;
    std::unique_ptr<QtDialogs> m_dialogs;
};

}  // namespace kit
