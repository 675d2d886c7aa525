#pragma once
// The square crop of a picture over the whole window: the largest square, which a drag moves;
// "使用" hands the crop (at most 320 pixels a side) back, "取消" none. GUI thread only.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

#include "hall/profile/HeadUploadController.h"

namespace hall {

class HeadCropView final : public QWidget {
public:
    using Done = std::function<void(std::optional<PickedHead>)>;
    HeadCropView(QImage picture, Done done, QWidget* parent);
    // The crop as it stands, as PNG.
    [[nodiscard]] PickedHead crop() const;
    void finish(bool use);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] QRectF shownRect() const;
    QImage m_picture;
    Done m_done;
    // The square's corner in the picture's pixels.
    QPointF m_corner;
    QPointF m_dragFrom;
};

}  // namespace hall
