/*
 * Draws buffers of several sizes from SecureRandomSource and compares them, once between a parent
 * and its forked child and once between successive draws on one object, to catch repeated bytes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>
#include <vector>

#include "login/RandomSource.h"

namespace {

using Block = std::array<std::uint8_t, 16>;

TEST(SecureRandomSource, ForkedProcessesNeverShareBytes) {
    login::SecureRandomSource random;
    Block before{};
    ASSERT_TRUE(random.fill(before));  // the pool now holds bytes a child could inherit
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    // The child leaves through _exit, which skips the exit handlers inherited from the test
    // program, and its status tells the parent whether both the fill and the write worked.
    if (pid == 0) {
        Block child{};
        const bool ok = random.fill(child);
        const bool sent =
            ::write(pipeFds[1], child.data(), child.size()) == static_cast<ssize_t>(child.size());
        ::_exit(ok && sent ? 0 : 1);
    }
    Block parent{};
    ASSERT_TRUE(random.fill(parent));
    Block child{};
    ASSERT_EQ(::read(pipeFds[0], child.data(), child.size()), static_cast<ssize_t>(child.size()));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(parent, child);
}

TEST(SecureRandomSource, EveryDrawIsFreshAcrossPoolRefillsAndLargeRequests) {
    login::SecureRandomSource random;
    std::set<std::vector<std::uint8_t>> seen;
    // Sizes that straddle the pool's end and go past its size.
    for (const std::size_t size : {16u, 4000u, 200u, 16u, 5000u, 16u, 4096u, 16u}) {
        std::vector<std::uint8_t> bytes(size);
        ASSERT_TRUE(random.fill(bytes));
        // The first 16 bytes stand for the whole draw because 16 is the smallest size, so draws of
        // different sizes can be compared.
        EXPECT_TRUE(seen.insert(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16)).second) << size;
    }
}

}  // namespace
