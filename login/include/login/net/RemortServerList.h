#pragma once
// Login server choice: four server sets (mobile data or WiFi, binary frames or HTTP), each with five
// host slots filled from its file in the library's private folder, from the built-in tables on
// a first start, and from the addresses the server hands out; plus a host the application may
// impose. Owned by the library's run queue: every call comes from there, and nothing locks.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Random;
}

namespace login {

class PfloginPlatformInfo;

// One host slot. A host text holds at most 31 bytes (the wire and the files keep it in 32 bytes
// with its terminator).
struct HostEntry {
    std::string acHostName;
    std::uint16_t wPort = 0;
    std::uint16_t wTimeout = 0;

    [[nodiscard]] bool empty() const { return acHostName.empty() || wPort == 0; }
    friend bool operator==(const HostEntry&, const HostEntry&) = default;
};

inline constexpr std::size_t kMaxHostNameLength = 31;
inline constexpr std::uint16_t kServerSetTimeout = 20;
inline constexpr std::uint16_t kImposedHostTimeout = 5;

// The built-in tables, one pair per transport kind (binary, HTTP). A setting: the defaults name no
// real server, and tests point every entry at the loopback address.
struct ServerTables {
    struct PerKind {
        std::vector<HostEntry> defaults;  // 2 entries
        std::vector<HostEntry> mobile;    // carrier "中国移动", 2 entries
        std::vector<HostEntry> unicom;    // carrier "中国联通", 3 entries (binary) or 2 (HTTP)
        std::array<HostEntry, 2> domains;
    };
    PerKind binary;
    PerKind http;
    // The imposed host until the application imposes another.
    HostEntry imposedHost;

    [[nodiscard]] static ServerTables builtIn();
};

// The transport kinds of a set and of the list.
inline constexpr std::int32_t NETWORK_TYPE_BIN = 0;
inline constexpr std::int32_t NETWORK_TYPE_HTTP = 1;

// Host types of the list: where the last host came from.
inline constexpr std::int32_t kHostTypeNone = 0;
inline constexpr std::int32_t kHostTypeMobile = 1;
inline constexpr std::int32_t kHostTypeWifi = 2;
inline constexpr std::int32_t kHostTypeImposed = 20;

class TryServerSet {
public:
    static constexpr std::size_t kSlots = 5;

    // Fills the set from its file in the folder, or from the tables when there is none. An empty
    // folder path means the private folder is unusable: the set behaves as without a file and is
    // never written.
    [[nodiscard]] static std::unique_ptr<TryServerSet> initIPListWithFileName(
        const std::filesystem::path& folder, const std::string& fileName, std::int32_t configNetworkType,
        std::int32_t hostType, const std::optional<std::string>& carrierName, const ServerTables& tables,
        platform::Random& random);

    // The host at the current index or the next non-empty slot after it; the index stays there.
    [[nodiscard]] std::optional<HostEntry> getRemortHost();
    // Moves on by one slot (to 0 only from slot 4 or beyond), then as getRemortHost; on failure the
    // index is left as it was.
    [[nodiscard]] std::optional<HostEntry> getNextRemortHost();
    // Records a server-given address and writes the file. False for no host or port 0.
    bool setNowIp(const std::optional<std::string>& host, std::uint16_t port,
                  const std::optional<std::string>& next, std::uint16_t nextPort);
    bool resetTryOrder();
    [[nodiscard]] std::string printServerSet() const;

    [[nodiscard]] std::uint16_t wNextHostIndex() const { return m_wNextHostIndex; }
    [[nodiscard]] const std::array<HostEntry, kSlots>& astHostList() const { return m_astHostList; }
    [[nodiscard]] const std::map<std::string, std::string>& serverSetDict() const { return m_serverSetDict; }
    [[nodiscard]] const std::filesystem::path& filePath() const { return m_filePath; }
    [[nodiscard]] std::int32_t configNetworkType() const { return m_configNetworkType; }

private:
    TryServerSet() = default;
    void readFile();
    void writeFile();

