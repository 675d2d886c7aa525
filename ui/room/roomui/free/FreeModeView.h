#pragma once
// The free-speech panel's view: the room's info bar, the speakers' tiles and the join bar. GUI
// thread only.

#include <QRect>
#include <QWidget>

#include <cstddef>
#include <memory>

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
    std::shared_ptr<FreeModeController> m_controller;
    kit::Changes::Subscription m_changes;
};

}  // namespace roomui
