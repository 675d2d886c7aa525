#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Result.h"

namespace platform {

// Why a network operation failed. Kinds, not errno numbers: callers branch on them, and pass
// their integer values on where an error code is reported.
enum class NetError : int {
    Refused = 1,
    Unreachable = 2,
    TimedOut = 3,
    NameNotFound = 4,
    ClosedByPeer = 5,
    Other = 6,
    // The peer sent more than the caller allowed (a response or a frame past its size limit).
    TooLarge = 7,
};

[[nodiscard]] std::string_view describe(NetError error);

// A numeric address (IPv4 dotted or IPv6 text) and a port.
struct Endpoint {
    std::string address;
    std::uint16_t port = 0;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// No time-out: the operation waits as long as it takes.
inline constexpr Millis kNoTimeout{-1};

// Turns a host name into numeric addresses, in the order they should be tried. Never blocks the
// caller: the answer arrives through the callback, exactly once, on any thread.
class Resolver {
public:
    using Addresses = std::vector<std::string>;
    using Callback = std::function<void(Result<Addresses, NetError>)>;
    virtual ~Resolver() = default;
    virtual void resolve(const std::string& host, Callback done) = 0;
};

// A resolver that knows only the names it was given; every other name is not found. Tests use it
// so that nothing asks the real name service.
class StaticResolver final : public Resolver {
public:
    void add(const std::string& host, Addresses addresses);
    void resolve(const std::string& host, Callback done) override;

private:
    std::mutex m_mutex;
    std::map<std::string, Addresses> m_hosts;  // guarded by m_mutex
};

// Consulted before every connection attempt to an address; a kind it answers fails the attempt
// as if the network had said so. Tests produce unreachable addresses with it.
using ConnectFault = std::function<std::optional<NetError>(const Endpoint& target)>;

}  // namespace platform
