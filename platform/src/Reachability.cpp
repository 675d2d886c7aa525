/*
 * Tells subscribers on their own loops when the network status changes, and answers status
 * questions for the default route or one host. A publish walks the shared registry and posts one
 * task per subscriber, and that task checks the subscription's flag again before calling the
 * listener. The system variant gets its changes from a monitor running on a private loop thread,
 * while the fake one is set by hand. Both turn to publish only when the general status differs
 * from the last. Host answers are worked out when asked and are not published.
 */
#include "platform/Reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ReachabilityMonitor.h"
#include "RouteNotices.h"
#include "platform/Device.h"
#include "platform/ThreadLoop.h"

namespace platform {

// Shared by the publisher and, weakly, by its subscriptions, so a subscription may outlive the
// Reachability that made it.
struct Reachability::Registry {
    struct Subscriber {
        Loop* loop;
        // Shared with posted tasks, so erasing the subscriber does not destroy a listener that a
        // task still holds.
        std::shared_ptr<Listener> listener;
        // Doubles as the subscriber's identity: reset() finds its entry by comparing this pointer.
        std::shared_ptr<bool> alive;
    };
    std::mutex mutex;
    std::vector<Subscriber> subscribers;  // guarded by mutex
};

Reachability::Reachability() : m_registry(std::make_shared<Registry>()) {}

Reachability::~Reachability() = default;

Reachability::Subscription& Reachability::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Ends the subscription held so far; otherwise its entry would stay registered with
        // nothing left to remove it.
        reset();
        m_registry = std::move(other.m_registry);
        m_alive = std::move(other.m_alive);
    }
    return *this;
}

void Reachability::Subscription::reset() {
    if (!m_alive) {
        return;
    }
    // Cleared for a change already posted; left under the registry's lock, so that no publish
    // reaches the loop afterwards.
    *m_alive = false;
    if (auto registry = m_registry.lock()) {
        std::lock_guard lock(registry->mutex);
        std::erase_if(registry->subscribers,
                      [&](const Registry::Subscriber& s) { return s.alive == m_alive; });
    }
    m_registry.reset();
    m_alive.reset();
}

// The listener hears later changes only, not the present status. The loop is kept as a plain
// pointer, so it must outlive the subscription.
Reachability::Subscription Reachability::subscribe(Loop& deliverOn, Listener listener) {
    auto alive = std::make_shared<bool>(true);
    std::lock_guard lock(m_registry->mutex);
    m_registry->subscribers.push_back({&deliverOn, std::make_shared<Listener>(std::move(listener)), alive});
    return Subscription(m_registry, alive);
}

void Reachability::publish(NetworkStatus status) {
    std::lock_guard lock(m_registry->mutex);
    for (const auto& s : m_registry->subscribers) {
        // The flag is read on the subscriber's loop, where it is also cleared.
        s.loop->post([alive = std::weak_ptr<bool>(s.alive), listener = s.listener, status] {
            if (auto flag = alive.lock(); flag && *flag) {
                (*listener)(status);
            }
        });
    }
}

NetworkStatus FakeReachability::status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

NetworkStatus FakeReachability::statusForHost(const std::string& host) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [name, status] : m_hosts) {
        if (name == host) {
            return status;
        }
    }
    return m_status;
}

// The lock is released before publishing, so this mutex and the registry's are not held together.
// Setting the same status again publishes nothing.
void FakeReachability::set(NetworkStatus status) {
    {
        std::lock_guard lock(m_mutex);
        if (m_status == status) {
            return;
        }
        m_status = status;
    }
    publish(status);
}

// Changes only what statusForHost answers; subscribers are not told.
void FakeReachability::setForHost(const std::string& host, NetworkStatus status) {
    std::lock_guard lock(m_mutex);
    for (auto& [name, current] : m_hosts) {
        if (name == host) {
            current = status;
            return;
        }
    }
    m_hosts.emplace_back(host, status);
}

// An interface counts only when it is up, running and has an IPv4 address. The name then decides
// by its start: wwan0 gives MobileData, while eth0, matching no prefix, gives WiFi.
NetworkStatus statusOfInterface(const InterfaceState& state) {
    if (!state.up || !state.running || !state.hasIpv4) {
        return NetworkStatus::NotReachable;
    }
    for (const char* prefix : {"wwan", "ww", "rmnet", "ppp"}) {
        if (state.name.rfind(prefix, 0) == 0) {
            return NetworkStatus::MobileData;
        }
    }
    return NetworkStatus::WiFi;
}

