#include "kit/ImageCaches.h"

#include <charconv>
#include <mutex>
#include <utility>

#include "platform/Files.h"
#include "platform/ThreadLoop.h"

namespace kit {

namespace {
ImageCacheSetup& sharedSetup() {
    static ImageCacheSetup setup;
    return setup;
}

// "%d" of a 32-bit number: the names other screens read print ids and stamps signed.
std::string printSigned(std::uint32_t value) {
    return std::to_string(static_cast<std::int32_t>(value));
}

std::filesystem::path picFolder(const std::filesystem::path& caches) {
    return caches / "pic";
}

void makeFolder(const std::filesystem::path& folder) {
    // A folder that cannot be made shows as a download that cannot be stored; nothing to add here.
    (void)platform::makeFolders(folder);
}
}  // namespace

const ImageCacheSetup& ImageCacheSetup::shared() {
    return sharedSetup();
}

void ImageCacheSetup::setShared(ImageCacheSetup setup) {
    sharedSetup() = std::move(setup);
}

bool isSafeCacheName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::uint32_t> parseStamp(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    // Reduced modulo 2^32: a stamp written signed comes back as the unsigned one it was.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
}

namespace ImageUtil {

std::filesystem::path roomHeadPath(const std::filesystem::path& caches, std::uint32_t roomId,
                                   std::int32_t size, std::uint32_t stamp) {
    return picFolder(caches) / (printSigned(roomId) + "_" + std::to_string(size) + "_" + printSigned(stamp));
}

std::filesystem::path recommendLogoPath(const std::filesystem::path& caches, std::uint32_t roomId,
                                        std::uint32_t stamp) {
    return picFolder(caches) / (printSigned(roomId) + "_" + printSigned(stamp) + "_logo.jpg");
}

std::filesystem::path userHeadFolder(const std::filesystem::path& caches) {
    return picFolder(caches) / "UserHead";
}

namespace {
void cachedOrQueued(const ImageCacheSetup& setup, const std::string& url, const std::filesystem::path& file,
                    std::weak_ptr<AsyncImageCallback> callback, std::any tag) {
    if (setup.loader == nullptr) {
        return;
    }
    // A hit touches nothing but its file, and that on the loader's worker: every list row asks on
    // every showing.
    setup.loader->loadImageByURL(url, file, std::move(tag), std::move(callback));
}
}  // namespace

void loadRoomHeadImage(const ImageCacheSetup& setup, std::uint32_t roomId, std::int32_t size,
                       std::uint32_t stamp, std::weak_ptr<AsyncImageCallback> callback, std::any tag) {
    cachedOrQueued(setup, setup.urls.roomHead(roomId, size), roomHeadPath(setup.caches, roomId, size, stamp),
                   std::move(callback), std::move(tag));
}

void loadRecommendLogo(const ImageCacheSetup& setup, std::uint32_t roomId, std::uint32_t stamp,
                       std::weak_ptr<AsyncImageCallback> callback, std::any tag) {
    cachedOrQueued(setup, setup.urls.recommendLogo(roomId), recommendLogoPath(setup.caches, roomId, stamp),
                   std::move(callback), std::move(tag));
}

void loadUserHeadImage(const ImageCacheSetup& setup, std::string_view key, std::uint32_t /*stamp*/,
                       std::weak_ptr<AsyncImageCallback> callback, std::any tag) {
    if (!isSafeCacheName(key)) {
        return;
    }
    cachedOrQueued(setup, setup.urls.userHead(key, 0), userHeadFolder(setup.caches) / std::string(key),
                   std::move(callback), std::move(tag));
}

void loadUserHeadImageFromNetwork(const ImageCacheSetup& setup, std::string_view key, std::uint32_t /*stamp*/,
                                  std::weak_ptr<AsyncImageCallback> callback, std::any tag) {
    if (setup.loader == nullptr || !isSafeCacheName(key)) {
        return;
    }
    const auto file = userHeadFolder(setup.caches) / std::string(key);
    // The old file is read before the fresh copy can replace it: both go through the one worker.
    setup.loader->loadFile(file, tag, callback);
    setup.loader->loadImageByURL(setup.urls.userHead(key, 0), file, false, std::move(tag),
                                 std::move(callback));
}

}  // namespace ImageUtil

// Saves the list off the main loop. Each record hands over a copy of the whole list, and a save
// writes the latest copy handed over, so records that come faster than the disk take one write and
// the last one always lands. The state is shared with the queued saves, which may outlive the writer
// on a loop that is not its own.
class UserHeadCacheManager::StampWriter {
public:
    StampWriter(std::filesystem::path path, platform::Loop* loop)
        : m_state(std::make_shared<State>()),
          m_thread(loop == nullptr ? std::make_unique<platform::ThreadLoop>("head-stamps") : nullptr),
          m_loop(loop == nullptr ? *m_thread : *loop) {
        m_state->path = std::move(path);
    }
    ~StampWriter() {
        if (m_thread) {
            m_thread->stop();
        }
        m_state->save();
    }
    StampWriter(const StampWriter&) = delete;
    StampWriter& operator=(const StampWriter&) = delete;

