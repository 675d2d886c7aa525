#pragma once
// The video room's action bar view: the flower with its countdown ring, the chat button and the
// badge, with the shrinking pictures over the window and the gift picker it opens. GUI thread only.

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kit/Changes.h"
#include "roomui/video/VideoActionController.h"

namespace roomui {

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

}  // namespace roomui
