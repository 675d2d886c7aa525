// An exit() that something else calls while an owner still runs its session (Qt's X11 platform on a
// lost display does) runs the owner's end first, while every object it may use still stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "EndAtExit.h"
#include "login/RandomSource.h"
#include "platform/Liveness.h"

namespace app::endatexittest {
namespace {

// A static made only after the end was set: the first to go at exit, ahead of any made before.
const std::string& lateStatic() {
    static const std::string text(40, 'x');
    return text;
}

// Calls exit from below a frame whose object the end reads, as a library deep in a loop would.
[[noreturn]] void exitFromBelow(int status) {
    std::cerr << "exiting\n";
    std::exit(status);
}

// Work of owners run on the thread after the end was set, as a session runs it, and in the end
// itself, as the application's end runs it: the platform's bookkeeping of that work is still there.
bool ranAsAnOwner() {
    const platform::Liveness owner;
    return owner.token().run([] {});
}

TEST(EndAtExit, AnExitRunsTheEndFirstWithTheStaticsTheStackAndThePlatformWhole) {
    EXPECT_EXIT(
        {
            const std::string onStack = "session";
            const EndAtExit end([&onStack] {
                std::cerr << "end with " << onStack << " and " << lateStatic().size() << " ran "
                          << ranAsAnOwner() << "\n";
            });
            (void)lateStatic();
            (void)ranAsAnOwner();
            exitFromBelow(3);
        },
        testing::ExitedWithCode(3), "^exiting\nend with session and 40 ran 1\n$");
}

// Sixteen bytes of the login library's secure source, as the proxy's cipher pads a frame with them;
// false when every one is zero, which the kernel's source gives once in 2^128.
bool drewRandomBytes() {
    std::array<std::uint8_t, 16> bytes{};
    return login::secureRandomSource().fill(bytes) &&
           std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte != 0; });
}

// The application's end enciphers the room's leave on this thread with the login library's secure
// source, whose first use comes at the sign-in, long after the end was set: its pool must still be
// there when the end runs, not wiped and gone with the thread's later objects.
TEST(EndAtExit, TheEndDrawsTheLoginLibrarysRandomBytesFirstDrawnAfterItWasSet) {
    // A process of its own: the pool is made by this thread's first draw, not by an earlier test's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const EndAtExit end([] { std::cerr << "end drew " << drewRandomBytes() << "\n"; });
            (void)drewRandomBytes();
            exitFromBelow(0);
        },
        testing::ExitedWithCode(0), "^exiting\nend drew 1\n$");
}

TEST(EndAtExit, OnlyTheEndThatStandsRunsAndNoneOnceItIsGone) {
    struct Row {
        const char* name;
        void (*run)();
        const char* stderrText;
    };
    const Row rows[] = {
        {"a second end stands in for the first",
         [] {
             const EndAtExit first([] { std::cerr << "first\n"; });
             const EndAtExit second([] { std::cerr << "second\n"; });
             exitFromBelow(0);
         },
         "^exiting\nsecond\n$"},
        {"the first again once the second is gone",
         [] {
             const EndAtExit first([] { std::cerr << "first\n"; });
             {
                 const EndAtExit second([] { std::cerr << "second\n"; });
             }
             exitFromBelow(0);
         },
         "^exiting\nfirst\n$"},
        {"none once it is gone",
         [] {
             {
                 const EndAtExit gone([] { std::cerr << "gone\n"; });
             }
             exitFromBelow(0);
         },
         "^exiting\n$"},
    };
    for (const auto& row : rows) {
        EXPECT_EXIT(row.run(), testing::ExitedWithCode(0), row.stderrText) << row.name;
    }
}

}  // namespace
}  // namespace app::endatexittest
