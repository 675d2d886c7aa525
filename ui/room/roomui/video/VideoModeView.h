#pragma once
// The video panel's view: the player, the room info bar and the anchor bar, with the full-screen
// layer over the window. GUI thread only.
//
// Keys on the window, while no text field has focus, stand in for the phone's tilt: Ctrl+Left,
// Ctrl+Right and Ctrl+Up send the samples of a turn left, right and back upright.

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QStaticText>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

#include "kit/Changes.h"
#include "roomui/video/VideoModeController.h"
#include "video/AvcVideoDecoder.h"

class QPainter;

namespace roomui {

// Draws a decoded picture scaled into the rectangle, reading its pixels where they are; the picture
// is held while the painter may use them.
void drawVideoPicture(QPainter& painter, const std::shared_ptr<const video::VideoImage>& picture,
                      const QRectF& target);

// The accelerometer samples the keys send: a turn left, right and back upright.
struct TiltSample {
    float x = 0;
    float y = 0;
    float z = 0;
};
inline constexpr TiltSample kTiltLeft{-1, 0, 0};
inline constexpr TiltSample kTiltRight{1, 0, 0};
inline constexpr TiltSample kTiltUpright{0, -1, 0};

class FullScreenLayer;

class VideoModeView final : public QWidget {
public:
    static constexpr QRect kPlayer{0, 0, 320, 240};
    static constexpr QRect kSubscribe{250, 250, 62, 30};

    VideoModeView(std::shared_ptr<VideoModeController> controller, QWidget* parent);
    ~VideoModeView() override;
    [[nodiscard]] VideoModeController& controller() { return *m_controller; }
    // The layer over the window that shows the full-screen picture, the backdrop and the lock button.
    [[nodiscard]] QWidget* fullScreenLayer() const;
    // The panel and the layer follow the controller: at each change it announces, and while an
    // animation (the loading arc, the full-screen turn) runs, at each of its frames.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void installKeys();

    std::shared_ptr<VideoModeController> m_controller;
    QPointer<FullScreenLayer> m_layer;
    kit::Changes::Subscription m_changes;
    kit::Changes::Subscription m_pictures;
    // The info bar's text as the controller gave it, compared before anything is converted.
    std::string m_infoText;
    bool m_infoLaidOut = false;
    QStaticText m_infoLine;
    QImage m_infoShade;
    QRectF m_infoShadeRect;
    // Runs only while an animation does.
    QTimer* m_animation = nullptr;
};

}  // namespace roomui
