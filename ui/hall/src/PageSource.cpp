#include "hall/PageSource.h"

#include "platform/Http.h"

namespace hall {

namespace {

// A page that has not come whole by then is given up, so the screen does not wait on it forever.
constexpr platform::Millis kPageDeadline{20000};

std::optional<std::string> pageText(
    const platform::Result<platform::HttpResponse, platform::NetError>& result) {
    if (!result.ok()) {
        return std::nullopt;
    }
    const auto& body = result.value().body;
    return std::string(body.begin(), body.end());
}

}  // namespace

PageSource::Ticket HttpPageSource::fetch(const std::string& url, Done done) {
    platform::HttpRequest request;
    request.url = url;
    request.deadline = kPageDeadline;
    request.maxResponseBytes = kPageLimit;
    return m_http.send(std::move(request), m_loop,
                       [done = std::move(done)](auto result) { done(pageText(result)); });
}

void HttpPageSource::cancel(Ticket ticket) {
    m_http.cancel(ticket);
}

}  // namespace hall
