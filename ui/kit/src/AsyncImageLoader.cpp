#include "kit/AsyncImageLoader.h"

#include <algorithm>
#include <utility>

#include "platform/Files.h"
#include "platform/ThreadLoop.h"

namespace kit {

void AsyncImageCallback::onImageLoaded(const PictureHandle& /*image*/, const std::any& /*tag*/) {}
void AsyncImageCallback::onCachedImage(const PictureHandle& image, const std::any& tag) {
    onImageLoaded(image, tag);
}
void AsyncImageCallback::onProgress(std::int64_t /*progress*/, std::int64_t /*total*/,
                                    const std::any& /*tag*/) {}
void AsyncImageCallback::onFail(std::int32_t /*code*/, const std::any& /*tag*/) {}

std::shared_ptr<ImageInterest> ImageInterest::make(Loaded loaded, Failed failed, Loaded cached) {
    auto interest = std::make_shared<ImageInterest>();
    interest->m_loaded = std::move(loaded);
    interest->m_failed = std::move(failed);
    interest->m_cached = std::move(cached);
    return interest;
}

void ImageInterest::onImageLoaded(const PictureHandle& image, const std::any& tag) {
    if (m_loaded) {
        m_loaded(image, tag);
    }
}

void ImageInterest::onCachedImage(const PictureHandle& image, const std::any& tag) {
    if (m_cached) {
        m_cached(image, tag);
    } else {
        onImageLoaded(image, tag);
    }
}

void ImageInterest::onFail(std::int32_t code, const std::any& tag) {
    if (m_failed) {
        m_failed(code, tag);
    }
}

namespace {
AsyncImageLoader* g_sharedLoader = nullptr;  // main loop only

// Cached pictures are heads and logos of a few kilobytes; a larger file is not one of them.
constexpr std::size_t kMaxPictureFileBytes = 8u << 20;

// Fills in the task's picture or error from the download, and stores a picture in the task's
// file; answers whether the download counts as loaded. On the worker.
bool decodeAndStore(const ImageCodec& codec, ImageTask& task,
                    const platform::Result<platform::HttpResponse, platform::NetError>& result) {
    if (!result.ok()) {
        task.error = static_cast<std::int32_t>(result.error());
        return false;
    }
    if (result.value().status != 200) {
        task.error = result.value().status;
        return false;
    }
    const auto& body = result.value().body;
    task.image = codec.decode(body);
    if (!task.image) {
        // Neither stored nor told as loaded: an error page or junk stored under the name would
        // stand in for the picture on every later visit, and a load without a picture is asked
        // again by every repaint.
        task.error = kImageNotAPicture;
        return false;
    }
    // Not flushed to the disk: a file a power cut leaves empty no longer decodes and is fetched
    // again, and a flush would hold every download up. A folder that cannot be made shows as a
    // download that cannot be stored.
    (void)platform::makeFolders(task.path.parent_path());
    (void)platform::writeFileAtomically(task.path, body, 0644, platform::FileDurability::Unflushed);
    return true;
}

// On the worker.
PictureHandle readPicture(const ImageCodec& codec, const std::filesystem::path& path) {
    const auto bytes = platform::readRegularFile(path, kMaxPictureFileBytes);
    return bytes.ok() ? codec.decode(bytes.value()) : nullptr;
}

bool sameReceiver(const std::weak_ptr<AsyncImageCallback>& a, const std::weak_ptr<AsyncImageCallback>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

template <class T>
bool sameAs(const std::any& a, const std::any& b) {
    const auto* left = std::any_cast<T>(&a);
    const auto* right = std::any_cast<T>(&b);
    return left != nullptr && right != nullptr && *left == *right;
}

// Tags of the kinds the screens use (row ids, indexes, names); any other kind counts as different,
// which costs only a second answer.
bool sameTag(const std::any& a, const std::any& b) {
    return (!a.has_value() && !b.has_value()) || sameAs<int>(a, b) || sameAs<std::uint32_t>(a, b) ||
           sameAs<std::uint64_t>(a, b) || sameAs<std::string>(a, b);
}

// On the owning loop.
void tell(const ImageTask& task, bool loaded) {
    const auto callback = task.callback.lock();
    if (!callback) {
        return;
    }
    if (loaded) {
        callback->onImageLoaded(task.image, task.tag);
    } else {
        callback->onFail(*task.error, task.tag);
    }
}
}  // namespace

AsyncImageLoader::AsyncImageLoader(platform::Loop& loop, platform::HttpClient& http, const ImageCodec& codec,
                                   ImageLoaderSettings settings)
    : m_loop(loop),
      m_http(http),
      m_codec(codec),
      m_settings(settings),
      m_worker(std::make_unique<platform::ThreadLoop>("image-store")) {}

AsyncImageLoader::~AsyncImageLoader() {
    m_liveness.end();
    for (const auto& [serial, running] : m_active) {
        m_http.cancel(running.request);
    }
    // Results the worker hands over from here on find the loader ended; the codec and the loop,
    // which its tasks use, outlive this.
    m_worker->stop();
    if (g_sharedLoader == this) {
        g_sharedLoader = nullptr;
    }
}

AsyncImageLoader* AsyncImageLoader::sharedLoader() {
    return g_sharedLoader;
}

void AsyncImageLoader::setSharedLoader(AsyncImageLoader* loader) {
    g_sharedLoader = loader;
}

void AsyncImageLoader::loadImageByURL(const std::string& url, const std::filesystem::path& path, std::any tag,
                                      std::weak_ptr<AsyncImageCallback> callback) {
    loadImageByURL(url, path, true, std::move(tag), std::move(callback));
}

void AsyncImageLoader::loadImageByURL(const std::string& url, const std::filesystem::path& path,
                                      bool userLocal, std::any tag,
                                      std::weak_ptr<AsyncImageCallback> callback) {
    m_loop.assertOnLoop();
    if (url.empty() || path.empty()) {
        return;
    }
    if (userLocal) {
        // A file that no longer decodes (cut short, or an error page an older build stored) is
        // fetched again rather than trusted for good.
        readFile(path, {std::move(callback), std::move(tag), url});
        return;
    }
    queueDownload(url, path, std::move(tag), std::move(callback));
}

void AsyncImageLoader::loadFile(const std::filesystem::path& path, std::any tag,
                                std::weak_ptr<AsyncImageCallback> callback) {
    m_loop.assertOnLoop();
    if (path.empty()) {
        return;
    }
    readFile(path, {std::move(callback), std::move(tag), {}});
}

void AsyncImageLoader::clear() {
    m_loop.assertOnLoop();
    m_tasks.clear();
}

PictureHandle AsyncImageLoader::genImage(const std::filesystem::path& path) const {
    return readPicture(m_codec, path);
}

void AsyncImageLoader::readFile(const std::filesystem::path& path, FileAsker asker) {
    const auto under =
        std::find_if(m_reads.begin(), m_reads.end(), [&](const FileRead& read) { return read.path == path; });
    if (under != m_reads.end()) {
        // The same receiver asking again for the same row hears once.
        const bool asked =
            std::any_of(under->askers.begin(), under->askers.end(), [&](const FileAsker& known) {
                return sameReceiver(known.callback, asker.callback) && known.url == asker.url &&
                       sameTag(known.tag, asker.tag);
            });
        if (!asked) {
            under->askers.push_back(std::move(asker));
        }
        return;
    }
    m_reads.push_back({path, {}});
    m_reads.back().askers.push_back(std::move(asker));
    // Through the worker like the downloads' results, so a file shown while its fresh copy
    // downloads comes before that copy. On the worker only the codec and the loop are used, which
    // outlive it; the loader itself only in the hand-back, which runs only while the loader lives.
    m_worker->post([this, codec = &m_codec, loop = &m_loop, token = m_liveness.token(), path] {
        auto picture = readPicture(*codec, path);
        loop->post([this, token, path, picture = std::move(picture)] {
            (void)token.run([&] { fileRead(path, picture); });
        });
    });
}

void AsyncImageLoader::fileRead(const std::filesystem::path& path, const PictureHandle& picture) {
    const auto found =
        std::find_if(m_reads.begin(), m_reads.end(), [&](const FileRead& read) { return read.path == path; });
    if (found == m_reads.end()) {
        return;
    }
    // Taken out first: a receiver may ask again, for this file too, from its callback.
    const std::vector<FileAsker> askers = std::move(found->askers);
    m_reads.erase(found);
    if (picture) {
        for (const auto& asker : askers) {
            if (const auto callback = asker.callback.lock()) {
                callback->onCachedImage(picture, asker.tag);
            }
        }
        return;
    }
    for (const auto& asker : askers) {
        if (!asker.url.empty()) {
            queueDownload(asker.url, path, asker.tag, asker.callback);
        }
    }
}

void AsyncImageLoader::queueDownload(const std::string& url, const std::filesystem::path& path, std::any tag,
                                     std::weak_ptr<AsyncImageCallback> callback) {
    const bool waiting =
        std::any_of(m_tasks.begin(), m_tasks.end(), [&](const ImageTask& task) { return task.url == url; });
    if (waiting) {
        return;
    }
    // A picture being downloaded into the same file is not queued again, which would fetch the
    // same bytes once more right after: its asker is told with the download under way.
    const auto running = std::find_if(m_active.begin(), m_active.end(), [&](const auto& entry) {
        return entry.second.task.url == url && entry.second.task.path == path;
    });
    if (running != m_active.end()) {
        Running& under = running->second;
        const auto same = [&](const std::weak_ptr<AsyncImageCallback>& known, const std::any& knownTag) {
            return sameReceiver(known, callback) && sameTag(knownTag, tag);
        };
        const bool told =
            same(under.task.callback, under.task.tag) ||
            std::any_of(under.followers.begin(), under.followers.end(),
                        [&](const Follower& follower) { return same(follower.callback, follower.tag); });
        if (!told) {
            under.followers.push_back({std::move(callback), std::move(tag)});
        }
        return;
    }
    const auto limit = static_cast<std::size_t>(std::max(m_settings.taskLimit, 1));
    if (m_tasks.size() >= limit) {
        m_tasks.erase(m_tasks.begin(),
                      m_tasks.begin() + static_cast<std::ptrdiff_t>(m_tasks.size() - limit + 1));
    }
    ImageTask task;
    task.callback = std::move(callback);
    task.tag = std::move(tag);
    task.url = url;
    task.path = path;
    pushTask(std::move(task));
}

void AsyncImageLoader::pushTask(ImageTask task) {
    m_tasks.push_back(std::move(task));
    m_liveness.post(m_loop, [this] { checkTask(); });
}

void AsyncImageLoader::checkTask() {
    while (m_running < m_settings.threadLimit) {
        // The oldest waiting task whose picture is not downloading already: the same picture twice
        // at once would only fetch the same bytes twice. It starts once that download ends.
        const auto next = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const ImageTask& task) {
            return std::none_of(m_active.begin(), m_active.end(),
                                [&](const auto& entry) { return entry.second.task.url == task.url; });
        });
        if (next == m_tasks.end()) {
            return;
        }
        Running running{std::move(*next), 0, {}};
        m_tasks.erase(next);
        ++m_running;
        const std::uint64_t serial = m_nextSerial++;
        m_active.emplace_back(serial, std::move(running));
        download(serial);
    }
}

