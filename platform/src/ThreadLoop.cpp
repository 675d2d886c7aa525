#include "platform/ThreadLoop.h"

#include <pthread.h>

#include <cassert>

#include "LoopCore.h"

namespace platform {

ThreadLoop::ThreadLoop(std::string name)
    : m_core(std::make_unique<detail::LoopCore>(systemMonotonicClock())) {
    m_thread = std::thread([this, name = std::move(name)] {
        const std::string shortName = name.substr(0, 15);
        pthread_setname_np(pthread_self(), shortName.c_str());
        detail::runUntilQuit(*m_core);
    });
}

ThreadLoop::~ThreadLoop() {
    stop();
}

void ThreadLoop::stop() {
    assert(!isCurrent() && "a loop cannot stop itself and wait for its own end");
    m_core->requestQuit();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_core->stop();
}

void ThreadLoop::post(Task task) {
    m_core->post(std::move(task));
}

bool ThreadLoop::isCurrent() const {
    return std::this_thread::get_id() == m_thread.get_id();
}

TimerId ThreadLoop::startTimer(Millis delay, Task task, TimerTag tag) {
    return m_core->startTimer(delay, std::move(task), std::move(tag));
}

bool ThreadLoop::cancelTimer(TimerId id) {
    return m_core->cancelTimer(id);
}

std::size_t ThreadLoop::cancelTimers(const void* owner) {
    return m_core->cancelTimers(owner, nullptr);
}

std::size_t ThreadLoop::cancelTimers(const void* owner, std::string_view name) {
    return m_core->cancelTimers(owner, &name);
}

bool ThreadLoop::hasTimer(const void* owner, std::string_view name) const {
    return m_core->hasTimer(owner, name);
}

const MonotonicClock& ThreadLoop::clock() const {
    return m_core->clock();
}

MainLoop::MainLoop()
    : m_core(std::make_unique<detail::LoopCore>(systemMonotonicClock())),
      m_thread(std::this_thread::get_id()) {}

MainLoop::~MainLoop() {
    m_core->stop();
}

int MainLoop::run() {
    assertOnLoop();
    m_core->clearQuit();
    detail::runUntilQuit(*m_core);
    m_core->clearQuit();
    return m_exitCode.load();
}

void MainLoop::quit(int code) {
    m_exitCode.store(code);
    m_core->requestQuit();
}

void MainLoop::post(Task task) {
    m_core->post(std::move(task));
}

bool MainLoop::isCurrent() const {
    return std::this_thread::get_id() == m_thread;
}

TimerId MainLoop::startTimer(Millis delay, Task task, TimerTag tag) {
    return m_core->startTimer(delay, std::move(task), std::move(tag));
}

bool MainLoop::cancelTimer(TimerId id) {
    return m_core->cancelTimer(id);
}

std::size_t MainLoop::cancelTimers(const void* owner) {
    return m_core->cancelTimers(owner, nullptr);
}

std::size_t MainLoop::cancelTimers(const void* owner, std::string_view name) {
    return m_core->cancelTimers(owner, &name);
}

bool MainLoop::hasTimer(const void* owner, std::string_view name) const {
    return m_core->hasTimer(owner, name);
}

const MonotonicClock& MainLoop::clock() const {
    return m_core->clock();
}

}  // namespace platform
