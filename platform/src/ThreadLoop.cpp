#include "platform/ThreadLoop.h"

#include <pthread.h>

#include <cassert>

#include "DescriptorWaiter.h"
#include "LoopCore.h"

namespace platform {

ThreadLoop::ThreadLoop(std::string name, Waits waits) : QueueLoop(systemMonotonicClock()) {
    if (waits == Waits::TasksAndDescriptors) {
        m_descriptors = detail::DescriptorWaiter::make();
        if (m_descriptors) {
            core().setBlocker(m_descriptors);
        }
    }
    m_thread = std::thread([this, name = std::move(name)] {
        const std::string shortName = name.substr(0, 15);
        pthread_setname_np(pthread_self(), shortName.c_str());
        detail::bindLoopToThread(*this, std::this_thread::get_id());
        detail::runUntilQuit(core());
        // What is still queued dies here, on the loop's own thread: a task may hold objects that
        // must be released on the loop that owns them (sockets, timers).
        core().stop();
    });
}

ThreadLoop::~ThreadLoop() {
    stop();
}

void ThreadLoop::stop() {
    assert(!isCurrent() && "a loop cannot stop itself and wait for its own end");
    core().requestQuit();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    detail::unbindLoop(*this);
    core().stop();
}

bool ThreadLoop::isCurrent() const {
    return std::this_thread::get_id() == m_thread.get_id();
}

DescriptorWatch* ThreadLoop::descriptorWatch() {
    return m_descriptors.get();
}

MainLoop::MainLoop() : QueueLoop(systemMonotonicClock()), m_thread(std::this_thread::get_id()) {
    detail::bindLoopToThread(*this, m_thread);
}

MainLoop::~MainLoop() {
    detail::unbindLoop(*this);
    core().stop();
}

int MainLoop::run() {
    assertOnLoop();
    // A quit asked before run() began is kept: the thread that asked cannot know whether the run
    // had started. Cleared afterwards, so that the loop can run again.
    detail::runUntilQuit(core());
    core().clearQuit();
    return m_exitCode.load();
}

void MainLoop::quit(int code) {
    m_exitCode.store(code);
    core().requestQuit();
}

bool MainLoop::isCurrent() const {
    return std::this_thread::get_id() == m_thread;
}

}  // namespace platform
