#pragma once
// The Qt views of the video rooms: the video panel (player, anchor bar, the full-screen picture
// with its backdrop and lock button on a layer over the window), the action bar with its flower
// ring and shrinking pictures, the gift picker sheet, the count confirmation and the gift board.
// Each draws its controller's state and hands the mouse and keys to it. GUI thread only.
//
// Keys on the window, while no text field has focus, stand in for the phone's tilt: Ctrl+Left,
// Ctrl+Right and Ctrl+Up send the samples of a turn left, right and back upright.

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QStaticText>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "roomui/room/RoomChildren.h"
#include "roomui/room/RoomFeatureServices.h"
#include "roomui/video/GiftPicker.h"
#include "roomui/video/VideoActionController.h"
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
class GiftPickerView;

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
    QString m_infoText;
    QStaticText m_infoLine;
    QImage m_infoShade;
    QRectF m_infoShadeRect;
    // Runs only while an animation does.
    QTimer* m_animation = nullptr;
};

class VideoActionBarView final : public QWidget {
public:
    VideoActionBarView(std::shared_ptr<VideoActionController> bar, QWidget* parent);
    ~VideoActionBarView() override;
    [[nodiscard]] VideoActionController& controller() { return *m_bar; }
    [[nodiscard]] QRect buttonRect(VideoActionController::Button button) const;
    // The bar, its pictures and the gift picker follow the controller: at each change it announces,
    // and while a picture shrinks, at each frame.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Overlay;
    std::shared_ptr<VideoActionController> m_bar;
    QPointer<Overlay> m_overlay;
    QPointer<QWidget> m_picker;
    kit::Changes::Subscription m_changes;
    // Runs only while an animation does.
    QTimer* m_animation = nullptr;
    // What the bar last drew, so a tick that moves only the ring draws only the ring, and one that
    // moves nothing on the bar draws nothing.
    struct Look {
        std::string flowerImage;
        std::string sayImage;
        std::string badgeText;
        QRectF flowerFrame;
        QRectF sayFrame;
        QRectF badgeFrame;
        QRectF ringFrame;
        bool operator==(const Look&) const = default;
    };
    std::optional<Look> m_look;
    // The ring as drawn: its arc in sixteenths of a degree (none when idle).
    std::optional<std::pair<int, int>> m_ringArc;
    // The ring drawn at its place, kept until the arc, the frame or the pixel ratio changes.
    QImage m_ring;
    QRect m_ringAt;
    std::optional<std::pair<int, int>> m_ringDrawnArc;
    // The badge lies over the ring's square, so it is drawn with each tick: laid out once a count.
    QString m_badgeText;
    QStaticText m_badgeLine;
};

// The gift picker over the window: dimmed screen, the sheet at the bottom with the balance, the
// paged grid, its dots and the cancel button.
class GiftPickerView final : public QWidget {
public:
    // The sheet keeps its place; the view follows it until it closes.
    GiftPickerView(std::shared_ptr<GiftPickerSheet> sheet, QWidget* parent);
    [[nodiscard]] const GiftPickerSheet& sheet() const { return *m_sheet; }
    [[nodiscard]] QRect sheetRect() const;
    [[nodiscard]] QRect cellRect(std::size_t index) const;
    [[nodiscard]] QRect cancelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void closeWithSheet();
    std::shared_ptr<GiftPickerSheet> m_sheet;
};

// The count confirmation of one gift.
class CountConfirmView final : public QWidget {
public:
    static constexpr QRect kReduce{40, 300, 40, 40};
    static constexpr QRect kAdd{240, 300, 40, 40};
    static constexpr QRect kConfirm{170, 420, 130, 40};
    static constexpr QRect kCancel{20, 420, 130, 40};

    CountConfirmView(CountConfirmController& controller, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CountConfirmController& m_controller;
};

// The gift board of the video panel, at its bar's frame.
class GiftBoardView final : public QWidget {
public:
    GiftBoardView(const VideoModeController& controller, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const VideoModeController& m_controller;
};

// The views of the video panel and its bar, by the child's kind; none for another child.
[[nodiscard]] QWidget* makeVideoView(const std::shared_ptr<RoomChild>& child, QWidget* parent);

// Installs the video rooms' children: the video panel, under the room screen's own 44-point bar,
// and its action bar, each with its view.
void installVideo(RoomChildren& room, const RoomFeatureServices& services);

}  // namespace roomui
