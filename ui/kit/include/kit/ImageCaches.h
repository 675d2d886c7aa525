#pragma once
// The file caches in front of the download queue: room heads and logos in files whose names carry
// the server's time stamp (ImageUtil), user heads beside a property list of the time stamps that
// were current when each file was fetched (UserHeadCacheManager). Main loop only; the files are
// read, decoded and written on worker threads, so a cached picture too comes through the callback.

#include <any>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kit/AsyncImageLoader.h"
#include "platform/Plist.h"

namespace kit {

// The application's URL templates of the pictures the caches fetch.
template <class T>
concept ImageUrlTemplates = requires(const T& templates, std::uint32_t roomId, std::int32_t size,
                                     std::string_view key) {
    { templates.getRoomHeadURL(roomId, size) } -> std::convertible_to<std::string>;
    { templates.getRecommendLogoURL(roomId) } -> std::convertible_to<std::string>;
    { templates.getUserHeadURL(key, size) } -> std::convertible_to<std::string>;
};

// Where the caches fetch each picture, from a copy of the application's templates: the kit knows no
// servers of its own. Without templates every address is empty, for a setup without a loader.
class ImageUrls {
public:
    ImageUrls() = default;
    template <ImageUrlTemplates T>
    explicit ImageUrls(T templates) : m_templates(std::make_shared<const Kept<T>>(std::move(templates))) {}

    [[nodiscard]] std::string roomHead(std::uint32_t roomId, std::int32_t size) const {
        return m_templates ? m_templates->roomHead(roomId, size) : std::string();
    }
    [[nodiscard]] std::string recommendLogo(std::uint32_t roomId) const {
        return m_templates ? m_templates->recommendLogo(roomId) : std::string();
    }
    // Size 0: the default picture.
    [[nodiscard]] std::string userHead(std::string_view key, std::int32_t size) const {
        return m_templates ? m_templates->userHead(key, size) : std::string();
    }

private:
    class Templates {
    public:
        virtual ~Templates() = default;
        [[nodiscard]] virtual std::string roomHead(std::uint32_t roomId, std::int32_t size) const = 0;
        [[nodiscard]] virtual std::string recommendLogo(std::uint32_t roomId) const = 0;
        [[nodiscard]] virtual std::string userHead(std::string_view key, std::int32_t size) const = 0;
    };
    template <class T>
    class Kept final : public Templates {
    public:
        explicit Kept(T templates) : m_kept(std::move(templates)) {}
        std::string roomHead(std::uint32_t roomId, std::int32_t size) const override {
            return m_kept.getRoomHeadURL(roomId, size);
        }
        std::string recommendLogo(std::uint32_t roomId) const override {
            return m_kept.getRecommendLogoURL(roomId);
        }
        std::string userHead(std::string_view key, std::int32_t size) const override {
            return m_kept.getUserHeadURL(key, size);
        }

    private:
        T m_kept;
    };

    std::shared_ptr<const Templates> m_templates;
};

// What the caches work with: the queue, the caches folder (DataRoot::caches()) and the addresses.
struct ImageCacheSetup {
    AsyncImageLoader* loader = nullptr;
    std::filesystem::path caches;
    ImageUrls urls;

