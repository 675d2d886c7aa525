/*
 * Builds the service's image and feedback URLs, packs and unpacks byte buffers, maps device
 * machine names to model names and codes, and opens a user's SQLite store on first use. Text ids
 * put into a URL path go through percentEncodeSegment, while numeric ids are written as plain
 * decimals. The zip and device helpers keep no state. ModelManager holds on to its database once
 * it is open.
 */
#include "core/Utilities.h"

#include "platform/Files.h"
#include "platform/Zlib.h"

namespace core {

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. A slash is encoded
// too, which keeps the text within one path segment: "a/b" gives "a%2Fb", and ".." alone gives
// "%2E%2E", while "a.b" stays as it is.
std::string percentEncodeSegment(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // char may be signed. Without the cast a byte such as 0xE5 could be negative, and the
        // shift below would then index outside kDigits. As unsigned it gives 'E' and '5'.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        // "." and ".." alone would still walk the path: they are encoded too.
        if (unreserved && !(byte == '.' && (text == "." || text == ".."))) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kDigits[byte >> 4]);
            out.push_back(kDigits[byte & 0xf]);
        }
    }
    return out;
}

namespace {

std::string http(const std::string& host, const std::string& path) {
    return "http://" + host + path;
}

}  // namespace

std::string UrlConfig::getRoomHeadURL(std::uint32_t roomId, std::int32_t size) const {
    return http(m_hosts.imageHost, "/nntalk_room/" + std::to_string(roomId) + "/" + std::to_string(roomId) +
                                       "/" + std::to_string(size));
}

std::string UrlConfig::getUserHeadURL(std::string_view userId, std::int32_t size) const {
    return http(m_hosts.imageHost,
                "/nntalk_user3/" + percentEncodeSegment(userId) + "/" + std::to_string(size));
}

std::string UrlConfig::getPersonShowURL(std::string_view userId, std::int32_t size) const {
    return http(m_hosts.imageHost,
                "/nntalk_user/" + percentEncodeSegment(userId) + "/" + std::to_string(size));
}

std::string UrlConfig::getChatPicURL(std::string_view pictureKey) const {
    return http(m_hosts.pictureHost, "/" + percentEncodeSegment(pictureKey));
}

std::string UrlConfig::getGiftURL(std::string_view imageName) const {
    return http(m_hosts.secondImageHost, "/images/rvtalk/" + percentEncodeSegment(imageName));
}

std::string UrlConfig::getRecommendLogoURL(std::uint32_t roomId) const {
    return http(m_hosts.secondImageHost, "/images/rvtalk/oss/rvx/room/" + std::to_string(roomId) + ".jpg");
}

std::string UrlConfig::getFeedbackURL() const {
    return m_hosts.feedbackScheme + "://" + m_hosts.feedbackHost + ":" +
           std::to_string(m_hosts.feedbackPort) + "/";
}

namespace ZipUtil {

std::optional<std::vector<std::uint8_t>> unzip(std::span<const std::uint8_t> data,
                                               std::optional<std::size_t> announcedLength) {
    // Empty input is a success with an empty result, so the decompressor is not called for it.
    if (data.empty()) {
        return std::vector<std::uint8_t>();
    }
    // The announced length is handed on as the size limit, and kDefaultCeiling takes its place
    // when no length was announced.
    return platform::inflateAny(data, announcedLength.value_or(kDefaultCeiling));
}

std::optional<std::vector<std::uint8_t>> zip(std::span<const std::uint8_t> data) {
    if (data.empty()) {
        return std::vector<std::uint8_t>();
    }
    return platform::gzipCompress(data);
}

}  // namespace ZipUtil

