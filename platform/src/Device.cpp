/*
 * Describes the machine to the rest of the program: its identity, locale, network interfaces and
 * free space. What is not expected to change is gathered once, when the identity object is built,
 * and handed out as copies under a lock. Interfaces, memory and disk are read afresh from the
 * system at each call. Missing sources mostly give empty or zero values rather than errors, so
 * callers have to expect those.
 */
#include "platform/Device.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <openssl/evp.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/Files.h"
#include "platform/HomeFiles.h"

namespace platform {

namespace {

// Name space of our vendor identifiers (a fixed random UUID).
constexpr std::array<std::uint8_t, 16> kVendorNamespace = {0x68, 0xe1, 0x1c, 0x9a, 0x41, 0x1e, 0x44, 0xee,
                                                           0x96, 0x1f, 0x89, 0x6d, 0x19, 0x9f, 0x9d, 0xa2};

// Needs 16 readable bytes. The buffer holds 32 hex digits, 4 hyphens and the closing zero, 37 in
// all; advertisingIdentifier() relies on the resulting length of 36.
std::string uuidText(const std::uint8_t* bytes) {
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// A failed read and an empty first line both come back as an empty string, which callers take as a
// sign to try their next source. Without a newline, find() gives npos and the whole text is kept.
std::string firstLineOf(const Result<std::vector<std::uint8_t>, StorageError>& bytes) {
    if (!bytes.ok()) {
        return {};
    }
    std::string line(bytes.value().begin(), bytes.value().end());
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// A system file of one short line; what is not a small regular file reads as empty.
std::string firstLine(const std::filesystem::path& file) {
    constexpr std::size_t kLineFileLimit = 4096;
    return firstLineOf(readRegularFile(file, kLineFileLimit));
}

struct IfaddrsFree {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// A kept identifier is reused only at the 36 characters that uuidText() writes; an unreadable,
// missing or cut-off file leads to a new one that replaces it.
std::string advertisingIdentifier(const DataRoot& root, Random& random) {
    const auto file = root.keychain() / "advertising-id";
    std::string kept = firstLineOf(readFile(file, homefile::kIdentifier));
    if (kept.size() == 36) {
        return kept;
    }
    std::string made = randomUuid(random);
    if (makeFolders(root.keychain(), 0700).ok()) {
        // Without a place to keep it the identifier lasts for this run only.
        (void)writeFileAtomically(
            file, std::span(reinterpret_cast<const std::uint8_t*>(made.data()), made.size()), 0600);
    }
    return made;
}

}  // namespace

// Builds a name-based UUID (version 5), so the same machine and application get the same
// identifier on every run, with nothing stored. Changing the namespace, the separator or the order
// of the parts would change every identifier. Empty when the digest fails.
std::string vendorIdentifier(std::string_view machineId, std::string_view applicationId) {
    std::string name(kVendorNamespace.begin(), kVendorNamespace.end());
    name.append(machineId);
    name.push_back('/');
    name.append(applicationId);
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(name.data(), name.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1 ||
        length < 16) {
        return {};
    }
    // The high four bits become the version and the next line sets the top two bits to the
    // variant: 0xAB turns into 0x5B here, and 0xFF into 0xBF below. SHA-1 gives 20 bytes, of which
    // the first 16 are used.
    digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
    return uuidText(digest.data());
}

std::string randomUuid(Random& random) {
    std::array<std::uint8_t, 16> bytes{};
    random.fill(bytes);
    // The same stamping as in vendorIdentifier(), but with version 4, which marks a random UUID.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return uuidText(bytes.data());
}

SystemDeviceIdentity::SystemDeviceIdentity(DataRoot root, std::string applicationId, Random& random,
                                           std::optional<ScreenSize> screenPixels)
    : m_root(std::move(root)) {
    m_info.screenPixels = screenPixels;
    utsname names{};
    if (::uname(&names) == 0) {
        m_info.machine = names.machine;
        m_info.systemName = names.sysname;
        m_info.systemVersion = names.release;
        m_info.deviceName = names.nodename;
    }
    m_info.model = firstLine("/sys/class/dmi/id/product_name");
    if (m_info.model.empty()) {
        m_info.model = m_info.machine;
    }
    std::string machineId = firstLine("/etc/machine-id");
    if (machineId.empty()) {
        machineId = firstLine("/var/lib/dbus/machine-id");
    }
    // Without a machine id the vendor identifier is left unset: hashing an empty one would give
    // every such machine the same identifier.
    if (!machineId.empty()) {
        m_info.vendorId = vendorIdentifier(machineId, applicationId);
    }
    // The parameter root has been moved from by now, so the member is passed.
    m_info.advertisingId = advertisingIdentifier(m_root, random);
    const EnvironmentLookup environment = [](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name)) {
            return std::string(value);
        }
        return std::nullopt;
    };
    m_info.timeZone = timeZoneName(environment);
    m_info.language = preferredLanguage(environment);
}

DeviceInfo SystemDeviceIdentity::info() const {
    std::lock_guard lock(m_mutex);
    return m_info;
}

// Tries TZ, then the link target of localtime, then the text file, and stops at the first that
// gives a name. A leading colon in TZ is dropped, so ":Europe/Paris" gives "Europe/Paris".
std::string timeZoneName(const EnvironmentLookup& environment, const std::filesystem::path& localtime,
                         const std::filesystem::path& timezoneFile) {
    if (auto tz = environment("TZ"); tz && !tz->empty()) {
        return tz->front() == ':' ? tz->substr(1) : *tz;
    }
    std::error_code error;
    const auto target = std::filesystem::read_symlink(localtime, error);
    if (!error) {
        const std::string text = target.string();
        constexpr std::string_view marker = "zoneinfo/";
        // Keeps what follows the last marker: /usr/share/zoneinfo/Asia/Tokyo gives "Asia/Tokyo". A
        // target without the marker falls through to the text file.
        if (const auto at = text.rfind(marker); at != std::string::npos) {
            return text.substr(at + marker.size());
        }
    }
    return firstLine(timezoneFile);
}

// LANGUAGE is a list in order of preference, of which the first entry counts: "fr:en" gives "fr".
// If that entry is empty, LANG is used.
std::string preferredLanguage(const EnvironmentLookup& environment) {
    std::string value;
    if (auto list = environment("LANGUAGE"); list && !list->empty()) {
        value = list->substr(0, list->find(':'));
    }
    if (value.empty()) {
        if (auto lang = environment("LANG")) {
            value = *lang;
        }
    }
    // Cuts off the encoding and the modifier, so "de_DE.UTF-8" becomes "de_DE"; this comes before
    // the test below so that "C.UTF-8" counts as "C" too.
    value = value.substr(0, value.find_first_of(".@"));
    if (value == "C" || value == "POSIX") {
        return {};
    }
    return value;
}

std::optional<std::string> defaultRouteInterface(std::istream& table) {
    std::string line;
    std::getline(table, line);  // column names
    std::optional<std::string> best;
    long bestMetric = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) {
            continue;
        }
        // A zero destination with a zero mask matches every address, which makes it a default
        // route. The lowest metric wins, and a tie keeps the earlier line: eth0 at 100 beats wlan0
        // at 600.
        if (destination == "00000000" && mask == "00000000") {
            const long value = std::strtol(metric.c_str(), nullptr, 10);
            if (!best || value < bestMetric) {
                best = name;
                bestMetric = value;
            }
        }
    }
    return best;
}

