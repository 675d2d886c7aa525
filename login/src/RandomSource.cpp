#include "login/RandomSource.h"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace login {

namespace {

constexpr std::size_t kPoolBytes = 4096;

// Counts fork()s: a child must not hand out the bytes its parent already holds.
std::atomic<std::uint64_t> g_forks{0};

void countFork() {
    g_forks.fetch_add(1);
}

bool fromKernel(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

struct Pool {
    std::array<std::uint8_t, kPoolBytes> bytes{};
    std::size_t used = kPoolBytes;
    std::uint64_t forks = 0;
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() { explicit_bzero(bytes.data(), bytes.size()); }
};

}  // namespace

bool SecureRandomSource::fill(std::span<std::uint8_t> out) {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, countFork); });
    if (out.size() >= kPoolBytes) {
        return fromKernel(out);
    }
    thread_local Pool pool;
    if (const std::uint64_t forks = g_forks.load(); pool.forks != forks) {
        explicit_bzero(pool.bytes.data(), pool.bytes.size());
        pool.used = kPoolBytes;
        pool.forks = forks;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        if (pool.used == kPoolBytes) {
            if (!fromKernel(pool.bytes)) {
                return false;
            }
            pool.used = 0;
        }
        const std::size_t n = std::min(out.size() - done, kPoolBytes - pool.used);
        std::memcpy(out.data() + done, pool.bytes.data() + pool.used, n);
        explicit_bzero(pool.bytes.data() + pool.used, n);
        pool.used += n;
        done += n;
    }
    return true;
}

RandomSource& secureRandomSource() {
    static SecureRandomSource source;
    return source;
}

}  // namespace login
