#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace peers {
class Waker;
}

namespace peers::detail {

// A listening or bound socket on 127.0.0.1 on the given port, or one the system chooses when it is 0;
// the bound port is written back. Throws naming the port when it is taken.
int openLoopback(int type, std::uint16_t& port);
bool writeAll(int fd, const std::uint8_t* data, std::size_t size);
bool writeAll(int fd, const std::string& text);

// A peer thread's loop: waits on the waker and fd, calls onReadable whenever fd can be read, and
// returns once quit (guarded by mutex) is set and the waker rung.
void serveUntilQuit(Waker& waker, int fd, std::mutex& mutex, const bool& quit,
                    const std::function<void()>& onReadable);

}  // namespace peers::detail
