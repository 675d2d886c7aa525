#pragma once
// Where the web screens' pages come from: a seam, so that the screens run over a fake source and
// the desktop one fetches over HTTP. Owner's loop only; answers come on it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {
class HttpClient;
class Loop;
}  // namespace platform

namespace hall {

// What a fetch came to: the page's text, or why there is none, in words for the user.
struct PageAnswer {
    std::optional<std::string> page;
    std::string why;
};

class PageSource {
public:
    using Ticket = std::uint64_t;
    using Done = std::function<void(PageAnswer answer)>;

    virtual ~PageSource() = default;
    [[nodiscard]] virtual Ticket fetch(const std::string& url, Done done) = 0;
    // No answer comes for the ticket afterwards.
    virtual void cancel(Ticket ticket) = 0;
};

// Fetches with the platform's HTTP client. Both must outlive the source.
class HttpPageSource final : public PageSource {
public:
    // A page is text meant for reading: a larger body is not one.
    static constexpr std::size_t kPageLimit = 2 * 1024 * 1024;

    HttpPageSource(platform::HttpClient& http, platform::Loop& loop) : m_http(http), m_loop(loop) {}
    [[nodiscard]] Ticket fetch(const std::string& url, Done done) override;
    void cancel(Ticket ticket) override;

private:
    platform::HttpClient& m_http;
    platform::Loop& m_loop;
};

}  // namespace hall
