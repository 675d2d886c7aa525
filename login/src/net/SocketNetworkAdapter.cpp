/*
 * Carries login traffic over a TCP socket or an HTTP POST behind one socket-like set of calls and
 * delegate events. The caller connects, writes and asks for reads of exact lengths; over TCP these
 * go to the socket, while over HTTP the write starts the request and the reads are cut from the
 * reply gathered in m_rspData. HTTP callbacks carry the value m_exchange had when the request
 * began, so those of an exchange ended since are dropped. HTTP failures go through fail, which
 * closes first and then tells the delegate. Replies from an SVFConnect enter the same buffer and
 * read queue, on the owner's loop.
 */
#include "login/net/SocketNetworkAdapter.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "login/PfloginPlatformInfo.h"
#include "login/net/RemortServerList.h"

namespace login {

namespace {

// Seconds as the caller gives them; a negative time-out waits as long as it takes.
platform::Millis toMillis(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, also means no time-out. 1.5
    // seconds give 1500 ms.
    if (!(seconds >= 0)) {
        return platform::kNoTimeout;
    }
    return platform::Millis{std::llround(seconds * 1000.0)};
}

// The arguments arrive as long long, so a pattern may hold up to two %lld and no other conversion.
// A pattern with one ignores b; text beyond 127 characters is cut.
std::string format(const char* pattern, long long a, long long b = 0) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

}  // namespace

// Errors found by the adapter itself have no platform error behind them, hence the empty last
// field; fromNet fills it and uses the platform's code and description.
TransportError TransportError::own(std::int32_t code, std::string description) {
    return {kPfloginErrorDomain, code, std::move(description), std::nullopt};
}

TransportError TransportError::fromNet(platform::NetError error) {
    return {kPlatformNetErrorDomain, static_cast<std::int32_t>(error), std::string(platform::describe(error)),
            error};
}

std::string loginProxyUrl(const std::string& host, std::uint16_t port) {
    const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port == 0 || port == 80) {
        return "http://" + name + kLoginProxyPath;
    }
    return "http://" + name + ":" + std::to_string(port) + kLoginProxyPath;
}

SocketNetworkAdapter::SocketNetworkAdapter(platform::Loop& owner, LoginNetwork network,
                                           PfloginPlatformInfo& info, SocketNetworkAdapterProtocol* delegate)
    : m_loop(&owner), m_network(network), m_info(info), m_delegate(delegate) {
    m_rspData.reserve(1000);
    makeSocket();
}

SocketNetworkAdapter::~SocketNetworkAdapter() {
    // Tasks posted by onOwner capture this, as do the timer and request handlers, so all of them
    // are ended before the members go.
    m_liveness.end();
    if (m_adapterTimer.valid()) {
        m_loop->cancelTimer(m_adapterTimer);
    }
    if (m_httpRequest) {
        m_network.http.cancel(*m_httpRequest);
    }
    // Destroying the socket sends no event.
    m_tcpSocket.reset();
}

void SocketNetworkAdapter::makeSocket() {
    platform::TcpSocket::Handler handler;
    handler.onConnected = [this](const platform::Endpoint& remote) {
        if (m_delegate != nullptr) {
            m_delegate->onSocketDidConnectToHost(*this, remote.address, remote.port);
        }
    };
    handler.onRead = [this](std::vector<std::uint8_t> bytes, platform::TcpSocket::Tag tag) {
        if (m_delegate != nullptr) {
            m_delegate->onSocketDidReadData(*this, std::move(bytes), tag);
        }
    };
    handler.onDisconnected = [this](std::optional<platform::NetError> error) { onTcpDisconnected(error); };
    m_tcpSocket = std::make_unique<platform::TcpSocket>(*m_loop, m_network.network, std::move(handler));
}

// Whatever is not NETWORK_TYPE_BIN counts as HTTP. The answer is read from the server info at each
// call and may change between connecting and writing.
bool SocketNetworkAdapter::httpKind() const {
    return m_info.stServerinfo().wNetworkType() != NETWORK_TYPE_BIN;
}

