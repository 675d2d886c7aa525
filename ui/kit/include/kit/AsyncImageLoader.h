#pragma once
// The one download queue behind every room head, logo and user head the screens show: waiting
// tasks in order, a few downloads of different pictures at once over the HTTP client, a picture
// under way fetched once for everyone who asks for it meanwhile, results on the owning loop.
// Owned by the main loop; every member is called there. Files are read, decoded and written on the
// loader's own worker thread, for a cached picture as for a download; only the picture comes back,
// through the receiver, on the owning loop.

#include <any>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ImageCodec.h"
#include "platform/Http.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"

namespace platform {
class ThreadLoop;
}

namespace kit {

// The receiver of a download's result; each callback is optional (the defaults do nothing).
// Askers hand it in as a weak handle: one that is gone is never called, so a screen or a cell
// drops its interest by letting go of its receiver.
class AsyncImageCallback {
public:
    virtual ~AsyncImageCallback() = default;
    // The download finished with a picture (never none).
    virtual void onImageLoaded(const PictureHandle& image, const std::any& tag);
    // The picture a cached file holds: the answer to an ask the cache had in hand, or the old
    // file shown while a fresh copy downloads. Never none. By default taken as a finished
    // download; a receiver that records what it downloaded tells the two apart here.
    virtual void onCachedImage(const PictureHandle& image, const std::any& tag);
    // Declared for receivers that track progress; the loader never sends it.
    virtual void onProgress(std::int64_t progress, std::int64_t total, const std::any& tag);
    // The download failed: the transport error's code, the HTTP status when the server answered
    // with anything but 200, or kImageNotAPicture.
    virtual void onFail(std::int32_t code, const std::any& tag);
};

// The code of a download answered 200 with a body that does not decode (empty, an error page,
// junk). Such an answer fails as a 404 does: a receiver told of it as a finished download without a
// picture would show the default, repaint, and ask again, without end.
inline constexpr std::int32_t kImageNotAPicture = -1;

// A receiver made of functions, for a cell that asks for one row's picture: the cell keeps it
// while it shows the row and replaces it when it is reused, which drops the old row's interest.
// A cached picture goes to cached, or to loaded when there is none: a receiver that records what
// it downloaded tells the two apart.
class ImageInterest final : public AsyncImageCallback {
public:
    using Loaded = std::function<void(const PictureHandle&, const std::any&)>;
    using Failed = std::function<void(std::int32_t, const std::any&)>;
    [[nodiscard]] static std::shared_ptr<ImageInterest> make(Loaded loaded, Failed failed = {},
                                                             Loaded cached = {});

    void onImageLoaded(const PictureHandle& image, const std::any& tag) override;
    void onCachedImage(const PictureHandle& image, const std::any& tag) override;
    void onFail(std::int32_t code, const std::any& tag) override;

private:
    Loaded m_loaded;
    Failed m_failed;
    Loaded m_cached;
};

// One queued or running download.
struct ImageTask {
    std::weak_ptr<AsyncImageCallback> callback;
    std::any tag;
    std::string url;
    std::filesystem::path path;
    PictureHandle image;
    std::optional<std::int32_t> error;
};

struct ImageLoaderSettings {
    // Waiting tasks kept; past it the oldest are dropped without a callback.
    std::int32_t taskLimit = 45;
    // Downloads running at once, each of another picture. More than one: a host that trickles one
    // picture would otherwise hold every picture behind it for that download's whole deadline.
    std::int32_t threadLimit = 4;
    // A download fails when no byte moves for this long.
    platform::Millis idleTimeout{30000};
};

class AsyncImageLoader {
public:
    // The loop, the client and the codec must outlive the loader.
    AsyncImageLoader(platform::Loop& loop, platform::HttpClient& http, const ImageCodec& codec,
                     ImageLoaderSettings settings = {});
    // Running downloads are cancelled and results not yet handed over are dropped: no callback
    // follows. Waits for a decode or write under way on the worker (one picture) to return.
    ~AsyncImageLoader();
    AsyncImageLoader(const AsyncImageLoader&) = delete;
    AsyncImageLoader& operator=(const AsyncImageLoader&) = delete;

