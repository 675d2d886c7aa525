#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DataRoot.h"
#include "platform/Random.h"

namespace platform {

// An IPv4 interface that is up.
struct NetInterface {
    std::string name;
    std::string ipv4;                    // dotted text
    std::uint32_t ipv4NetworkOrder = 0;  // as held in a socket address
    std::string mac;                     // "aa:bb:cc:dd:ee:ff", empty when the interface has none
    bool loopback = false;
    // Carries the IPv4 default route (of the lowest metric).
    bool defaultRoute = false;
    friend bool operator==(const NetInterface&, const NetInterface&) = default;
};

// The interface of the IPv4 default route with the lowest metric, from a routing table in the form
// of the kernel's /proc/net/route (a line of column names, then one route a line); none when the
// table has no default route.
[[nodiscard]] std::optional<std::string> defaultRouteInterface(std::istream& table);
// The same from the kernel's table.
[[nodiscard]] std::optional<std::string> defaultRouteInterface();

struct ScreenSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

struct DeviceInfo {
    std::string machine;        // hardware identifier reported by the kernel ("x86_64")
    std::string model;          // product name of the computer, else the machine
    std::string systemName;     // "Linux"
    std::string systemVersion;  // kernel release
    std::string deviceName;     // host name
    // Stable per machine and application, 36-character upper-case UUID text; empty when the
    // machine has no identifier.
    std::string vendorId;
    // Random, made once per user and kept.
    std::string advertisingId;
    // A desktop has no mobile carrier.
    std::optional<std::string> carrierName;
    // Name of the system time zone ("Europe/Berlin"); empty when it cannot be told.
    std::string timeZone;
    // The user's first preferred language ("de_DE"); empty when none is set.
    std::string language;
    // The window's screen in pixels, once the application has said it.
    std::optional<ScreenSize> screenPixels;
};

// What the client may learn about the device. Tests hand in a fixed one.
class DeviceIdentity {
public:
    virtual ~DeviceIdentity() = default;
    [[nodiscard]] virtual DeviceInfo info() const = 0;
    // Interfaces that are up and have an IPv4 address, in the system's order.
    [[nodiscard]] virtual std::vector<NetInterface> interfaces() const = 0;
    [[nodiscard]] virtual std::uint64_t freeMemoryBytes() const = 0;
    [[nodiscard]] virtual std::uint64_t freeDiskBytes() const = 0;
};

class SystemDeviceIdentity final : public DeviceIdentity {
public:
    // The advertising identifier is kept beside the keychain stand-in; made with the random
    // source the first time.
    // screenPixels: the screen the application shows on, none without one.
    SystemDeviceIdentity(DataRoot root, std::string applicationId, Random& random,
                         std::optional<ScreenSize> screenPixels = std::nullopt);

    [[nodiscard]] DeviceInfo info() const override;
    [[nodiscard]] std::vector<NetInterface> interfaces() const override;
    [[nodiscard]] std::uint64_t freeMemoryBytes() const override;
    [[nodiscard]] std::uint64_t freeDiskBytes() const override;

private:
    DataRoot m_root;
    mutable std::mutex m_mutex;
    DeviceInfo m_info;  // guarded by m_mutex
};

class FixedDeviceIdentity final : public DeviceIdentity {
public:
    explicit FixedDeviceIdentity(DeviceInfo info, std::vector<NetInterface> interfaces = {},
                                 std::uint64_t freeMemory = 0, std::uint64_t freeDisk = 0)
        : m_info(std::move(info)),
          m_interfaces(std::move(interfaces)),
          m_memory(freeMemory),
          m_disk(freeDisk) {}

    [[nodiscard]] DeviceInfo info() const override { return m_info; }
    [[nodiscard]] std::vector<NetInterface> interfaces() const override { return m_interfaces; }
    [[nodiscard]] std::uint64_t freeMemoryBytes() const override { return m_memory; }
    [[nodiscard]] std::uint64_t freeDiskBytes() const override { return m_disk; }

private:
    DeviceInfo m_info;
    std::vector<NetInterface> m_interfaces;
    std::uint64_t m_memory;
    std::uint64_t m_disk;
};

// The vendor identifier of an application on a machine: a name-based UUID (SHA-1, version 5) of
// the machine identifier and the application identifier, so that applications cannot correlate
// their identifiers while each stays stable across runs.
[[nodiscard]] std::string vendorIdentifier(std::string_view machineId, std::string_view applicationId);
// Reads one environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The time zone's name: $TZ (a leading ':' dropped), else the zone that the link /etc/localtime
// points at (the part after "zoneinfo/"), else the first line of /etc/timezone; empty otherwise.
[[nodiscard]] std::string timeZoneName(const EnvironmentLookup& environment,
                                       const std::filesystem::path& localtime = "/etc/localtime",
                                       const std::filesystem::path& timezoneFile = "/etc/timezone");
// The first preferred language: the first entry of $LANGUAGE, else $LANG, without its codeset or
// modifier ("de_DE.UTF-8" gives "de_DE"); "C" and "POSIX" name no language and give nothing.
[[nodiscard]] std::string preferredLanguage(const EnvironmentLookup& environment);

// A random (version 4) UUID in upper-case text.
[[nodiscard]] std::string randomUuid(Random& random);

}  // namespace platform
