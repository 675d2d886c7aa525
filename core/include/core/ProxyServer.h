#pragma once
// The long-lived TCP channel to the access proxy: the proxy body on top of the frame, payloads
// enciphered under the session key, the command-403 unwrapping, dispatch to the registered
// services (first taker wins), the hello heartbeat, and the connection events for the account.
//
// Owned and used on one loop, the channel's thread: connect, disconnect and sends are posted to
// it and run later in call order; received Messages, dispatch and the heartbeat run there too.
// Only registration may come from any thread (the delegate list has its own lock).

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/NetworkInterface.h"
#include "core/ProtocolDelegate.h"
#include "core/ProtocolDriver.h"
#include "core/ServerDelegate.h"
#include "login/RandomSource.h"
#include "platform/Loop.h"
#include "platform/NetworkService.h"
#include "platform/Random.h"
#include "platform/RepeatingTimer.h"

namespace core {

using SessionKey = std::array<std::uint8_t, 16>;

inline constexpr std::uint16_t kWrappedCommand = 403;
inline constexpr std::uint16_t kFallbackProxyPort = 8000;
inline constexpr double kDefaultHelloInterval = 55.0;
// The enciphered payload and its length are built in 10240 bytes.
inline constexpr std::size_t kMaxEncipheredPayload = 10222;
inline constexpr std::size_t kMaxWrappedCipher = 10240;

class ProxyServer final : public NetworkInterface, public ProtocolDelegate {
public:
    struct Services {
        // Asked before each hello while fewer than 4 are unanswered: the join-event report.
        std::function<void()> reportJoinEvents;
        // Picks the fall-back ports (a 32-bit number modulo the number of ports).
        platform::Random* random = nullptr;
        // Pads and salts the cipher; the system's secure source when none.
        login::RandomSource* cipherRandom = nullptr;
        // How long a connect may take before it ends as a failure (kNoTimeout: as long as the
        // system tries).
        platform::Millis connectTimeout = platform::kNoTimeout;
    };

    ProxyServer(platform::Loop& loop, platform::NetworkService& network, const SessionKey& sigKey,
                std::uint32_t uin, Services services);
    ~ProxyServer() override;
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    // A later login on the same channel only replaces the session key.
    void changeSTSig(const SessionKey& sigKey);

    void setConnectionDelegate(ConnectionDelegate* delegate) { m_connectionDelegate = delegate; }
    void setAliveDelegate(AliveDelegate* delegate) { m_aliveDelegate = delegate; }
    void setIpList(std::vector<std::string> ips) { m_ipList = std::move(ips); }
    void setPortList(std::vector<std::uint32_t> ports) { m_portList = std::move(ports); }
    [[nodiscard]] const std::string& proxyHost() const { return m_proxyHost; }
    [[nodiscard]] std::uint32_t proxyPort() const { return m_proxyPort; }

    // Stores the address and runs the connection procedure later on the channel's thread. It does
    // nothing while a connection is being made or stands.
    bool connectToProxy(const std::string& host, std::uint32_t port);
    // Drops the heartbeat now and closes the connection later on the channel's thread.
    void disconnect();
    // The socket is connected and the heartbeat has not timed out.
    [[nodiscard]] bool isConnected() const;

    // Under the lock; a service listed already is not added again. Not owned.
    void registDelegate(ServerDelegate* delegate);
    void unregistDelegate(ServerDelegate* delegate);

    bool sendData(std::span<const std::uint8_t> payload, std::uint16_t command, std::uint8_t subcmd);
    bool sendDataWithReserve(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> reserved,
                             std::uint16_t command, std::uint8_t subcmd);
    // Not connected: onSocketError(1) on this channel and no. An enciphered payload over 10222
    // bytes, or a frame over 65535 bytes: no, nothing sent. Otherwise queued: yes.
    bool sendAsynTcpData(Request& request) override;
    // As sendData, for a request answered by a Message of the same command and sub-command: the
    // channel keeps it until that Message arrives, through any number of breaks. Asked while the
    // link is down, it is kept (yes) and goes out once the link is back; asked anew while the
    // restore's asking again of the same request is unanswered, it does not go out twice.
    bool sendAwaitingReply(std::span<const std::uint8_t> payload, std::uint16_t command, std::uint8_t subcmd);
    // The session check passed on a new link: every awaited request not asked on it goes out
    // again, in the order it was first asked.
    void askAgainAfterRestore();
    // The session ended, or what is awaited was given up: nothing awaited is asked again.
    void forgetAwaited();
    // Requests awaiting their reply; on the channel's thread.
    [[nodiscard]] std::size_t awaitedCount() const { return m_awaited.size(); }
    // The connection attempt current now (counted from 1; 0 before the first): a request handed
    // over under another number went on a link that has broken since.
    [[nodiscard]] std::uint64_t link() const { return m_link.load(); }
    [[nodiscard]] std::uint32_t getUin() const override { return m_uin; }