    // The process-wide loader the application installed (none before); tests build their own.
    [[nodiscard]] static AsyncImageLoader* sharedLoader();
    static void setSharedLoader(AsyncImageLoader* loader);

    // The picture of the file at the path, to onCachedImage, when it holds one; else a download
    // into that file, to onImageLoaded or onFail. Either way nothing is read before this returns.
    void loadImageByURL(const std::string& url, const std::filesystem::path& path, std::any tag,
                        std::weak_ptr<AsyncImageCallback> callback);
    // With userLocal false the file is never looked at: a download is always queued.
    void loadImageByURL(const std::string& url, const std::filesystem::path& path, bool userLocal,
                        std::any tag, std::weak_ptr<AsyncImageCallback> callback);
    // The picture the file holds, to onCachedImage; nothing when it holds none.
    void loadFile(const std::filesystem::path& path, std::any tag,
                  std::weak_ptr<AsyncImageCallback> callback);
    // Drops every waiting task without a callback.
    void clear();

    // The picture a file holds, read on the calling thread; none for a missing, unreadable or
    // undecodable file. For tools and tests: the screens ask through the worker.
    [[nodiscard]] PictureHandle genImage(const std::filesystem::path& path) const;

    [[nodiscard]] std::size_t waitingCount() const { return m_tasks.size(); }
    [[nodiscard]] std::int32_t runningCount() const { return m_running; }
    // Files being read for askers.
    [[nodiscard]] std::size_t readingCount() const { return m_reads.size(); }
    [[nodiscard]] const ImageLoaderSettings& settings() const { return m_settings; }
    [[nodiscard]] const ImageCodec& codec() const { return m_codec; }

private:
    // Another asker of a picture being downloaded into the same file: told with the download's
    // own receiver, so that the picture is not fetched a second time once it has come.
    struct Follower {
        std::weak_ptr<AsyncImageCallback> callback;
        std::any tag;
    };
    struct Running {
        ImageTask task;
        platform::HttpClient::RequestId request = 0;
        std::vector<Follower> followers;
    };

    // One asker of a file being read on the worker; with a URL, a file that holds no picture is
    // downloaded for it.
    struct FileAsker {
        std::weak_ptr<AsyncImageCallback> callback;
        std::any tag;
        std::string url;
    };
    struct FileRead {
        std::filesystem::path path;
        std::vector<FileAsker> askers;
    };

    void readFile(const std::filesystem::path& path, FileAsker asker);
    void fileRead(const std::filesystem::path& path, const PictureHandle& picture);
    void queueDownload(const std::string& url, const std::filesystem::path& path, std::any tag,
                       std::weak_ptr<AsyncImageCallback> callback);
    void pushTask(ImageTask task);
    void checkTask();
    void download(std::uint64_t serial);
    void finished(std::uint64_t serial, platform::Result<platform::HttpResponse, platform::NetError> result);
    // Hands a finished download to the worker, which decodes and stores it; its receiver is then
    // told on the owning loop, in the order the downloads finished.
    void deliver(ImageTask task, std::vector<Follower> followers,
                 platform::Result<platform::HttpResponse, platform::NetError> result);

    platform::Loop& m_loop;
    platform::HttpClient& m_http;
    const ImageCodec& m_codec;
    ImageLoaderSettings m_settings;
    std::deque<ImageTask> m_tasks;
    std::int32_t m_running = 0;
    // Running downloads by serial; a finished one is taken out before its callback runs, so a
    // callback that queues again sees the loader as it will be.
    std::vector<std::pair<std::uint64_t, Running>> m_active;
    std::uint64_t m_nextSerial = 1;
    // Files being read, one read a file: a list that asks on every repaint until the picture is
    // in joins the read under way rather than reading again.
    std::vector<FileRead> m_reads;
    // One thread, so results come back in the order they were handed over.
    std::unique_ptr<platform::ThreadLoop> m_worker;
    platform::Liveness m_liveness;
};

}  // namespace kit
