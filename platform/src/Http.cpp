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
}  // namespace httpdetail

namespace httpdetail {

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

    void touch() {
        if (request.timeout >= Millis{0}) {
            idleDeadline = Steady::now() + request.timeout;
        }
    }
    [[nodiscard]] std::optional<Steady::time_point> nextDeadline() const {
        std::optional<Steady::time_point> next = paused ? std::nullopt : idleDeadline;
        if (overallDeadline && (!next || *overallDeadline < *next)) {
            next = overallDeadline;
        }
        return next;
    }
    void post(std::function<void(RequestState&)> fn) {
        deliver([state = state, gate = gate, fn = std::move(fn)] {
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
    void finish(std::optional<NetError> error) {
        if (state->streaming) {
            if (!error && !responseDelivered) {
                deliverResponse();
            }
            post([error](RequestState& s) {
                if (s.stream.onComplete) {
                    s.stream.onComplete(error);
                }
            });
            return;
        }
        if (error) {
            post([error = *error](RequestState& s) { s.done(fail(error)); });
        } else {
            post([response = HttpResponse{status, std::move(headers), std::move(body)}](
                     RequestState& s) mutable { s.done(std::move(response)); });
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
            transfer->request.followRedirects &&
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
    if (transfer->state->streaming && pauseForBacklog(*transfer)) {
        return CURL_WRITEFUNC_PAUSE;  // curl keeps the bytes and hands them again on resume
    }
    transfer->touch();
    if (n > transfer->request.maxResponseBytes -
                std::min(transfer->received, transfer->request.maxResponseBytes)) {
        transfer->tooLarge = true;
        return 0;  // ends the transfer
    }
    transfer->received += n;
    if (transfer->state->streaming) {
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

}  // namespace httpdetail

using httpdetail::Transfer;

struct HttpClient::Impl {
    explicit Impl(Resolver& r);
    ~Impl();

    RequestId submit(HttpRequest request, httpdetail::Delivery deliver,
                     std::shared_ptr<httpdetail::RequestState> state);
    void onThread(Task command);
    void run();
    void start(const std::shared_ptr<Transfer>& transfer, const Resolver::Addresses& addresses);
    bool configure(Transfer& transfer, const Resolver::Addresses& addresses);
    void complete(CURL* easy, CURLcode code);
    void expire();
    void resume(RequestId id);
    void drop(RequestId id);

    Resolver& resolver;
    std::shared_ptr<ClientGate> gate = std::make_shared<ClientGate>();
    detail::CurlMulti multi;
    std::atomic<RequestId> nextId{1};

    std::mutex mutex;
    std::deque<Task> commands;                                            // guarded by mutex
    bool quit = false;                                                    // guarded by mutex
    std::map<RequestId, std::shared_ptr<httpdetail::RequestState>> live;  // guarded by mutex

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

HttpClient::RequestId HttpClient::Impl::submit(HttpRequest request, httpdetail::Delivery deliver,
                                               std::shared_ptr<httpdetail::RequestState> state) {
    auto transfer = std::make_shared<Transfer>();
    transfer->id = nextId++;
    transfer->request = std::move(request);
    transfer->state = state;
    transfer->gate = gate;
    transfer->deliver = std::move(deliver);
    // Both time-outs run from the moment of sending: a request still waiting for its resolver
    // expires like any other.
    transfer->touch();
    if (transfer->request.deadline >= Millis{0}) {
        transfer->overallDeadline = Steady::now() + transfer->request.deadline;
    }
    {
        std::lock_guard lock(mutex);
        live[transfer->id] = std::move(state);
    }
    onThread([this, transfer] {
        detail::CurlUrl url(curl_url());
        char* hostText = nullptr;
        char* portText = nullptr;
        if (!url || curl_url_set(url.get(), CURLUPART_URL, transfer->request.url.c_str(), 0) != CURLUE_OK ||
            curl_url_get(url.get(), CURLUPART_HOST, &hostText, 0) != CURLUE_OK ||
            curl_url_get(url.get(), CURLUPART_PORT, &portText, CURLU_DEFAULT_PORT) != CURLUE_OK) {
            detail::CurlText host(hostText);
            transfer->finish(NetError::Other);
            drop(transfer->id);
            return;
        }
        detail::CurlText host(hostText);
        detail::CurlText port(portText);
        transfer->host = host.get();
        transfer->port = std::atol(port.get());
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
                                     self->drop(id);
                                     return;
                                 }
                                 self->start(transfer, result.value());
                             });
                         });
    });
    return transfer->id;
}

bool HttpClient::Impl::configure(Transfer& t, const Resolver::Addresses& addresses) {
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
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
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

void HttpClient::Impl::start(const std::shared_ptr<Transfer>& transfer,
                             const Resolver::Addresses& addresses) {
    if (!configure(*transfer, addresses) ||
        curl_multi_add_handle(multi.get(), transfer->easy.get()) != CURLM_OK) {
        transfer->finish(NetError::Other);
        drop(transfer->id);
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
    curl_multi_remove_handle(multi.get(), easy);
    std::optional<NetError> error;
    if (transfer->tooLarge) {
        error = NetError::TooLarge;
    } else if (code != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        error = errorFromCurl(code, osErrno);
    }
    transfer->finish(error);
    drop(transfer->id);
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
            drop(transfer->id);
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

namespace httpdetail {

void resumeStream(ClientGate& gate, HttpClient::RequestId id) {
    std::lock_guard lock(gate.mutex);
    if (gate.impl != nullptr) {
        HttpClient::Impl* impl = gate.impl;
        impl->onThread([impl, id] { impl->resume(id); });
    }
}

}  // namespace httpdetail

void HttpClient::Impl::drop(RequestId id) {
    std::lock_guard lock(mutex);
    live.erase(id);
}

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

HttpClient::HttpClient(Resolver& resolver) : m_impl(std::make_unique<Impl>(resolver)) {}

HttpClient::~HttpClient() = default;

HttpClient::RequestId HttpClient::send(HttpRequest request, Loop& deliverOn, Completion done) {
    auto state = std::make_shared<httpdetail::RequestState>();
    state->done = std::move(done);
    return m_impl->submit(
        std::move(request), [target = deliverOn.handle()](Task task) { target->post(std::move(task)); },
        state);
}

HttpClient::RequestId HttpClient::stream(HttpRequest request, Loop& deliverOn, StreamHandler handler) {
    auto state = std::make_shared<httpdetail::RequestState>();
    state->stream = std::move(handler);
    state->streaming = true;
    return m_impl->submit(
        std::move(request), [target = deliverOn.handle()](Task task) { target->post(std::move(task)); },
        state);
}

void HttpClient::cancel(RequestId id) {
    {
        std::lock_guard lock(m_impl->mutex);
        auto it = m_impl->live.find(id);
        if (it == m_impl->live.end()) {
            return;
        }
        it->second->cancelled.store(true);
        m_impl->live.erase(it);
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

Result<HttpResponse, NetError> HttpClient::fetch(HttpRequest request) {
    auto state = std::make_shared<httpdetail::RequestState>();
    std::promise<Result<HttpResponse, NetError>> result;
    state->done = [&result](Result<HttpResponse, NetError> outcome) { result.set_value(std::move(outcome)); };
    auto answer = result.get_future();
    // Delivered on the client's thread itself, straight into the waiting caller.
    m_impl->submit(
        std::move(request), [](Task task) { task(); }, state);
    return answer.get();
}

}  // namespace platform
