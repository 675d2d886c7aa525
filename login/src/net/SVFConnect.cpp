/*
 * Posts bytes to one fixed URL and hands the collected reply to a delegate. sendData starts a
 * streamed request on the loop; its handlers empty the buffer at the response head, append each
 * piece, and at completion report either the whole body or the error. Buffer and delegate belong
 * to the object, not to a request, so exchanges have to follow one another.
 */
#include "login/net/SVFConnect.h"

#include <charconv>
#include <utility>

namespace login {

namespace {

// The usual limit of an HTTP request that names none.
constexpr platform::Millis kDefaultRequestTimeout{60000};

// Host and port of an "http://host[:port]/path" URL.
std::pair<std::string, std::uint16_t> hostAndPort(const std::string& url) {
    std::string rest = url;
    if (const auto scheme = rest.find("://"); scheme != std::string::npos) {
        rest = rest.substr(scheme + 3);
    }
    rest = rest.substr(0, rest.find('/'));
    std::uint16_t port = 80;
    const auto colon = rest.rfind(':');
    // A ']' after the last colon means the colon lies inside an IPv6 literal: "[::1]" has no port
    // and keeps 80, while "[::1]:8080" gives "[::1]" and 8080.
    if (colon != std::string::npos && rest.find(']', colon) == std::string::npos) {
        unsigned value = 0;
        const char* first = rest.data() + colon + 1;
        const char* last = rest.data() + rest.size();
        // The port must be digits to the very end and lie in 1 to 65535; "host:0" and "host:70000"
        // keep 80, yet lose the suffix below.
        if (const auto [end, error] = std::from_chars(first, last, value);
            error == std::errc{} && end == last && value > 0 && value <= 0xFFFF) {
            port = static_cast<std::uint16_t>(value);
        }
        rest.resize(colon);
    }
    return {rest, port};
}

}  // namespace

SVFConnect::SVFConnect(platform::Loop& owner, platform::HttpClient& http, std::string url)
    : m_loop(owner), m_http(http), m_url(std::move(url)) {
    std::tie(m_host, m_port) = hostAndPort(m_url);
    m_rspData.reserve(1000);
}

SVFConnect::~SVFConnect() {
    // The handlers capture this, so no request may outlive the object.
    for (const auto id : m_requests) {
        m_http.cancel(id);
    }
}

int SVFConnect::sendData(std::vector<std::uint8_t> bytes, double, SVFConnectProtocol* delegate) {
    m_loop.assertOnLoop();
    m_svfDelegate = delegate;
    platform::HttpRequest request;
    request.method = "POST";
    request.url = m_url;
    request.body = std::move(bytes);
    request.timeout = kDefaultRequestTimeout;
    platform::HttpClient::StreamHandler handler;
    // The status is not examined: only the receiver's length checks can refuse a reply.
    handler.onResponse = [this](int, const platform::HttpHeaders&) {
        m_rspData.clear();
        if (m_svfDelegate != nullptr) {
            m_svfDelegate->svfconnectionDidConnectToHost(*this, m_host, m_port);
        }
    };
    handler.onData = [this](std::vector<std::uint8_t> piece) {
        m_rspData.insert(m_rspData.end(), piece.begin(), piece.end());
    };
    handler.onComplete = [this](std::optional<platform::NetError> error) {
        if (m_svfDelegate == nullptr) {
            return;
        }
        if (error) {
            m_svfDelegate->svfconnectionDidFailWithError(*this, TransportError::fromNet(*error));
        } else {
            m_svfDelegate->svfconnectionDidReceiveData(*this, m_rspData);
        }
    };
    m_requests.push_back(m_http.stream(std::move(request), m_loop, std::move(handler)));
    return 0;
}

}  // namespace login
