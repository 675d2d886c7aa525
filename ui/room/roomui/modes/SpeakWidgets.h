#pragma once
// The Qt views of the voice rooms: the talk panel over the room screen, the free-speech and
// mic-order panels, their action bars and the current-room button and panel of the hall's lists.
// Each draws its controller's state and hands the mouse and keys to it. GUI thread only.

#include <QRect>
#include <QWidget>

#include <memory>

#include "roomui/current/CurrentRoomStateController.h"
#include "roomui/modes/FreeModeController.h"
#include "roomui/modes/MicModeController.h"
#include "roomui/modes/VoiceActionBar.h"
#include "roomui/modes/VoiceController.h"
#include "roomui/room/RoomChildren.h"
#include "roomui/room/RoomFeatureServices.h"

namespace hall {
struct ListScreenServices;
}  // namespace hall

namespace kit {
class ScreenRegistry;
}  // namespace kit

namespace roomui {

// The talk panel: the dimmed room screen with the panel's box in its middle.
//
// Mouse: hold the talk button to talk; while held, 5 points up lock the microphone, and while
// locked a press with 5 points down unlocks it; a click on the dimmed part is the tap outside.
// Keys: hold Space to hold the button (auto-repeat is one hold), Up while held locks, Down while
// locked unlocks, Escape is the tap outside.
class VoicePanelView final : public QWidget {
public:
    static constexpr QRect kBox{45, 110, 230, 240};

    VoicePanelView(std::shared_ptr<VoiceController> controller, QWidget* parent);

    [[nodiscard]] VoiceController& controller() { return *m_controller; }
    // The talk button in the view's coordinates.
    [[nodiscard]] QRect buttonRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    std::shared_ptr<VoiceController> m_controller;
    kit::Changes::Subscription m_changes;
    kit::Changes::Subscription m_levelChanges;
    bool m_held = false;
    bool m_outsidePress = false;
    double m_lastY = 0;
};

// Shows the talk panel over a screen and takes it away.
class QtVoicePanelHost final : public VoicePanelHost {
public:
    explicit QtVoicePanelHost(QWidget& screen) : m_screen(screen) {}
    void presentVoicePanel(const std::shared_ptr<VoiceController>& panel) override;
    void dismissVoicePanel(const VoiceController& panel) override;
    [[nodiscard]] VoicePanelView* shown() const { return m_view; }

private:
    QWidget& m_screen;
    VoicePanelView* m_view = nullptr;
};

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
    std::shared_ptr<FreeModeController> m_controller;
    kit::Changes::Subscription m_changes;
};

class MicModeView final : public QWidget {
public:
    static constexpr QRect kJoinButton{240, 70, 64, 30};

    MicModeView(std::shared_ptr<MicModeController> controller, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<MicModeController> m_controller;
    kit::Changes::Subscription m_changes;
};

// The strip of buttons under the room's panels; the heart shows only in the mic-order bar.
class ActionBarView final : public QWidget {
public:
    ActionBarView(std::shared_ptr<FreeActionController> bar, QWidget* parent);
    ActionBarView(std::shared_ptr<MicOrderActionController> bar, QWidget* parent);
    [[nodiscard]] QRect buttonRect(VoiceActionBar::Button button) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ActionBarView(std::shared_ptr<VoiceActionBar> bar, std::shared_ptr<MicOrderActionController> micBar,
                  QWidget* parent);

    std::shared_ptr<VoiceActionBar> m_bar;
    std::shared_ptr<MicOrderActionController> m_micBar;
    kit::Changes::Subscription m_changes;
};

// The hall list's navigation strip with the current-room button, and the panel under it.
class CurrentRoomView final : public QWidget {
public:
    static constexpr QRect kButton{262, 7, 50, 30};
    static constexpr QRect kBody{0, 44, 320, 96};
    static constexpr QRect kExit{262, 76, 44, 32};

    // Over a list: only the button and the panel are drawn and take the mouse, and the view
    // follows the list screen it was laid over (attachCurrentRoom).
    enum class Placement { Alone, OverList };

    CurrentRoomView(std::shared_ptr<CurrentRoomStateController> screen, QWidget* parent,
                    Placement placement = Placement::Alone);

    // Lays the view over the list screen and the navigation bar above it while the screen shows.
    void followScreen(QWidget& listScreen);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyOverlay();

    std::shared_ptr<CurrentRoomStateController> m_screen;
    kit::Changes::Subscription m_changes;
    // The button's level bars, while the button has them.
    kit::Changes::Subscription m_levelChanges;
    Placement m_placement;
    QWidget* m_listScreen = nullptr;
};

// The room screens' current-room button and panel for a hall list screen, laid over it (a view
// over the screen's window, shown while the screen shows); the hall's list controller drives it.
[[nodiscard]] std::shared_ptr<CurrentRoomStateController> attachCurrentRoom(
    QWidget& listScreen, CurrentRoomEnvironment environment);

// The view of a voice room's child that the room screen placed: the free-speech or mic-order
// panel or their action bar; none for other children.
[[nodiscard]] QWidget* makeSpeakView(const std::shared_ptr<RoomChild>& child, QWidget* parent);

// Installs the voice rooms' children: the free-speech and mic-order panels and their action bars,
// each with its view.
void installSpeakPanels(RoomChildren& room, const RoomFeatureServices& services);

// Installs the current-room panel over every list tab, in place of the lists' own.
void installCurrentRoom(kit::ScreenRegistry& registry, hall::ListScreenServices& lists,
                        const RoomFeatureServices& services);

}  // namespace roomui
