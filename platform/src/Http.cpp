#include "platform/Http.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "CurlHandles.h"
#include "NetErrors.h"

namespace platform {

namespace {

using Steady = std::chrono::steady_clock;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) {
        return {};
    }
    const auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

NetError errorFromCurl(CURLcode code, long osErrno) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return NetError::NameNotFound;
        case CURLE_COULDNT_CONNECT: {
            const NetError kind = detail::netErrorFromErrno(static_cast<int>(osErrno));
            return kind == NetError::Other ? NetError::Refused : kind;
        }
        case CURLE_OPERATION_TIMEDOUT:
            return NetError::TimedOut;
        case CURLE_FILESIZE_EXCEEDED:
            return NetError::TooLarge;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return NetError::ClosedByPeer;
        default:
            return NetError::Other;
    }
}

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

bool followsRedirects(const HttpRequest& request) {
    return request.followRedirects && (request.method == "GET" || request.method == "HEAD");
}

bool isIpLiteral(const std::string& host) {
    if (host.empty()) {
        return false;
    }
    if (host.front() == '[') {
        return true;
    }
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

}  // namespace

std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (equalsIgnoreCase(header.name, name)) {
            return header.value;
        }
    }
    return std::nullopt;
}

// Lets late answers (a resolver's, a finished request's callback waiting on its loop) find out
// that the client is gone.
struct ClientGate {
    std::mutex mutex;
    HttpClient::Impl* impl = nullptr;  // guarded by mutex

    [[nodiscard]] bool open() {
        std::lock_guard lock(mutex);
        return impl != nullptr;
    }
};

namespace httpdetail {
// Asks the client's thread to resume a paused stream; nothing when the client is gone.
void resumeStream(ClientGate& gate, HttpClient::RequestId id);
// The client's record of a request whose last callback has been made or dropped; nothing once the
// client is gone.
void forgetRequest(ClientGate& gate, HttpClient::RequestId id);
}  // namespace httpdetail

namespace httpdetail {

class LoopMulti;

// What the delivery side of one request needs; shared by every task posted for it.
struct RequestState {
    std::atomic<bool> cancelled{false};
    // Stream pieces posted to the owner and not yet handed over; the client thread pauses the
    // transfer past the backlog limit and the owner resumes it once it has caught up.
    std::atomic<std::size_t> undelivered{0};
    std::atomic<bool> paused{false};
    HttpClient::Completion done;
    HttpClient::StreamHandler stream;
    bool streaming = false;
    // For a request run on its delivery loop: that loop (compared, never called, off the loop), a
    // handle to it, and the run that holds the request.
    const Loop* inPlaceLoop = nullptr;
    std::shared_ptr<LoopHandle> inPlaceHandle;
    std::weak_ptr<LoopMulti> inPlaceRun;
};

using Delivery = std::function<void(Task)>;

// One request on the client's thread.
struct Transfer {
    HttpClient::RequestId id = 0;
    HttpRequest request;
    std::shared_ptr<RequestState> state;
    std::shared_ptr<ClientGate> gate;
    Delivery deliver;
    detail::CurlEasy easy;
    detail::CurlList headerList;
    detail::CurlList resolveList;
    std::string host;
    long port = 0;
    int status = 0;
    HttpHeaders headers;
    bool responseDelivered = false;
    std::vector<std::uint8_t> body;
    std::optional<Steady::time_point> idleDeadline;
    std::optional<Steady::time_point> overallDeadline;
    std::size_t received = 0;  // body bytes taken so far
    bool tooLarge = false;
    bool paused = false;  // by the backlog limit: not idle on the peer's account
    // Run on its delivery loop, whose owner takes each piece as it is read: no backlog to bound.
    bool inPlace = false;
    bool added = false;  // to its curl multi

