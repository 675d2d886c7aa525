#pragma once
// The chat's list. GUI thread only.

#include <QListView>

#include <functional>

namespace roomui {

// A list that reports the end of each touch with its tap count (2 for the second press of a
// double click) after its own handling.
class TouchableTableView final : public QListView {
public:
    explicit TouchableTableView(QWidget* parent);
    std::function<void(int tapCount)> onTouchesEnded;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_tapCount = 0;
};

}  // namespace roomui
