#pragma once

// A standard header before asio: asio picks the allocator of its handler memory from the standard
// library's configuration, so a unit that met asio first would free with another allocator than
// the units that allocate (which shows once this file opens a unit, as in a unity batch).
#include <cstdlib>

#include <asio.hpp>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "NetErrors.h"
#include "platform/Loop.h"
#include "platform/NetworkService.h"

namespace platform {

namespace detail {

// Lets the network thread post to a socket's owning loop only while the socket lives: the owner
// detaches it before the socket (and possibly its loop) goes away.
class OwnerLink {
public:
    explicit OwnerLink(Loop& loop) : m_loop(&loop) {}
    void post(Task task) {
        std::lock_guard lock(m_mutex);
        if (m_loop != nullptr) {
            m_loop->post(std::move(task));
        }
    }
    void detach() {
        std::lock_guard lock(m_mutex);
        m_loop = nullptr;
    }

private:
    std::mutex m_mutex;
    Loop* m_loop;  // guarded by m_mutex
};

[[nodiscard]] NetError netErrorFromAsio(const asio::error_code& error);

}  // namespace detail

struct NetworkService::Impl {
    explicit Impl(Options options);
    ~Impl();

    // Runs fn on the network thread and waits for its answer. Never called on that thread.
    template <class F>
    auto call(F fn) -> decltype(fn()) {
        std::packaged_task<decltype(fn())()> task(std::move(fn));
        auto result = task.get_future();
        asio::post(io, [&task] { task(); });
        return result.get();
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::unique_ptr<Resolver> systemResolver;
    Resolver* resolver;
    ConnectFault connectFault;
    std::thread thread;
};

}  // namespace platform