    void touch() {
        if (request.timeout >= Millis{0}) {
            idleDeadline = Steady::now() + request.timeout;
        }
    }
    void endBy(Steady::time_point latest) {
        if (!overallDeadline || latest < *overallDeadline) {
            overallDeadline = latest;
        }
    }
    [[nodiscard]] std::optional<Steady::time_point> nextDeadline() const {
        std::optional<Steady::time_point> next = paused ? std::nullopt : idleDeadline;
        if (overallDeadline && (!next || *overallDeadline < *next)) {
            next = overallDeadline;
        }
        return next;
    }
    // keep: goes with the task, whether it runs or its loop drops it.
    void post(std::function<void(RequestState&)> fn, std::shared_ptr<void> keep = {}) {
        deliver([state = state, gate = gate, fn = std::move(fn), keep = std::move(keep)] {
            if (!state->cancelled.load() && gate->open()) {
                fn(*state);
            }
        });
    }
    void deliverResponse() {
        if (responseDelivered || !state->streaming) {
            return;
        }
        responseDelivered = true;
        post([status = status, headers = headers](RequestState& s) {
            if (s.stream.onResponse) {
                s.stream.onResponse(status, headers);
            }
        });
    }
    // Posts the request's last callback. The client keeps its record of the request until that
    // callback has been made or dropped: a cancel from the owner stops whatever of it is still on
    // its way, also once the transfer itself has ended.
    void finish(std::optional<NetError> error) {
        auto forget =
            std::shared_ptr<void>(nullptr, [gate = gate, id = id](void*) { forgetRequest(*gate, id); });
        if (state->streaming) {
            if (!error && !responseDelivered) {
                deliverResponse();
            }
            post(
                [error](RequestState& s) {
                    if (s.stream.onComplete) {
                        s.stream.onComplete(error);
                    }
                },
                std::move(forget));
            return;
        }
        if (error) {
            post([error = *error](RequestState& s) { s.done(fail(error)); }, std::move(forget));
        } else {
            post([response = HttpResponse{status, std::move(headers), std::move(body)}](
                     RequestState& s) mutable { s.done(std::move(response)); },
                 std::move(forget));
        }
    }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    transfer->touch();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response head: an interim 1xx or a redirect that is being followed came before.
        transfer->headers.clear();
        const auto space = line.find(' ');
        transfer->status =
            space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        return size * count;
    }
    if (line == "\r\n" || line == "\n") {
        const int status = transfer->status;
        const bool interim = status >= 100 && status < 200;
        const bool redirected =
            followsRedirects(transfer->request) &&
            (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
            findHeader(transfer->headers, "Location").has_value();
        if (!interim && !redirected) {
            transfer->deliverResponse();
        }
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        transfer->headers.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
    return size * count;
}

// Pauses the stream while its owner is behind. Answers whether it paused: the owner may have
// caught up between the check and the flag, and would then never resume it.
bool pauseForBacklog(Transfer& transfer) {
    RequestState& state = *transfer.state;
    if (state.undelivered.load() < HttpClient::kStreamBacklogBytes) {
        return false;
    }
    state.paused.store(true);
    if (state.undelivered.load() < HttpClient::kStreamBacklogBytes / 2 && state.paused.exchange(false)) {
        return false;
    }
    transfer.paused = true;
    return true;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (transfer->state->streaming && !transfer->inPlace && pauseForBacklog(*transfer)) {
        return CURL_WRITEFUNC_PAUSE;  // curl keeps the bytes and hands them again on resume
    }
    transfer->touch();
    if (n > transfer->request.maxResponseBytes -
                std::min(transfer->received, transfer->request.maxResponseBytes)) {
        transfer->tooLarge = true;
        return 0;  // ends the transfer
    }
    transfer->received += n;
    if (transfer->state->streaming && transfer->inPlace) {
        transfer->deliverResponse();
        transfer->post([piece = std::vector<std::uint8_t>(data, data + n)](RequestState& s) mutable {
            if (s.stream.onData) {
                s.stream.onData(std::move(piece));
            }
        });
    } else if (transfer->state->streaming) {
        transfer->deliverResponse();
        transfer->state->undelivered += n;
        // Settled when the piece is handed over or dropped (a cancelled request, a loop that is
        // gone), so that a stream paused for it is resumed either way.
        auto settle = std::shared_ptr<void>(
            nullptr, [state = transfer->state, gate = transfer->gate, id = transfer->id, n](void*) {
                const std::size_t left = state->undelivered -= n;
                if (left < HttpClient::kStreamBacklogBytes / 2 && state->paused.exchange(false)) {
                    resumeStream(*gate, id);
                }
            });
        transfer->post([piece = std::vector<std::uint8_t>(data, data + n), settle](RequestState& s) mutable {
            if (s.stream.onData) {
                s.stream.onData(std::move(piece));
            }
            settle.reset();
        });
    } else {
        transfer->body.insert(transfer->body.end(), data, data + n);
    }
    return n;
}

// Finds the host and port the request goes to; false for a URL that has none.
bool parseTarget(Transfer& transfer) {
    detail::CurlUrl url(curl_url());
    char* hostText = nullptr;
    char* portText = nullptr;
    const bool ok = url &&
                    curl_url_set(url.get(), CURLUPART_URL, transfer.request.url.c_str(), 0) == CURLUE_OK &&
                    curl_url_get(url.get(), CURLUPART_HOST, &hostText, 0) == CURLUE_OK &&
                    curl_url_get(url.get(), CURLUPART_PORT, &portText, CURLU_DEFAULT_PORT) == CURLUE_OK;
    detail::CurlText host(hostText);
    detail::CurlText port(portText);
    if (!ok) {
        return false;
    }
    transfer.host = host.get();
    transfer.port = std::atol(port.get());
    return true;
}

// Makes the request's curl handle; the names it uses are the ones the resolver gave.
bool configure(Transfer& t, const Resolver::Addresses& addresses) {
    t.easy.reset(curl_easy_init());
    if (!t.easy) {
        return false;
    }
    CURL* e = t.easy.get();
    const HttpRequest& r = t.request;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, followsRedirects(r) ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, HttpRequest::kMaxRedirects);
    if (isLoopbackHost(t.host)) {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, httpdetail::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, httpdetail::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    // Refuses a body announced larger than allowed before any of it is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::size_t>(r.maxResponseBytes, INT64_MAX)));

    static const char kEmpty[] = "";
    const bool hasBody = !r.body.empty() || r.method == "POST" || r.method == "PUT";
    if (r.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        if (r.method != "POST") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }
    }
    if (hasBody) {
        // Without fields curl would read the body from standard input.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS,
                         r.body.empty() ? kEmpty : reinterpret_cast<const char*>(r.body.data()));
    }

