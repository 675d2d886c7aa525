#pragma once
// The room screen's Qt view ("RoomView"): its own bar over the loading view and the containers of its
// children. The controller decides; this only shows. GUI thread only.

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hall/pending/RoomPendingView.h"
#include "kit/widgets/ScreenRegistry.h"
#include "kit/widgets/Shell.h"
#include "roomui/room/RoomScreenServices.h"
#include "roomui/room/RoomViewController.h"

class QLabel;
class QPushButton;

namespace roomui {

class NavigationTitleView;
class RoomMenuView;

// The room screen: a 44-point bar of its own (title, the left item that leaves, no right item while
// joining), the containers of the children (mode panel, chat screen, action bar), the loading view
// with its spinner and cancel button, the away panel.
// The controller is shared: the room's services and the menu hold it weakly.
class RoomView final : public kit::Controlled<RoomViewController>, public RoomViewDisplay {
public:
    // The menu's screens open on the navigator's stack.
    RoomView(RoomScreenServices& services, kit::Navigator& navigator, kit::NavigationView& navigation);
    ~RoomView() override;

    using Controlled::controller;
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
    void place(RoomContainer container, const ViewMaker* view, std::optional<kit::Rect> frame) override;
    void remove(RoomContainer container) override;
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
    void favorChanged(bool favored) override;

protected:
    void attached() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* container(RoomContainer container) const;
    // The chat input's placed view; none before the first keyboard.
    QWidget* inputView() const;
    void layoutViews();

    RoomScreenServices& m_services;
    kit::Navigator& m_navigator;
    kit::NavigationView& m_navigation;
    QString m_title;
    QWidget* m_bar = nullptr;
    NavigationTitleView* m_titleView = nullptr;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_left = nullptr;
    RoomMenuView* m_menu = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_roomContainer = nullptr;
    QWidget* m_textContainer = nullptr;
    QWidget* m_actionContainer = nullptr;
    QWidget* m_loading = nullptr;
    QPushButton* m_cancel = nullptr;
    hall::RoomPendingView* m_pending = nullptr;
    bool m_idleTimerDisabled = false;
    std::vector<std::pair<RoomContainer, QWidget*>> m_placed;
};

}  // namespace roomui