// Only the interface carrying the route counts: a working one beside it does not help, and a route
// naming an interface absent from the list gives NotReachable.
NetworkStatus statusOfRoute(const std::vector<InterfaceState>& interfaces,
                            const std::optional<std::string>& routeInterface) {
    if (!routeInterface) {
        return NetworkStatus::NotReachable;
    }
    for (const auto& state : interfaces) {
        if (state.name == *routeInterface) {
            return statusOfInterface(state);
        }
    }
    return NetworkStatus::NotReachable;
}

namespace {

// getifaddrs lists an interface once per address, so entries with the same name are merged into
// one state. A failed call gives an empty list, which statusOfRoute turns into NotReachable.
std::vector<InterfaceState> readInterfaces() {
    std::vector<InterfaceState> out;
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) {
        return out;
    }
    for (const ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next) {
        InterfaceState* state = nullptr;
        for (auto& known : out) {
            if (known.name == entry->ifa_name) {
                state = &known;
            }
        }
        if (state == nullptr) {
            out.push_back({entry->ifa_name});
            // Points into the vector, so it is used only until the next push_back, which may move
            // the elements.
            state = &out.back();
        }
        state->up = (entry->ifa_flags & IFF_UP) != 0;
        state->running = (entry->ifa_flags & IFF_RUNNING) != 0;
        state->loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            // Set but not cleared, so an IPv6 entry for the same interface does not undo it.
            state->hasIpv4 = true;
        }
    }
    freeifaddrs(raw);
    return out;
}

// The interface that the kernel would send to the address from: connecting a UDP socket sends
// nothing, it only picks the route.
std::optional<std::string> interfaceTowards(const in_addr& target) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr = target;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // The connect fails when no route leads to the address. When it succeeds, getsockname gives
    // the local address the kernel chose, which is then looked up among the interfaces.
    const bool routed = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    ::close(fd);
    if (!routed) {
        return std::nullopt;
    }
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) {
        return std::nullopt;
    }
    std::optional<std::string> name;
    for (const ifaddrs* entry = raw; entry != nullptr && !name; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == local.sin_addr.s_addr) {
            // Copied into the string here, because freeifaddrs releases the name.
            name = entry->ifa_name;
        }
    }
    freeifaddrs(raw);
    return name;
}

}  // namespace

struct SystemReachability::Impl {
    explicit Impl(SystemReachability& owner) {
        // Opened before the first read, so that a change during it is waiting on the socket.
        std::string why;
        auto notices = detail::NoticeSocket::openRoute(&why);
        monitor.emplace(
            loop, std::move(notices), &read, [&owner](NetworkStatus now) { owner.publish(now); },
            std::move(why));
    }

    // Used for the first status and for every later reading, so both judge the default route
    // alike.
    static NetworkStatus read() { return statusOfRoute(readInterfaces(), defaultRouteInterface()); }

    // The loop's thread sleeps in poll() on the route socket until the kernel announces a change.
    ThreadLoop loop{"reachability", ThreadLoop::Waits::TasksAndDescriptors};
    // Declared after the loop so that it is destroyed first: its destructor still calls the loop.
    // It is optional because the socket must be opened before it can be built.
    std::optional<detail::ReachabilityMonitor> monitor;
};

SystemReachability::SystemReachability() : m_impl(std::make_unique<Impl>(*this)) {}

SystemReachability::~SystemReachability() {
    // Stopped before the members are destroyed, so that no status is published through an owner
    // already being torn down. The monitor's destructor allows for a stopped loop.
    m_impl->loop.stop();
}

NetworkStatus SystemReachability::status() const {
    return m_impl->monitor->status();
}

// Only an IPv4 address in dotted form gets its own answer; a host name is not resolved and gets
// the general status. The route and interfaces are read afresh on the calling thread.
NetworkStatus SystemReachability::statusForHost(const std::string& host) const {
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) != 1) {
        return status();
    }
    const auto name = interfaceTowards(address);
    if (!name) {
        return NetworkStatus::NotReachable;
    }
    for (const auto& state : readInterfaces()) {
        if (state.name == *name) {
            return statusOfInterface(state);
        }
    }
    return NetworkStatus::NotReachable;
}

}  // namespace platform