    // curl adds Accept on its own, Expect for large bodies and a form Content-Type for a body; an
    // empty entry suppresses each one the caller did not give.
    bool ok = true;
    for (const auto& header : r.headers) {
        ok = ok && t.headerList.append(header.value.empty() ? header.name + ";"
                                                            : header.name + ": " + header.value);
    }
    for (const char* name : {"Accept", "Expect"}) {
        if (!findHeader(r.headers, name)) {
            ok = ok && t.headerList.append(std::string(name) + ":");
        }
    }
    if (hasBody && !findHeader(r.headers, "Content-Type")) {
        ok = ok && t.headerList.append("Content-Type:");
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList.get());

    if (!addresses.empty()) {
        std::string entry = t.host + ":" + std::to_string(t.port) + ":";
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const bool v6 = addresses[i].find(':') != std::string::npos;
            entry += (i > 0 ? "," : "") + (v6 ? "[" + addresses[i] + "]" : addresses[i]);
        }
        ok = ok && t.resolveList.append(entry);
        curl_easy_setopt(e, CURLOPT_RESOLVE, t.resolveList.get());
    }
    return ok;
}

// How a request that curl has finished ended: no error for a response received whole.
std::optional<NetError> outcome(Transfer& transfer, CURLcode code) {
    if (transfer.tooLarge) {
        return NetError::TooLarge;
    }
    if (code == CURLE_OK) {
        return std::nullopt;
    }
    long osErrno = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_OS_ERRNO, &osErrno);
    return errorFromCurl(code, osErrno);
}

// The requests of one client whose delivery loop waits on descriptors: a curl multi run on that
// loop itself, its sockets watched by the loop, its time-outs on the loop's timers, and every
// callback made there in place, none posted. Used on the loop only; the client makes it on any
// thread before it reaches the loop, and it is destroyed elsewhere only once the loop has stopped
// (the handle it keeps holds the loop's watch alive until then).
class LoopMulti : public std::enable_shared_from_this<LoopMulti> {
public:
    LoopMulti(Loop& loop, DescriptorWatch& watch, std::shared_ptr<ClientGate> gate);
    ~LoopMulti();
    LoopMulti(const LoopMulti&) = delete;
    LoopMulti& operator=(const LoopMulti&) = delete;

    // Starts the timer whose end without running tells that the loop has stopped. From any thread.
    void watchLoopEnd();
    // A request handed over by the client; parsed false when its URL named no host.
    void accept(const std::shared_ptr<Transfer>& transfer, bool parsed, bool needsName);
    void resolved(HttpClient::RequestId id, const Result<Resolver::Addresses, NetError>& result);
    void cancel(HttpClient::RequestId id);
    void endBy(HttpClient::RequestId id, Steady::time_point latest);
    // The client is gone: every request is dropped, none calls back.
    void shutDown() { tearDown(); }
    // The loop has stopped: its requests are dropped and the client forgets them and this run.
    void loopEnded();

    [[nodiscard]] const Loop* loop() const { return m_loop; }
    [[nodiscard]] const std::shared_ptr<LoopHandle>& handle() const { return m_handle; }
    [[nodiscard]] bool isCurrent() const { return currentLoop() == m_loop; }
    // Queues a callback to be made once curl has returned, so that the owner may cancel, send or
    // destroy the client from it.
    void queue(Task task) { m_pending.push_back(std::move(task)); }

private:
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);

    void ready(curl_socket_t socket, bool readable, bool writable);
    void curlTimeout();
    void checkDeadline(HttpClient::RequestId id);
    void armDeadline(Transfer& transfer);
    void start(const std::shared_ptr<Transfer>& transfer, const Resolver::Addresses& addresses);
    // Reads the requests curl has finished.
    void collect();
    void fail(const std::shared_ptr<Transfer>& transfer, NetError error);
    void end(const std::shared_ptr<Transfer>& transfer, std::optional<NetError> error);
    // Makes the queued callbacks, on the loop and outside curl.
    void flush();
    void flushLater();
    void tearDown();

    // First, so that it goes last: it keeps the loop's watch alive for the tear-down.
    std::shared_ptr<LoopHandle> m_handle;
    Loop* m_loop;
    DescriptorWatch& m_watch;
    std::shared_ptr<ClientGate> m_gate;
    detail::CurlMulti m_multi;
    std::map<HttpClient::RequestId, std::shared_ptr<Transfer>> m_transfers;
    std::set<curl_socket_t> m_sockets;  // watched on the loop
    TimerId m_curlTimer;
    TimerId m_loopEnd;
    std::deque<Task> m_pending;
    bool m_flushing = false;
    bool m_torn = false;
};

}  // namespace httpdetail

using httpdetail::Transfer;

struct HttpClient::Impl {
    explicit Impl(Resolver& r);
    ~Impl();

