#include "EndAtExit.h"

#include <array>
#include <cstdint>
#include <utility>

#include "login/RandomSource.h"
#include "platform/Liveness.h"

namespace app {

namespace {

// The watched thread's own, made when its first end is set: at its exit the thread's thread_local
// objects go first of all.
struct ExitWatch {
    std::function<void()> end;
    ~ExitWatch() {
        if (auto run = std::exchange(end, nullptr)) {
            run();
        }
    }
};

ExitWatch& exitWatch() {
    thread_local ExitWatch watch;
    return watch;
}

}  // namespace

EndAtExit::EndAtExit(std::function<void()> end) {
    // The platform keeps the owners whose work a thread runs in a thread_local of that thread, made
    // when the thread first runs such work: made before the watch, it is still there for the end.
    const platform::Liveness life;
    (void)life.token().run([] {});
    // So does the login library's random pool, made by the thread's first draw: the end enciphers
    // the room's leave with it, and a pool gone first would hand it wiped bytes.
    std::array<std::uint8_t, 1> drawn{};
    (void)login::secureRandomSource().fill(drawn);
    m_before = std::exchange(exitWatch().end, std::move(end));
}

EndAtExit::~EndAtExit() {
    exitWatch().end = std::move(m_before);
}

}  // namespace app
