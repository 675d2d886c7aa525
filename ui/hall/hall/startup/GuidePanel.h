#pragma once
// The first-launch guide: three snapping pages, the page indicator, and the login button. GUI
// thread only.

#include <QSize>
#include <QWidget>

#include <functional>

#include "hall/startup/GuideController.h"

class QLabel;
class QScrollArea;

namespace hall {

class GuidePanel final : public QWidget {
public:
    // requestLogin: the container's switch to the login panel.
    GuidePanel(QSize screen, std::function<void()> requestLogin, QWidget* parent);
    // The horizontal offset, as a pull would set it (overshoot included).
    void scrolled(double offset);
    [[nodiscard]] QScrollArea& scrollArea() { return *m_scroll; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPage(int page);

    GuideController m_controller;
    double m_width;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_pageControl = nullptr;
};

}  // namespace hall