    std::shared_ptr<Transfer> newTransfer(HttpRequest request,
                                          std::shared_ptr<httpdetail::RequestState> state);
    // On the delivery loop itself when it waits on descriptors, on the client's thread otherwise.
    RequestId submitFor(HttpRequest request, Loop& deliverOn,
                        std::shared_ptr<httpdetail::RequestState> state);
    RequestId submit(HttpRequest request, httpdetail::Delivery deliver,
                     std::shared_ptr<httpdetail::RequestState> state);
    // A request run on its delivery loop, which waits on descriptors.
    RequestId submitInPlace(HttpRequest request, Loop& loop, DescriptorWatch& watch,
                            std::shared_ptr<httpdetail::RequestState> state);
    void onThread(Task command);
    void run();
    void start(const std::shared_ptr<Transfer>& transfer, const Resolver::Addresses& addresses);
    void complete(CURL* easy, CURLcode code);
    void expire();
    void resume(RequestId id);
    void endBy(RequestId id, Steady::time_point latest);

    Resolver& resolver;
    std::shared_ptr<ClientGate> gate = std::make_shared<ClientGate>();
    detail::CurlMulti multi;
    std::atomic<RequestId> nextId{1};

    std::mutex mutex;
    std::deque<Task> commands;                                            // guarded by mutex
    bool quit = false;                                                    // guarded by mutex
    std::map<RequestId, std::shared_ptr<httpdetail::RequestState>> live;  // guarded by mutex
    // The runs on loops that wait on descriptors, one per loop, kept until the loop or the client
    // ends. Guarded by mutex.
    std::map<const DescriptorWatch*, std::shared_ptr<httpdetail::LoopMulti>> onLoops;

    // Client thread only.
    std::map<RequestId, std::shared_ptr<Transfer>> waiting;  // for their name resolution
    std::map<CURL*, std::shared_ptr<Transfer>> running;
    std::thread thread;
};

HttpClient::Impl::Impl(Resolver& r) : resolver(r) {
    gate->impl = this;
    initCurlOnce();
    multi.reset(curl_multi_init());
    thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "http");
        run();
    });
}

HttpClient::Impl::~Impl() {
    {
        std::lock_guard lock(gate->mutex);
        gate->impl = nullptr;
    }
    std::map<const DescriptorWatch*, std::shared_ptr<httpdetail::LoopMulti>> loops;
    {
        std::lock_guard lock(mutex);
        loops.swap(onLoops);
    }
    for (auto& [watch, run] : loops) {
        if (run->isCurrent()) {
            run->shutDown();
        } else {
            // A loop that has stopped refuses the task; its end has torn the run down already.
            const std::shared_ptr<LoopHandle> target = run->handle();
            target->post([run = std::move(run)] { run->shutDown(); });
        }
    }
    loops.clear();
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    curl_multi_wakeup(multi.get());
    thread.join();
    for (auto& [easy, transfer] : running) {
        curl_multi_remove_handle(multi.get(), easy);
    }
}

void HttpClient::Impl::onThread(Task command) {
    {
        std::lock_guard lock(mutex);
        commands.push_back(std::move(command));
    }
    curl_multi_wakeup(multi.get());
}

std::shared_ptr<Transfer> HttpClient::Impl::newTransfer(HttpRequest request,
                                                        std::shared_ptr<httpdetail::RequestState> state) {
    auto transfer = std::make_shared<Transfer>();
    transfer->id = nextId++;
    transfer->request = std::move(request);
    transfer->state = std::move(state);
    transfer->gate = gate;
    // Both time-outs run from the moment of sending: a request still waiting for its resolver
    // expires like any other.
    transfer->touch();
    if (transfer->request.deadline >= Millis{0}) {
        transfer->overallDeadline = Steady::now() + transfer->request.deadline;
    }
    return transfer;
}

HttpClient::RequestId HttpClient::Impl::submit(HttpRequest request, httpdetail::Delivery deliver,
                                               std::shared_ptr<httpdetail::RequestState> state) {
    auto transfer = newTransfer(std::move(request), state);
    transfer->deliver = std::move(deliver);
    {
        std::lock_guard lock(mutex);
        live[transfer->id] = std::move(state);
    }
    onThread([this, transfer] {
        if (!httpdetail::parseTarget(*transfer)) {
            transfer->finish(NetError::Other);
            return;
        }
        if (isIpLiteral(transfer->host)) {
            start(transfer, {});
            return;
        }
        waiting[transfer->id] = transfer;
        resolver.resolve(transfer->host,
                         [gate = gate, id = transfer->id](Result<Resolver::Addresses, NetError> result) {
                             std::lock_guard lock(gate->mutex);
                             if (gate->impl == nullptr) {
                                 return;
                             }
                             Impl* self = gate->impl;
                             self->onThread([self, id, result = std::move(result)] {
                                 auto& waiting = self->waiting;
                                 auto it = waiting.find(id);
                                 if (it == waiting.end()) {
                                     return;  // cancelled meanwhile
                                 }
                                 auto transfer = std::move(it->second);
                                 waiting.erase(it);
                                 if (!result.ok()) {
                                     transfer->finish(result.error());
                                     return;
                                 }
                                 self->start(transfer, result.value());
                             });
                         });
    });
    return transfer->id;
}

