#pragma once
// The application object of the widget tests: offscreen, the CJK font loaded from its file, made
// once on the test's main thread before the first test. Screenshots go under the build's screens
// folder.

#include <QApplication>
#include <QImage>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <string>

namespace uitest {

// Lets the events that are due run, without waiting for any timer.
void processEvents();

// Counts the paint events the widget gets from its making on.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override;
    int paints = 0;
};

// The region the widget is asked to paint, summed from its making on.
class PaintedRegion final : public QObject {
public:
    explicit PaintedRegion(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override;
    QRegion region;
};

// What the screen shows of the widget now: its part of its window's last flushed picture, made of
// every paint so far (QWidget::grab draws the widget afresh instead).
[[nodiscard]] QImage onScreen(QWidget& widget);

// The widget's own timers that run now (those of its children among them).
[[nodiscard]] int runningTimers(const QWidget& widget);

// The first of the root's descendants of that type and object name that is visible, else null.
template <class T = QWidget>
[[nodiscard]] T* shown(QWidget& root, const QString& name) {
    for (auto* widget : root.findChildren<T*>(name)) {
        if (widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// A left click at the point, pressed and released there.
void click(QWidget& target, QPoint at);

// Saves the widget's picture as screens/<area>/<screen>-<state>.png of the build.
void saveScreen(QWidget& widget, const std::string& area, const std::string& name);

}  // namespace uitest
