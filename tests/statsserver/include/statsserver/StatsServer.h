#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "peers/HttpPeer.h"
#include "peers/Wait.h"

namespace statsserver {

// The service's cipher, written here from the published algorithm so that the server shares no
// code with the client.
[[nodiscard]] std::vector<std::uint8_t> rc4(std::string_view key, std::vector<std::uint8_t> data);
// Inflates a gzip stream with zlib; nothing for a damaged one.
[[nodiscard]] std::optional<std::string> gunzip(const std::vector<std::uint8_t>& data);

inline constexpr const char* kDefaultKey = "e7b2c9d4f18a6b3c5d0e9f2a7c4b8d16";
inline constexpr const char* kReportPath = "/mstat/report";

// One answer of the server.
struct StatsReply {
    enum class Kind {
        Empty,            // 200 without a body
        Json,             // 200 with the JSON text, ciphered under "Content-Encoding: RC4"
        PlainJson,        // 200 with the JSON text as it is, no encoding header
        NotJson,          // 200 with a ciphered text that is not JSON
        ServerError,      // 500 with a plain body
        Hang,             // never answers
        CloseUnanswered,  // closes the connection without an answer
        Trickle,          // 200 with a ciphered JSON text of some hundred bytes, one byte every `gap`
        RedirectToSelf,   // 302 to the report address itself
    };
    Kind kind = Kind::Empty;
    nlohmann::json json;
    std::string text;
    std::chrono::milliseconds gap{500};

    [[nodiscard]] static StatsReply configuration(nlohmann::json cfg, bool ciphered = true) {
        return {ciphered ? Kind::Json : Kind::PlainJson, {{"cfg", std::move(cfg)}}, {}};
    }
};

// One upload as the server understood it.
struct StatsUpload {
    peers::HttpRequestRecord request;
    std::string encoding;
    // The deciphered (and inflated) array text.
    std::string plain;
    nlohmann::json events;
    // What was wrong with it; empty for a well-formed upload.
    std::string problem;
    // The rule of the check it broke (answered 400); empty when none.
    std::string refused;
};

// What a server keeps of what it received: everything, for tests that read it back (uploads(),
// events()); or only the uploads not yet taken (takeUploads()), for a server that runs for hours
// and whose owner looks at each upload once.
enum class StatsHistory { Kept, UntilTaken };

class StatsServer {
public:
    // port 0 lets the system choose.
    explicit StatsServer(std::string key = kDefaultKey, std::uint16_t port = 0,
                         StatsHistory history = StatsHistory::Kept);
    StatsServer(const StatsServer&) = delete;
    StatsServer& operator=(const StatsServer&) = delete;

    [[nodiscard]] std::string url() const { return m_peer.url(kReportPath); }
    [[nodiscard]] std::uint16_t port() const { return m_peer.port(); }

    // Replies for the next uploads, in order; afterwards the standing reply.
    void script(StatsReply reply);
    // The reply to every upload once the script is used up; 200 empty until set.
    void setStandingReply(StatsReply reply);
    // A strict server's rules for an upload as it arrived: the first one it breaks, whose upload
    // is then answered 400 (no scripted reply taken, no event kept); none: every upload is read.
    void setCheck(std::function<std::optional<std::string>(const peers::HttpRequestRecord&)> check);

    // Both count everything received, kept or not.
    [[nodiscard]] bool waitForEvents(std::size_t n, std::chrono::milliseconds limit = peers::kEventDeadline);
    [[nodiscard]] bool waitForUploads(std::size_t n, std::chrono::milliseconds limit = peers::kEventDeadline);
    // The uploads kept: all of them, or those not yet taken.
    [[nodiscard]] std::vector<StatsUpload> uploads() const;
    // The uploads received since the last call, in arrival order; a server that keeps only what
    // was not taken forgets them.
    [[nodiscard]] std::vector<StatsUpload> takeUploads();
    // Every event received, in arrival order; none when only the untaken uploads are kept.
    [[nodiscard]] std::vector<nlohmann::json> events() const;

private:
    peers::HttpReply answer(const peers::HttpRequestRecord& request);
    [[nodiscard]] StatsUpload understand(const peers::HttpRequestRecord& request) const;

    const std::string m_key;
    const StatsHistory m_history;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<StatsReply> m_script;                                                     // guarded by m_mutex
    StatsReply m_standing;                                                               // guarded by m_mutex
    std::function<std::optional<std::string>(const peers::HttpRequestRecord&)> m_check;  // guarded by m_mutex
    std::vector<StatsUpload> m_uploads;                                                  // guarded by m_mutex
    std::vector<nlohmann::json> m_events;                                                // guarded by m_mutex
    // Of m_uploads, how many were taken already (those kept after being taken).
    std::size_t m_taken = 0;        // guarded by m_mutex
    std::size_t m_uploadCount = 0;  // guarded by m_mutex
    std::size_t m_eventCount = 0;   // guarded by m_mutex
    // Last, so that its thread stops before the state above goes.
    peers::HttpPeer m_peer;
};

}  // namespace statsserver
