#pragma once

#include <cstdint>

#include "platform/Http.h"

namespace video {

// The streaming side of an HTTP client as the stream download uses it: one long request whose
// response arrives in pieces on the caller's loop. Tests put a scripted source in its place.
class StreamSource {
public:
    using RequestId = platform::HttpClient::RequestId;
    virtual ~StreamSource() = default;
    virtual RequestId stream(platform::HttpRequest request, platform::Loop& deliverOn,
                             platform::HttpClient::StreamHandler handler) = 0;
    // Called on the delivery loop: no callback of the request runs afterwards.
    virtual void cancel(RequestId id) = 0;
};

// The platform's HTTP client as a stream source.
class HttpStreamSource final : public StreamSource {
public:
    // The client must outlive the source.
    explicit HttpStreamSource(platform::HttpClient& client) : m_client(client) {}
    RequestId stream(platform::HttpRequest request, platform::Loop& deliverOn,
                     platform::HttpClient::StreamHandler handler) override {
        return m_client.stream(std::move(request), deliverOn, std::move(handler));
    }
    void cancel(RequestId id) override { m_client.cancel(id); }

private:
    platform::HttpClient& m_client;
};

}  // namespace video
