#pragma once
// The login library's transport: one socket-style interface (connect, write a frame, read exactly
// N bytes under a tag, disconnect; four events) over a TCP connection or, when the server list's
// transport kind is HTTP, over one HTTP POST per frame whose reply body serves the reads.
//
// Owned by one loop: every call is made there and every event arrives there, delivered directly
// (TcpSocket and HttpClient already deliver on it), so an event never waits for a queue that may be
// waiting for the adapter. After disconnect() no event of the abandoned exchange arrives.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "login/net/TransportError.h"
#include "platform/Http.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/NetworkService.h"
#include "platform/TcpSocket.h"

namespace login {

class PfloginPlatformInfo;
class SocketNetworkAdapter;
class SVFConnect;

// The events of the adapter, sent to its user.
class SocketNetworkAdapterProtocol {
public:
    virtual ~SocketNetworkAdapterProtocol() = default;
    // A read completed with exactly the requested number of bytes.
    virtual void onSocketDidReadData(SocketNetworkAdapter& sock, std::vector<std::uint8_t> data,
                                     std::int64_t tag) = 0;
    // The connection or exchange ended by a failure or time-out.
    virtual void onSocketDidDisconnectWithError(SocketNetworkAdapter& sock, const TransportError& error) = 0;
    // The TCP connection ended without an error.
    virtual void onSocketDidDisconnect(SocketNetworkAdapter& sock) = 0;
    // TCP: the connection stands. HTTP: the reply head arrived.
    virtual void onSocketDidConnectToHost(SocketNetworkAdapter& sock, const std::string& host,
                                          std::uint16_t port) = 0;
};

// The receiver side of a service-channel connection (SVFConnect).
class SVFConnectProtocol {
public:
    virtual ~SVFConnectProtocol() = default;
    virtual void svfconnectionDidConnectToHost(SVFConnect& connection, const std::string& host,
                                               std::uint16_t port) = 0;
    virtual void svfconnectionDidReceiveData(SVFConnect& connection, std::vector<std::uint8_t> data) = 0;
    virtual void svfconnectionDidFailWithError(SVFConnect& connection, const TransportError& error) = 0;
};

// What the adapter reaches the network with. All must outlive the adapter.
struct LoginNetwork {
    platform::NetworkService& network;
    platform::HttpClient& http;
};

inline constexpr const char* kLoginProxyPath = "/cgi-bin/plogin_proxy_login";

// The URL of an HTTP exchange: the port appears when it is not 80.
[[nodiscard]] std::string loginProxyUrl(const std::string& host, std::uint16_t port);

class SocketNetworkAdapter final : public SVFConnectProtocol {
public:
    // The platform information gives the shared server list, whose transport kind every call
    // reads anew.
    SocketNetworkAdapter(platform::Loop& owner, LoginNetwork network, PfloginPlatformInfo& info,
                         SocketNetworkAdapterProtocol* delegate);
    ~SocketNetworkAdapter() override;
    SocketNetworkAdapter(const SocketNetworkAdapter&) = delete;
    SocketNetworkAdapter& operator=(const SocketNetworkAdapter&) = delete;

    void setDelegate(SocketNetworkAdapterProtocol* delegate);
    // Hands the adapter to another loop, which then makes every call and receives every event.
    // None is ignored; so is a move while a connection or an exchange is under way.
    void setSocketDispatchQueue(platform::Loop* queue);

    // TCP: starts connecting and answers whether it started (a refused port arrives later as a
    // disconnect with an error). HTTP: prepares the request; true at once.
    bool connectToHost(const std::string& host, std::uint16_t port, double timeoutSeconds,
                       TransportError* error = nullptr);
    // TCP: sends the frame. HTTP: posts it, with the request's own time-out at twice the given one
    // and a time-out event after the given one.
    void writeData(std::vector<std::uint8_t> bytes, double timeoutSeconds, std::int64_t tag);
    // A read the HTTP reply buffer can serve is delivered before this returns.
    void readDataToLength(std::size_t length, double timeoutSeconds, std::int64_t tag);
    void disconnect();
    [[nodiscard]] bool isConnected() const;

    // Bytes of the last HTTP reply not yet handed out.
    [[nodiscard]] std::size_t bufferedReplyBytes() const { return m_rspData.size(); }

    void svfconnectionDidConnectToHost(SVFConnect& connection, const std::string& host,
                                       std::uint16_t port) override;
    void svfconnectionDidReceiveData(SVFConnect& connection, std::vector<std::uint8_t> data) override;
    void svfconnectionDidFailWithError(SVFConnect& connection, const TransportError& error) override;

private:
    struct PendingRead {
        std::int64_t tag = 0;
        std::size_t length = 0;
    };

    [[nodiscard]] bool httpKind() const;
    void makeSocket();
    void onTcpDisconnected(std::optional<platform::NetError> error);
    void startHttpTimer(double timeoutSeconds);
    void onHttpHead(std::uint64_t exchange, int status);
    void onHttpData(std::uint64_t exchange, std::vector<std::uint8_t> piece);
    void onHttpComplete(std::uint64_t exchange, std::optional<platform::NetError> error);
    void fail(const TransportError& error);
    // Serves the first pending read from the buffer; answers the error code when it cannot.
    void serveFirstRead(std::int32_t noReadCode, std::int32_t shortCode);
    std::vector<std::uint8_t> cutFront(std::size_t length);
    // Runs on the owner loop: at once when the caller is on it, else posted.
    void onOwner(platform::Task task);

    platform::Loop* m_loop;
    LoginNetwork m_network;
    PfloginPlatformInfo& m_info;
    SocketNetworkAdapterProtocol* m_delegate;
    std::unique_ptr<platform::TcpSocket> m_tcpSocket;
    // Set while the adapter closes its own socket, whose close reports a disconnect at once.
    bool m_closingSocket = false;

    // HTTP exchange.
    platform::HttpRequest m_urlRequest;
    std::optional<platform::HttpClient::RequestId> m_httpRequest;
    std::string m_httpHost;
    std::uint16_t m_httpPort = 80;
    platform::TimerId m_adapterTimer;
    std::vector<std::uint8_t> m_rspData;
    std::deque<PendingRead> m_rspReadArray;
    // Moves on with every connect and disconnect; callbacks of an earlier exchange are dropped.
    std::uint64_t m_exchange = 0;
    platform::Liveness m_liveness;
};

}  // namespace login