void AsyncImageLoader::download(std::uint64_t serial) {
    auto& running = m_active.back().second;
    platform::HttpRequest request;
    request.url = running.task.url;
    request.timeout = m_settings.idleTimeout;
    request.maxResponseBytes = kMaxPictureFileBytes;
    running.request =
        m_http.send(std::move(request), m_loop,
                    m_liveness.wrap([this, serial](auto result) { finished(serial, std::move(result)); }));
}

void AsyncImageLoader::finished(std::uint64_t serial,
                                platform::Result<platform::HttpResponse, platform::NetError> result) {
    const auto found = std::find_if(m_active.begin(), m_active.end(),
                                    [&](const auto& entry) { return entry.first == serial; });
    if (found == m_active.end()) {
        return;
    }
    ImageTask task = std::move(found->second.task);
    std::vector<Follower> followers = std::move(found->second.followers);
    m_active.erase(found);
    --m_running;
    // The next download starts from a fresh turn of the loop, so a callback that queues again
    // never runs inside this one; and it starts while this one is decoded and stored, so the
    // next transfer overlaps that work.
    m_liveness.post(m_loop, [this] { checkTask(); });
    deliver(std::move(task), std::move(followers), std::move(result));
}

void AsyncImageLoader::deliver(ImageTask task, std::vector<Follower> followers,
                               platform::Result<platform::HttpResponse, platform::NetError> result) {
    // Failures pass through the worker too, so that no receiver hears of a later download before
    // an earlier one. Neither task captures the loader: the worker's uses only the codec and the
    // loop, which outlive the worker, and the hand-back runs only while the loader lives.
    m_worker->post([codec = &m_codec, loop = &m_loop, token = m_liveness.token(), task = std::move(task),
                    followers = std::move(followers), result = std::move(result)]() mutable {
        const bool loaded = decodeAndStore(*codec, task, result);
        loop->post([token, task = std::move(task), followers = std::move(followers), loaded]() mutable {
            (void)token.run([&] {
                tell(task, loaded);
                for (auto& follower : followers) {
                    task.callback = std::move(follower.callback);
                    task.tag = std::move(follower.tag);
                    tell(task, loaded);
                }
            });
        });
    });
}

}  // namespace kit
