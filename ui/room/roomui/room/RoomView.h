#pragma once
// The room screen's Qt views: the screen itself ("RoomView", its own bar over the loading view and
// the containers of its children), the mode panels' info bar, and the password dialog. The
// controllers decide; these only show. GUI thread only.

#include <QWidget>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hall/pending/RoomPendingController.h"
#include "hall/pending/RoomPendingView.h"
#include "kit/widgets/DialogViews.h"
#include "kit/widgets/Shell.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "platform/NotificationCenter.h"
#include "room/NetDataStatic.h"
#include "room/RoomRecords.h"
#include "roomui/modes/RoomModeController.h"
#include "roomui/room/AskPasswordController.h"
#include "roomui/room/RoomChildren.h"
#include "roomui/room/RoomServices.h"
#include "roomui/room/RoomViewController.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace roomui {

struct SubRoomScreenServices;
class NavigationTitleView;
class RoomMenuView;

// What the room screens need from the application; everything outlives the screens.
struct RoomScreenServices {
    platform::Loop& loop;
    InterfaceManagerPort& ports;
    kit::Shell& shell;
    const platform::WallClock& wallClock;
    hall::RoomPendingEnvironment& pending;
    platform::NotificationCenter* notifications = nullptr;
    // The children the room's features install, with their views.
    RoomChildren children;
    // The room menu and the screens it opens; none: the screen has no menu.
    SubRoomScreenServices* subRooms = nullptr;
};

// Installs the room screen, on the stack of whoever opens it, and the password dialog, and the mode
// panels' base with its info bar as the stand-in of each mode panel whose feature is not installed.
void installRoom(kit::ScreenRegistry& registry, RoomScreenServices& services);

// The room screen: a 44-point bar of its own (title, the left item that leaves, no right item while
// joining), the containers of the children (mode panel, chat screen, action bar), the loading view
// with its spinner and cancel button, the away panel.
class RoomView final : public kit::ScreenWidget, public RoomViewDisplay {
public:
    RoomView(RoomScreenServices& services, const room::OperationBundle& bundle, kit::Navigator& navigator,
             kit::NavigationView& navigation);
    ~RoomView() override;

    [[nodiscard]] RoomViewController& controller() { return *m_controller; }
    // The menu; none when the services bring no menu.
    [[nodiscard]] RoomMenuView* menu() const { return m_menu; }
    [[nodiscard]] QString title() const override;
    [[nodiscard]] bool hidesNavigationBar() const override { return true; }
    void viewWillAppear() override;
    bool ControllerCanBeDrag(kit::DragBackController& navigation) override;
    void OnPrePopFromNav(kit::DragBackController& navigation) override;

    // RoomViewDisplay
    void setTitle(const std::string& title) override;
    void showLoading() override;
    void hideLoading() override;
    void showCancel() override;
    void setBarItems(bool right, bool left) override;
    void setContainersHidden(bool hidden) override;
    void place(const std::shared_ptr<RoomChild>& child, RoomContainer container,
               std::optional<kit::Rect> frame) override;
    void remove(const std::shared_ptr<RoomChild>& child) override;
    void showAlert(const std::string& title, const std::string& message, const std::string& button,
                   std::uint32_t tag) override;
    void setIdleTimerDisabled(bool disabled) override { m_idleTimerDisabled = disabled; }
    [[nodiscard]] bool isLoadingShown() const override;
    [[nodiscard]] bool hasInputView() const override { return inputView() != nullptr; }
    [[nodiscard]] bool isInputViewVisible() const override;
    void setInputViewHidden(bool hidden) override;
    void showPendingView(kit::Rect frame, std::weak_ptr<hall::RoomPendingDelegate> delegate) override;
    void hidePendingView() override;
    void popToSelf() override;
    void popToRoot(bool animated) override;
    void displayRoomGuide() override;
    void modePanelBuilt(bool videoPanel) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* container(RoomContainer container) const;
    // The chat input's placed view; none before the first keyboard.
    QWidget* inputView() const;
    void layoutViews();

    RoomScreenServices& m_services;
    kit::NavigationView& m_navigation;
    QString m_title;
    QWidget* m_bar = nullptr;
    NavigationTitleView* m_titleView = nullptr;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_left = nullptr;
    RoomMenuView* m_menu = nullptr;
    QWidget* m_roomContainer = nullptr;
    QWidget* m_textContainer = nullptr;
    QWidget* m_actionContainer = nullptr;
    QWidget* m_loading = nullptr;
    QPushButton* m_cancel = nullptr;
    hall::RoomPendingView* m_pending = nullptr;
    bool m_idleTimerDisabled = false;
    std::vector<std::pair<std::shared_ptr<RoomChild>, QWidget*>> m_placed;
    std::shared_ptr<RoomViewController> m_controller;
};

// The mode panels' base as the room screen shows it until the panels come: the dark panel and
// its info bar, drawn from the controller's state; a tap flips the bar.
class RoomModePanelView final : public QWidget {
public:
    RoomModePanelView(std::shared_ptr<RoomModeController> panel, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<RoomModeController> m_panel;
    kit::Changes::Subscription m_changes;
};

// The password dialog as a layer over the window: the dimmed window, the box with the field and
// its two buttons. A tap on the dimmed part closes it without an answer.
class AskPasswordView final : public kit::ScreenWidget {
public:
    // The dismisser takes the layer away once the dialog has answered.
    AskPasswordView(std::weak_ptr<AskPasswordDelegate> delegate, kit::DialogController::Dismisser dismisser,
                    QWidget* parent = nullptr);
    [[nodiscard]] AskPasswordController& controller() { return m_controller; }
    [[nodiscard]] QLineEdit* field() const { return m_field; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AskPasswordController m_controller;
    QWidget* m_box = nullptr;
    QLineEdit* m_field = nullptr;
};

}  // namespace roomui
