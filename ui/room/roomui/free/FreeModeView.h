#pragma once
// The free-speech panel's view: the room's info bar, the speakers' tiles and the join bar. GUI
// thread only.
//
// A speaker's voice comes as a notice per packet; what the view shows changes only when a tile
// lights, goes dark, or shows another user, head or name. Each change redraws only the part it
// touches, and a tile's picture (background, head, mark and name) is drawn once for its lit and
// once for its dark look and then only copied: the drawing stays on the GUI thread, small enough
// that the painter hands none of it to Qt's pooled threads.

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/Changes.h"
#include "roomui/free/FreeModeController.h"

namespace roomui {

class FreeModeView final : public QWidget {
public:
    FreeModeView(std::shared_ptr<FreeModeController> controller, QWidget* parent);
    [[nodiscard]] const FreeModeController& controller() const { return *m_controller; }
    // The tile's place in the panel.
    [[nodiscard]] static QRect tileRect(std::size_t index);
    [[nodiscard]] static QRect welcomeRect() { return {20, 256, 280, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // What a tile's picture depends on.
    struct TileLook {
        bool hidden = true;
        std::uint32_t uin = 0;
        FreeUserState state;
        bool operator==(const TileLook& other) const;
    };
    struct TilePicture {
        TileLook look;
        QPixmap picture;
    };
    struct Shown {
        std::array<TileLook, FreeModeController::kTiles> tiles;
        RoomInfoBarState bar;
        std::string joinLabel;
    };

    [[nodiscard]] Shown shownNow() const;
    // Marks for drawing the parts whose look changed since the last call.
    void onChanged();
    // The tile's picture for its look now, drawn when it has none for that look.
    const QPixmap& tilePicture(std::size_t index, const TileLook& look);
    void drawTile(QPainter& painter, const TileLook& look) const;

    std::shared_ptr<FreeModeController> m_controller;
    kit::Changes::Subscription m_changes;
    Shown m_shown;
    // Per tile: its dark look's picture, then its lit one's.
    std::array<std::array<TilePicture, 2>, FreeModeController::kTiles> m_pictures;
};

}  // namespace roomui
