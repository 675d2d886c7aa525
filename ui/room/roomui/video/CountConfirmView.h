#pragma once
// The count confirmation's view. GUI thread only.

#include <QRect>
#include <QWidget>

#include "roomui/video/CountConfirmController.h"

namespace roomui {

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

}  // namespace roomui
