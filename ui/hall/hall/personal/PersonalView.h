#pragma once
// The personal centre's screen (the hall's third tab): the header, the two section buttons, the
// own-room table of MyRoomCells, the anchors' SectionGridView, the loading box and the pull
// header, over PersonalController and SectionGridController. GUI thread only.

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "hall/lists/ListController.h"
#include "hall/personal/PersonalController.h"
#include "hall/personal/SectionGridController.h"
#include "hall/profile/HeadUploadController.h"
#include "kit/AsyncImageLoader.h"
#include "kit/ImageCaches.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/Shell.h"
#include "platform/NotificationCenter.h"

namespace hall {

// How long the mouse is held on an anchor before both grids enter edit mode.
inline constexpr platform::Millis kLongPress{500};
// Posted by the video room when the user follows an anchor (payload: the anchor's core::UserInfo)
// or stops following one.
inline constexpr const char* kVideoAddSubscribeNotification = "kRVVideoAddSubscribeNotification";
inline constexpr const char* kVideoDelSubscribeNotification = "kRVVideoDelSubscribeNotification";

// What the head tap uploads a new head through.
struct PersonalHeadUpload {
    ProfileAccount& account;
    HeadPicker& picker;
    HeadUploadTransport& transport;
    kit::UserHeadCacheManager& cache;
    HeadUploadSettings settings;
};

struct PersonalScreenServices {
    platform::Loop& loop;
    PersonalServices& data;
    PersonalStats& stats;
    AnchorGridService& anchors;
    platform::UserDefaults& defaults;
    // The push status (kRVPushStatusChangedNotification, a bool payload) and the subscriptions
    // are observed here while the screen lives.
    platform::NotificationCenter& notifications;
    // The announcement page the web screen opens.
    std::string announceUrl;
    // Told the screen's controllers when it is made, and none when it goes.
    std::function<void(PersonalControllers)> bind;
    // Shows or hides the hall tab's dot; none: nothing.
    std::function<void(bool)> tabBadge;
    // Where the anchors' heads and the own head come from; none: each anchor shows its initial and
    // the own head the default picture.
    kit::UserHeadCacheManager* heads = nullptr;
    // None: the head does not answer a tap.
    PersonalHeadUpload* headUpload = nullptr;
    // Where the own rooms' heads come from; none: each room shows the default head.
    ListLogos* roomHeads = nullptr;
};

// One own room: the background by position, the head, the name, number, online count and vest.
class MyRoomCell final : public kit::TableCell {
public:
    explicit MyRoomCell(QWidget* parent);
    void setRow(const MyRoomRow& row);
    void setHighlighted(bool highlighted) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MyRoomRow m_row;
};

// The anchors in two grids of three columns; a click joins a live anchor, holding the mouse 0.5 s
// puts both grids in edit mode, where a cell's badge deletes and a click on an empty cell ends it.
class SectionGridView final : public QWidget {
public:
    // heads may be none.
    SectionGridView(platform::Loop& loop, SectionGridController& controller, kit::UserHeadCacheManager* heads,
                    QWidget* parent);
    ~SectionGridView() override;
    // Lays the headings and grids out from the controller's layout.
    void reload();
    // The grid and cell under a point of this view.
    struct Hit {
        Grid grid = Grid::Live;
        std::size_t index = 0;
        bool badge = false;
    };
    [[nodiscard]] std::optional<Hit> hitAt(QPoint point) const;
    [[nodiscard]] QRect cellRect(Grid grid, std::size_t index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintGrid(QPainter& painter, Grid grid);
    void loadHeads();

    platform::Loop& m_loop;
    SectionGridController& m_controller;
    kit::UserHeadCacheManager* m_heads;
    // The heads loaded, by uin, and the download this view waits for.
    std::map<std::uint32_t, QImage> m_headImages;
    std::map<std::uint32_t, std::uint32_t> m_headStamps;
    std::shared_ptr<kit::ImageInterest> m_headInterest;
    std::optional<Hit> m_pressed;
    bool m_longPressed = false;
};

// Installs the personal screen, the hall's third tab; it opens its screens on the stack it is made
// for (the hall's). The services and the shell outlive every screen.
void installPersonal(kit::ScreenRegistry& registry, kit::Shell& shell, PersonalScreenServices& services);

}  // namespace hall
