#pragma once
// The talk panel's view over the room screen. GUI thread only.

#include <QRect>
#include <QWidget>

#include <memory>

#include "kit/Changes.h"
#include "roomui/talk/VoiceController.h"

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

}  // namespace roomui
