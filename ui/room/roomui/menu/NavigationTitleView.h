#pragma once
// The room screen's title view. GUI thread only.

#include <QLabel>
#include <QWidget>

#include <functional>

class QPushButton;

namespace roomui {

// A label that keeps its whole text and draws it cut with an ellipsis at the end.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The room screen's title: the name centred in bold 18, and the mute icon at the right edge, which
// makes the name 22 points narrower while it shows. Once given an action, the whole title is a
// button for it.
class NavigationTitleView final : public QWidget {
public:
    explicit NavigationTitleView(QWidget* parent);
    [[nodiscard]] QLabel* title() const { return m_title; }
    [[nodiscard]] QLabel* mute() const { return m_mute; }
    void setMuteValue(bool muted);
    void setTapAction(std::function<void()> action);
    void setTapEnabled(bool enabled);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layout();
    ElidedLabel* m_title = nullptr;
    QLabel* m_mute = nullptr;
    QPushButton* m_tap = nullptr;
    std::function<void()> m_tapAction;
    bool m_muted = false;
};

}  // namespace roomui
