#pragma once
// The steps both window drivers take: turning the event loop until a condition holds, and finding
// what is on screen by object name.

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>

#include "hall/widgets/Shell.h"

namespace guidriver {

// A step that did not come; ends the run with "failed <why>".
struct Failed {
    std::string why;
};

// Turns the event loop until the condition holds; a step that does not come in time fails the run.
inline void waitFor(const std::function<bool()>& done, const std::string& what, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw Failed{"no " + what};
        }
        QTimer::singleShot(20, [] {});
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

template <class T = QWidget>
T* visible(QWidget& root, const char* name) {
    for (auto* widget : root.findChildren<T*>(QString::fromLatin1(name))) {
        if (widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

inline std::string topLayer(hall::Shell& shell) {
    QWidget* layer = shell.topLayer();
    return layer == nullptr ? std::string() : layer->objectName().toStdString();
}

}  // namespace guidriver