    // The application's setup, which the default user-head cache is made from.
    [[nodiscard]] static const ImageCacheSetup& shared();
    static void setShared(ImageCacheSetup setup);
};

// Head keys come from servers: a key is a file name only when it cannot leave its folder (no "/",
// no NUL, not "." or "..", not empty).
[[nodiscard]] bool isSafeCacheName(std::string_view name);

// A stored time stamp as the 32-bit value it stands for. Other screens write them as signed or
// unsigned decimals, so "-1" and "4294967295" are the same stamp. None for text that is no number.
[[nodiscard]] std::optional<std::uint32_t> parseStamp(std::string_view text);

namespace ImageUtil {

// Each hands the cached picture to the callback's onCachedImage, or else downloads it (the result
// then comes to onImageLoaded or onFail). Room lists ask for room heads of size 90.
void loadRoomHeadImage(const ImageCacheSetup& setup, std::uint32_t roomId, std::int32_t size,
                       std::uint32_t stamp, std::weak_ptr<AsyncImageCallback> callback, std::any tag);
void loadRecommendLogo(const ImageCacheSetup& setup, std::uint32_t roomId, std::uint32_t stamp,
                       std::weak_ptr<AsyncImageCallback> callback, std::any tag);
// The user-head loaders do not use the stamp; the user-head cache does.
void loadUserHeadImage(const ImageCacheSetup& setup, std::string_view key, std::uint32_t stamp,
                       std::weak_ptr<AsyncImageCallback> callback, std::any tag);
// Always downloads the head again, and meanwhile hands over the old file's picture.
void loadUserHeadImageFromNetwork(const ImageCacheSetup& setup, std::string_view key, std::uint32_t stamp,
                                  std::weak_ptr<AsyncImageCallback> callback, std::any tag);

// The cache files: ids and stamps printed as signed 32-bit decimals, the names other screens
// read (3000000000 is "-1294967296").
[[nodiscard]] std::filesystem::path roomHeadPath(const std::filesystem::path& caches, std::uint32_t roomId,
                                                 std::int32_t size, std::uint32_t stamp);
[[nodiscard]] std::filesystem::path recommendLogoPath(const std::filesystem::path& caches,
                                                      std::uint32_t roomId, std::uint32_t stamp);
[[nodiscard]] std::filesystem::path userHeadFolder(const std::filesystem::path& caches);

}  // namespace ImageUtil

// What a screen asked the user-head cache for, handed back with the picture as its tag: the screen
// records the stamp of a head it downloaded (addValue), so that the next ask takes the file.
struct UserHeadAsk {
    std::uint32_t uin = 0;
    std::string key;
    std::uint32_t stamp = 0;
};

class UserHeadCacheManager {
public:
    // The list is saved on a thread of its own, or on the given loop (tests), which must outlive
    // the manager.
    explicit UserHeadCacheManager(ImageCacheSetup setup, platform::Loop* stampWriter = nullptr);
    // Saves a list not saved yet.
    ~UserHeadCacheManager();
    UserHeadCacheManager(const UserHeadCacheManager&) = delete;
    UserHeadCacheManager& operator=(const UserHeadCacheManager&) = delete;

    // Made on the first call from the shared setup.
    [[nodiscard]] static UserHeadCacheManager& defaultManager();

    // The head's file (to onCachedImage) when the stamp stored for the key is not older than the
    // one asked for; else a fresh download, and meanwhile the old file's picture (to
    // onCachedImage) when needLocalFile is set.
    void loadImage(std::string_view key, std::uint32_t stamp, bool needLocalFile,
                   std::weak_ptr<AsyncImageCallback> callback, std::any tag);
    // The same for the head of a size, in the file "key_size"; the stamp is still the bare key's.
    void loadImage(std::string_view key, std::int32_t size, std::uint32_t stamp, bool needLocalFile,
                   std::weak_ptr<AsyncImageCallback> callback, std::any tag);
    // Records the stamp (decimal text) for the key and saves the list off this thread; an empty
    // key changes nothing.
    void addValue(std::string_view value, std::string_view key);
    // Saves on this thread a list not saved yet; the file then holds every stamp recorded.
    void flushStamps();
    [[nodiscard]] std::filesystem::path getImageLocalUrl(std::string_view name) const;

    [[nodiscard]] const std::filesystem::path& cachePath() const { return m_cachePath; }
    [[nodiscard]] const std::filesystem::path& plistPath() const { return m_plistPath; }

private:
    class StampWriter;

    void load(std::string_view key, const std::string& fileName, const std::string& url, std::uint32_t stamp,
              bool needLocalFile, std::weak_ptr<AsyncImageCallback> callback, std::any tag);

    ImageCacheSetup m_setup;
    std::filesystem::path m_cachePath;
    std::filesystem::path m_plistPath;
    platform::PlistDict m_stamps;
    std::unique_ptr<StampWriter> m_writer;
};

}  // namespace kit
