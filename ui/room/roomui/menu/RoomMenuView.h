#pragma once
// The room screen's menu. The controller decides; this only shows. GUI thread only.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "kit/Screens.h"
#include "kit/widgets/ScreenRegistry.h"
#include "platform/Clock.h"
#include "roomui/menu/NavigationTitleView.h"
#include "roomui/menu/RoomMenuController.h"
#include "roomui/menu/SubRoomScreenServices.h"

class QPushButton;

namespace roomui {

// The room screen's menu: the right bar item that toggles it, the six tiles under the bar over a
// background that closes it, the guide over the whole window and the check-mark toast.
// The controller is shared: the room's services hold it weakly.
class RoomMenuView final : public kit::Controlled<RoomMenuController, QWidget>, public RoomMenuDisplay {
public:
    // The view with its controller over it, for the room screen; the menu's screens open on the
    // navigator's stack.
    static RoomMenuView* make(SubRoomScreenServices& services, std::weak_ptr<RoomScreen> screen,
                              kit::Navigator& navigator, NavigationTitleView& title, QWidget* bar,
                              QWidget* parent);
    // The bar item goes on the bar; the title view becomes the button of the room's details.
    RoomMenuView(kit::Shell& shell, NavigationTitleView& title, QWidget* bar, QWidget* parent);
    ~RoomMenuView() override;
    using Controlled::controller;
    [[nodiscard]] QPushButton* rightItem() const { return m_right; }
    void setRightItemShown(bool shown);
    // Places itself under the bar and the bar item at the bar's right end.
    void layoutIn(int width, int barHeight);

    // RoomMenuDisplay
    void setMenuShown(bool shown) override;
    void tilesChanged() override;
    void setTitleMuted(bool muted) override;
    void showCheckToast(const std::string& text, platform::Millis shownFor) override;
    void setGuideShown(bool shown) override;

protected:
    void attached() override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The window, where the toast and the guide go.
    kit::Shell& m_shell;
    NavigationTitleView& m_title;
    QPushButton* m_right = nullptr;
    QWidget* m_tiles = nullptr;
    QPointer<QWidget> m_guide;
};

}  // namespace roomui