void SocketNetworkAdapter::setDelegate(SocketNetworkAdapterProtocol* delegate) {
    m_delegate = delegate;
}

void SocketNetworkAdapter::setSocketDispatchQueue(platform::Loop* queue) {
    if (queue == nullptr || queue == m_loop) {
        return;
    }
    // A running request or timer is bound to the old loop, so the move is refused while either
    // exists. The socket is asked last, and m_loop follows only once it has moved; otherwise the
    // two would work on different loops.
    if (m_httpRequest || m_adapterTimer.valid() || !m_tcpSocket->moveTo(*queue)) {
        return;
    }
    m_loop = queue;
}

// Over HTTP this only prepares the request: true means nothing more than that, and the delegate
// hears of a connection when the response head arrives. Over TCP an immediate refusal is told
// through the return value and error, not through the delegate.
bool SocketNetworkAdapter::connectToHost(const std::string& host, std::uint16_t port, double timeoutSeconds,
                                         TransportError* error) {
    m_loop->assertOnLoop();
    // From here on, callbacks of an earlier HTTP exchange no longer match and are ignored.
    ++m_exchange;
    // The request is prepared in both kinds: the kind is read anew by the write, which may find the
    // server list switched to HTTP meanwhile.
    m_urlRequest = {};
    m_urlRequest.method = "POST";
    m_urlRequest.url = loginProxyUrl(host, port);
    m_httpHost = host;
    m_httpPort = port == 0 ? 80 : port;
    if (httpKind()) {
        return true;
    }
    if (m_tcpSocket->connect(host, port, toMillis(timeoutSeconds))) {
        return true;
    }
    if (error != nullptr) {
        *error = TransportError::fromNet(platform::NetError::Other);
        // The socket gives just true or false, so the cause is worked out from its state: already
        // started, or else the address was not usable.
        error->description = m_tcpSocket->isStarted() ? "Attempting to connect while connected or connecting"
                                                      : "Invalid host or port";
    }
    return false;
}

void SocketNetworkAdapter::writeData(std::vector<std::uint8_t> bytes, double timeoutSeconds, std::int64_t) {
    m_loop->assertOnLoop();
    if (!httpKind()) {
        if (!m_tcpSocket->write(std::move(bytes), toMillis(timeoutSeconds))) {
            // Nothing will carry the frame: say so, in turn, rather than leave the user waiting.
            const std::uint64_t exchange = m_exchange;
            onOwner([this, exchange] {
                if (exchange == m_exchange) {
                    auto error = TransportError::fromNet(platform::NetError::Other);
                    error.description = "Not connected";
                    fail(error);
                }
            });
        }
        return;
    }
    // A second write within one exchange has the same number, so the check in the handlers would
    // let the old request's events through; it has to be cancelled.
    if (m_httpRequest) {
        m_network.http.cancel(*m_httpRequest);
        m_httpRequest.reset();
    }
    const std::uint64_t exchange = m_exchange;
    // A copy, so that m_urlRequest stays ready for another write to the same host.
    platform::HttpRequest request = m_urlRequest;
    request.body = std::move(bytes);
    const platform::Millis timeout = toMillis(timeoutSeconds);
    // Twice the caller's limit lets the adapter's own timer end first: for 10 seconds the timer
    // fires at 10000 ms with kErrHttpTimeout, and the request's limit is 20000 ms.
    request.timeout = timeout < platform::Millis{0} ? platform::kNoTimeout : 2 * timeout;
    platform::HttpClient::StreamHandler handler;
    handler.onResponse = [this, exchange](int status, const platform::HttpHeaders&) {
        onHttpHead(exchange, status);
    };
    handler.onData = [this, exchange](std::vector<std::uint8_t> piece) {
        onHttpData(exchange, std::move(piece));
    };
    handler.onComplete = [this, exchange](std::optional<platform::NetError> error) {
        onHttpComplete(exchange, error);
    };
    m_httpRequest = m_network.http.stream(std::move(request), *m_loop, std::move(handler));
    startHttpTimer(timeoutSeconds);
}

