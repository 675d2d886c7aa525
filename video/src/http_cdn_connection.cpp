#include "video/http_cdn_connection.h"

#include <limits>

#include "platform/ThreadLoop.h"

namespace video {

namespace {

// The host part of an http or https URL, without port or brackets.
std::string hostOf(const std::string& url) {
    std::size_t begin = url.find("://");
    begin = begin == std::string::npos ? 0 : begin + 3;
    std::size_t end = url.find_first_of("/?#", begin);
    std::string authority = url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        return authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return authority.substr(0, authority.find(':'));
}

}  // namespace

http_cdn_connection::http_cdn_connection(StreamSource& source, const platform::Reachability& reachability,
                                         std::shared_ptr<platform::Loop> downloadLoop)
    : m_source(source), m_reachability(reachability), m_loop(std::move(downloadLoop)) {}

http_cdn_connection::~http_cdn_connection() {
    stopDownload();
    m_liveness.end();
    // A loop of our own ends here, before the fields its tasks would read.
    m_loop.reset();
}

std::shared_ptr<platform::Loop> http_cdn_connection::makeDownloadLoop() {
    return std::make_shared<platform::ThreadLoop>("cdn_download",
                                                  platform::ThreadLoop::Waits::TasksAndDescriptors);
}

void http_cdn_connection::setContentDelegate(std::shared_ptr<ContentHandler> handler) {
    std::lock_guard lock(m_mutex);
    m_content = std::move(handler);
}

std::shared_ptr<ContentHandler> http_cdn_connection::contentDelegate() const {
    std::lock_guard lock(m_mutex);
    return m_content;
}

void http_cdn_connection::setChannelDelegate(std::shared_ptr<core::ChannelDelegate> delegate) {
    std::lock_guard lock(m_mutex);
    m_channel = std::move(delegate);
}

std::shared_ptr<core::ChannelDelegate> http_cdn_connection::channelDelegate() const {
    std::lock_guard lock(m_mutex);
    return m_channel;
}

bool http_cdn_connection::isDownloading() const {
    std::lock_guard lock(m_mutex);
    return m_downloading;
}

void http_cdn_connection::startDownload(std::string url) {
    std::uint64_t run = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_downloading) {
            return;
        }
        m_downloading = true;
        m_cancelling = false;
        run = ++m_run;
    }
    m_liveness.post(*m_loop, [this, run, url = std::move(url)]() mutable { begin(run, std::move(url)); });
}

void http_cdn_connection::begin(std::uint64_t run, std::string url) {
    m_activeRun = run;
    m_url = std::move(url);
    m_host = hostOf(m_url);
    m_attempts = 0;
    m_networkStatus = 0;
    connect();
}

void http_cdn_connection::stopDownload() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_downloading) {
            return;
        }
        m_cancelling = true;
    }
    // Runs after whatever the loop is doing; once it has run no callback, timer or posted task of
    // this download does anything.
    (void)m_loop->postAndWait([this] { kill(); });
    // A request that ended on the client's thread just before kill() cancelled it is no longer
    // the client's to cancel: its last callback may already wait on the loop behind kill(). It
    // finds the connection dropped and does nothing, but it must run before the owner may go.
    (void)m_loop->postAndWait([] {});
    std::lock_guard lock(m_mutex);
    m_downloading = false;
}

void http_cdn_connection::kill() {
    const bool wasActive = m_activeRun != 0;
    m_activeRun = 0;
    cancelNoDataTimer();
    dropConnection();
    m_url.clear();
    m_host.clear();
    m_networkStatus = 0;
    if (wasActive) {
        if (auto content = contentDelegate()) {
            content->onCompleted(0);
        }
    }
}

void http_cdn_connection::reConnect() {
    std::uint64_t run = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_downloading || m_cancelling) {
            return;
        }
        run = m_run;
    }
    postToDownload(run, [this] {
        std::unique_lock lock(m_mutex);
        if (m_cancelling) {
            return;
        }
        lock.unlock();
        connect();
    });
}

void http_cdn_connection::flush() {
    std::uint64_t run = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_downloading) {
            return;
        }
        run = m_run;
    }
    // One pending flush stands for any number of requests.
    if (m_flushPending.exchange(true)) {
        return;
    }
    postToDownload(run, [this] {
        m_flushPending.store(false);
        if (auto content = contentDelegate()) {
            content->onFlush();
        }
    });
}

