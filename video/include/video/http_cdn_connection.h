#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "core/ChannelDelegate.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/Reachability.h"
#include "video/ContentHandler.h"
#include "video/StreamSource.h"

namespace video {

// Fetches an anchor's live stream with one long GET and hands the body, as it arrives, to the
// content handler. Everything of a download (the request's callbacks, the no-data timer, flushes)
// runs on the download loop, a loop of its own ("cdn_download") that the owner makes and hands in.
// A stall of 10 s brings a new connection; a failed one is retried while the network stays the
// same, up to three attempts without a taken chunk, after which the channel delegate hears of the
// break-down. startDownload, stopDownload, reConnect and flush may be called from any thread but
// the download loop's stopDownload must not be waited for from a loop the download waits on.
class http_cdn_connection {
public:
    static constexpr platform::Millis kNoDataTimeout{10000};
    // The request's own idle limit, above the no-data timer, so that a stall is the timer's to end.
    static constexpr platform::Millis kIdleTimeout{30000};
    static constexpr int kMaxAttempts = 3;
    // Break-down codes for the channel delegate.
    static constexpr int kAttemptsUsedUp = -1;
    static constexpr int kNetworkChanged = -2;
    // The content handler's answer for a body that is no stream.
    static constexpr int kFormatError = -3;

    // The source and the reachability must outlive the connection.
    http_cdn_connection(StreamSource& source, const platform::Reachability& reachability,
                        std::shared_ptr<platform::Loop> downloadLoop);
    // Stops a running download first.
    ~http_cdn_connection();
    http_cdn_connection(const http_cdn_connection&) = delete;
    http_cdn_connection& operator=(const http_cdn_connection&) = delete;

    // A loop named "cdn_download" with a thread of its own, which waits on descriptors: the stream
    // is read on it and its pieces reach the handler without another thread between.
    [[nodiscard]] static std::shared_ptr<platform::Loop> makeDownloadLoop();

    // Starts a download unless one runs (whatever its URL).
    void startDownload(std::string url);
    // Stops the download and returns once nothing of it runs any more: from then on neither the
    // content handler nor the channel delegate hears from it.
    void stopDownload();
    // A new connection, made on the download loop without waiting, while a download runs and no
    // stop is under way.
    void reConnect();
    // Passes a fill request to the content handler on the download loop, without waiting.
    void flush();

    void setContentDelegate(std::shared_ptr<ContentHandler> handler);
    [[nodiscard]] std::shared_ptr<ContentHandler> contentDelegate() const;
    void setChannelDelegate(std::shared_ptr<core::ChannelDelegate> delegate);
    [[nodiscard]] std::shared_ptr<core::ChannelDelegate> channelDelegate() const;

    [[nodiscard]] platform::Loop& loop() const { return *m_loop; }
    [[nodiscard]] bool isDownloading() const;
    // Connections made since the last chunk the handler took. Download loop only.
    [[nodiscard]] int attempts() const { return m_attempts; }

private:
    void connect();
    void onResponse(std::uint64_t connection, int status);
    void onData(std::uint64_t connection, std::span<const std::uint8_t> piece);
    void onComplete(std::uint64_t connection, std::optional<platform::NetError> error);
    void checkConnection();
    void dropConnection();
    void armNoDataTimer();
    void cancelNoDataTimer();
    void kill();
    // Runs the task on the download loop later, unless the download has ended by then.
    void postToDownload(std::uint64_t run, std::function<void()> task);
    void begin(std::uint64_t run, std::string url);
    [[nodiscard]] bool isLive(std::uint64_t connection) const {
        return connection != 0 && connection == m_live && m_activeRun != 0;
    }
    [[nodiscard]] int hostStatus() const;

    StreamSource& m_source;
    const platform::Reachability& m_reachability;
    std::shared_ptr<platform::Loop> m_loop;

    mutable std::mutex m_mutex;
    bool m_downloading = false;                        // guarded by m_mutex
    bool m_cancelling = false;                         // guarded by m_mutex
    std::uint64_t m_run = 0;                           // guarded by m_mutex; one per download
    std::shared_ptr<ContentHandler> m_content;         // guarded by m_mutex
    std::shared_ptr<core::ChannelDelegate> m_channel;  // guarded by m_mutex
    std::atomic<bool> m_flushPending{false};
    // The download loop may outlive the connection.
    platform::Liveness m_liveness;

    // Download loop only.
    std::string m_url;
    std::string m_host;
    std::uint64_t m_activeRun = 0;  // the download the loop serves; 0 once it was killed
    std::optional<StreamSource::RequestId> m_request;
    std::uint64_t m_connections = 0;  // connections made, so late callbacks of old ones are ignored
    std::uint64_t m_live = 0;         // the current connection's number; 0 with none
    bool m_streamStatus = false;      // the response was 200 or 202
    bool m_tookChunk = false;         // a chunk of this response was taken by the handler
    int m_attempts = 0;
    int m_networkStatus = 0;
    platform::TimerId m_noDataTimer;
};

}  // namespace video