    void record(platform::PlistDict stamps) {
        bool queued = false;
        {
            std::lock_guard lock(m_state->pendingMutex);
            queued = m_state->pending.has_value();
            m_state->pending = std::move(stamps);
        }
        if (!queued) {
            m_loop.post([state = m_state] { state->save(); });
        }
    }
    void flush() { m_state->save(); }

private:
    struct State {
        std::filesystem::path path;
        // One save at a time, each writing the copy it took: a later save took a later copy.
        std::mutex saveMutex;
        std::mutex pendingMutex;
        std::optional<platform::PlistDict> pending;  // guarded by pendingMutex

        void save() {
            std::lock_guard saving(saveMutex);
            std::optional<platform::PlistDict> stamps;
            {
                std::lock_guard lock(pendingMutex);
                stamps.swap(pending);
            }
            if (stamps) {
                // A list that cannot be saved is only a download more next time.
                (void)platform::writePlist(path, platform::PlistValue(std::move(*stamps)));
            }
        }
    };

    std::shared_ptr<State> m_state;
    std::unique_ptr<platform::ThreadLoop> m_thread;
    platform::Loop& m_loop;
};

UserHeadCacheManager::UserHeadCacheManager(ImageCacheSetup setup, platform::Loop* stampWriter)
    : m_setup(std::move(setup)),
      m_cachePath(ImageUtil::userHeadFolder(m_setup.caches)),
      m_plistPath(m_cachePath / "timestamps.plist"),
      m_writer(std::make_unique<StampWriter>(m_plistPath, stampWriter)) {
    makeFolder(m_cachePath);
    // Read as every store of the home is: what no list can be is moved aside, named, and the list
    // starts anew rather than being refused on every run.
    auto stamps = platform::readPlistStore(m_plistPath, "images", "head picture time stamps");
    if (stamps.ok()) {
        m_stamps = std::move(stamps.value());
    }
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(m_plistPath, error))) {
        // An empty dictionary rather than an empty file, so that any property-list reader takes it.
        (void)platform::writePlist(m_plistPath, platform::PlistValue(platform::PlistDict{}));
    }
}

UserHeadCacheManager::~UserHeadCacheManager() = default;

UserHeadCacheManager& UserHeadCacheManager::defaultManager() {
    static UserHeadCacheManager manager(ImageCacheSetup::shared());
    return manager;
}

void UserHeadCacheManager::loadImage(std::string_view key, std::uint32_t stamp, bool needLocalFile,
                                     std::weak_ptr<AsyncImageCallback> callback, std::any tag) {
    load(key, std::string(key), m_setup.urls.userHead(key, 0), stamp, needLocalFile, std::move(callback),
         std::move(tag));
}

void UserHeadCacheManager::loadImage(std::string_view key, std::int32_t size, std::uint32_t stamp,
                                     bool needLocalFile, std::weak_ptr<AsyncImageCallback> callback,
                                     std::any tag) {
    load(key, std::string(key) + "_" + std::to_string(size), m_setup.urls.userHead(key, size), stamp,
         needLocalFile, std::move(callback), std::move(tag));
}

void UserHeadCacheManager::load(std::string_view key, const std::string& fileName, const std::string& url,
                                std::uint32_t stamp, bool needLocalFile,
                                std::weak_ptr<AsyncImageCallback> callback, std::any tag) {
    if (m_setup.loader == nullptr || !isSafeCacheName(key)) {
        return;
    }
    const auto file = m_cachePath / fileName;
    std::optional<std::uint32_t> stored;
    if (const auto found = m_stamps.find(key); found != m_stamps.end()) {
        if (const auto* text = found->second.as<std::string>()) {
            stored = parseStamp(*text);
        } else if (const auto* number = found->second.as<std::int64_t>()) {
            stored = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*number));
        }
    }
    if (stored && *stored >= stamp) {
        // The file when it holds a picture, else a download.
        m_setup.loader->loadImageByURL(url, file, std::move(tag), std::move(callback));
        return;
    }
    if (needLocalFile) {
        // Read before the fresh copy can replace it: both go through the loader's one worker.
        m_setup.loader->loadFile(file, tag, callback);
    }
    m_setup.loader->loadImageByURL(url, file, false, std::move(tag), std::move(callback));
}

void UserHeadCacheManager::addValue(std::string_view value, std::string_view key) {
    if (key.empty()) {
        return;
    }
    m_stamps.insert_or_assign(std::string(key), platform::PlistValue(std::string(value)));
    m_writer->record(m_stamps);
}

void UserHeadCacheManager::flushStamps() {
    m_writer->flush();
}

std::filesystem::path UserHeadCacheManager::getImageLocalUrl(std::string_view name) const {
    return m_cachePath / std::string(name);
}

}  // namespace kit
