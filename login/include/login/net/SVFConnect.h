#pragma once
// A second way to carry one login frame: a single HTTP POST to the login proxy at a fixed URL,
// whose whole reply goes back in one piece through SVFConnectProtocol. Nothing in the library
// sends through it yet; the adapter's receiver handlers complete the path.
//
// Owned by one loop: sendData is called there and the events arrive there.

#include <cstdint>
#include <string>
#include <vector>

#include "login/net/SocketNetworkAdapter.h"
#include "platform/Http.h"
#include "platform/Loop.h"

namespace login {

// The fixed URL is a setting; the default names no real server.
inline constexpr const char* kDefaultSvfUrl = "http://proxy.plogin.invalid/cgi-bin/plogin_proxy_login";

class SVFConnect {
public:
    SVFConnect(platform::Loop& owner, platform::HttpClient& http, std::string url = kDefaultSvfUrl);
    ~SVFConnect();
    SVFConnect(const SVFConnect&) = delete;
    SVFConnect& operator=(const SVFConnect&) = delete;

    // Posts the frame; the delegate (not owned) receives the exchange's events. The time-out is not
    // used: the request runs under the HTTP client's usual limit. Always 0.
    int sendData(std::vector<std::uint8_t> bytes, double timeoutSeconds, SVFConnectProtocol* delegate);
    // Leaves an exchange in flight running.
    void cancel(std::int64_t) {}

    [[nodiscard]] const std::string& url() const { return m_url; }

private:
    platform::Loop& m_loop;
    platform::HttpClient& m_http;
    std::string m_url;
    std::string m_host;
    std::uint16_t m_port = 80;
    SVFConnectProtocol* m_svfDelegate = nullptr;
    std::vector<std::uint8_t> m_rspData;
    std::vector<platform::HttpClient::RequestId> m_requests;
};

}  // namespace login
