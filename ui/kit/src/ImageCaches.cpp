#include "kit/ImageCaches.h"

#include <charconv>
#include <utility>

#include "platform/Files.h"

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
PictureHandle cachedOrQueued(const ImageCacheSetup& setup, const std::string& url,
                             const std::filesystem::path& file, std::weak_ptr<AsyncImageCallback> callback,
                             std::any tag) {
    if (setup.loader == nullptr) {
        return nullptr;
    }
    // A hit touches nothing but its file: every list row asks on every showing.
    if (auto picture = setup.loader->genImage(file)) {
        return picture;
    }
    makeFolder(file.parent_path());
    return setup.loader->loadImageByURL(url, file, std::move(tag), std::move(callback));
}
}  // namespace

PictureHandle loadRoomHeadImage(const ImageCacheSetup& setup, std::uint32_t roomId, std::int32_t size,
                                std::uint32_t stamp, std::weak_ptr<AsyncImageCallback> callback,
                                std::any tag) {
    return cachedOrQueued(setup, setup.urls.getRoomHeadURL(roomId, size),
                          roomHeadPath(setup.caches, roomId, size, stamp), std::move(callback),
                          std::move(tag));
}

PictureHandle loadRecommendLogo(const ImageCacheSetup& setup, std::uint32_t roomId, std::uint32_t stamp,
                                std::weak_ptr<AsyncImageCallback> callback, std::any tag) {
    return cachedOrQueued(setup, setup.urls.getRecommendLogoURL(roomId),
                          recommendLogoPath(setup.caches, roomId, stamp), std::move(callback),
                          std::move(tag));
}

PictureHandle loadUserHeadImage(const ImageCacheSetup& setup, std::string_view key, std::uint32_t /*stamp*/,
                                std::weak_ptr<AsyncImageCallback> callback, std::any tag) {
    if (!isSafeCacheName(key)) {
        return nullptr;
    }
    return cachedOrQueued(setup, setup.urls.getUserHeadURL(key, 0),
                          userHeadFolder(setup.caches) / std::string(key), std::move(callback),
                          std::move(tag));
}

PictureHandle loadUserHeadImageFromNetwork(const ImageCacheSetup& setup, std::string_view key,
                                           std::uint32_t /*stamp*/,
                                           std::weak_ptr<AsyncImageCallback> callback, std::any tag) {
    if (setup.loader == nullptr || !isSafeCacheName(key)) {
        return nullptr;
    }
    const auto file = userHeadFolder(setup.caches) / std::string(key);
    makeFolder(file.parent_path());
    (void)setup.loader->loadImageByURL(setup.urls.getUserHeadURL(key, 0), file, false, std::move(tag),
                                       std::move(callback));
    return setup.loader->genImage(file);
}

}  // namespace ImageUtil

UserHeadCacheManager::UserHeadCacheManager(ImageCacheSetup setup)
    : m_setup(std::move(setup)),
      m_cachePath(ImageUtil::userHeadFolder(m_setup.caches)),
      m_plistPath(m_cachePath / "timestamps.plist") {
    makeFolder(m_cachePath);
    std::error_code error;
    if (!std::filesystem::exists(m_plistPath, error)) {
        // An empty dictionary rather than an empty file, so that any property-list reader takes it.
        (void)platform::writePlist(m_plistPath, platform::PlistValue(platform::PlistDict{}));
    }
    auto stamps = platform::readPlistDict(m_plistPath);
    if (stamps.ok()) {
        m_stamps = std::move(stamps.value());
    }
}

UserHeadCacheManager& UserHeadCacheManager::defaultManager() {
    static UserHeadCacheManager manager(ImageCacheSetup::shared());
    return manager;
}

PictureHandle UserHeadCacheManager::loadImage(std::string_view key, std::uint32_t stamp, bool needLocalFile,
                                              std::weak_ptr<AsyncImageCallback> callback, std::any tag) {
    return load(key, std::string(key), m_setup.urls.getUserHeadURL(key, 0), stamp, needLocalFile,
                std::move(callback), std::move(tag));
}

PictureHandle UserHeadCacheManager::loadImage(std::string_view key, std::int32_t size, std::uint32_t stamp,
                                              bool needLocalFile, std::weak_ptr<AsyncImageCallback> callback,
                                              std::any tag) {
    return load(key, std::string(key) + "_" + std::to_string(size), m_setup.urls.getUserHeadURL(key, size),
                stamp, needLocalFile, std::move(callback), std::move(tag));
}

PictureHandle UserHeadCacheManager::load(std::string_view key, const std::string& fileName,
                                         const std::string& url, std::uint32_t stamp, bool needLocalFile,
                                         std::weak_ptr<AsyncImageCallback> callback, std::any tag) {
    if (m_setup.loader == nullptr || !isSafeCacheName(key)) {
        return nullptr;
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
        if (auto picture = m_setup.loader->genImage(file)) {
            return picture;
        }
    }
    (void)m_setup.loader->loadImageByURL(url, file, false, std::move(tag), std::move(callback));
    return needLocalFile ? m_setup.loader->genImage(file) : nullptr;
}

void UserHeadCacheManager::addValue(std::string_view value, std::string_view key) {
    if (key.empty()) {
        return;
    }
    m_stamps.insert_or_assign(std::string(key), platform::PlistValue(std::string(value)));
    // A list that cannot be saved is only a download more next time.
    (void)platform::writePlist(m_plistPath, platform::PlistValue(m_stamps));
}

std::filesystem::path UserHeadCacheManager::getImageLocalUrl(std::string_view name) const {
    return m_cachePath / std::string(name);
}

}  // namespace kit
