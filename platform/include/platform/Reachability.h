#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Loop.h"

namespace platform {

// How the network can be reached. The values are the ones the client reports and compares.
enum class NetworkStatus : int { NotReachable = 0, MobileData = 1, WiFi = 2 };

// The network's reachability, with changes posted to the subscribers' loops (the main loop).
class Reachability {
    struct Registry;

public:
    using Listener = std::function<void(NetworkStatus status)>;

    // Ends its subscription when destroyed; destroyed on the subscriber's loop, no change is
    // delivered afterwards and nothing more is posted to that loop, which may then go away.
    class Subscription {
    public:
        Subscription() = default;
        ~Subscription() { reset(); }
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        void reset();

    private:
        friend class Reachability;
        Subscription(std::weak_ptr<Registry> registry, std::shared_ptr<bool> alive)
            : m_registry(std::move(registry)), m_alive(std::move(alive)) {}
        std::weak_ptr<Registry> m_registry;
        std::shared_ptr<bool> m_alive;
    };

    Reachability();
    virtual ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Through the default route.
    [[nodiscard]] virtual NetworkStatus status() const = 0;
    // Towards a host: a numeric address is looked up in the routing table; a name, which would
    // need the name service, gets the default route's answer.
    [[nodiscard]] virtual NetworkStatus statusForHost(const std::string& host) const = 0;

    [[nodiscard]] Subscription subscribe(Loop& deliverOn, Listener listener);

protected:
    // Posts the new status to every subscriber.
    void publish(NetworkStatus status);

private:
    // Subscriptions hold it weakly and leave it when they end; one that outlives the notifier
    // finds it gone.
    std::shared_ptr<Registry> m_registry;
};

// For tests: the status is what the test sets.
class FakeReachability final : public Reachability {
public:
    explicit FakeReachability(NetworkStatus status = NetworkStatus::WiFi) : m_status(status) {}
    [[nodiscard]] NetworkStatus status() const override;
    [[nodiscard]] NetworkStatus statusForHost(const std::string& host) const override;
    // Changes the status and notifies when it differs.
    void set(NetworkStatus status);
    // A different answer for one host.
    void setForHost(const std::string& host, NetworkStatus status);

private:
    mutable std::mutex m_mutex;
    NetworkStatus m_status;                                      // guarded by m_mutex
    std::vector<std::pair<std::string, NetworkStatus>> m_hosts;  // guarded by m_mutex
};

// What the kernel says about one network interface.
struct InterfaceState {
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool hasIpv4 = false;
};

// The status that an interface gives: a cellular modem's (named wwan*, ww*, rmnet*, ppp*) is mobile
// data, every other working link counts as Wi-Fi (not metered).
[[nodiscard]] NetworkStatus statusOfInterface(const InterfaceState& state);
// The status through the interface of the default route; not reachable without a default route or
// when its interface is down.
[[nodiscard]] NetworkStatus statusOfRoute(const std::vector<InterfaceState>& interfaces,
                                          const std::optional<std::string>& routeInterface);

// Reads the kernel's interfaces and IPv4 routes, on a thread of its own: again whenever the kernel
// announces a change of links, addresses or routes; each second where it announces none (a sandbox
// without route sockets).
class SystemReachability final : public Reachability {
public:
    SystemReachability();
    ~SystemReachability() override;
    [[nodiscard]] NetworkStatus status() const override;
    [[nodiscard]] NetworkStatus statusForHost(const std::string& host) const override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
