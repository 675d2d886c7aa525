#pragma once
// The transfer channel: one opaque payload of a library feature to the login server's transfer
// service (command 0x0812) and the reply payload back, over a connection of its own to the current
// server of the shared server list. One transfer at a time, no retry inside.
//
// Owned by one loop, named by its creator: every call is made there and every result is delivered
// there (the adapter is handed that loop too).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "login/MemSig.h"
#include "login/RandomSource.h"
#include "login/net/SocketNetworkAdapter.h"
#include "login/protocol/PloginPkgHead.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"

namespace login {

class PfloginPlatformInfo;
class PloginTransport;

inline constexpr std::uint16_t kTransferPort = 8080;

// Send results.
inline constexpr std::uint8_t kTransportSent = 0;
inline constexpr std::uint8_t kTransportNoServer = 5;
inline constexpr std::uint8_t kTransportTooLarge = 17;

inline constexpr const char* kRspPkgError = "rsp pkg error";

// The transport's receiver of results.
class PloginTransportDelegate {
public:
    virtual ~PloginTransportDelegate() = default;
    virtual void tranSelfSuccess(PloginTransport& transport, std::vector<std::uint8_t> data) = 0;
    virtual void tranSelfFailed(PloginTransport& transport, std::int32_t result,
                                const std::optional<std::string>& msg) = 0;
};

// What a transport reaches the world with. All must outlive it.
struct PloginTransportServices {
    platform::Loop& owner;
    LoginNetwork network;
    PfloginPlatformInfo& platform;
    RandomSource& random;
    // The transfer service's port on every login server.
    std::uint16_t port = kTransferPort;
};

class PloginTransport final : public SocketNetworkAdapterProtocol {
public:
    PloginTransport(PloginTransportServices services, std::uint16_t clientVer, std::uint32_t pubNo,
                    std::uint32_t clientType, PloginTransportDelegate* delegate);
    ~PloginTransport() override;
    PloginTransport(const PloginTransport&) = delete;
    PloginTransport& operator=(const PloginTransport&) = delete;

    // 0 sent (a result follows), 5 no server or the connection attempt was refused, 17 too large.
    [[nodiscard]] std::uint8_t sendToPfloginTran(std::uint32_t uin, std::uint32_t appid, std::uint32_t role,
                                                 std::int32_t tranType, const MemSig* st, const MemSig* a2,
                                                 std::span<const std::uint8_t> data, std::uint32_t svrTime,
                                                 std::uint8_t isEcdh);
    // 0 connected or connecting, 1 refused at once, 5 no host.
    [[nodiscard]] int connectToRemortServer();
    void disconnect();
    // Drops the connection and whatever it would still deliver.
    bool resetTransport();
    [[nodiscard]] std::uint8_t cReplyCode() const { return m_cReplyCode; }
    [[nodiscard]] bool isEcdhEnable() const { return m_isEcdhEnable; }
    [[nodiscard]] const std::optional<std::vector<std::uint8_t>>& ecdhBackSig() const {
        return m_ecdhBackSig;
    }

    void onSocketDidReadData(SocketNetworkAdapter& sock, std::vector<std::uint8_t> data,
                             std::int64_t tag) override;
    void onSocketDidDisconnectWithError(SocketNetworkAdapter& sock, const TransportError& error) override;
    void onSocketDidDisconnect(SocketNetworkAdapter& sock) override;
    void onSocketDidConnectToHost(SocketNetworkAdapter& sock, const std::string& host,
                                  std::uint16_t port) override;

private:
    void makeAdapter();
    void readReplyHead(std::span<const std::uint8_t> bytes);
    void readReplyBody(std::span<const std::uint8_t> bytes);
    void recvPkgError();
    void deliverSuccess(std::vector<std::uint8_t> data);
    void deliverFailure(std::int32_t result, const std::optional<std::string>& msg);

    platform::Loop& m_loop;
    LoginNetwork m_network;
    PfloginPlatformInfo& m_platform;
    RandomSource& m_random;
    std::uint16_t m_port;
    PloginTransportDelegate* m_delegate;

    PloginPkgHead m_pkgHead;
    std::unique_ptr<SocketNetworkAdapter> m_socketAdapter;
    std::uint8_t m_cReplyCode = 0;
    double m_timeOut = 10;
    std::array<std::uint8_t, 16> m_sKey{};
    std::array<std::uint8_t, 16> m_a1Key{};
    bool m_isEcdhEnable = true;
    std::optional<std::vector<std::uint8_t>> m_ecdhBackSig;
    // Set from a send until its result is delivered or the transport is reset.
    bool m_awaitingReply = false;
    platform::Liveness m_liveness;
};

}  // namespace login