HttpClient::RequestId HttpClient::Impl::submitInPlace(HttpRequest request, Loop& loop, DescriptorWatch& watch,
                                                      std::shared_ptr<httpdetail::RequestState> state) {
    auto transfer = newTransfer(std::move(request), state);
    transfer->inPlace = true;
    const bool parsed = httpdetail::parseTarget(*transfer);
    const bool needsName = parsed && !isIpLiteral(transfer->host);
    const RequestId id = transfer->id;
    const std::string host = transfer->host;

    // Only the loop and a stopped loop's end may hold the last reference to a run.
    std::shared_ptr<httpdetail::LoopMulti> fresh;
    std::weak_ptr<httpdetail::LoopMulti> run;
    std::shared_ptr<LoopHandle> target;
    {
        std::lock_guard lock(mutex);
        auto& slot = onLoops[&watch];
        if (!slot) {
            slot = std::make_shared<httpdetail::LoopMulti>(loop, watch, gate);
            fresh = slot;
        }
        run = slot;
        target = slot->handle();
        transfer->deliver = [multi = slot.get()](Task task) { multi->queue(std::move(task)); };
        state->inPlaceLoop = &loop;
        state->inPlaceHandle = target;
        state->inPlaceRun = run;
        live[id] = std::move(state);
    }
    if (fresh) {
        fresh->watchLoopEnd();
        fresh.reset();
    }
    auto handOver = [run, transfer, parsed, needsName] {
        if (auto multi = run.lock()) {
            multi->accept(transfer, parsed, needsName);
        }
    };
    if (loop.isCurrent()) {
        handOver();
    } else {
        target->post(std::move(handOver));
    }
    if (needsName) {
        resolver.resolve(host, [target, run, id](Result<Resolver::Addresses, NetError> result) {
            target->post([run, id, result = std::move(result)] {
                if (auto multi = run.lock()) {
                    multi->resolved(id, result);
                }
            });
        });
    }
    return id;
}

void HttpClient::Impl::start(const std::shared_ptr<Transfer>& transfer,
                             const Resolver::Addresses& addresses) {
    if (!httpdetail::configure(*transfer, addresses) ||
        curl_multi_add_handle(multi.get(), transfer->easy.get()) != CURLM_OK) {
        transfer->finish(NetError::Other);
        return;
    }
    transfer->touch();
    running[transfer->easy.get()] = transfer;
}

void HttpClient::Impl::complete(CURL* easy, CURLcode code) {
    auto it = running.find(easy);
    if (it == running.end()) {
        return;
    }
    auto transfer = std::move(it->second);
    running.erase(it);
    const std::optional<NetError> error = httpdetail::outcome(*transfer, code);
    curl_multi_remove_handle(multi.get(), easy);
    transfer->finish(error);
}

void HttpClient::Impl::expire() {
    const auto now = Steady::now();
    auto due = [now](const Transfer& transfer) {
        const auto deadline = transfer.nextDeadline();
        return deadline && *deadline <= now;
    };
    std::vector<CURL*> expired;
    for (const auto& [easy, transfer] : running) {
        if (due(*transfer)) {
            expired.push_back(easy);
        }
    }
    for (CURL* easy : expired) {
        complete(easy, CURLE_OPERATION_TIMEDOUT);
    }
    for (auto it = waiting.begin(); it != waiting.end();) {
        if (due(*it->second)) {
            auto transfer = std::move(it->second);
            it = waiting.erase(it);
            transfer->finish(NetError::TimedOut);
        } else {
            ++it;
        }
    }
}

void HttpClient::Impl::resume(RequestId id) {
    for (auto& [easy, transfer] : running) {
        if (transfer->id == id && transfer->paused) {
            transfer->paused = false;
            transfer->touch();
            // May hand the bytes kept back to onBody at once, which may pause again.
            curl_easy_pause(easy, CURLPAUSE_CONT);
            return;
        }
    }
}

void HttpClient::Impl::endBy(RequestId id, Steady::time_point latest) {
    for (auto& [easy, transfer] : running) {
        if (transfer->id == id) {
            transfer->endBy(latest);
            return;
        }
    }
    if (const auto found = waiting.find(id); found != waiting.end()) {
        found->second->endBy(latest);
    }
}

namespace httpdetail {

void resumeStream(ClientGate& gate, HttpClient::RequestId id) {
    std::lock_guard lock(gate.mutex);
    if (gate.impl != nullptr) {
        HttpClient::Impl* impl = gate.impl;
        impl->onThread([impl, id] { impl->resume(id); });
    }
}

void forgetRequest(ClientGate& gate, HttpClient::RequestId id) {
    std::shared_ptr<RequestState> state;  // released outside the locks: it holds the owner's callbacks
    std::lock_guard gateLock(gate.mutex);
    if (gate.impl == nullptr) {
        return;
    }
    std::lock_guard lock(gate.impl->mutex);
    auto& live = gate.impl->live;
    if (const auto found = live.find(id); found != live.end()) {
        state = std::move(found->second);
        live.erase(found);
    }
}

}  // namespace httpdetail