    std::uint16_t m_wNextHostIndex = 0;
    std::array<HostEntry, kSlots> m_astHostList;
    std::map<std::string, std::string> m_serverSetDict;
    std::filesystem::path m_filePath;
    std::int32_t m_configNetworkType = NETWORK_TYPE_BIN;
    std::string m_sConfigFileName;
};

class RemortServerList {
public:
    // Reads the carrier through the platform information and creates the four sets from the files
    // in the folder (made private first; when that fails no file is read or written).
    RemortServerList(const PfloginPlatformInfo& info, std::filesystem::path folder, platform::Random& random,
                     ServerTables tables = ServerTables::builtIn());
    ~RemortServerList();
    RemortServerList(const RemortServerList&) = delete;
    RemortServerList& operator=(const RemortServerList&) = delete;

    // The host for a first connection, and for a retry.
    [[nodiscard]] std::optional<HostEntry> getRemortHost();
    [[nodiscard]] std::optional<HostEntry> getNextRemortHost();
    // Server-given addresses for the set of the last host's network, of the current kind (setNowIp)
    // or of the kind the mode names (setNextIP: 0 binary, else HTTP).
    bool setNowIp(const std::optional<std::string>& host, std::uint16_t port,
                  const std::optional<std::string>& next, std::uint16_t nextPort);
    bool setNextIP(const std::optional<std::string>& host, std::uint16_t port,
                   const std::optional<std::string>& next, std::uint16_t nextPort, std::int32_t mode);
    bool resetTryOrder();
    // False for no host or a host over 31 bytes, nothing changed.
    bool setHostType(std::int32_t hostType, const std::optional<std::string>& host, std::uint16_t port);
    bool switchNetworkType();
    void setHostTimeout(std::uint16_t seconds) { m_wHostTimeOut = seconds; }

    [[nodiscard]] std::int32_t wHostType() const { return m_wHostType; }
    void setWHostType(std::int32_t hostType) { m_wHostType = hostType; }
    [[nodiscard]] std::int32_t wNetworkType() const { return m_wNetworkType; }
    [[nodiscard]] std::uint16_t wHostTimeOut() const { return m_wHostTimeOut; }
    [[nodiscard]] const HostEntry& stDefaultHost() const { return m_stDefaultHost; }

    [[nodiscard]] TryServerSet& stServerSetFor3G() { return *m_stServerSetFor3G; }
    [[nodiscard]] TryServerSet& stServerSetForWifi() { return *m_stServerSetForWifi; }
    [[nodiscard]] TryServerSet& stServerSetFor3GHttp() { return *m_stServerSetFor3GHttp; }
    [[nodiscard]] TryServerSet& stServerSetForWifiHttp() { return *m_stServerSetForWifiHttp; }

private:
    [[nodiscard]] std::optional<HostEntry> imposedHost() const;
    [[nodiscard]] std::optional<HostEntry> withOverride(std::optional<HostEntry> host) const;
    bool recordAddresses(std::int32_t kind, const std::optional<std::string>& host, std::uint16_t port,
                         const std::optional<std::string>& next, std::uint16_t nextPort);

    const PfloginPlatformInfo& m_info;
    std::int32_t m_wHostType = kHostTypeNone;
    std::int32_t m_wNetworkType = NETWORK_TYPE_BIN;
    HostEntry m_stDefaultHost;
    std::uint16_t m_wHostTimeOut = 0;
    std::unique_ptr<TryServerSet> m_stServerSetFor3G;
    std::unique_ptr<TryServerSet> m_stServerSetForWifi;
    std::unique_ptr<TryServerSet> m_stServerSetFor3GHttp;
    std::unique_ptr<TryServerSet> m_stServerSetForWifiHttp;
};

}  // namespace login
