/*
 * Holds what the login library knows about the device, the host application and its accounts, and
 * keeps it in files in the PfloginConf folder. The constructor does the start-up in a fixed order,
 * since later steps read what earlier ones loaded. The configuration is one dictionary in memory,
 * m_config, with tables keyed mostly by uin or account; setters change it and then rewrite the
 * whole file. Signatures live in a separate TEA-enciphered file whose key comes from the
 * m_ksidWrapper store, with a fallback key from the environment. The SecGUID methods derive
 * per-account values from the GUID chosen at start-up. One shared instance is made through
 * pflogin_platform_info_init.
 */
#include "login/PfloginPlatformData.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>

#include "client/ClientLog.h"
#include "client/Utf8.h"
#include "login/Md5.h"
#include "login/PloginText.h"
#include "login/TeaCipher.h"
#include "platform/HomeFiles.h"
#include "platform/Log.h"

namespace login {

namespace {

using platform::PlistData;
using platform::PlistDict;
using platform::PlistValue;
using Bytes = std::vector<std::uint8_t>;

constexpr int kSdkBuild = 665;
constexpr std::size_t kMaxInterfaces = 32;
constexpr std::size_t kMaxSaltBytes = 480;
constexpr std::size_t kHostTextMax = 32;

// Only a view: the text must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A failed digest shows up as an empty result, not as an error.
Bytes md5Of(std::span<const std::uint8_t> data) {
    const auto digest = md5_digest(data);
    return digest ? Bytes(digest->begin(), digest->end()) : Bytes{};
}

std::string uinText(std::uint32_t uin) {
    return std::to_string(uin);
}

// Gives null both for a missing key and for a value that is not data. The pointer leads into the
// dictionary, so it must not be used after that entry is replaced or erased.
const PlistData* dataOf(const PlistDict& dict, std::string_view key) {
    const auto it = dict.find(key);
    return it == dict.end() ? nullptr : it->second.as<PlistData>();
}

// Keeps the end of a long text, not its start: of 40 code points the last 32 remain. Counting code
// points keeps a multi-byte character from being cut in half.
std::optional<std::string> hostText(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    if (client::codePointCount(*value) > kHostTextMax) {
        return client::lastCodePoints(*value, kHostTextMax);
    }
    return value;
}

// Writes the lowest bytes of the value, highest first: 665 in 2 bytes gives 02 99 (hex). Higher
// bytes that do not fit are dropped.
void putBig(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// The server list draws its choices from the library's random source.
class ServerChoiceRandom final : public platform::Random {
public:
    explicit ServerChoiceRandom(RandomSource& source) : m_source(source) {}
    void fill(std::span<std::uint8_t> out) override {
        if (!m_source.fill(out)) {
            // As the platform's secure source does: no predictable bytes in its place.
            std::abort();
        }
    }

private:
    RandomSource& m_source;
};

}  // namespace

// The wording callback reads m_lang through this on each call, so it follows a later change of
// language but needs the object to stay at its address.
PfloginPlatformData::PfloginPlatformData(PfloginEnvironment environment)
    : m_env(std::move(environment)),
      m_folder(m_env.root.library() / "PfloginConf"),
      m_sdkVer("5.3.0." + std::to_string(kSdkBuild)),
      m_buildTime(std::string(__DATE__) + " " + __TIME__),
      m_wording([this] { return m_lang; }) {
    platform::log(platform::LogLevel::info, "login",
                  "build version " + m_sdkVer + ", build time " + m_buildTime);

    // Has to exist before the signature file is read, because tryDecrypt asks it for keys.
    m_ksidWrapper = std::make_unique<SafeSingleItemWrapper>(*m_env.keychain, kKsidStoreName, "",
                                                            dataSafeFilePathWithName(kKsidStoreName),
                                                            m_env.root.documents() / kKsidStoreName);
    fillInterfaceAddresses();

    const auto info = m_env.device->info();
    m_iosVer = info.systemVersion;
    m_devName = info.deviceName;
    closeLowIOSDevLog(info.model);
    m_devType = getDeviceVersion(info.model);
    m_osName = info.systemName;
    m_carrier = info.carrierName;
    m_vendorId = info.vendorId;

    // genGuid and checkDevice compare against the loaded configuration and write to its path, so
    // openConfig comes first. Both also need m_vendorId, set just above.
    openConfig();
    genGuid();
    checkDevice();
    // Runs before fillKsidStore so that tryDecrypt sees the file key as an earlier run left it. A
    // key made only now could not open an older file and would set kReadFailFileKey.
    readSigFile();
    fillKsidStore();
    // Created before the server list, which takes it by reference.
    m_serverRandom = std::make_unique<ServerChoiceRandom>(*m_env.random);
    m_stServerinfo = std::make_unique<RemortServerList>(*this, m_folder, *m_serverRandom, m_env.servers);
    readLastUserFile();

    // Without a vendor id this digest stays empty, unlike vendorIdDigest, which then hashes an
    // empty text.
    if (!m_vendorId.empty()) {
        m_sVendorID = md5Of(bytesOf(m_vendorId));
    }
    if (!m_macAddr.empty()) {
        m_sMacInfo = md5Of(bytesOf(m_macAddr));
    }
}

// ---- device and host application

void PfloginPlatformData::fillInterfaceAddresses() {
    // Folds neighbouring entries of one interface into the first: lo0, en0, en0:1 gives a table of
    // lo0 and en0. Only the previous name is compared, so the same name further on counts as a new
    // entry.
    std::vector<platform::NetInterface> table;
    std::string previous;
    for (const auto& entry : m_env.device->interfaces()) {
        const std::string name = entry.name.substr(0, entry.name.find(':'));
        if (name == previous) {
            continue;
        }
        previous = name;
        if (table.size() < kMaxInterfaces) {
            table.push_back(entry);
        }
    }
    // The second entry is the one the server is told about (the first is the loopback).
    if (table.size() >= 2) {
        // With fewer than two entries both address fields keep the values they had.
        m_ipStr = table[1].ipv4;
        m_clientIp = table[1].ipv4NetworkOrder;
    }
}

// Reports 2 for WiFi and 1 for every other status, so a device with no connection is not told
// apart here.
std::int32_t PfloginPlatformData::netState() const {
    return m_env.reachability->status() == platform::NetworkStatus::WiFi ? 2 : 1;
}

// An absent and an empty carrier name are treated alike, so the result always holds a text.
std::optional<std::string> PfloginPlatformData::crtCarrierName() const {
    if (!m_carrier || m_carrier->empty()) {
        return std::string("Unknown");
    }
    return m_carrier;
}

// Falls back from the short version to the bundle version and then to a fixed text, so a value is
// always returned. Only an absent version falls through; an empty one is returned as it is.
std::optional<std::string> PfloginPlatformData::appBundleShortVersionString() const {
    if (auto shortVersion = hostText(m_env.host.shortVersion)) {
        return shortVersion;
    }
    if (auto version = appBundleVersion()) {
        return version;
    }
    return std::string("255.255.255.255");
}

std::optional<std::string> PfloginPlatformData::appBundleVersion() const {
    return hostText(m_env.host.version);
}

std::optional<std::string> PfloginPlatformData::appMainBundleIndentify() const {
    return hostText(m_env.host.identifier);
}

std::optional<std::string> PfloginPlatformData::appDisplayName() const {
    return hostText(m_env.host.displayName);
}

// An identifier that is not in the table is returned unchanged, so "iPhone5,1" stays "iPhone5,1".
std::string PfloginPlatformData::getDeviceVersion(std::string_view identifier) {
    static const std::map<std::string_view, std::string_view> kModels = {
        {"iPad1,1", "iPad"},          {"iPad2,1", "iPad2"},
        {"iPad3,1", "iPad3"},         {"iPad4,1", "iPad4"},
        {"iPhone1,1", "iPhone 1G"},   {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},  {"iPhone3,1", "iPhone 4"},
        {"iPhone3,3", "iPhone 4"},    {"iPhone4,1", "iPhone 4S"},
        {"iPod1,1", "iPod Touch 1G"}, {"iPod2,1", "iPod Touch 2G"},
        {"iPod3,1", "iPod Touch 3G"}, {"iPod4,1", "iPod Touch 4G"},
        {"i386", "iPhone Simulator"}, {"x86_64", "iPhone Simulator"},
    };
    const auto it = kModels.find(identifier);
    return std::string(it == kModels.end() ? identifier : it->second);
}

// For the listed models this turns file logging off, records the fact in the read-fail bits and
// returns 1. Other models return 0 and change nothing.
int PfloginPlatformData::closeLowIOSDevLog(std::string_view identifier) {
    static constexpr std::string_view kOld[] = {"iPhone1,1", "iPhone1,2", "iPhone2,1", "iPod1,1",
                                                "iPod2,1",   "iPod3,1",   "iPod4,1"};
    if (std::find(std::begin(kOld), std::end(kOld), identifier) == std::end(kOld)) {
        return 0;
    }
    m_fileLogEnabled = false;
    m_cReadFailFlag |= kReadFailOldDevice;
    return 1;
}

// Tells names from numeric accounts: false means the text can be used as a uin. "12345" and
// "3999999999" give false, while "1234", "4000000000" and "alice" give true. Blanks at the ends
// are ignored.
bool PfloginPlatformData::isPlatNameAccount(std::string_view account) {
    const std::string trimmed = client::trimBlanks(account);
    const std::size_t length = client::codePointCount(trimmed);
    if (length > 10) {
        return true;
    }
    // Ten digits starting with 4 or more count as a name, which keeps accepted numbers within 32
    // bits. The cast makes bytes of 0x80 and above compare as large values, not negative ones.
    if (length == 10 && static_cast<unsigned char>(trimmed[0]) > '3') {
        return true;
    }
    static const std::regex kUin("[0-9]{5,10}");
    return !std::regex_match(trimmed, kUin);
}

// Turns "country-number" into the dialled form: "86-12345" becomes "12345" and "1-5550100" becomes
// "0015550100". Text without a dash is returned unchanged, and more than 49 bytes gives no result.
// Only the first dash is removed.
std::optional<std::string> PfloginPlatformData::PhoneNoConvert(std::string_view phone) {
    if (phone.size() > 49 || client::codePointCount(phone) > 49) {
        return std::nullopt;
    }
    const auto dash = phone.find('-');
    if (dash == std::string_view::npos) {
        return std::string(phone);
    }
    const auto country = phone.substr(0, dash);
    const auto number = phone.substr(dash + 1);
    if (country == "86") {
        return std::string(number);
    }
    return "00" + std::string(country) + std::string(number);
}

// Keeps the domains in the order they were added, each one once.
void PfloginPlatformData::addDomain(const std::string& domain) {
    if (std::find(m_domainList.begin(), m_domainList.end(), domain) != m_domainList.end()) {
        LOGIN_CLIENT_LOG(3, "Add failed. Already has domain: " + domain);
        return;
    }
    m_domainList.push_back(domain);
}

// ---- files

std::filesystem::path PfloginPlatformData::dataSafeFilePathWithName(std::string_view name) const {
    // A folder that cannot be made is only logged. The path is still returned, and the error then
    // shows when the file is read or written.
    if (auto made = platform::makePrivateFolder(m_folder); !made.ok()) {
        LOGIN_CLIENT_LOG(1, "dataSafeFilePathWithName create Directory Failed " +
                                std::string(platform::describe(made.error())));
    }
    return m_folder / std::string(name);
}

// Sets m_filePath even when no file exists, since every later write goes there. An unreadable file
// is treated like a missing one: m_cIsNew becomes 1, the dictionary stays empty, and the next
// write replaces the file.
void PfloginPlatformData::openConfig() {
    m_filePath = dataSafeFilePathWithName(kConfigFileName);
    std::error_code ec;
    if (std::filesystem::exists(m_filePath, ec)) {
        auto loaded = platform::readPlistDict(m_filePath);
        if (loaded.ok()) {
            m_config = std::move(loaded.value());
            m_cIsNew = 0;
            return;
        }
        LOGIN_CLIENT_LOG(2, "configuration unreadable: " + std::string(platform::describe(loaded.error())));
    }
    m_cIsNew = 1;
}

// Saves the whole dictionary, readable by the owner only. On failure the change stays in memory
// and goes out with the next write that succeeds.
bool PfloginPlatformData::writeConfig() {
    auto written = platform::writePlist(m_filePath, PlistValue(m_config), 0600);
    if (!written.ok()) {
        LOGIN_CLIENT_LOG(1, "configuration not written: " + std::string(platform::describe(written.error())));
        return false;
    }
    return true;
}

// The pointer leads into m_config: read what is needed from it before changing the same key.
const PlistValue* PfloginPlatformData::configObjectForKey(std::string_view key) const {
    const auto it = m_config.find(key);
    return it == m_config.end() ? nullptr : &it->second;
}

// Writes the file on every call, so a group of changes is cheaper through configTableForWrite and
// one writeConfig.
void PfloginPlatformData::setConfigObject(PlistValue value, const std::string& key) {
    m_config.insert_or_assign(key, std::move(value));
    writeConfig();
}

const PlistDict* PfloginPlatformData::configTable(std::string_view key) const {
    const auto* value = configObjectForKey(key);
    return value == nullptr ? nullptr : value->as<PlistDict>();
}

// Creates a missing table and replaces a value of another type with an empty table, so the
// returned reference is always usable. It does not save; the caller must call writeConfig.
PlistDict& PfloginPlatformData::configTableForWrite(const std::string& key) {
    auto& value = m_config[key];
    if (value.as<PlistDict>() == nullptr) {
        value = PlistValue(PlistDict{});
    }
    return *value.as<PlistDict>();
}

// Returns a copy, which stays valid when the table changes afterwards. setSavePwdSigToConfig
// relies on this to restore old values.
std::optional<Bytes> PfloginPlatformData::configTableData(std::string_view table, std::uint32_t uin) const {
    const auto* dict = configTable(table);
    if (dict == nullptr) {
        return std::nullopt;
    }
    if (const auto* data = dataOf(*dict, uinText(uin))) {
        return *data;
    }
    return std::nullopt;
}

// The return value does not report the write: a failure there appears only in the log.
bool PfloginPlatformData::setKsidToConfig(Bytes ksid, const std::string& account) {
    configTableForWrite("PfloginUserKsid").insert_or_assign(account, PlistValue(std::move(ksid)));
    writeConfig();
    return true;
}

// Prefers the ksid stored for this account, then the one in the wrapper's file store, which is not
// tied to an account. With neither, the result is empty.
std::vector<std::uint8_t> PfloginPlatformData::ksidForUser(std::string_view account) const {
    if (const auto* table = configTable("PfloginUserKsid")) {
        if (const auto* ksid = dataOf(*table, account)) {
            return *ksid;
        }
    }
    return ksidFromKeyChain().value_or(Bytes{});
}

// Stores both signatures of a uin as a pair. A missing noPicSig removes the stored one, so an old
// value never stays beside a new pwdSig.
bool PfloginPlatformData::setSavePwdSigToConfig(Bytes pwdSig, std::optional<Bytes> noPicSig,
                                                std::uint32_t uin) {
    const std::string key = uinText(uin);
    bool created = false;
    for (const char* table : {"PfloginUserPwdSig", "PfloginUserNoPicSig"}) {
        if (configTable(table) == nullptr) {
            configTableForWrite(table);
            created = true;
        }
    }
    if (created) {
        writeConfig();
    }
    // Both old values are copied before the tables change, because the rollback below needs them.
    const auto oldPwdSig = pwdSigUser(uin);
    const auto oldNoPicSig = noPicSigUser(uin);
    // Used for the change and for the rollback alike: a value is stored, and an absent one is
    // erased.
    auto apply = [&](std::optional<Bytes> pwd, std::optional<Bytes> noPic) {
        auto& pwdTable = configTableForWrite("PfloginUserPwdSig");
        if (pwd) {
            pwdTable.insert_or_assign(key, PlistValue(std::move(*pwd)));
        } else {
            pwdTable.erase(key);
        }
        auto& noPicTable = configTableForWrite("PfloginUserNoPicSig");
        if (noPic) {
            noPicTable.insert_or_assign(key, PlistValue(std::move(*noPic)));
        } else {
            noPicTable.erase(key);
        }
    };
    apply(std::move(pwdSig), std::move(noPicSig));
    // The rollback touches only the memory, so that it matches the old pair again after a failed
    // write. If there was no earlier pwdSig, the new pair stays in memory.
    if (!writeConfig() && oldPwdSig) {
        LOGIN_CLIENT_LOG(1, "save pwdSig to config " + key + " fail, rollback A1.");
        apply(oldPwdSig, oldNoPicSig);
    }
    return true;
}

std::optional<Bytes> PfloginPlatformData::pwdSigUser(std::uint32_t uin) const {
    return configTableData("PfloginUserPwdSig", uin);
}

std::optional<Bytes> PfloginPlatformData::noPicSigUser(std::uint32_t uin) const {
    return configTableData("PfloginUserNoPicSig", uin);
}

void PfloginPlatformData::clearPwdSigUser(std::uint32_t uin) {
    const std::string key = uinText(uin);
    for (const char* table : {"PfloginUserPwdSig", "PfloginUserNoPicSig"}) {
        // Skips an absent table, since configTableForWrite would create it merely to erase
        // nothing.
        if (configTable(table) != nullptr) {
            configTableForWrite(table).erase(key);
        }
    }
    writeConfig();
}

// Makes sure the table exists before returning a reference to it, so the dereference below cannot
// meet a null pointer. The reference shows later changes to the names.
const PlistDict& PfloginPlatformData::nameDictionary() {
    if (configTable("PfloginUserName") == nullptr) {
        configTableForWrite("PfloginUserName");
        writeConfig();
    }
    return *configTable("PfloginUserName");
}

// The uin is stored as decimal text because the flag methods use that text directly as a key.
bool PfloginPlatformData::setNameToConfig(const std::string& name, std::uint32_t uin) {
    configTableForWrite("PfloginUserName").insert_or_assign(name, PlistValue(uinText(uin)));
    writeConfig();
    return true;
}

void PfloginPlatformData::clearNameToUin(const std::string& name) {
    if (configTable("PfloginUserName") != nullptr) {
        configTableForWrite("PfloginUserName").erase(name);
        writeConfig();
    }
}

// Flags are keyed by uin. With "alice" stored as "12345", a flag for "alice" is saved under
// "12345". A name with no known uin saves nothing and still returns true.
bool PfloginPlatformData::setNoPwdFlagToConfig(std::uint32_t flag, const std::string& account) {
    std::string key = client::trimBlanks(account);
    if (isPlatNameAccount(key)) {
        const auto& names = nameDictionary();
        const auto it = names.find(key);
        const auto* uin = it == names.end() ? nullptr : it->second.as<std::string>();
        if (uin == nullptr) {
            return true;
        }
        key = *uin;
    }
    configTableForWrite("PfloginNoPwdFlag").insert_or_assign(key, PlistValue(std::to_string(flag)));
    writeConfig();
    return true;
}

// The default is 1: only a stored "0" gives 0, while a missing table, an unknown name or any other
// text gives 1. Names are resolved as in setNoPwdFlagToConfig, but without creating the name
// table.
std::uint32_t PfloginPlatformData::getNoPwdFlagForUser(const std::string& account) const {
    const auto* table = configTable("PfloginNoPwdFlag");
    if (table == nullptr) {
        return 1;
    }
    std::string key = client::trimBlanks(account);
    if (isPlatNameAccount(key)) {
        const auto* names = configTable("PfloginUserName");
        // The empty iterator only fills the place when there is no name table; the test below
        // checks for that first and never compares it.
        const auto it = names == nullptr ? PlistDict::const_iterator{} : names->find(key);
        if (names == nullptr || it == names->end() || it->second.as<std::string>() == nullptr) {
            return 1;
        }
        key = *it->second.as<std::string>();
    }
    const auto it = table->find(key);
    if (it != table->end()) {
        if (const auto* text = it->second.as<std::string>(); text != nullptr && *text == "0") {
            return 0;
        }
    }
    return 1;
}

// Zero stands for no stored time, whether the table, the type or a numeric value is missing.
std::uint32_t PfloginPlatformData::sigVailidateBySigType(std::uint16_t sigType) const {
    const auto* table = configTable("PfloginSigTime");
    if (table == nullptr) {
        return 0;
    }
    const auto it = table->find(std::to_string(sigType));
    if (it == table->end()) {
        return 0;
    }
    const auto* number = it->second.as<std::int64_t>();
    return number == nullptr ? 0 : static_cast<std::uint32_t>(*number);
}

void PfloginPlatformData::setSigVailidateTime(std::uint32_t time, std::uint16_t sigType) {
    configTableForWrite("PfloginSigTime").insert_or_assign(std::to_string(sigType), PlistValue(time));
    writeConfig();
}

// Replaces the whole entry, so the time and both versions always belong to the same login.
bool PfloginPlatformData::resetLastLoginInfo() {
    PlistDict info;
    info.emplace("LoginTime", PlistValue(static_cast<std::uint32_t>(m_env.clock->unixSeconds())));
    info.emplace("LoginSdkVer", PlistValue(m_sdkVer));
    info.emplace("LoginAppVer", PlistValue(appBundleShortVersionString().value_or("")));
    setConfigObject(PlistValue(std::move(info)), "PfloginLastInfo");
    return true;
}

// Zero means no login was recorded, or the stored value is not a number.
std::uint32_t PfloginPlatformData::lastLoginTime() const {
    if (const auto* info = configTable("PfloginLastInfo")) {
        if (const auto it = info->find("LoginTime"); it != info->end()) {
            if (const auto* number = it->second.as<std::int64_t>()) {
                return static_cast<std::uint32_t>(*number);
            }
        }
    }
    return 0;
}

// Empty when no login was recorded; the value is the version at the last resetLastLoginInfo, not
// the running one.
std::string PfloginPlatformData::lastLoginSdkVer() const {
    if (const auto* info = configTable("PfloginLastInfo")) {
        if (const auto it = info->find("LoginSdkVer"); it != info->end() && it->second.as<std::string>()) {
            return *it->second.as<std::string>();
        }
    }
    return {};
}

std::string PfloginPlatformData::lastLoginAppVer() const {
    if (const auto* info = configTable("PfloginLastInfo")) {
        if (const auto it = info->find("LoginAppVer"); it != info->end() && it->second.as<std::string>()) {
            return *it->second.as<std::string>();
        }
    }
    return {};
}

// ---- signature file

void PfloginPlatformData::readSigFile() {
    // Set before the check for the file, because writeSigArchiveToFile needs the path even on a
    // first run.
    m_sigFilePath = dataSafeFilePathWithName(kSigFileName);
    std::error_code ec;
    if (!std::filesystem::exists(m_sigFilePath, ec)) {
        return;
    }
    auto bytes = platform::readFile(m_sigFilePath, platform::homefile::kSignatures);
    if (!bytes.ok()) {
        LOGIN_CLIENT_LOG(1, "signature file unreadable: " + std::string(platform::describe(bytes.error())));
        return;
    }
    if (bytes.value().empty()) {
        return;
    }
    Bytes plain;
    // No caller key is given, so only the stored keys and the environment's key are tried.
    if (tryDecrypt(bytes.value(), std::nullopt, plain)) {
        if (auto store = unarchiveSigDictionary(plain)) {
            m_sigDictionary = std::move(*store);
        } else {
            LOGIN_CLIENT_LOG(1, "signature file holds no store; the store starts empty");
        }
        // Keeps the deciphered bytes even if they held no store, so m_loadedSigArchive reflects
        // what was in the file.
        m_loadedSigArchive = std::move(plain);
        return;
    }
    // A store written without enciphering still loads (the read-fail bits tell the server that no
    // key opened the file).
    if (auto store = unarchiveSigDictionary(bytes.value())) {
        LOGIN_CLIENT_LOG(2, "signature file is not enciphered; its store is read as it is");
        m_sigDictionary = std::move(*store);
        m_loadedSigArchive = std::move(bytes.value());
        return;
    }
    LOGIN_CLIENT_LOG(1, "signature file neither deciphers nor holds a store; the store starts empty");
}

// An empty archive means that serialising failed; stopping here leaves the previous file in place.
bool PfloginPlatformData::writeSigDataTofile() {
    const auto archive = archiveSigDictionary(m_sigDictionary);
    if (archive.empty()) {
        LOGIN_CLIENT_LOG(1, "signature store not serialised");
        return false;
    }
    return writeSigArchiveToFile(archive);
}

// Enciphers with the key that tryDecrypt looks up first in the store, so the next start can open
// the file. Every failure returns before or during the atomic write, which leaves the older file
// as it was.
bool PfloginPlatformData::writeSigArchiveToFile(std::span<const std::uint8_t> archive) {
    const auto key = tgtgtKeyFromKeyChain();
    if (!key) {
        LOGIN_CLIENT_LOG(1, "no file key; signature file not written");
        return false;
    }
    auto cipher = tea_encrypt(archive, *key, *m_env.random);
    if (!cipher) {
        LOGIN_CLIENT_LOG(1, "signature file not enciphered");
        return false;
    }
    if (auto written = platform::writeFileAtomically(m_sigFilePath, *cipher, 0600); !written.ok()) {
        LOGIN_CLIENT_LOG(1,
                         "signature file not written: " + std::string(platform::describe(written.error())));
        return false;
    }
    return true;
}

// Tries the keys in turn: the caller's, the one in the file store, the one in the keychain and
// last the environment's. The read-fail bits record what went wrong on the way, so they can be set
// even when a later key succeeds.
bool PfloginPlatformData::tryDecrypt(std::span<const std::uint8_t> cipher, std::optional<Key16> key,
                                     Bytes& out) {
    // The plain text is shorter than the cipher text, so that bounds it whatever its size.
    const std::size_t capacity = cipher.size();
    auto attempt = [&](std::span<const std::uint8_t> candidate) {
        // Taking the first 16 bytes requires that many; a shorter key counts as one that did not
        // fit. Bytes after the sixteenth are ignored.
        if (candidate.size() < 16) {
            return false;
        }
        auto plain = tea_decrypt(cipher, TeaKeyView(candidate.first<16>()), capacity);
        if (!plain) {
            return false;
        }
        // Appends to the caller's buffer, so it should be empty on entry. A failed attempt adds
        // nothing.
        out.insert(out.end(), plain->begin(), plain->end());
        return true;
    };
    if (key && attempt(*key)) {
        return true;
    }
    if (const auto fileKey = m_ksidWrapper->fileStoreForKey(ItemSlot::Key);
        fileKey && fileKey->size() >= 16) {
        if (attempt(*fileKey)) {
            return true;
        }
        // Set only if a usable file key exists but does not open the data; a missing or short one
        // leaves this bit alone.
        m_cReadFailFlag |= kReadFailFileKey;
    }
    if (const auto keychainKey = m_ksidWrapper->keyChainStoreForKey(ItemSlot::Key)) {
        if (attempt(*keychainKey)) {
            return true;
        }
    }
    // tgtgtKeyFromKeyChain falls back to this same key when the store has none, so a file written
    // in that state opens here.
    if (attempt(m_env.sigFileKey)) {
        return true;
    }
    m_cReadFailFlag |= kReadFailAllKeys;
    return false;
}

// ---- ksid store

void PfloginPlatformData::fillKsidStore() {
    // Makes sure the file store has a key of at least 16 bytes. One from the keychain is preferred
    // over a random one, since it may be the key that enciphered an existing file.
    const auto fileKey = m_ksidWrapper->fileStoreForKey(ItemSlot::Key);
    if (!fileKey || fileKey->size() < 16) {
        Bytes key;
        if (const auto keychainKey = m_ksidWrapper->keyChainStoreForKey(ItemSlot::Key);
            keychainKey && keychainKey->size() >= 16) {
            key = *keychainKey;
        } else if (auto fresh = random_key_bytes(*m_env.random, 16)) {
            key = std::move(*fresh);
        } else {
            LOGIN_CLIENT_LOG(1, "no random bytes for the file key");
        }
        // With neither a keychain key nor random bytes the store stays as it is, and the
        // environment's key is used for the file.
        if (!key.empty()) {
            m_ksidWrapper->setFileStoreObject(std::move(key), ItemSlot::Key);
        }
    }
    // The ksid is only copied over from the keychain, never made up; without one there the slot
    // stays empty.
    if (!m_ksidWrapper->fileStoreForKey(ItemSlot::Ksid)) {
        if (auto ksid = m_ksidWrapper->keyChainStoreForKey(ItemSlot::Ksid)) {
            m_ksidWrapper->setFileStoreObject(std::move(*ksid), ItemSlot::Ksid);
        }
    }
}

// Reads the file store, not the keychain, and falls back to the environment's key if the stored
// one is missing or short. A longer key is cut to its first 16 bytes, as in tryDecrypt.
std::optional<PfloginPlatformData::Key16> PfloginPlatformData::tgtgtKeyFromKeyChain() const {
    const auto key = m_ksidWrapper->fileStoreForKey(ItemSlot::Key);
    if (!key || key->size() < 16) {
        return m_env.sigFileKey;
    }
    Key16 out;
    std::copy_n(key->begin(), 16, out.begin());
    return out;
}

// This also reads the file store, which fillKsidStore has filled from the keychain where it could.
std::optional<Bytes> PfloginPlatformData::ksidFromKeyChain() const {
    return m_ksidWrapper->fileStoreForKey(ItemSlot::Ksid);
}

void PfloginPlatformData::setKsidToKeyChain(Bytes ksid) {
    m_ksidWrapper->setFileStoreObject(std::move(ksid), ItemSlot::Ksid);
}

void PfloginPlatformData::resetKeyChain() {
    m_ksidWrapper->resetSafeKeychainItem();
}

// ---- last user

void PfloginPlatformData::readLastUserFile() {
    // As with the signature file, the path is needed for later writes even if no file exists yet.
    m_loginFilePath = dataSafeFilePathWithName(kLastUserFileName);
    std::error_code ec;
    if (!std::filesystem::exists(m_loginFilePath, ec)) {
        return;
    }
    auto loaded = platform::readPlistDict(m_loginFilePath);
    if (loaded.ok()) {
        m_userLoginInfo = std::move(loaded.value());
    } else {
        // The dictionary stays empty, and the next setLastLoginUserAccount writes a new file over
        // the unreadable one.
        LOGIN_CLIENT_LOG(2, "last-user file unreadable: " + std::string(platform::describe(loaded.error())));
    }
}

// One dictionary holds two kinds of entry: "lastUser" with the account's text, and one entry per
// account with its login time. Logging in again replaces the time of that account and leaves the
// others alone.
void PfloginPlatformData::setLastLoginUserAccount(const std::string& account) {
    m_userLoginInfo.insert_or_assign("lastUser", PlistValue(account));
    PlistDict entry;
    entry.emplace("loginTime",
                  PlistValue(platform::PlistDate{
                      std::chrono::duration_cast<std::chrono::microseconds>(m_env.clock->now())}));
    m_userLoginInfo.insert_or_assign(account, PlistValue(std::move(entry)));
    if (auto written = platform::writePlist(m_loginFilePath, PlistValue(m_userLoginInfo), 0600);
        !written.ok()) {
        LOGIN_CLIENT_LOG(1,
                         "last-user file not written: " + std::string(platform::describe(written.error())));
    }
}

// No result if nobody has logged in yet or the stored value is not text.
std::optional<std::string> PfloginPlatformData::lastLoginUserAccount() const {
    const auto it = m_userLoginInfo.find("lastUser");
    if (it == m_userLoginInfo.end() || it->second.as<std::string>() == nullptr) {
        return std::nullopt;
    }
    return *it->second.as<std::string>();
}

std::vector<std::string> PfloginPlatformData::loginUserList() const {
    std::vector<std::string> accounts;
    for (const auto& [account, value] : m_userLoginInfo) {
        // The key "lastUser" sits beside the accounts but is not one of them.
        if (account != "lastUser") {
            accounts.push_back(account);
        }
    }
    return accounts;
}

// ---- GUID

PfloginPlatformData::Bytes PfloginPlatformData::vendorIdDigest() const {
    // An empty vendor id still gives a digest, the same one each time. checkDevice can therefore
    // compare it, while genGuid tests for an empty id before using it.
    return md5Of(bytesOf(m_vendorId));
}

// The list is plain 16-byte GUIDs one after another: 48 bytes give three, and 20 bytes are
// malformed and add nothing. A missing or empty list is not an error.
int PfloginPlatformData::readGuidArrayFromPasteBoard(std::vector<Bytes>& out) const {
    const auto list = m_env.pasteboards->data(kGuidListPasteboard, kGuidListType);
    if (!list || list->empty()) {
        return 0;
    }
    if (list->size() % 16 != 0) {
        return kGuidListMalformed;
    }
    for (std::size_t i = 0; i < list->size(); i += 16) {
        out.emplace_back(list->begin() + static_cast<std::ptrdiff_t>(i),
                         list->begin() + static_cast<std::ptrdiff_t>(i + 16));
    }
    return 0;
}

// Adds the GUID to the shared list unless it is there already. Checking and appending both work on
// the list that update hands in, not on an earlier read, and the callback returns a list only when
// it has appended.
int PfloginPlatformData::writeGuidToPasteBoard(std::span<const std::uint8_t> guid) {
    if (guid.size() != 16) {
        return kGuidListNoGuid;
    }
    int result = 0;
    const auto updated = m_env.pasteboards->update(
        kGuidListPasteboard, kGuidListType, [&](const std::optional<Bytes>& current) -> std::optional<Bytes> {
            Bytes list = current.value_or(Bytes{});
            if (list.size() % 16 != 0) {
                result = kGuidListUnreadable;
                return std::nullopt;
            }
            // The search comes before the size limit, so a GUID already in a full list gives 0 and
            // not kGuidListFull.
            for (std::size_t i = 0; i < list.size(); i += 16) {
                if (std::equal(guid.begin(), guid.end(), list.begin() + static_cast<std::ptrdiff_t>(i))) {
                    return std::nullopt;
                }
            }
            if (list.size() / 16 >= kGuidListMaxEntries) {
                result = kGuidListFull;
                return std::nullopt;
            }
            list.insert(list.end(), guid.begin(), guid.end());
            return list;
        });
    // A failure of the update itself takes precedence over the result set in the callback.
    if (!updated.ok()) {
        LOGIN_CLIENT_LOG(2, "GUID list not written: " + std::string(platform::describe(updated.error())));
        return kGuidListUnreadable;
    }
    return result;
}

std::string PfloginPlatformData::guidForReport() const {
    return base64_encode(m_guid);
}

// Picks the GUID from the first source that has one: the configuration, the first entry of the
// pasteboard list, the vendor id digest, or random bytes. m_cGUIDSrc records which it was. The
// choice is then saved, so later starts find it in the configuration.
void PfloginPlatformData::genGuid() {
    std::optional<Bytes> candidate;
    std::uint8_t candidateSource = 0;
    const auto* stored = dataOf(m_config, "GUID");
    const bool storedValid = stored != nullptr && stored->size() == 16;
    if (storedValid) {
        candidate = *stored;
        candidateSource = kGuidFromConfig;
    } else {
        // A configuration that loaded but has no 16-byte GUID counts as a read failure; on a first
        // run its absence is normal.
        if (m_cIsNew == 0) {
            // The file is rewritten below, as a whole, with the GUID in use.
            m_cReadFailFlag |= kReadFailConfigGuid;
        }
        std::vector<Bytes> list;
        if (readGuidArrayFromPasteBoard(list) != 0) {
            m_cReadFailFlag |= kReadFailGuidList;
        } else if (!list.empty()) {
            candidate = list.front();
            candidateSource = kGuidFromPasteboard;
        }
    }

    // Worked out even when a candidate exists, because m_cIsDiff tells whether the GUID in use
    // differs from what this device would give now.
    Bytes deviceValue;
    std::uint8_t deviceSource = 0;
    if (!m_vendorId.empty()) {
        m_cIsGetGuid = 1;
        deviceValue = vendorIdDigest();
        deviceSource = kGuidFromVendorId;
    } else {
        m_cIsGetGuid = 0;
        deviceValue = random_key_bytes(*m_env.random, 16).value_or(Bytes{});
        deviceSource = kGuidFromRandom;
    }

    if (candidate) {
        // With random bytes as the device value, a difference is practically certain.
        m_cIsDiff = *candidate != deviceValue ? 1 : 0;
        m_guid = std::move(*candidate);
        m_cGUIDSrc = candidateSource;
    } else {
        // With no candidate there is nothing to compare, and this counts as different.
        m_cIsDiff = 1;
        m_guid = std::move(deviceValue);
        m_cGUIDSrc = deviceSource;
    }

    // The pointer into m_config is still valid here, since nothing has written to the
    // configuration since it was looked up. A valid stored GUID is not written again.
    if (!storedValid || *stored != m_guid) {
        setConfigObject(PlistValue(m_guid), "GUID");
    }
    // A GUID taken from the pasteboard is in the list already. If random bytes failed, the GUID is
    // empty and writeGuidToPasteBoard refuses it.
    if (m_cGUIDSrc != kGuidFromPasteboard) {
        writeGuidToPasteBoard(m_guid);
    }
}

// Compares the vendor id digest with the one saved at an earlier start. A first start only saves
// it. After a change the new digest is saved at once, so the flag is raised on that start and is
// zero on the next if the id stays the same.
void PfloginPlatformData::checkDevice() {
    m_cDevChgFlag = 0;
    Bytes identity = vendorIdDigest();
    const auto* stored = dataOf(m_config, "DEVID");
    if (stored != nullptr && *stored != identity) {
        m_cDevChgFlag |= kDeviceChanged;
    }
    if (stored == nullptr || *stored != identity) {
        setConfigObject(PlistValue(std::move(identity)), "DEVID");
    }
}

// ---- ECDH

void PfloginPlatformData::setECDHShareKey(std::span<const std::uint8_t> shareKey,
                                          std::span<const std::uint8_t> publicKey) {
    // The first complete pair stays for the life of the object: once either key is set, later
    // calls are ignored. So is a share key under 16 bytes or an empty public key.
    if (shareKey.size() < 16 || publicKey.empty() || !m_ecdhShareKey.empty() || !m_ecdhCliPubKey.empty()) {
        return;
    }
    // Only the first 16 bytes of a longer share key are kept.
    m_ecdhShareKey.assign(shareKey.begin(), shareKey.begin() + 16);
    m_ecdhCliPubKey.assign(publicKey.begin(), publicKey.end());
    m_dwEcdhSvrEnable = 1;
}

// ---- SecGUID

void PfloginPlatformData::resetSecGUIDParam() {
    LOGIN_CLIENT_LOG(4, "resetSecGUIDParam");
}

// Each call replaces the value in m_devPwd; an empty result means the random source failed.
PfloginPlatformData::Bytes PfloginPlatformData::generateSecGUID_DPwd() {
    m_devPwd = random_key_bytes(*m_env.random, 16).value_or(Bytes{});
    return m_devPwd;
}

// The result is the MD5 of GUID, fresh device password and salt joined in that order, so every
// call gives a new value. The seed is not hashed, only kept for setSaveSecGUIDInfoToConfig. An
// empty result means the salt was too long, or no random bytes or digest could be had.
PfloginPlatformData::Bytes PfloginPlatformData::generateSecGUID_SecG(std::span<const std::uint8_t> salt,
                                                                     std::span<const std::uint8_t> randSeed) {
    if (salt.size() > kMaxSaltBytes) {
        LOGIN_CLIENT_LOG(2, "SecGUID salt too long: " + std::to_string(salt.size()));
        return {};
    }
    if (generateSecGUID_DPwd().empty()) {
        return {};
    }
    m_salt.assign(salt.begin(), salt.end());
    m_randSeed.assign(randSeed.begin(), randSeed.end());
    Bytes input = m_guid;
    input.insert(input.end(), m_devPwd.begin(), m_devPwd.end());
    input.insert(input.end(), m_salt.begin(), m_salt.end());
    m_secG = md5Of(input);
    return m_secG;
}

// Saves the values left by generateSecGUID_SecG, which must run first. All three are needed,
// because generateSecGUID_DA1 gives nothing when one is missing. The log shows their lengths, not
// their contents.
bool PfloginPlatformData::setSaveSecGUIDInfoToConfig(std::uint32_t uin) {
    if (m_secG.empty() || m_devPwd.empty() || m_randSeed.empty()) {
        LOGIN_CLIENT_LOG(2, "SecGUID nil, G=" + std::to_string(m_secG.size()) +
                                ", DPwd=" + std::to_string(m_devPwd.size()) +
                                ", Seed=" + std::to_string(m_randSeed.size()) + ".");
        return false;
    }
    const std::string key = uinText(uin);
    configTableForWrite("PfloginSecGUIDDPwd").insert_or_assign(key, PlistValue(m_devPwd));
    configTableForWrite("PfloginSecGUIDRandSeed").insert_or_assign(key, PlistValue(m_randSeed));
    configTableForWrite("PfloginSecGUIDG").insert_or_assign(key, PlistValue(m_secG));
    writeConfig();
    return true;
}

// Renews only the seed; the stored G and device password of the account stay in use.
bool PfloginPlatformData::setSaveRandSeedToConfig(std::span<const std::uint8_t> seed, std::uint32_t uin) {
    if (seed.empty()) {
        LOGIN_CLIENT_LOG(2, "sRandSeed nil, Seed=0.");
        return false;
    }
    configTableForWrite("PfloginSecGUIDRandSeed")
        .insert_or_assign(uinText(uin), PlistValue(Bytes(seed.begin(), seed.end())));
    writeConfig();
    return true;
}

// Builds a 62-byte block from the account's saved values and enciphers it with the saved G as the
// key. The byte counts are 2 + 8 + 16 + 16 + 4 + 4 + 4 + 8. Nothing is returned if a value is
// missing or has the wrong length.
std::optional<PfloginPlatformData::Bytes> PfloginPlatformData::generateSecGUID_DA1(std::uint32_t uin,
                                                                                   std::uint32_t appId,
                                                                                   std::uint32_t subAppId) {
    auto secG = configTableData("PfloginSecGUIDG", uin);
    auto devPwd = configTableData("PfloginSecGUIDDPwd", uin);
    auto seed = configTableData("PfloginSecGUIDRandSeed", uin);
    if (!secG || !devPwd || !seed) {
        // Every account is without one until its first negotiation: information, not a warning.
        LOGIN_CLIENT_LOG(3, "SecGUID nil, G=" + std::to_string(secG ? secG->size() : 0) +
                                ", DPwd=" + std::to_string(devPwd ? devPwd->size() : 0) +
                                ", Seed=" + std::to_string(seed ? seed->size() : 0) + ".");
        return std::nullopt;
    }
    // The account's values replace those in the members, so a freshly generated set must be saved
    // before this call or it is lost.
    m_secG = std::move(*secG);
    m_devPwd = std::move(*devPwd);
    m_randSeed = std::move(*seed);
    // The block has fixed positions and no length fields, so each part must have its exact size;
    // the key below also needs its 16 bytes.
    if (m_devPwd.size() != 16 || m_randSeed.size() != 8 || m_secG.size() != 16 || m_guid.size() != 16) {
        LOGIN_CLIENT_LOG(2, "SecGUID data error, DPwdLen=" + std::to_string(m_devPwd.size()) +
                                ", RandSeedLen=" + std::to_string(m_randSeed.size()) +
                                ", SecGLen=" + std::to_string(m_secG.size()));
        return std::nullopt;
    }
    Bytes block;
    block.reserve(62);
    putBig(block, 1, 2);
    // The 32-bit uin takes 8 bytes here: 12345 is written 00 00 00 00 00 00 30 39 (hex).
    putBig(block, uin, 8);
    block.insert(block.end(), m_guid.begin(), m_guid.end());
    block.insert(block.end(), m_devPwd.begin(), m_devPwd.end());
    putBig(block, appId, 4);
    putBig(block, subAppId, 4);
    // The local clock is shifted by m_dwDiffTime before the time goes into the block.
    const auto now = static_cast<std::uint32_t>(m_env.clock->unixSeconds() + m_dwDiffTime);
    putBig(block, now, 4);
    block.insert(block.end(), m_randSeed.begin(), m_randSeed.end());
    auto da1 =
        tea_encrypt(block, TeaKeyView(std::span<const std::uint8_t>(m_secG).first<16>()), *m_env.random, 512);
    if (!da1) {
        return std::nullopt;
    }
    return da1;
}

// ---- shared instance

namespace {
// Guards the creation of g_shared, so threads that arrive together wait for one instance.
std::once_flag g_sharedOnce;
std::unique_ptr<PfloginPlatformData> g_shared;
}  // namespace

// Only the first successful call runs make; later calls ignore their argument and return the same
// object. If make or the constructor throws, nothing is stored and the next call tries again.
PfloginPlatformData& pflogin_platform_info_init(const std::function<PfloginEnvironment()>& make) {
    std::call_once(g_sharedOnce, [&] { g_shared = std::make_unique<PfloginPlatformData>(make()); });
    return *g_shared;
}

// Returns null until pflogin_platform_info_init has succeeded, so callers must check. The object
// stays owned by g_shared and must not be deleted.
PfloginPlatformData* pflogin_platform_info_shared() {
    return g_shared.get();
}

}  // namespace login