namespace httpdetail {

namespace {

// How often the timer that watches for the loop's end comes back while the loop lives.
constexpr Millis kLoopEndCheck = std::chrono::hours(24);

// Set in a timer of the loop: a loop drops its pending timers when it stops, so this one dying
// without having run means the loop has stopped.
struct LoopEndWatch {
    std::weak_ptr<LoopMulti> run;
    bool fired = false;
    LoopEndWatch() = default;
    LoopEndWatch(const LoopEndWatch&) = delete;
    LoopEndWatch& operator=(const LoopEndWatch&) = delete;
    ~LoopEndWatch();
};

}  // namespace

LoopMulti::LoopMulti(Loop& loop, DescriptorWatch& watch, std::shared_ptr<ClientGate> gate)
    : m_handle(loop.handle()), m_loop(&loop), m_watch(watch), m_gate(std::move(gate)) {
    m_multi.reset(curl_multi_init());
    if (m_multi) {
        curl_multi_setopt(m_multi.get(), CURLMOPT_SOCKETFUNCTION, &LoopMulti::onSocket);
        curl_multi_setopt(m_multi.get(), CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi.get(), CURLMOPT_TIMERFUNCTION, &LoopMulti::onTimer);
        curl_multi_setopt(m_multi.get(), CURLMOPT_TIMERDATA, this);
    }
}

LoopMulti::~LoopMulti() {
    tearDown();
}

LoopEndWatch::~LoopEndWatch() {
    if (fired) {
        return;
    }
    if (auto multi = run.lock()) {
        multi->loopEnded();
    }
}

void LoopMulti::watchLoopEnd() {
    auto sentinel = std::make_shared<LoopEndWatch>();
    sentinel->run = weak_from_this();
    m_loop->startTimer(kLoopEndCheck,
                       [sentinel] {
                           sentinel->fired = true;
                           if (auto multi = sentinel->run.lock()) {
                               multi->watchLoopEnd();
                           }
                       },
                       {this, "loop end"});
}

void LoopMulti::accept(const std::shared_ptr<Transfer>& transfer, bool parsed, bool needsName) {
    if (m_torn || transfer->state->cancelled.load()) {
        return;
    }
    m_transfers[transfer->id] = transfer;
    armDeadline(*transfer);
    if (!parsed || !m_multi) {
        fail(transfer, NetError::Other);
    } else if (!needsName) {
        start(transfer, {});
    }
}

void LoopMulti::resolved(HttpClient::RequestId id, const Result<Resolver::Addresses, NetError>& result) {
    const auto found = m_transfers.find(id);
    if (m_torn || found == m_transfers.end() || found->second->easy) {
        return;  // cancelled or timed out meanwhile
    }
    const std::shared_ptr<Transfer> transfer = found->second;
    if (!result.ok()) {
        fail(transfer, result.error());
        return;
    }
    start(transfer, result.value());
}

void LoopMulti::start(const std::shared_ptr<Transfer>& transfer, const Resolver::Addresses& addresses) {
    if (!configure(*transfer, addresses) ||
        curl_multi_add_handle(m_multi.get(), transfer->easy.get()) != CURLM_OK) {
        fail(transfer, NetError::Other);
        return;
    }
    transfer->added = true;
    transfer->touch();
}

void LoopMulti::cancel(HttpClient::RequestId id) {
    const auto found = m_transfers.find(id);
    if (m_torn || found == m_transfers.end()) {
        return;
    }
    const std::shared_ptr<Transfer> transfer = found->second;
    m_transfers.erase(found);
    m_loop->cancelTimers(transfer.get());
    if (transfer->added) {
        curl_multi_remove_handle(m_multi.get(), transfer->easy.get());
        transfer->added = false;
    }
}

int LoopMulti::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto* multi = static_cast<LoopMulti*>(self);
    if (multi->m_torn) {
        return 0;
    }
    if (what == CURL_POLL_REMOVE || what == CURL_POLL_NONE) {
        if (multi->m_sockets.erase(socket) > 0) {
            multi->m_watch.unwatch(socket);
        }
        return 0;
    }
    multi->m_sockets.insert(socket);
    multi->m_watch.watch(socket, (what & CURL_POLL_IN) != 0, (what & CURL_POLL_OUT) != 0,
                         [run = multi->weak_from_this(), socket](bool readable, bool writable) {
                             if (auto self = run.lock()) {
                                 self->ready(socket, readable, writable);
                             }
                         });
    return 0;
}

int LoopMulti::onTimer(CURLM*, long timeoutMs, void* self) {
    auto* multi = static_cast<LoopMulti*>(self);
    if (multi->m_torn) {
        return 0;
    }
    if (multi->m_curlTimer.valid()) {
        multi->m_loop->cancelTimer(multi->m_curlTimer);
        multi->m_curlTimer = {};
    }
    if (timeoutMs >= 0) {
        // Never acted on inside curl's call: the timer runs in a later turn of the loop.
        multi->m_curlTimer = multi->m_loop->startTimer(Millis{timeoutMs},
                                                       [run = multi->weak_from_this()] {
                                                           if (auto self = run.lock()) {
                                                               self->curlTimeout();
                                                           }
                                                       },
                                                       {multi, "curl"});
    }
    return 0;
}

void LoopMulti::ready(curl_socket_t socket, bool readable, bool writable) {
    if (m_torn) {
        return;
    }
    const int events = (readable ? CURL_CSELECT_IN : 0) | (writable ? CURL_CSELECT_OUT : 0);
    int running = 0;
    curl_multi_socket_action(m_multi.get(), socket, events, &running);
    collect();
    flush();
}

void LoopMulti::curlTimeout() {
    m_curlTimer = {};
    if (m_torn) {
        return;
    }
    int running = 0;
    curl_multi_socket_action(m_multi.get(), CURL_SOCKET_TIMEOUT, 0, &running);
    collect();
    flush();
}