    // Heartbeat. startHello: start and fire now (0 or less: 55 s). stopHello pauses and keeps the
    // timer; reStartHello resumes it and fires now; closeTimer drops it.
    void startHello(double intervalSeconds);
    void reStartHello();
    void stopHello();
    void closeTimer();
    void helloToProxy();
    void onHello(const Message& message);
    [[nodiscard]] bool isHelloTimeout() const;
    void onHelloTimeout();
    void doHello();
    [[nodiscard]] int waitingHelloCount() const { return m_waitingHelloCount; }
    [[nodiscard]] double helloInterval() const { return m_helloInterval; }
    [[nodiscard]] bool hasHelloTimer() const { return m_helloTimer != nullptr; }

    // Body codec of the driver.
    std::uint32_t length(Request& request) override;
    void pack(const Request& request, OutputStream& out) override;
    bool unpack(InputStream& in, Message& message) override;
    void onReceive(Message& message) override;
    platform::Loop* get_dispatch_queue() override { return &m_loop; }

    void didConnectToHost(const std::string& host, std::uint16_t port) override;
    void willDisconnectWithError(platform::NetError error) override;
    void onSocketDidDisconnect() override;
    void onSocketError(std::int32_t code) override;

    [[nodiscard]] ProtocolDriver& driver() { return *m_pd; }

private:
    struct Awaited {
        Request request;  // plain, as first asked
        // The link it last went out on; 0: asked while no link stood.
        std::uint64_t link = 0;
        // It went out on that link because a restore asked it again.
        bool askedAgain = false;
    };

    void connectionProcedure();
    [[nodiscard]] bool queue(Request& request, bool awaitReply);
    // On the channel's thread: sends on the link the request was queued for, if that one stands.
    void transmit(Request& request, std::uint64_t link);
    // Lists an awaited request as gone out on the link; no when a restore asked the same one there.
    [[nodiscard]] bool await(const Request& request, std::uint64_t link);
    // A request asked while the link is down, awaited from the next restore on.
    void keepUntilRestore(const Request& request);
    void settleAwaited(const Message& message);
    [[nodiscard]] bool tryConnect();
    [[nodiscard]] bool unwrap403(Message& message) const;
    // A body that is not enciphered under the session key, and whose form carries no cipher of its
    // own: logged (once per connection) and refused.
    [[nodiscard]] bool refuseWithoutCipher(const Message& message);
    void dispatch(Message& message);
    [[nodiscard]] platform::Millis now() const { return m_loop.clock().now(); }
    // Runs the task later on the channel's thread, unless the channel is gone by then.
    void perform(std::function<void(ProxyServer&)> task);

    platform::Loop& m_loop;
    Services m_services;
    std::unique_ptr<ProtocolDriver> m_pd;
    SessionKey m_sigKey;
    std::uint32_t m_uin;

    mutable std::mutex m_dispatchLock;
    std::vector<ServerDelegate*> m_delegates;  // guarded by m_dispatchLock

    std::unique_ptr<platform::RepeatingTimer> m_helloTimer;
    double m_helloInterval = kDefaultHelloInterval;
    int m_waitingHelloCount = 0;
    // Monotonic time of the last answered hello; none: no answer to measure from.
    std::optional<platform::Millis> m_lastHelloTime;
    bool m_loggedUncipheredDrop = false;  // on the channel's thread; reset by each connection
    std::deque<Awaited> m_awaited;        // on the channel's thread

    std::string m_proxyHost;
    std::uint32_t m_proxyPort = 0;
    std::vector<std::string> m_ipList;
    std::vector<std::uint32_t> m_portList;
    ConnectionDelegate* m_connectionDelegate = nullptr;
    AliveDelegate* m_aliveDelegate = nullptr;
    std::shared_ptr<ProxyServer*> m_self;
    // Counts the connection attempts that started: what a queued send or a send error belongs to.
    // A link that broke has reported its break; a late failure on it must not close the link made
    // after it. Written on the channel's thread, read by senders on any thread.
    std::atomic<std::uint64_t> m_link{0};
};

}  // namespace core
