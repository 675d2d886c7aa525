/*
 * Chooses which login server to try next, with separate sets for mobile and Wi-Fi and for binary
 * and HTTP traffic. Each set has address slots 0, 1 and 4 around two domain names in slots 2 and
 * 3, and an index that walks over them. RemortServerList picks a set from the current network and
 * its own network type, and remembers that network so that addresses sent by a server are recorded
 * in the set that was in use. An imposed host bypasses the sets. Recorded addresses are written to
 * one file per set and read back at the next start.
 */
#include "login/net/RemortServerList.h"

#include <charconv>
#include <utility>

#include "login/PfloginPlatformInfo.h"
#include "login/log/PloginLog.h"
#include "platform/Files.h"
#include "platform/Plist.h"
#include "platform/Random.h"

namespace login {

namespace {

constexpr std::uint16_t kBinaryPort = 443;
constexpr std::uint16_t kHttpPort = 80;

const char* const kCarrierMobile = "中国移动";
const char* const kCarrierUnicom = "中国联通";

HostEntry entry(const char* host, std::uint16_t port) {
    return {host, port, kServerSetTimeout};
}

// A host text as a slot may hold it: present, not empty and within 31 bytes.
std::optional<std::string> usableHost(const std::optional<std::string>& host) {
    if (!host || host->empty() || host->size() > kMaxHostNameLength) {
        return std::nullopt;
    }
    return host;
}

// Gives 0 for anything that is not entirely a number up to 65535: "443" gives 443, while "443x",
// "70000" and an empty text give 0.
std::uint16_t parsePort(const std::string& text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value > 0xFFFF) {
        return 0;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

// Documentation addresses and reserved names: the built-in tables are a setting that a deployment
// replaces, and no compiled-in value reaches a real server.
ServerTables ServerTables::builtIn() {
    ServerTables tables;
    tables.binary.defaults = {entry("192.0.2.10", kBinaryPort), entry("192.0.2.11", kBinaryPort)};
    tables.binary.mobile = {entry("198.51.100.10", kBinaryPort), entry("198.51.100.11", kBinaryPort)};
    tables.binary.unicom = {entry("203.0.113.10", kBinaryPort), entry("203.0.113.11", kBinaryPort),
                            entry("203.0.113.12", kBinaryPort)};
    tables.binary.domains = {entry("login1.plogin.invalid", kBinaryPort),
                             entry("login2.plogin.invalid", kBinaryPort)};
    tables.http.defaults = {entry("192.0.2.20", kHttpPort), entry("192.0.2.21", kHttpPort)};
    tables.http.mobile = {entry("198.51.100.20", kHttpPort), entry("198.51.100.21", kHttpPort)};
    tables.http.unicom = {entry("203.0.113.20", kHttpPort), entry("203.0.113.21", kHttpPort)};
    tables.http.domains = {entry("http1.plogin.invalid", kHttpPort),
                           entry("http2.plogin.invalid", kHttpPort)};
    tables.imposedHost = entry("192.0.2.1", kBinaryPort);
    return tables;
}

// Builds a set from its file if there is one, otherwise from the built-in addresses. The domain
// names come from the tables in both cases.
std::unique_ptr<TryServerSet> TryServerSet::initIPListWithFileName(
    const std::filesystem::path& folder, const std::string& fileName, std::int32_t configNetworkType,
    std::int32_t hostType, const std::optional<std::string>& carrierName, const ServerTables& tables,
    platform::Random& random) {
    std::unique_ptr<TryServerSet> set(new TryServerSet);
    set->m_configNetworkType = configNetworkType;
    set->m_sConfigFileName = fileName;
    const ServerTables::PerKind& kind = configNetworkType == NETWORK_TYPE_BIN ? tables.binary : tables.http;
    // The carrier tables apply off Wi-Fi and when the carrier name matches exactly; every other
    // case keeps the defaults.
    const std::vector<HostEntry>* addresses = &kind.defaults;
    if (hostType != kHostTypeWifi && carrierName) {
        if (*carrierName == kCarrierMobile) {
            addresses = &kind.mobile;
        } else if (*carrierName == kCarrierUnicom) {
            addresses = &kind.unicom;
        }
    }
    // Without a folder the path stays empty, which means the set is neither read from nor written
    // to disk.
    if (!folder.empty()) {
        set->m_filePath = folder / fileName;
    }

    std::optional<platform::Result<platform::PlistDict, platform::StorageError>> dict;
    if (!set->m_filePath.empty()) {
        dict.emplace(platform::readPlistDict(set->m_filePath));
    }
    // An unreadable file counts as a file with an empty table.
    const bool hasFile = dict && (dict->ok() || dict->error() != platform::StorageError::NotFound);
    if (hasFile) {
        PLOGIN_LOG(3, "Has TryServerSet file");
        if (dict->ok()) {
            for (const auto& [key, value] : dict->value()) {
                if (const auto* text = value.as<std::string>()) {
                    // All text entries are kept, including keys that no slot uses, and writeFile
                    // writes them out again.
                    set->m_serverSetDict[key] = *text;
                }
            }
        }
        set->readFile();
    } else {
        PLOGIN_LOG(3, "Can not find TryServerSet file");
    }
    // A file, even an unreadable one, keeps the built-in addresses out, so slots it does not fill
    // stay empty and the walk falls to the domain names.
    if (!hasFile && !addresses->empty()) {
        const auto n = static_cast<std::uint32_t>(addresses->size());
        // A random start spreads clients over the addresses. With three addresses and r = 2, slots
        // 0, 1 and 4 get entries 2, 0 and 1. With two addresses the third step wraps, so slot 4
        // repeats slot 0.
        const std::uint32_t r = random.below(n);
        set->m_astHostList[0] = (*addresses)[r];
        set->m_astHostList[1] = (*addresses)[(r + 1) % n];
        set->m_astHostList[4] = (*addresses)[(r + 2) % n];
    }
    // Puts the first two domain names in random order, so each table needs at least two.
    const std::uint32_t d = random.below(2);
    set->m_astHostList[2] = kind.domains[d];
    set->m_astHostList[3] = kind.domains[1 - d];
    return set;
}

// Slots 0, 1 and 4 from the table; a slot whose keys are missing, whose port is not a number or
// whose host does not fit its 31 bytes stays empty.
void TryServerSet::readFile() {
    const auto slotFrom = [&](const char* hostKey, const char* portKey) {
        const auto host = m_serverSetDict.find(hostKey);
        const auto port = m_serverSetDict.find(portKey);
        if (host == m_serverSetDict.end() || port == m_serverSetDict.end() || !usableHost(host->second)) {
            return HostEntry{};
        }
        return HostEntry{host->second, parsePort(port->second), kServerSetTimeout};
    };
    m_astHostList[0] = slotFrom("IP1", "PORT1");
    m_astHostList[1] = slotFrom("IP2", "PORT2");
    m_astHostList[4] = slotFrom("DEFAULT_IP", "DEFAULT_PORT");
}

// Gives the first filled slot at or after the index and leaves the index there, so repeated calls
// give the same host. When the rest of the slots are empty, it gives nothing and leaves the index
// past the end; the next call starts again at slot 0.
std::optional<HostEntry> TryServerSet::getRemortHost() {
    if (m_wNextHostIndex >= kSlots) {
        m_wNextHostIndex = 0;
    }
    while (m_astHostList[m_wNextHostIndex].empty()) {
        if (++m_wNextHostIndex >= kSlots) {
            return std::nullopt;
        }
    }
    const HostEntry& host = m_astHostList[m_wNextHostIndex];
    PLOGIN_LOG(3, "GetHost[%u]  %s : %u", static_cast<unsigned>(m_wNextHostIndex), host.acHostName.c_str(),
               static_cast<unsigned>(host.wPort));
    return host;
}

// Moves one slot on and skips empty ones; from the last slot it wraps to 0, so the walk can go
// round.
std::optional<HostEntry> TryServerSet::getNextRemortHost() {
    const std::uint16_t remembered = m_wNextHostIndex;
    m_wNextHostIndex = remembered >= kSlots - 1 ? 0 : static_cast<std::uint16_t>(remembered + 1);
    auto host = getRemortHost();
    if (!host) {
        // Nothing filled follows, so the old index is put back. A later getRemortHost then starts
        // from the slot used before instead of from slot 0.
        m_wNextHostIndex = remembered;
    }
    return host;
}

// Records the address in use and, if given, the one to use next. An unusable host or port 0 gives
// false and changes nothing; an unusable next address is ignored. Example: with B in slot 1,
// recording C with next D puts D in slot 0, C in slot 1 and B in slot 4.
bool TryServerSet::setNowIp(const std::optional<std::string>& host, std::uint16_t port,
                            const std::optional<std::string>& next, std::uint16_t nextPort) {
    const auto inUse = usableHost(host);
    if (!inUse || port == 0) {
        return false;
    }
    HostEntry& slot0 = m_astHostList[0];
    HostEntry& slot1 = m_astHostList[1];
    HostEntry& slot4 = m_astHostList[4];
    // The old slot 1 becomes the fallback in slot 4. This has to come before slot 1 is overwritten
    // below.
    if (!slot1.acHostName.empty()) {
        slot4 = {slot1.acHostName, slot1.wPort, kServerSetTimeout};
    }
    // Written even when slot 4 did not change, because a set built without a file does not have
    // these keys yet. An empty host text is read back as an empty slot.
    m_serverSetDict["DEFAULT_IP"] = slot4.acHostName;
    m_serverSetDict["DEFAULT_PORT"] = std::to_string(slot4.wPort);

    HostEntry first{*inUse, port, kServerSetTimeout};
    if (const auto following = usableHost(next); following && nextPort != 0) {
        // With a next address, the one in use steps back to slot 1 and the next one takes the
        // front. Without it, the one in use goes to slot 0 and slot 1 stays as it was.
        m_serverSetDict["IP2"] = *inUse;
        m_serverSetDict["PORT2"] = std::to_string(port);
        slot1 = first;
        first = {*following, nextPort, kServerSetTimeout};
    }
    m_serverSetDict["IP1"] = first.acHostName;
    m_serverSetDict["PORT1"] = std::to_string(first.wPort);
    slot0 = first;

    // The same host twice would waste a try, so slot 1 is emptied and its keys are removed from
    // the table. Only the names are compared: the same host on another port also counts as a
    // duplicate.
    if (slot0.acHostName == slot1.acHostName) {
        slot1 = {};
        m_serverSetDict.erase("IP2");
        m_serverSetDict.erase("PORT2");
    }
    writeFile();
    // The next getRemortHost starts with the address just put in front.
    m_wNextHostIndex = 0;
    return true;
}

// Writes the table and not the slots, so each change to an address slot has to be made in both.
// The domain slots are not stored.
void TryServerSet::writeFile() {
    if (m_filePath.empty()) {
        return;
    }
    platform::PlistDict dict;
    for (const auto& [key, value] : m_serverSetDict) {
        dict.emplace(key, value);
    }
    // A failed write keeps the slots in memory; the next server-given address writes again.
    (void)platform::writePlist(m_filePath, platform::PlistValue(std::move(dict)), 0600);
    PLOGIN_LOG(3, "Write to %s", m_filePath.c_str());
}

bool TryServerSet::resetTryOrder() {
    m_wNextHostIndex = 0;
    return true;
}

std::string TryServerSet::printServerSet() const {
    std::string text = m_configNetworkType == NETWORK_TYPE_BIN ? "NETWORK_TYPE_BIN" : "NETWORK_TYPE_HTTP";
    text += " " + m_sConfigFileName;
    for (std::size_t i = 0; i < kSlots; ++i) {
        text += "\nHostlist[" + std::to_string(i) + "],  " + m_astHostList[i].acHostName + " : " +
                std::to_string(m_astHostList[i].wPort);
    }
    return text;
}

RemortServerList::RemortServerList(const PfloginPlatformInfo& info, std::filesystem::path folder,
                                   platform::Random& random, ServerTables tables)
    : m_info(info), m_stDefaultHost(tables.imposedHost) {
    if (!folder.empty() && !platform::makePrivateFolder(folder).ok()) {
        // Someone else's folder or a link: its files are neither trusted nor written.
        folder.clear();
    }
    // The carrier is read once, so a later change of carrier does not change which addresses the
    // sets were built from.
    const auto carrier = info.crtCarrierName();
    // The name is also the name of the set's file, so changing it would cut the set off from its
    // stored addresses.
    const auto make = [&](const char* name, std::int32_t kind, std::int32_t hostType) {
        return TryServerSet::initIPListWithFileName(folder, name, kind, hostType, carrier, tables, random);
    };
    m_stServerSetFor3G = make("ServerSetFor3G", NETWORK_TYPE_BIN, kHostTypeMobile);
    m_stServerSetForWifi = make("ServerSetForWifi", NETWORK_TYPE_BIN, kHostTypeWifi);
    m_stServerSetFor3GHttp = make("ServerSetFor3GHttp", NETWORK_TYPE_HTTP, kHostTypeMobile);
    m_stServerSetForWifiHttp = make("ServerSetForWifiHttp", NETWORK_TYPE_HTTP, kHostTypeWifi);
    for (const auto* set : {m_stServerSetFor3G.get(), m_stServerSetForWifi.get(),
                            m_stServerSetFor3GHttp.get(), m_stServerSetForWifiHttp.get()}) {
        PLOGIN_LOG(3, "%s", set->printServerSet().c_str());
    }
}

RemortServerList::~RemortServerList() = default;

std::optional<HostEntry> RemortServerList::imposedHost() const {
    if (m_stDefaultHost.empty()) {
        return std::nullopt;
    }
    return HostEntry{m_stDefaultHost.acHostName, m_stDefaultHost.wPort, kImposedHostTimeout};
}

// A timeout of 0 means no override, and the host keeps the timeout it came with.
std::optional<HostEntry> RemortServerList::withOverride(std::optional<HostEntry> host) const {
    if (host && m_wHostTimeOut != 0) {
        host->wTimeout = m_wHostTimeOut;
    }
    return host;
}

// Gives the current host without moving on. It also records the network in m_wHostType, which
// getNextRemortHost and recordAddresses depend on. With an unknown network it gives nothing and
// the remembered one stays.
std::optional<HostEntry> RemortServerList::getRemortHost() {
    if (m_wHostType == kHostTypeImposed) {
        return withOverride(imposedHost());
    }
    const bool binary = m_wNetworkType == NETWORK_TYPE_BIN;
    switch (m_info.netState()) {
        case kHostTypeMobile:
            m_wHostType = kHostTypeMobile;
            PLOGIN_LOG(3, "Get host......   3G");
            return withOverride((binary ? m_stServerSetFor3G : m_stServerSetFor3GHttp)->getRemortHost());
        case kHostTypeWifi:
            m_wHostType = kHostTypeWifi;
            PLOGIN_LOG(3, "Get host......   WIFI");
            return withOverride((binary ? m_stServerSetForWifi : m_stServerSetForWifiHttp)->getRemortHost());
        default:
            return std::nullopt;
    }
}

// Used after a failed try. If the last host came from the mobile set and the device is now on
// Wi-Fi, the result is the Wi-Fi set's current slot, since that one has not been tried on this
// network yet. An imposed host is simply given again.
std::optional<HostEntry> RemortServerList::getNextRemortHost() {
    if (m_wHostType == kHostTypeImposed) {
        return withOverride(imposedHost());
    }
    // Has to be read before the switch below overwrites m_wHostType, or a change of network could
    // not be noticed.
    const std::int32_t remembered = m_wHostType;
    const bool binary = m_wNetworkType == NETWORK_TYPE_BIN;
    TryServerSet* set = nullptr;
    switch (m_info.netState()) {
        case kHostTypeMobile:
            m_wHostType = kHostTypeMobile;
            PLOGIN_LOG(
                3, remembered == kHostTypeMobile ? "Retry......   3G" : "Retry......   WIFI switch to 3G");
            set = (binary ? m_stServerSetFor3G : m_stServerSetFor3GHttp).get();
            break;
        case kHostTypeWifi:
            m_wHostType = kHostTypeWifi;
            PLOGIN_LOG(
                3, remembered == kHostTypeWifi ? "Retry......   WIFI" : "Retry......   3G switch to WIFI");
            set = (binary ? m_stServerSetForWifi : m_stServerSetForWifiHttp).get();
            break;
        default:
            return std::nullopt;
    }
    // On the same network the walk moves on; after a change of network it starts where the new
    // network's set stands.
    return withOverride(remembered == m_wHostType ? set->getNextRemortHost() : set->getRemortHost());
}

// Goes by the remembered network and not the current one, so addresses are filed under the network
// whose host was last handed out, even if the device has switched since. The set of the other
// network starts again at slot 0.
bool RemortServerList::recordAddresses(std::int32_t kind, const std::optional<std::string>& host,
                                       std::uint16_t port, const std::optional<std::string>& next,
                                       std::uint16_t nextPort) {
    const bool binary = kind == NETWORK_TYPE_BIN;
    TryServerSet& mobile = binary ? *m_stServerSetFor3G : *m_stServerSetFor3GHttp;
    TryServerSet& wifi = binary ? *m_stServerSetForWifi : *m_stServerSetForWifiHttp;
    switch (m_wHostType) {
        case kHostTypeMobile: {
            wifi.resetTryOrder();
            const bool recorded = mobile.setNowIp(host, port, next, nextPort);
            PLOGIN_LOG(3, "Update 3G serverSet **********\n%s", mobile.printServerSet().c_str());
            return recorded;
        }
        case kHostTypeWifi: {
            mobile.resetTryOrder();
            const bool recorded = wifi.setNowIp(host, port, next, nextPort);
            PLOGIN_LOG(3, "Update WIFI serverSet **********\n%s", wifi.printServerSet().c_str());
            return recorded;
        }
        // With an imposed host, or before any network has been remembered, nothing is recorded and
        // the result is still true. A true result therefore does not prove that an address was
        // stored.
        default:
            return true;
    }
}

bool RemortServerList::setNowIp(const std::optional<std::string>& host, std::uint16_t port,
                                const std::optional<std::string>& next, std::uint16_t nextPort) {
    return recordAddresses(m_wNetworkType, host, port, next, nextPort);
}

// The caller names the kind through mode, 0 for binary and any other value for HTTP, so addresses
// can be recorded for the kind that is not in use. setNowIp takes the current kind instead.
bool RemortServerList::setNextIP(const std::optional<std::string>& host, std::uint16_t port,
                                 const std::optional<std::string>& next, std::uint16_t nextPort,
                                 std::int32_t mode) {
    return recordAddresses(mode == 0 ? NETWORK_TYPE_BIN : NETWORK_TYPE_HTTP, host, port, next, nextPort);
}

bool RemortServerList::resetTryOrder() {
    m_stServerSetFor3G->resetTryOrder();
    m_stServerSetForWifi->resetTryOrder();
    m_stServerSetFor3GHttp->resetTryOrder();
    m_stServerSetForWifiHttp->resetTryOrder();
    return true;
}

// An unusable host gives false and leaves both the type and the old host as they were. With
// kHostTypeImposed the getters return this host whatever the network is. With another type the
// host is kept but unused, and the next getter call on a known network overwrites the type.
bool RemortServerList::setHostType(std::int32_t hostType, const std::optional<std::string>& host,
                                   std::uint16_t port) {
    const auto usable = usableHost(host);
    if (!usable) {
        return false;
    }
    m_wHostType = hostType;
    m_stDefaultHost = {*usable, port, kImposedHostTimeout};
    return true;
}

// Flips between the two kinds. The sets keep their own index, so switching back resumes where that
// kind's walk stood.
bool RemortServerList::switchNetworkType() {
    m_wNetworkType = m_wNetworkType == NETWORK_TYPE_BIN ? NETWORK_TYPE_HTTP : NETWORK_TYPE_BIN;
    PLOGIN_LOG(2, m_wNetworkType == NETWORK_TYPE_HTTP ? "Switch to NETWORK_TYPE_HTTP"
                                                      : "Switch to NETWORK_TYPE_BIN");
    return true;
}

}  // namespace login
