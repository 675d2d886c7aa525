#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/Liveness.h"
#include "platform/Net.h"
#include "platform/NetworkService.h"
#include "stats/DVAEvent.h"
#include "stats/StatsHooks.h"

namespace stats {

class StatsContext;

// What the store needs of the sender of its batches.
class DVABatchSender {
public:
    virtual ~DVABatchSender() = default;
    // Whether anything can leave at all: a report URL is configured and the cipher is there.
    [[nodiscard]] virtual bool ready() const = 0;
    // Sends the event texts as one request; the callback runs on the sender's loop with the
    // outcome. An empty list sends nothing and answers true at once.
    virtual void send(std::vector<std::string> texts, std::function<void(bool sent)> callback) = 0;
};

// The library's only sender: one HTTP exchange at a time on the dispatcher's loop, the body a JSON
// array of events, compressed from 256 bytes on and always ciphered; replies carry the online
// configuration. Also probes the hosts of an online speed test.
class DVADispatcher final : public DVABatchSender, public DVASpeedTester {
public:
    // The resolver and network service serve the speed test; the clock times its connects.
    DVADispatcher(StatsContext& context, platform::HttpClient& http, platform::Resolver& resolver,
                  platform::NetworkService& network, const platform::MonotonicClock& clock);

    // One event. Too large (and not an error) or empty: dropped, answered true as if sent.
    void sendEvent(const DVAEventPtr& event, std::function<void(bool sent)> callback);

    [[nodiscard]] bool ready() const override;
    void send(std::vector<std::string> texts, std::function<void(bool sent)> callback) override;

    // One exchange, blocking the caller: true for status 200; the reply's body, deciphered when
    // it says so, when there was one.
    [[nodiscard]] bool nsRequest(const std::string& plain, std::optional<std::vector<std::uint8_t>>& reply);

    // The client is ending and waits for the network no longer than it must: an exchange under
    // way gets at most `grace` more, one that would start after that fails at once (its events
    // stay stored for the next start), and a speed test stops where it is. Any thread.
    void leave(platform::Millis grace = kLeaveGrace);
    static constexpr platform::Millis kLeaveGrace{2000};

    // Runs on the caller's loop and blocks it for the lookups and connects.
    void speedTest(const std::string& text) override;
    // The URLs of a speed text: "host,port" entries separated by ";"; at most `limit` of them.
    [[nodiscard]] static std::vector<std::string> splitSpeedString(const std::string& text,
                                                                   std::size_t limit);
    [[nodiscard]] DVATestSpeed taSocket(const std::string& url);

private:
    void deliver(const std::vector<std::string>& texts, const std::function<void(bool)>& callback);
    [[nodiscard]] std::optional<std::string> resolveFirst(const std::string& host, platform::Millis limit);
    // How long an exchange starting now may take: its time-out, less when the client is leaving;
    // nothing once the leave's grace has run out.
    [[nodiscard]] std::optional<platform::Millis> exchangeLimit(platform::Millis timeout);
    // How a leave ends the speed test's wait in progress; false when the client has left already.
    [[nodiscard]] bool armProbeInterrupt(std::function<void()> interrupt);
    void disarmProbeInterrupt();

    StatsContext& m_context;
    platform::HttpClient& m_http;
    platform::Resolver& m_resolver;
    platform::NetworkService& m_network;
    const platform::MonotonicClock& m_clock;
    std::mutex m_leaveMutex;
    // When the client leaves: the time every exchange ends by.
    std::optional<std::chrono::steady_clock::time_point> m_leaveBy;  // guarded by m_leaveMutex
    std::optional<platform::HttpClient::RequestId> m_exchange;       // guarded by m_leaveMutex
    std::function<void()> m_interruptProbe;                          // guarded by m_leaveMutex
    // Last: ends first, once an exchange running on the dispatcher's loop has returned.
    platform::Liveness m_liveness;
};

}  // namespace stats
