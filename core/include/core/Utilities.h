#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Sqlite.h"

namespace core {

// The hosts that image and feedback URLs point at. Settings; the defaults stand until the
// application configures others.
struct UrlHosts {
    std::string imageHost = "img.voicerooms.invalid";
    std::string pictureHost = "pic.voicerooms.invalid";
    std::string secondImageHost = "img2.voicerooms.invalid";
    std::string feedbackHost = "feedback.voicerooms.invalid";
    // The feedback server speaks plain HTTP on the HTTPS port; a deployment may set otherwise.
    std::string feedbackScheme = "http";
    std::uint16_t feedbackPort = 443;
};

// Builds the plain-http URLs of images and of the feedback page. Texts that come from servers and
// other users (user ids, picture keys, image names) are percent-encoded as one path segment each,
// so that none can change the path or the host.
class UrlConfig {
public:
    explicit UrlConfig(UrlHosts hosts = {}) : m_hosts(std::move(hosts)) {}

    [[nodiscard]] std::string getRoomHeadURL(std::uint32_t roomId, std::int32_t size) const;
    [[nodiscard]] std::string getUserHeadURL(std::string_view userId, std::int32_t size) const;
    [[nodiscard]] std::string getPersonShowURL(std::string_view userId, std::int32_t size) const;
    [[nodiscard]] std::string getChatPicURL(std::string_view pictureKey) const;
    [[nodiscard]] std::string getGiftURL(std::string_view imageName) const;
    [[nodiscard]] std::string getRecommendLogoURL(std::uint32_t roomId) const;
    [[nodiscard]] std::string getFeedbackURL() const;

private:
    UrlHosts m_hosts;
};

// Encodes every byte outside the unreserved set (letters, digits, "-._~") as %XX.
[[nodiscard]] std::string percentEncodeSegment(std::string_view text);

namespace ZipUtil {
// Data from servers is never inflated past this unless the caller knows a larger announced size.
inline constexpr std::size_t kDefaultCeiling = 16u << 20;
// The inflated bytes of a zlib or gzip stream; the empty input comes back empty. Nothing for a
// damaged or unfinished stream or one that would pass the ceiling: the announced length where the
// caller knows it, else kDefaultCeiling.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> unzip(
    std::span<const std::uint8_t> data, std::optional<std::size_t> announcedLength = std::nullopt);
// The bytes deflated into a gzip stream at the default level; the empty input comes back empty.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> zip(std::span<const std::uint8_t> data);
}  // namespace ZipUtil

// A range of a sequence of items (a retransmission request, a selection).
struct RVRange {
    std::uint64_t location = 0;
    std::uint64_t length = 0;
    [[nodiscard]] static RVRange rangeWithLocation(std::uint64_t location, std::uint64_t length) {
        return RVRange{location, length};
    }
    friend bool operator==(const RVRange&, const RVRange&) = default;
};

// The model name of a phone's machine code; any other machine code names itself.
namespace DeviceUtil {
[[nodiscard]] std::string getModel(std::string_view machine);
[[nodiscard]] std::int32_t getDeviceVersionCode(std::string_view machine);
// Whether the main screen's current mode is 640 x 1136 pixels; false without a current mode.
[[nodiscard]] bool isiPhone5(std::optional<std::pair<int, int>> screenPixels);
}  // namespace DeviceUtil

// The per-login object store at Documents/<uin>/RVXModel.sqlite ("%u"), opened only when asked for.
class ModelManager {
public:
    ModelManager(const std::filesystem::path& documents, std::uint32_t uin);
    [[nodiscard]] const std::filesystem::path& storePath() const { return m_storePath; }
    [[nodiscard]] bool isOpen() const { return m_store.has_value(); }
    // Opens the store on the first request (making its folder) and keeps it; null when it cannot.
    [[nodiscard]] platform::SqliteDb* store();

private:
    std::filesystem::path m_storePath;
    std::optional<platform::SqliteDb> m_store;
};

}  // namespace core
