#pragma once
// The end of a process that something else ends with exit() while its owner still runs it: Qt's
// X11 platform, finding its connection to the display broken, says so and calls exit(1) from within
// its event loop, where nothing of the window's would otherwise end in order.

#include <functional>

namespace app {

// While it lives, an exit() called on the thread that made it runs `end` before anything else of
// that exit: glibc runs the exiting thread's thread_local destructors first, before the functions
// registered with atexit and before any static object is destroyed, and of those destructors the
// ones of the objects made last first. Every static object and every object on the stack of the
// thread that exits is then still whole, and every other thread still runs, so the end may wait
// for them; so are the thread's thread_local objects made before it: the platform's and the login
// library's random pool (which enciphers the room's leave), which it makes first. Any other the
// thread makes afterwards is gone: the end must not need it. A return from main after it is gone
// runs nothing. It watches the thread that made it (the main thread) only; an exit on another thread
// runs no end. `end` must not call exit. Made and destroyed on the thread it watches; a second one
// stands in for the first until it goes.
class EndAtExit {
public:
    explicit EndAtExit(std::function<void()> end);
    ~EndAtExit();
    EndAtExit(const EndAtExit&) = delete;
    EndAtExit& operator=(const EndAtExit&) = delete;

private:
    std::function<void()> m_before;
};

}  // namespace app
