// A server's whole answer to one request, as raw bytes on a loopback connection: the status line,
// header lines, a body sized by length, by chunks or by the connection's end, interim answers and
// redirects. The first input byte chooses how the request is made: bit 0 streamed, bit 1 redirects
// followed, bits 2-3 the body limit.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/TcpPeer.h"
#include "platform/Http.h"
#include "platform/ManualLoop.h"

namespace {

constexpr std::array<std::size_t, 4> kBodyLimits = {platform::HttpRequest::kDefaultMaxResponseBytes, 0, 16,
                                                    1024};

struct Server {
    std::mutex mutex;
    std::vector<std::uint8_t> answer;  // guarded by mutex

    // Answers once the request's head is in, then closes: a body cut short ends there.
    peers::TcpPeer peer{
        peers::TcpPeer::Options{}, [this](std::vector<std::uint8_t>& pending) {
            static constexpr std::array<std::uint8_t, 4> kEnd = {'\r', '\n', '\r', '\n'};
            if (std::search(pending.begin(), pending.end(), kEnd.begin(), kEnd.end()) == pending.end()) {
                return peers::TcpPeer::Response{};
            }
            pending.clear();
            std::lock_guard lock(mutex);
            return peers::TcpPeer::Response{answer, true, false};
        }};
};

void fetchWhole(platform::HttpClient& http, platform::HttpRequest request) {
    const std::size_t limit = request.maxResponseBytes;
    const auto result = http.fetch(std::move(request));
    if (result.ok() && result.value().body.size() > limit) {
        std::abort();
    }
}

void fetchStreamed(platform::HttpClient& http, platform::HttpRequest request) {
    static platform::ManualLoop loop;
    const std::size_t limit = request.maxResponseBytes;
    int heads = 0;
    int ends = 0;
    std::size_t bytes = 0;
    (void)http.stream(
        std::move(request), loop,
        platform::HttpClient::StreamHandler{[&](int, const platform::HttpHeaders&) { ++heads; },
                                            [&](std::vector<std::uint8_t> piece) {
                                                // Pieces come after the head, within the limit.
                                                if (heads != 1 || ends != 0) {
                                                    std::abort();
                                                }
                                                bytes += piece.size();
                                            },
                                            [&](std::optional<platform::NetError>) { ++ends; }});
    if (!loop.runUntil([&] { return ends > 0; }) || ends != 1 || heads > 1 || bytes > limit) {
        std::abort();
    }
    loop.runUntilIdle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Server server;
    static platform::StaticResolver resolver;
    static platform::HttpClient http(resolver);
    if (size < 1) {
        return 0;
    }
    {
        std::lock_guard lock(server.mutex);
        server.answer.assign(data + 1, data + size);
    }
    platform::HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(server.peer.port()) + "/x";
    request.followRedirects = (data[0] & 2U) != 0;
    request.maxResponseBytes = kBodyLimits[(data[0] >> 2U) & 3U];
    // A redirect back to the server answers the same again, up to the client's redirect limit.
    request.deadline = platform::Millis{5000};
    if ((data[0] & 1U) != 0) {
        fetchStreamed(http, std::move(request));
    } else {
        fetchWhole(http, std::move(request));
    }
    return 0;
}
