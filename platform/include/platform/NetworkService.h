#pragma once

#include <memory>

#include "platform/Net.h"

namespace platform {

// The network thread: every TCP and UDP socket does its I/O there and posts its events to the
// loop that owns it, except UDP sends, which the owning loop writes itself, and UDP sockets of a
// loop that waits on descriptors, which do all their I/O there. Must outlive every socket made on
// it.
class NetworkService {
public:
    struct Options {
        // Resolves host names for TCP connects; the system's name service when none is given.
        // Must outlive the service.
        Resolver* resolver = nullptr;
        ConnectFault connectFault;
    };
    NetworkService();
    explicit NetworkService(Options options);
    ~NetworkService();
    NetworkService(const NetworkService&) = delete;
    NetworkService& operator=(const NetworkService&) = delete;

    [[nodiscard]] Resolver& resolver();

    struct Impl;
    [[nodiscard]] Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