// Limits the whole exchange, from the write to completion; arriving pieces do not extend it. A
// timer still running is replaced, and a negative time-out starts none.
void SocketNetworkAdapter::startHttpTimer(double timeoutSeconds) {
    const platform::Millis timeout = toMillis(timeoutSeconds);
    if (m_adapterTimer.valid()) {
        m_loop->cancelTimer(m_adapterTimer);
        m_adapterTimer = {};
    }
    if (timeout < platform::Millis{0}) {
        return;
    }
    const std::uint64_t exchange = m_exchange;
    m_adapterTimer =
        m_loop->startTimer(timeout,
                           [this, exchange] {
                               // Cleared first: the timer has fired, and fail would otherwise find
                               // it valid and cancel it through disconnect.
                               m_adapterTimer = {};
                               if (exchange == m_exchange) {
                                   fail(TransportError::own(kErrHttpTimeout, "HTTP Response Timeout"));
                               }
                           },
                           {this, "http-timeout"});
}

void SocketNetworkAdapter::readDataToLength(std::size_t length, double timeoutSeconds, std::int64_t tag) {
    m_loop->assertOnLoop();
    if (!httpKind()) {
        m_tcpSocket->readExactly(length, toMillis(timeoutSeconds), tag);
        return;
    }
    // Bytes already buffered are delivered before this call returns, so the delegate can be
    // re-entered from inside its own read callback. Otherwise the read waits in the queue until
    // the reply is complete.
    if (m_rspData.size() >= length) {
        auto bytes = cutFront(length);
        if (m_delegate != nullptr) {
            m_delegate->onSocketDidReadData(*this, std::move(bytes), tag);
        }
        return;
    }
    m_rspReadArray.push_back({tag, length});
}

// Ends the exchange without telling the delegate. The number is raised first, so anything that
// still arrives from the request or timer is taken as old.
void SocketNetworkAdapter::disconnect() {
    m_loop->assertOnLoop();
    ++m_exchange;
    if (m_adapterTimer.valid()) {
        m_loop->cancelTimer(m_adapterTimer);
        m_adapterTimer = {};
    }
    if (m_tcpSocket->isStarted()) {
        // The user asked for the end: the socket's own report of it is not passed on.
        m_closingSocket = true;
        m_tcpSocket->close();
        m_closingSocket = false;
    }
    if (m_httpRequest) {
        m_network.http.cancel(*m_httpRequest);
        m_httpRequest.reset();
    }
    m_rspReadArray.clear();
}

bool SocketNetworkAdapter::isConnected() const {
    // Over HTTP there is no lasting connection; a request under way stands for one.
    return httpKind() ? m_httpRequest.has_value() : m_tcpSocket->isConnected();
}

void SocketNetworkAdapter::onTcpDisconnected(std::optional<platform::NetError> error) {
    if (m_closingSocket || m_delegate == nullptr) {
        return;
    }
    if (error) {
        m_delegate->onSocketDidDisconnectWithError(*this, TransportError::fromNet(*error));
    } else {
        m_delegate->onSocketDidDisconnect(*this);
    }
}

void SocketNetworkAdapter::onHttpHead(std::uint64_t exchange, int status) {
    if (exchange != m_exchange) {
        return;
    }
    // Bytes left from an earlier reply must not be served as the start of this one.
    m_rspData.clear();
    if (m_delegate != nullptr) {
        m_delegate->onSocketDidConnectToHost(*this, m_httpHost, m_httpPort);
    }
    // The delegate may have disconnected or connected anew in the callback above; a bad status
    // must then not fail the new exchange.
    if (exchange != m_exchange) {
        return;
    }
    if (status < 200 || status > 299) {
        fail(TransportError::own(kErrHttpStatus, format("HTTP Response Status Code : %lld Error", status)));
    }
}

void SocketNetworkAdapter::onHttpData(std::uint64_t exchange, std::vector<std::uint8_t> piece) {
    if (exchange != m_exchange) {
        return;
    }
    m_rspData.insert(m_rspData.end(), piece.begin(), piece.end());
}