void LoopMulti::armDeadline(Transfer& transfer) {
    const auto next = transfer.nextDeadline();
    if (!next) {
        return;
    }
    const auto left = std::max(std::chrono::ceil<Millis>(*next - Steady::now()), Millis{0}) + Millis{1};
    m_loop->startTimer(left,
                       [run = weak_from_this(), id = transfer.id] {
                           if (auto self = run.lock()) {
                               self->checkDeadline(id);
                           }
                       },
                       {&transfer, "deadline"});
}

void LoopMulti::checkDeadline(HttpClient::RequestId id) {
    const auto found = m_transfers.find(id);
    if (m_torn || found == m_transfers.end()) {
        return;
    }
    const std::shared_ptr<Transfer> transfer = found->second;
    const auto next = transfer->nextDeadline();
    if (next && *next <= Steady::now()) {
        end(transfer, NetError::TimedOut);
        flush();
        return;
    }
    // Bytes moved since the timer was set: the idle time-out starts again from the last of them.
    armDeadline(*transfer);
}

void LoopMulti::endBy(HttpClient::RequestId id, Steady::time_point latest) {
    const auto found = m_transfers.find(id);
    if (m_torn || found == m_transfers.end()) {
        return;
    }
    Transfer& transfer = *found->second;
    transfer.endBy(latest);
    m_loop->cancelTimers(&transfer, "deadline");
    armDeadline(transfer);
}

void LoopMulti::collect() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        // The message is gone once its handle leaves the multi.
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        char* data = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &data);
        const auto found = m_transfers.find(reinterpret_cast<Transfer*>(data)->id);
        if (found == m_transfers.end()) {
            curl_multi_remove_handle(m_multi.get(), easy);
            continue;
        }
        const std::shared_ptr<Transfer> transfer = found->second;
        end(transfer, outcome(*transfer, code));
    }
}

void LoopMulti::fail(const std::shared_ptr<Transfer>& transfer, NetError error) {
    end(transfer, error);
    flushLater();
}

void LoopMulti::end(const std::shared_ptr<Transfer>& transfer, std::optional<NetError> error) {
    m_loop->cancelTimers(transfer.get());
    if (transfer->added) {
        curl_multi_remove_handle(m_multi.get(), transfer->easy.get());
        transfer->added = false;
    }
    m_transfers.erase(transfer->id);
    transfer->finish(error);
}

void LoopMulti::flush() {
    if (m_flushing) {
        return;
    }
    m_flushing = true;
    while (!m_pending.empty() && !m_torn) {
        const Task task = std::move(m_pending.front());
        m_pending.pop_front();
        task();
    }
    m_flushing = false;
}

void LoopMulti::flushLater() {
    m_loop->post([run = weak_from_this()] {
        if (auto self = run.lock()) {
            self->flush();
        }
    });
}

void LoopMulti::tearDown() {
    if (m_torn) {
        return;
    }
    m_torn = true;
    if (isCurrent()) {
        // Their tasks would find nothing; off the loop, the loop has stopped and dropped them.
        m_loop->cancelTimers(this);
        for (const auto& [id, transfer] : m_transfers) {
            m_loop->cancelTimers(transfer.get());
        }
    }
    for (const curl_socket_t socket : m_sockets) {
        m_watch.unwatch(socket);
    }
    m_sockets.clear();
    for (const auto& [id, transfer] : m_transfers) {
        if (transfer->added) {
            curl_multi_remove_handle(m_multi.get(), transfer->easy.get());
            transfer->added = false;
        }
    }
    // The owner's callbacks held by the requests go here, uncalled.
    auto transfers = std::move(m_transfers);
    auto pending = std::move(m_pending);
    m_transfers.clear();
    m_pending.clear();
    transfers.clear();
    pending.clear();
    m_multi.reset();
}

}  // namespace httpdetail

namespace httpdetail {

void LoopMulti::loopEnded() {
    tearDown();
    // Released outside the locks, after them.
    std::vector<std::shared_ptr<RequestState>> states;
    std::shared_ptr<LoopMulti> entry;
    std::lock_guard gateLock(m_gate->mutex);
    if (m_gate->impl == nullptr) {
        return;
    }
    HttpClient::Impl& impl = *m_gate->impl;
    std::lock_guard lock(impl.mutex);
    const std::weak_ptr<LoopMulti> self = weak_from_this();
    for (auto it = impl.live.begin(); it != impl.live.end();) {
        const auto& run = it->second->inPlaceRun;
        if (it->second->inPlaceLoop != nullptr && !run.owner_before(self) && !self.owner_before(run)) {
            states.push_back(std::move(it->second));
            it = impl.live.erase(it);
        } else {
            ++it;
        }
    }
    if (const auto found = impl.onLoops.find(&m_watch);
        found != impl.onLoops.end() && found->second.get() == this) {
        entry = std::move(found->second);
        impl.onLoops.erase(found);
    }
}

}  // namespace httpdetail