namespace DeviceUtil {

namespace {

struct KnownModel {
    std::string_view machine;
    std::string_view model;
};

constexpr KnownModel kModels[] = {
    {"i386", "Simulator"},      {"iPhone1,1", "iPhone1G"},     {"iPhone1,2", "iPhone3G"},
    {"iPhone2,1", "iPhone3GS"}, {"iPhone3,1", "iPhone4 AT&T"}, {"iPhone3,2", "iPhone4 Other"},
    {"iPhone3,3", "iPhone4"},   {"iPhone4,1", "iPhone4S"},     {"iPhone5,1", "iPhone5"},
    {"iPod1,1", "iPod1stGen"},  {"iPod2,1", "iPod2ndGen"},     {"iPod3,1", "iPod3rdGen"},
    {"iPod4,1", "iPod4thGen"},  {"iPad1,1", "iPadWiFi"},       {"iPad1,2", "iPad3G"},
    {"iPad2,1", "iPad2"},       {"iPad2,2", "iPad2"},          {"iPad2,3", "iPad2"},
};

// The number right after the word inside the family part ("iPhone6" -> 6); nothing without digits.
std::optional<long> numberAfter(std::string_view family, std::string_view word) {
    const auto at = family.find(word);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    long value = 0;
    bool any = false;
    for (std::size_t i = at + word.size(); i < family.size() && family[i] >= '0' && family[i] <= '9'; ++i) {
        // The cap keeps a long run of digits from overflowing: value is at most 1000000 before the
        // multiplication, so the sum stays within 10000009, which fits a 32-bit long.
        value = std::min(value * 10 + (family[i] - '0'), 1000000L);
        any = true;
    }
    // A word that is found but has no digits after it gives 0, not nullopt. In getModel 0 matches
    // no inner case, so the machine name comes back unchanged.
    return any ? std::optional<long>(value) : std::optional<long>(0);
}

}  // namespace

std::string getModel(std::string_view machine) {
    // Exact names win over the family rules below. "iPhone3,3" is in the table and gives
    // "iPhone4", while "iPhone3,9" is not and gets its name from the family number 3.
    for (const auto& known : kModels) {
        if (known.machine == machine) {
            return std::string(known.model);
        }
    }
    // Only the part before the comma counts from here on. Without a comma, find returns npos and
    // substr keeps the whole name.
    const std::string_view family = machine.substr(0, machine.find(','));
    if (const auto n = numberAfter(family, "iPhone")) {
        if (*n == 3) {
            return "iPhone4";
        }
        if (*n == 4) {
            return "iPhone4s";
        }
        // Later families fall into the newest known name: "iPhone6,1" has the number 6 and gives
        // "iPhone5". Numbers below 3 match no case and end at the last return.
        if (*n > 4) {
            return "iPhone5";
        }
    } else if (const auto n = numberAfter(family, "iPod")) {
        if (*n == 4) {
            return "iPod4thGen";
        }
        if (*n > 4) {
            return "iPod5thGen";
        }
    } else if (const auto n = numberAfter(family, "iPad")) {
        if (*n == 1) {
            return "iPad3G";
        }
        if (*n == 2) {
            return "iPad2";
        }
        if (*n > 2) {
            return "new iPad";
        }
    }
    return std::string(machine);
}

std::int32_t getDeviceVersionCode(std::string_view machine) {
    static constexpr std::pair<std::string_view, std::int32_t> kCodes[] = {
        {"i386", 1},      {"iPod1,1", 2}, {"iPhone1,1", 3}, {"iPhone1,2", 4},
        {"iPhone2,1", 5}, {"iPad1,1", 6}, {"iPhone3,1", 7}, {"iPhone4,1", 9},
    };
    for (const auto& [code, number] : kCodes) {
        if (code == machine) {
            return number;
        }
    }
    // 0 stands for a machine that is not in the table, and no entry uses it.
    return 0;
}

// The order of the pair matters: 640 must come first, so 1136 by 640 is false, as is a missing
// size.
bool isiPhone5(std::optional<std::pair<int, int>> screenPixels) {
    return screenPixels && screenPixels->first == 640 && screenPixels->second == 1136;
}

}  // namespace DeviceUtil

// Only the path is worked out here, for example <documents>/10001/RVXModel.sqlite for uin 10001.
// Folders and database wait for the first call of store().
ModelManager::ModelManager(const std::filesystem::path& documents, std::uint32_t uin)
    : m_storePath(documents / std::to_string(uin) / "RVXModel.sqlite") {}

// Opens the database on the first call and returns the same one afterwards. After a failure
// m_store stays empty, so the next call tries again. The pointer refers to the object inside
// m_store: the manager owns it, and callers must check for null.
platform::SqliteDb* ModelManager::store() {
    if (!m_store) {
        if (!platform::makeFolders(m_storePath.parent_path()).ok()) {
            return nullptr;
        }
        auto opened = platform::SqliteDb::openChecked(m_storePath, "core");
        if (!opened.ok()) {
            return nullptr;
        }
        m_store.emplace(std::move(opened).value());
    }
    return &*m_store;
}

}  // namespace core
