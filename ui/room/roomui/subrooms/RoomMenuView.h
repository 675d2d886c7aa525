#pragma once
// The room screen's menu. The controller decides; this only shows. GUI thread only.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "kit/Screens.h"
#include "platform/Clock.h"
#include "roomui/room/RoomMenuController.h"
#include "roomui/subrooms/NavigationTitleView.h"
#include "roomui/subrooms/SubRoomScreenServices.h"

class QPushButton;

namespace roomui {

// The room screen's menu: the right bar item that toggles it, the six tiles under the bar over a
// background that closes it, the guide over the whole window and the check-mark toast.
class RoomMenuView final : public QWidget, public RoomMenuDisplay {
public:
    RoomMenuView(SubRoomScreenServices& services, std::weak_ptr<RoomViewController> screen,
                 kit::Navigator& navigator, NavigationTitleView& title, QWidget* bar, QWidget* parent);
    ~RoomMenuView() override;
    [[nodiscard]] RoomMenuController& controller() { return *m_controller; }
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
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SubRoomScreenServices& m_services;
    NavigationTitleView& m_title;
    QPushButton* m_right = nullptr;
    QWidget* m_tiles = nullptr;
    QPointer<QWidget> m_guide;
    std::shared_ptr<RoomMenuController> m_controller;
};

}  // namespace roomui
