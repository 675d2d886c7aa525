#include "hall/web/PageSource.h"

#include "platform/Http.h"

namespace hall {

namespace {

// A page that has not come whole by then is given up, so the screen does not wait on it forever.
constexpr platform::Millis kPageDeadline{20000};

std::string whyNot(platform::NetError error) {
    switch (error) {
        case platform::NetError::NameNotFound:
            return "找不到服务器";
        case platform::NetError::Refused:
            return "服务器拒绝连接";
        case platform::NetError::Unreachable:
            return "网络不可达";
        case platform::NetError::TimedOut:
            return "连接超时";
        case platform::NetError::ClosedByPeer:
            return "连接被服务器关闭";
        case platform::NetError::TooLarge:
            return "页面过大";
        case platform::NetError::Other:
            break;
    }
    return "网络错误";
}

PageAnswer pageAnswer(const platform::Result<platform::HttpResponse, platform::NetError>& result) {
    if (!result.ok()) {
        return {std::nullopt, whyNot(result.error())};
    }
    const platform::HttpResponse& response = result.value();
    // An error page is no page: the user is told the server's answer instead.
    if (response.status < 200 || response.status > 299) {
        return {std::nullopt, "服务器返回 " + std::to_string(response.status)};
    }
    return {std::string(response.body.begin(), response.body.end()), {}};
}

}  // namespace

PageSource::Ticket HttpPageSource::fetch(const std::string& url, Done done) {
    platform::HttpRequest request;
    request.url = url;
    request.deadline = kPageDeadline;
    request.maxResponseBytes = kPageLimit;
    return m_http.send(std::move(request), m_loop,
                       [done = std::move(done)](auto result) { done(pageAnswer(result)); });
}

void HttpPageSource::cancel(Ticket ticket) {
    m_http.cancel(ticket);
}

}  // namespace hall