std::optional<std::string> defaultRouteInterface() {
    std::ifstream table("/proc/net/route");
    return defaultRouteInterface(table);
}

// The system lists an interface once per address, with the hardware address in an entry of its
// own. A first pass therefore collects those by name, and a second makes one item for each IPv4
// address of an interface that is up; an interface with two such addresses appears twice.
std::vector<NetInterface> SystemDeviceIdentity::interfaces() const {
    const auto route = defaultRouteInterface();
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) {
        return {};
    }
    // Frees the list on every way out; the items copy their names, as the entries do not outlive
    // this call.
    std::unique_ptr<ifaddrs, IfaddrsFree> list(raw);
    std::map<std::string, std::string> macs;
    for (const ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            if (link->sll_halen == 6) {
                char text[18];
                std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", link->sll_addr[0],
                              link->sll_addr[1], link->sll_addr[2], link->sll_addr[3], link->sll_addr[4],
                              link->sll_addr[5]);
                macs[entry->ifa_name] = text;
            }
        }
    }
    std::vector<NetInterface> out;
    for (const ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
        NetInterface item{entry->ifa_name, text, address->sin_addr.s_addr, {}};
        if (auto mac = macs.find(item.name); mac != macs.end()) {
            item.mac = mac->second;
        }
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        item.defaultRoute = route && *route == item.name;
        out.push_back(std::move(item));
    }
    return out;
}

std::uint64_t SystemDeviceIdentity::freeMemoryBytes() const {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    // Reads entries as key, number and unit, and ends at the first that does not fit, which gives
    // 0 if the wanted key has not come by then.
    while (in >> key >> kib >> unit) {
        if (key == "MemAvailable:") {
            return kib * 1024;
        }
    }
    return 0;
}

std::uint64_t SystemDeviceIdentity::freeDiskBytes() const {
    struct statvfs info {};
    std::filesystem::path probe = m_root.home();
    std::error_code ec;
    // The home may not have been made yet, so this climbs to the nearest folder that exists, which
    // shows the file system it would land on. The comparison with the parent ends the climb at
    // "/", which is its own parent.
    while (!probe.empty() && !std::filesystem::exists(probe, ec) && probe != probe.parent_path()) {
        probe = probe.parent_path();
    }
    if (::statvfs(probe.empty() ? "/" : probe.c_str(), &info) != 0) {
        return 0;
    }
    // Counts the blocks open to ordinary users, without those reserved for root. The cast comes
    // first so that the product is worked out in 64 bits.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace platform