void http_cdn_connection::postToDownload(std::uint64_t run, std::function<void()> task) {
    m_liveness.post(*m_loop, [this, run, task = std::move(task)] {
        if (m_activeRun == run) {
            task();
        } else {
            m_flushPending.store(false);
        }
    });
}

int http_cdn_connection::hostStatus() const {
    return static_cast<int>(m_reachability.statusForHost(m_host));
}

void http_cdn_connection::connect() {
    cancelNoDataTimer();
    ++m_attempts;
    dropConnection();

    platform::HttpRequest request;
    request.method = "GET";
    request.url = m_url;
    request.timeout = kIdleTimeout;
    // A live stream has no end: no limit on how long it runs or what it may deliver in all; the
    // idle time-out ends one that stalls.
    request.deadline = platform::kNoTimeout;
    request.maxResponseBytes = std::numeric_limits<std::size_t>::max();

    m_networkStatus = hostStatus();
    const std::uint64_t connection = ++m_connections;
    m_live = connection;
    m_streamStatus = false;
    m_tookChunk = false;

    platform::HttpClient::StreamHandler handler;
    handler.onResponse = [this, connection](int status, const platform::HttpHeaders&) {
        onResponse(connection, status);
    };
    handler.onData = [this, connection](std::vector<std::uint8_t> piece) { onData(connection, piece); };
    handler.onComplete = [this, connection](std::optional<platform::NetError> error) {
        onComplete(connection, error);
    };
    m_request = m_source.stream(std::move(request), *m_loop, std::move(handler));
}

void http_cdn_connection::onResponse(std::uint64_t connection, int status) {
    if (!isLive(connection)) {
        return;
    }
    if (status == 200 || status == 202) {
        m_streamStatus = true;
        if (auto content = contentDelegate()) {
            (void)content->onPrepared(status);
        }
    }
    armNoDataTimer();
}

void http_cdn_connection::onData(std::uint64_t connection, std::span<const std::uint8_t> piece) {
    if (!isLive(connection)) {
        return;
    }
    auto content = contentDelegate();
    const int result = content ? content->onReceiveData(piece) : 0;
    if (result == kFormatError) {
        content->onCompleted(kFormatError);
        cancelNoDataTimer();
        dropConnection();
        checkConnection();
        return;
    }
    // Only a stream that the handler takes counts as a connection that worked: an error page or a
    // body that is no stream must not renew the attempts, or a broken server is retried forever.
    if (m_streamStatus && !m_tookChunk && result != -1) {
        m_tookChunk = true;
        m_attempts = 0;
    }
    armNoDataTimer();
}

void http_cdn_connection::onComplete(std::uint64_t connection, std::optional<platform::NetError> error) {
    if (!isLive(connection)) {
        return;
    }
    cancelNoDataTimer();
    // The request has ended by itself: nothing to cancel.
    m_request.reset();
    m_live = 0;
    auto content = contentDelegate();
    if (!error) {
        // The server ended the stream: it stays ended until the owner starts it again.
        if (content) {
            content->onCompleted(0);
        }
        return;
    }
    if (content) {
        content->onCompleted(static_cast<int>(*error));
    }
    checkConnection();
}

void http_cdn_connection::checkConnection() {
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelling) {
            return;
        }
    }
    const int status = hostStatus();
    const bool sameNetwork = status == m_networkStatus && (status == 1 || status == 2);
    if (sameNetwork && m_attempts < kMaxAttempts) {
        connect();
        return;
    }
    if (auto channel = channelDelegate()) {
        channel->channelBreakDown(sameNetwork ? kAttemptsUsedUp : kNetworkChanged);
    }
}

void http_cdn_connection::dropConnection() {
    if (m_request) {
        m_source.cancel(*m_request);
        m_request.reset();
    }
    m_live = 0;
}

void http_cdn_connection::armNoDataTimer() {
    cancelNoDataTimer();
    // A stall ends in a new connection at once: no look at the network or the attempts.
    m_noDataTimer = m_loop->startTimer(
        kNoDataTimeout,
        [this] {
            m_noDataTimer = {};
            connect();
        },
        platform::TimerTag{this, "no-data"});
}

void http_cdn_connection::cancelNoDataTimer() {
    if (m_noDataTimer.valid()) {
        m_loop->cancelTimer(m_noDataTimer);
        m_noDataTimer = {};
    }
}

}  // namespace video