void HttpClient::Impl::run() {
    for (;;) {
        std::deque<Task> pending;
        {
            std::lock_guard lock(mutex);
            if (quit) {
                return;
            }
            pending.swap(commands);
        }
        for (auto& command : pending) {
            command();
        }
        int stillRunning = 0;
        curl_multi_perform(multi.get(), &stillRunning);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE) {
                complete(message->easy_handle, message->data.result);
            }
        }
        expire();

        // Until curl's own next timeout or a request's deadline; with neither, until a command
        // wakes the thread: an idle client or a stream between pieces costs no wake-ups.
        long waitMs = -1;
        curl_multi_timeout(multi.get(), &waitMs);
        if (waitMs < 0 || waitMs > std::numeric_limits<int>::max()) {
            waitMs = std::numeric_limits<int>::max();
        }
        const auto now = Steady::now();
        auto shorten = [&](const Transfer& transfer) {
            if (const auto deadline = transfer.nextDeadline()) {
                const auto left = std::chrono::duration_cast<Millis>(*deadline - now).count();
                waitMs = std::max(0L, std::min(waitMs, static_cast<long>(left) + 1));
            }
        };
        for (const auto& [easy, transfer] : running) {
            shorten(*transfer);
        }
        for (const auto& [id, transfer] : waiting) {
            shorten(*transfer);
        }
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
}

HttpClient::RequestId HttpClient::Impl::submitFor(HttpRequest request, Loop& deliverOn,
                                                  std::shared_ptr<httpdetail::RequestState> state) {
    if (DescriptorWatch* watch = deliverOn.descriptorWatch()) {
        return submitInPlace(std::move(request), deliverOn, *watch, std::move(state));
    }
    return submit(
        std::move(request), [target = deliverOn.handle()](Task task) { target->post(std::move(task)); },
        std::move(state));
}

HttpClient::HttpClient(Resolver& resolver) : m_impl(std::make_unique<Impl>(resolver)) {}

HttpClient::~HttpClient() = default;

HttpClient::RequestId HttpClient::send(HttpRequest request, Loop& deliverOn, Completion done) {
    auto state = std::make_shared<httpdetail::RequestState>();
    state->done = std::move(done);
    return m_impl->submitFor(std::move(request), deliverOn, std::move(state));
}

HttpClient::RequestId HttpClient::stream(HttpRequest request, Loop& deliverOn, StreamHandler handler) {
    auto state = std::make_shared<httpdetail::RequestState>();
    state->stream = std::move(handler);
    state->streaming = true;
    return m_impl->submitFor(std::move(request), deliverOn, std::move(state));
}

void HttpClient::cancel(RequestId id) {
    std::shared_ptr<httpdetail::RequestState> state;
    {
        std::lock_guard lock(m_impl->mutex);
        auto it = m_impl->live.find(id);
        if (it == m_impl->live.end()) {
            return;
        }
        state = std::move(it->second);
        state->cancelled.store(true);
        m_impl->live.erase(it);
    }
    if (state->inPlaceLoop != nullptr) {
        auto stop = [run = state->inPlaceRun, id] {
            if (auto multi = run.lock()) {
                multi->cancel(id);
            }
        };
        if (currentLoop() == state->inPlaceLoop) {
            stop();
        } else {
            state->inPlaceHandle->post(std::move(stop));
        }
        return;
    }
    m_impl->onThread([impl = m_impl.get(), id] {
        impl->waiting.erase(id);
        for (auto it = impl->running.begin(); it != impl->running.end(); ++it) {
            if (it->second->id == id) {
                curl_multi_remove_handle(impl->multi.get(), it->first);
                impl->running.erase(it);
                return;
            }
        }
    });
}

std::size_t HttpClient::undeliveredBytes() const {
    std::lock_guard lock(m_impl->mutex);
    std::size_t total = 0;
    for (const auto& [id, state] : m_impl->live) {
        total += state->undelivered.load();
    }
    return total;
}

Result<HttpResponse, NetError> HttpClient::fetch(HttpRequest request,
                                                 const std::function<void(RequestId)>& started) {
    auto state = std::make_shared<httpdetail::RequestState>();
    std::promise<Result<HttpResponse, NetError>> result;
    state->done = [&result](Result<HttpResponse, NetError> outcome) { result.set_value(std::move(outcome)); };
    auto answer = result.get_future();
    // Delivered on the client's thread itself, straight into the waiting caller.
    const RequestId id = m_impl->submit(
        std::move(request), [](Task task) { task(); }, state);
    if (started) {
        started(id);
    }
    return answer.get();
}

void HttpClient::endWithin(RequestId id, Millis limit) {
    const auto latest = Steady::now() + std::max(limit, Millis{0});
    std::shared_ptr<httpdetail::RequestState> state;
    {
        std::lock_guard lock(m_impl->mutex);
        const auto found = m_impl->live.find(id);
        if (found == m_impl->live.end()) {
            return;
        }
        state = found->second;
    }
    if (state->inPlaceLoop == nullptr) {
        // Waking the client's thread also makes it reckon its wait with the new deadline.
        m_impl->onThread([impl = m_impl.get(), id, latest] { impl->endBy(id, latest); });
        return;
    }
    auto shorten = [run = state->inPlaceRun, id, latest] {
        if (auto multi = run.lock()) {
            multi->endBy(id, latest);
        }
    };
    if (currentLoop() == state->inPlaceLoop) {
        shorten();
    } else {
        state->inPlaceHandle->post(std::move(shorten));
    }
}

}  // namespace platform
