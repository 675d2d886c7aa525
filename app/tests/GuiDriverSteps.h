#pragma once
// The steps both window drivers take: turning the event loop until a condition holds, and finding
// what is on screen by object name.

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <iostream>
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

// From the guide to the hall: the guide pulled past its end, the account and password typed and
// the login button pressed; prints "step hall".
inline void signInFromGuide(hall::Shell& shell, const QString& account, const QString& password,
                            std::chrono::seconds limit) {
    waitFor([&] { return topLayer(shell) == "GuideLoginView"; }, "guide", limit);
    auto* scroll = visible<QScrollArea>(*shell.topLayer(), "scrollView");
    if (scroll == nullptr) {
        throw Failed{"guide without its pages"};
    }
    QScrollEvent pull(QPointF(2 * scroll->width(), 0), QPointF(1, 0), QScrollEvent::ScrollUpdated);
    QCoreApplication::sendEvent(scroll->viewport(), &pull);
    waitFor([&] { return visible<QLineEdit>(*shell.topLayer(), "account") != nullptr; }, "login panel",
            limit);
    QWidget& layer = *shell.topLayer();
    visible<QLineEdit>(layer, "account")->setText(account);
    visible<QLineEdit>(layer, "password")->setText(password);
    visible<QPushButton>(layer, "loginBtn")->click();
    waitFor([&] { return topLayer(shell) == "RVXView"; }, "hall", limit);
    std::cout << "step hall" << std::endl;
}

}  // namespace guidriver
