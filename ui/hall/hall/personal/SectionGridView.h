#pragma once
// The anchors in two grids of three columns; a click joins a live anchor, holding the mouse 0.5 s
// puts both grids in edit mode, where a cell's badge deletes and a click on an empty cell ends it.
// GUI thread only.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "hall/personal/SectionGridController.h"
#include "kit/AsyncImageLoader.h"
#include "kit/ImageCaches.h"
#include "platform/Loop.h"

class QPainter;

namespace hall {

// How long the mouse is held on an anchor before both grids enter edit mode.
inline constexpr platform::Millis kLongPress{500};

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
    // Asks the user-head cache for the heads of the anchors that have a head stamp.
    void loadHeads();
    // A head from the cache: a downloaded one has its stamp recorded.
    void headArrived(const kit::PictureHandle& picture, const std::any& tag, bool downloaded);
    [[nodiscard]] static std::string defaultHead(const core::UserInfo& anchor);
    // What each cell's head shows, for whoever drives the window from outside: "<uin> picture" or
    // "<uin> <default head's name>", in the grids' order.
    void showHeadsProperty();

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

}  // namespace hall
