/*
 * Uploads event texts by HTTP POST and measures how long TCP connections to given hosts take.
 * Uploads are posted to the dispatcher loop, where the texts are joined, encoded and sent, and a
 * JSON object in the reply goes to the configuration holder. Speed tests run on the calling
 * thread, one entry after another, and leave their results in the settings. Calling leave bounds
 * both kinds of work: under one mutex it shares a deadline, the id of the running exchange and an
 * interrupt for the waiting probe.
 */
#include "stats/DVADispatcher.h"

#include <arpa/inet.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/TcpSocket.h"
#include "platform/ThreadLoop.h"
#include "stats/DVAWire.h"
#include "stats/StatsContext.h"
#include "stats/StatsText.h"

namespace stats {

namespace {

// A value that another thread sets at most once while this one waits for it a bounded time.
template <class T>
class Handoff {
public:
    // The first value wins. In taSocket this means that a close reported after a successful
    // connect cannot turn true into false.
    void set(T value) {
        std::lock_guard lock(m_mutex);
        if (!m_value) {
            m_value = std::move(value);
            m_changed.notify_all();
        }
    }
    std::optional<T> waitFor(platform::Millis limit) {
        std::unique_lock lock(m_mutex);
        // The predicate covers both a value set before the wait began and spurious wake-ups. After
        // the limit the result is empty.
        m_changed.wait_for(lock, limit, [&] { return m_value.has_value(); });
        return m_value;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<T> m_value;  // guarded by m_mutex
};

bool isIpv4Literal(const std::string& host) {
    in_addr address{};
    // inet_pton wants four decimal parts, so "10.1" and IPv6 addresses do not count as literals
    // here.
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

}  // namespace

DVADispatcher::DVADispatcher(StatsContext& context, platform::HttpClient& http, platform::Resolver& resolver,
                             platform::NetworkService& network, const platform::MonotonicClock& clock)
    : m_context(context), m_http(http), m_resolver(resolver), m_network(network), m_clock(clock) {}

void DVADispatcher::sendEvent(const DVAEventPtr& event, std::function<void(bool)> callback) {
    const std::string text = event->toJsonString(m_context);
    const std::size_t length = utf16Length(text);
    // Length is counted in UTF-16 units, and a text exactly at the limit passes. Error events are
    // exempt from the limit.
    if (length > m_context.config().get(&DVASettings::maxReportEventLength) &&
        event->getType() != DVAErrorEvent::kType) {
        m_context.log("[ERROR]Too large event content length to report:" + std::to_string(length));
        // Dropped events report true although nothing was sent, so true does not prove arrival.
        // This callback also runs on the caller's thread, before sendEvent returns, unlike the one
        // handed to send.
        callback(true);
        return;
    }
    if (text.empty()) {
        m_context.log("[ERROR]Dropped an event without JSON text.");
        callback(true);
        return;
    }
    send({text}, std::move(callback));
}

bool DVADispatcher::ready() const {
    const auto url = m_context.config().get(&DVASettings::statReportURL);
    return url && !url->empty() && chiperRC4("k", std::span<std::uint8_t>());
}

void DVADispatcher::send(std::vector<std::string> texts, std::function<void(bool)> callback) {
    m_liveness.post(
        m_context.services().dispatcherLoop,
        [this, texts = std::move(texts), callback = std::move(callback)] { deliver(texts, callback); });
}

void DVADispatcher::deliver(const std::vector<std::string>& texts,
                            const std::function<void(bool)>& callback) {
    std::vector<std::string> kept;
    for (const auto& text : texts) {
        // An empty text would make the array invalid JSON.
        if (!text.empty()) {
            kept.push_back(text);
        }
    }
    // With nothing left to send, the batch counts as delivered and no request is made.
    if (kept.empty()) {
        callback(true);
        return;
    }
    std::optional<std::vector<std::uint8_t>> reply;
    if (!nsRequest(joinEventTexts(kept), reply)) {
        callback(false);
        return;
    }
    m_context.debug("Send stat request success");
    // Success is reported before the reply is parsed, so an unusable reply cannot turn a delivered
    // batch into a failed one.
    callback(true);
    if (reply) {
        // A parse failure gives a discarded value, which is not an object and is therefore ignored
        // without an exception.
        const auto decoded = nlohmann::json::parse(reply->begin(), reply->end(), nullptr, false);
        if (decoded.is_object()) {
            m_context.holder().updateOnlineConfig(&decoded);
        }
    }
}

// Returns true only for status 200. The reply may still be empty then, either because the server
// sent no body or because the body could not be read.
bool DVADispatcher::nsRequest(const std::string& plain, std::optional<std::vector<std::uint8_t>>& reply) {
    m_context.debug("Send stat events to access server.");
    // A single snapshot keeps URL, key and time-out consistent for the whole exchange, even if a
    // new configuration arrives meanwhile; the reply is read with the same key the request was
    // built with.
    const DVASettings settings = m_context.config().snapshot();
    if (!settings.statReportURL || settings.statReportURL->empty()) {
        m_context.log("[WARN]No statistics report URL is configured; events stay stored.");
        return false;
    }
    auto body = buildRequestBody(plain, settings.rc4Key);
    if (!body) {
        m_context.log("Failed to gzip data.");
        return false;
    }
    const auto limit = exchangeLimit(platform::Millis(settings.httpTimeoutMillis));
    if (!limit) {
        m_context.log("Failed to send request for reason:the client is leaving");
        return false;
    }
    platform::HttpRequest request;
    request.method = "POST";
    request.url = *settings.statReportURL;
    request.timeout = platform::Millis(settings.httpTimeoutMillis);
    // The time-out is the whole exchange's: a server that trickles its reply would otherwise hold
    // this loop, every later upload and the client's end for as long as it likes.
    request.deadline = *limit;
    request.headers = {
        {"Connection", "keep-alive"}, {"Content-Type", "json"}, {"Content-Encoding", body->encoding}};
    request.body = std::move(body->bytes);
    // The id is recorded as soon as the client gives it, so that leave can shorten a running
    // exchange. If leave came after exchangeLimit but before this point, it found no id to act on,
    // so the callback applies the deadline itself.
    auto result = m_http.fetch(std::move(request), [this](platform::HttpClient::RequestId id) {
        std::lock_guard lock(m_leaveMutex);
        m_exchange = id;
        if (m_leaveBy) {
            m_http.endWithin(
                id, std::chrono::ceil<platform::Millis>(*m_leaveBy - std::chrono::steady_clock::now()));
        }
    });
    {
        // Once the fetch has returned the id is stale; clearing it keeps a later leave from ending
        // an exchange that is already over.
        std::lock_guard lock(m_leaveMutex);
        m_exchange.reset();
    }
    if (!result.ok()) {
        m_context.log("Failed to send request for reason:" + std::string(platform::describe(result.error())));
        return false;
    }
    auto& response = result.value();
    if (response.status != 200) {
        if (!response.body.empty()) {
            m_context.log("[ERROR]" + std::string(response.body.begin(), response.body.end()));
        }
        return false;
    }
    if (response.body.empty()) {
        reply.reset();
        return true;
    }
    auto plainReply =
        readReplyBody(std::move(response.body), platform::findHeader(response.headers, "Content-Encoding"),
                      settings.rc4Key);
    if (plainReply) {
        m_context.debug("Report response content is " + std::string(plainReply->begin(), plainReply->end()) +
                        " with length:" + std::to_string(plainReply->size()));
    }
    // An unreadable reply still counts as success, because status 200 has already settled that the
    // upload was accepted.
    reply = std::move(plainReply);
    return true;
}

void DVADispatcher::leave(platform::Millis grace) {
    std::function<void()> interrupt;
    {
        std::lock_guard lock(m_leaveMutex);
        const auto by = std::chrono::steady_clock::now() + grace;
        // The earliest deadline stands: after a grace of 500 ms, a call with 2000 ms made right
        // away does not extend it.
        if (!m_leaveBy || by < *m_leaveBy) {
            m_leaveBy = by;
        }
        if (m_exchange) {
            m_http.endWithin(*m_exchange, grace);
        }
        // The interrupt is moved out under the lock and run after it, so it fires at most once and
        // its own locking never nests inside m_leaveMutex.
        interrupt = std::exchange(m_interruptProbe, nullptr);
    }
    if (interrupt) {
        interrupt();
    }
}

// Gives the time an exchange may take: with a time-out of 15000 ms and 800 ms left before the
// deadline, the result is 800 ms. Nothing is returned once the deadline has passed, and rounding
// down makes a remainder below one millisecond count as passed.
std::optional<platform::Millis> DVADispatcher::exchangeLimit(platform::Millis timeout) {
    std::lock_guard lock(m_leaveMutex);
    if (!m_leaveBy) {
        return timeout;
    }
    const auto left = std::chrono::floor<platform::Millis>(*m_leaveBy - std::chrono::steady_clock::now());
    if (left <= platform::Millis{0}) {
        return std::nullopt;
    }
    return std::min(timeout, left);
}

// The deadline check and the registration share one lock. Either leave finds the interrupt and
// runs it, or the probe learns here that it must not wait. There is a single slot, so each wait
// has to disarm before the next one arms.
bool DVADispatcher::armProbeInterrupt(std::function<void()> interrupt) {
    std::lock_guard lock(m_leaveMutex);
    if (m_leaveBy) {
        return false;
    }
    m_interruptProbe = std::move(interrupt);
    return true;
}

void DVADispatcher::disarmProbeInterrupt() {
    std::lock_guard lock(m_leaveMutex);
    m_interruptProbe = nullptr;
}

std::vector<std::string> DVADispatcher::splitSpeedString(const std::string& text, std::size_t limit) {
    std::vector<std::string> urls;
    std::size_t at = 0;
    while (at <= text.size() && urls.size() < limit) {
        // Without a further semicolon find returns npos, which min cuts to the text's end; the
        // last entry is then taken and the step past the end stops the loop.
        const auto end = std::min(text.find(';', at), text.size());
        std::string entry = text.substr(at, end - at);
        if (!entry.empty()) {
            for (char& c : entry) {
                if (c == ',') {
                    c = ':';
                }
            }
            urls.push_back("http://" + entry);
        }
        at = end + 1;
    }
    return urls;
}

std::optional<std::string> DVADispatcher::resolveFirst(const std::string& host, platform::Millis limit) {
    if (isIpv4Literal(host)) {
        return host;
    }
    // The resolver may answer after the wait has given up; the handoff outlives this call.
    auto answer = std::make_shared<Handoff<std::optional<std::string>>>();
    // Armed before the lookup starts, so a leave during resolving ends the wait at once. If
    // leaving has already begun, no lookup is made.
    if (!armProbeInterrupt([answer] { answer->set(std::nullopt); })) {
        return std::nullopt;
    }
    m_resolver.resolve(host,
                       [answer](platform::Result<platform::Resolver::Addresses, platform::NetError> result) {
                           std::optional<std::string> first;
                           if (result.ok()) {
                               for (const auto& address : result.value()) {
                                   if (isIpv4Literal(address)) {
                                       first = address;
                                       break;
                                   }
                               }
                           }
                           // Set even when no IPv4 address was found, so a failed lookup ends the
                           // wait without using up the limit.
                           answer->set(first);
                       });
    // An empty outer value means the wait ran out, an empty inner one that no address came; both
    // collapse into no address.
    auto first = answer->waitFor(limit).value_or(std::nullopt);
    disarmProbeInterrupt();
    return first;
}

DVATestSpeed DVADispatcher::taSocket(const std::string& url) {
    DVATestSpeed result;
    std::string rest = url.rfind("http://", 0) == 0 ? url.substr(7) : url;
    rest = rest.substr(0, rest.find('/'));
    std::string host = rest;
    std::uint16_t port = 80;
    if (const auto colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        const auto number = leadingInteger(rest.substr(colon + 1));
        // An out-of-range port such as 99999 becomes 0, which is rejected below as a bad entry.
        port = number > 0 && number <= 65535 ? static_cast<std::uint16_t>(number) : 0;
    }
    result.dm = host;
    result.pt = port;
    const auto startSecond = m_context.services().wallClock.unixSeconds();
    const platform::Millis limit(m_context.config().get(&DVASettings::speedTestTimeoutMillis));
    // A failed result keeps host and port and gets st -1; address, start time and duration are not
    // filled in.
    const auto failed = [&](const std::string& why) {
        m_context.log("errorInfo socket. " + why + " >> Failed to connect to " + host + ":" +
                      std::to_string(port));
        result.st = -1;
        return result;
    };
    if (host.empty() || port == 0) {
        return failed("bad entry");
    }
    // Timing starts before the name is resolved, so the measured duration covers the lookup as
    // well as the connect.
    const auto start = m_clock.now();
    const auto address = resolveFirst(host, limit);
    if (!address) {
        return failed("no address");
    }

    // The socket delivers its events on a loop of its own while this one waits.
    platform::ThreadLoop probeLoop("DVASpeedProbe");
    // Shared ownership lets the socket's handlers and the interrupt use the handoff independently
    // of this frame.
    auto connected = std::make_shared<Handoff<bool>>();
    std::unique_ptr<platform::TcpSocket> socket;
    (void)probeLoop.postAndWait([&] {
        // The socket is created, connected and later destroyed on the probe loop. Capturing locals
        // by reference works because postAndWait blocks until the task is done.
        socket = std::make_unique<platform::TcpSocket>(
            probeLoop, m_network,
            platform::TcpSocket::Handler{
                [connected](const platform::Endpoint&) { connected->set(true); },
                {},
                [connected](std::optional<platform::NetError>) { connected->set(false); }});
        // If connect refuses to start, the handoff is set here so that the wait below ends
        // immediately.
        if (!socket->connect(*address, port, limit)) {
            connected->set(false);
        }
    });
    // The socket's own time-out ends the attempt; the margin only guards against a lost event.
    const bool ok = armProbeInterrupt([connected] { connected->set(false); }) &&
                    connected->waitFor(limit + platform::Millis(1000)).value_or(false);
    disarmProbeInterrupt();
    // The end time is taken before the socket is torn down, which keeps the teardown out of the
    // measurement.
    const auto end = m_clock.now();
    (void)probeLoop.postAndWait([&] { socket.reset(); });
    if (!ok) {
        return failed("connect");
    }
    result.rip = *address;
    result.st = 0;
    result.ts = startSecond;
    result.tm = (end - start).count() / 10;
    return result;
}

// Joins the results into a JSON array text, "[]" when there are no entries. At most
// maxSpeedTestEntries are probed, in the order given.
void DVADispatcher::speedTest(const std::string& text) {
    const std::size_t limit = m_context.config().get(&DVASettings::maxSpeedTestEntries);
    std::string sp = "[";
    bool first = true;
    for (const auto& url : splitSpeedString(text, limit)) {
        const DVATestSpeed result = taSocket(url);
        m_context.debug(result.description());
        if (!first) {
            sp += ",";
        }
        first = false;
        sp += result.toJsonString();
    }
    sp += "]";
    const auto status = m_context.services().reachability.status();
    const auto mccmnc = m_context.helper().getEnv().mccmnc;
    // All probing is finished before this update, so the settings change in one short step. On any
    // other network status cn keeps its former value, and op does so when no mccmnc is known.
    m_context.config().update([&](DVASettings& settings) {
        settings.sp = sp;
        if (status == platform::NetworkStatus::WiFi) {
            settings.cn = "WIFI";
        } else if (status == platform::NetworkStatus::MobileData) {
            settings.cn = "CellNetwork";
        }
        if (mccmnc) {
            settings.op = mccmnc;
        }
    });
}

}  // namespace stats
