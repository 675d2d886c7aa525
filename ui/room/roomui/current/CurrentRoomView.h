#pragma once
// The hall list's current-room button and the panel under it. GUI thread only.

#include <QRect>
#include <QWidget>

#include <memory>

#include "kit/Changes.h"
#include "roomui/current/StateController.h"

namespace roomui {

// The hall list's navigation strip with the current-room button, and the panel under it.
class CurrentRoomView final : public QWidget {
public:
    static constexpr QRect kButton{262, 7, 50, 30};
    static constexpr QRect kBody{0, 44, 320, 96};
    static constexpr QRect kExit{262, 76, 44, 32};

    // Over a list: only the button and the panel are drawn and take the mouse, and the view
    // follows the list screen it was laid over (attachCurrentRoom).
    enum class Placement { Alone, OverList };

    CurrentRoomView(std::shared_ptr<StateController> screen, QWidget* parent,
                    Placement placement = Placement::Alone);

    // Lays the view over the list screen and the navigation bar above it while the screen shows.
    void followScreen(QWidget& listScreen);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyOverlay();

    std::shared_ptr<StateController> m_screen;
    kit::Changes::Subscription m_changes;
    // The button's level bars, while the button has them.
    kit::Changes::Subscription m_levelChanges;
    Placement m_placement;
    QWidget* m_listScreen = nullptr;
};

// The room screens' current-room button and panel for a hall list screen, laid over it (a view
// over the screen's window, shown while the screen shows); the hall's list controller drives it.
[[nodiscard]] std::shared_ptr<StateController> attachCurrentRoom(QWidget& listScreen,
                                                                 CurrentRoomEnvironment environment);

}  // namespace roomui
