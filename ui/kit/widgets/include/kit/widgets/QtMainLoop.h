#pragma once
// platform::Loop on Qt's event loop: the loop of the GUI thread once screens are shown, in place
// of platform::MainLoop. Tasks and timers run from Qt's event dispatch, so screen code and session
// code share one thread without a second loop to pump.

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "platform/HostedLoop.h"

class QObject;
class QTimer;

namespace kit {

// Made on the GUI thread after the application object; belongs to that thread. post() and the
// timer calls may come from any thread; tasks and timers run only on the GUI thread, one at a
// time, posted tasks in order and never inline. Timers are precise: a timer never runs before its
// deadline on the loop's clock (Qt may wake early; the loop waits again for the rest). The queue
// and the timers are platform's; Qt only wakes the GUI thread for them.
class QtMainLoop final : public platform::HostedLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;

    [[nodiscard]] bool isCurrent() const override;

    // The loop of the calling thread when it is the GUI thread and a QtMainLoop lives; else none.
    [[nodiscard]] static QtMainLoop* currentLoop();

private:
    class Waker;

    explicit QtMainLoop(std::shared_ptr<Waker> waker);
    void drain();
    // Points the Qt timer at the earliest deadline; GUI thread only.
    void rearm();

    std::shared_ptr<Waker> m_waker;
    std::thread::id m_thread;
    std::unique_ptr<QObject> m_receiver;
    QTimer* m_qtTimer = nullptr;  // owned by m_receiver
    // The deadline the running Qt timer waits for: a wake that leaves it the earliest does not
    // start the timer again (a restart is a timer removed and added in Qt's dispatcher).
    std::optional<std::chrono::nanoseconds> m_armedFor;
};

}  // namespace kit
