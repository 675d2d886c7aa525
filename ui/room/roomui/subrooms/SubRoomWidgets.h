#pragma once
// The Qt views of the room menu (tiles, title view with its mute icon, the guide and the check
// toast), the sub-room tree, the room details and the member list. The controllers decide; these
// only show. GUI thread only.

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/widgets/Shell.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "platform/UserDefaults.h"
#include "roomui/modes/MemberListController.h"
#include "roomui/modes/SpeakServices.h"
#include "roomui/room/RoomDetailController.h"
#include "roomui/room/RoomMenuController.h"
#include "roomui/room/RoomTopoController.h"

class QPushButton;
class QScrollArea;

namespace roomui {

// What the menu and the screens it opens need from the application; everything outlives them.
struct SubRoomScreenServices {
    platform::Loop& loop;
    InterfaceManagerPort& ports;
    SubRoomServices& subRooms;
    RoomMenuServices& menu;
    kit::Shell& shell;
    const platform::WallClock& wallClock;
    platform::UserDefaults& defaults;
    // The user-head cache, for the member list's heads.
    HeadImagePort& heads;
};

// Installs the sub-room tree, the room's details and the member list, each on the stack of whoever
// opens it.
void installSubRooms(kit::ScreenRegistry& registry, SubRoomScreenServices& services);

// A label that keeps its whole text and draws it cut with an ellipsis at the end.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The room screen's title: the name centred in bold 18, and the mute icon at the right edge, which
// makes the name 22 points narrower while it shows. Once given an action, the whole title is a
// button for it.
class NavigationTitleView final : public QWidget {
public:
    explicit NavigationTitleView(QWidget* parent);
    [[nodiscard]] QLabel* title() const { return m_title; }
    [[nodiscard]] QLabel* mute() const { return m_mute; }
    void setMuteValue(bool muted);
    void setTapAction(std::function<void()> action);
    void setTapEnabled(bool enabled);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layout();
    ElidedLabel* m_title = nullptr;
    QLabel* m_mute = nullptr;
    QPushButton* m_tap = nullptr;
    std::function<void()> m_tapAction;
    bool m_muted = false;
};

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