void SocketNetworkAdapter::onHttpComplete(std::uint64_t exchange, std::optional<platform::NetError> error) {
    if (exchange != m_exchange) {
        return;
    }
    if (m_adapterTimer.valid()) {
        m_loop->cancelTimer(m_adapterTimer);
        m_adapterTimer = {};
    }
    // The request has finished by itself, so it is forgotten before fail or a delegate callback
    // could cancel it.
    m_httpRequest.reset();
    if (error) {
        fail(TransportError::fromNet(*error));
        return;
    }
    serveFirstRead(kErrHttpNoRead, kErrHttpShortReply);
}

// Hands the front of a complete reply to the oldest waiting read. With 30 bytes buffered and a
// read of 10 waiting, 10 are delivered and 20 stay; a read of 20 made from the callback is then
// served at once by readDataToLength. No waiting read, or too few bytes, fails the exchange with
// the caller's codes, which tell HTTP from SVF replies.
void SocketNetworkAdapter::serveFirstRead(std::int32_t noReadCode, std::int32_t shortCode) {
    const auto buffered = static_cast<long long>(m_rspData.size());
    if (m_rspReadArray.empty()) {
        fail(TransportError::own(noReadCode,
                                 format("status error. rspDatalen=%lld, but rspReadArray=nil", buffered)));
        return;
    }
    const PendingRead read = m_rspReadArray.front();
    if (m_rspData.size() < read.length) {
        fail(TransportError::own(shortCode, format("Do not have enough data, datalen=%lld, readLen=%lld",
                                                   buffered, static_cast<long long>(read.length))));
        return;
    }
    // Removed before the delegate is called, since the callback may queue reads or disconnect,
    // which empties the queue.
    m_rspReadArray.pop_front();
    auto bytes = cutFront(read.length);
    if (m_delegate != nullptr) {
        m_delegate->onSocketDidReadData(*this, std::move(bytes), read.tag);
    }
}

// The caller must have checked that length does not exceed the buffered size; more would run past
// the end.
std::vector<std::uint8_t> SocketNetworkAdapter::cutFront(std::size_t length) {
    std::vector<std::uint8_t> bytes(m_rspData.begin(),
                                    m_rspData.begin() + static_cast<std::ptrdiff_t>(length));
    m_rspData.erase(m_rspData.begin(), m_rspData.begin() + static_cast<std::ptrdiff_t>(length));
    return bytes;
}

void SocketNetworkAdapter::fail(const TransportError& error) {
    // Everything is closed before the delegate hears of it, so it may connect again from within
    // the callback.
    disconnect();
    if (m_delegate != nullptr) {
        m_delegate->onSocketDidDisconnectWithError(*this, error);
    }
}

// Runs the task at once when already on the owner's loop, otherwise posts it there, keeping the
// buffer, queue and delegate calls on one loop.
void SocketNetworkAdapter::onOwner(platform::Task task) {
    if (m_loop->isCurrent()) {
        task();
        return;
    }
    m_liveness.post(*m_loop, std::move(task));
}

void SocketNetworkAdapter::svfconnectionDidConnectToHost(SVFConnect&, const std::string& host,
                                                         std::uint16_t port) {
    // Host and port are captured by copy, because a posted task can run after the caller's
    // references are gone.
    onOwner([this, host, port] {
        m_rspData.clear();
        if (m_delegate != nullptr) {
            m_delegate->onSocketDidConnectToHost(*this, host, port);
        }
    });
}

void SocketNetworkAdapter::svfconnectionDidReceiveData(SVFConnect&, std::vector<std::uint8_t> data) {
    onOwner([this, data = std::move(data)] {
        m_rspData.insert(m_rspData.end(), data.begin(), data.end());
        serveFirstRead(kErrSvfNoRead, kErrSvfShortReply);
    });
}

void SocketNetworkAdapter::svfconnectionDidFailWithError(SVFConnect&, const TransportError& error) {
    onOwner([this, error] { fail(error); });
}

}  // namespace login
