#pragma once
// The login library's shared platform information: what it knows of the device and the host
// application, the device GUID and its flags, the ECDH keys of the process, the SecGUID working data,
// the working fields that several requests share, and the library's files (configuration, signature
// file, last user, ksid store) in the private folder Library/PfloginConf.
//
// Owner: the library's run queue; only the creation of the shared instance is synchronised. Tests
// build their own instances over a temporary data root.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "login/KeychainItems.h"
#include "login/MemSig.h"
#include "login/PfloginPlatformInfo.h"
#include "login/PloginWordingTable.h"
#include "login/RandomSource.h"
#include "login/net/RemortServerList.h"
#include "platform/Clock.h"
#include "platform/DataRoot.h"
#include "platform/Device.h"
#include "platform/Keychain.h"
#include "platform/Pasteboard.h"
#include "platform/Plist.h"
#include "platform/Reachability.h"

namespace login {

// What the host application says about itself; nothing for a value it does not have.
struct HostApplication {
    std::optional<std::string> identifier;
    std::optional<std::string> shortVersion;
    std::optional<std::string> version;
    std::optional<std::string> displayName;
};

// The signature file's key while the ksid store's file holds no key of 16 bytes.
inline constexpr std::array<std::uint8_t, 16> kDefaultSigFileKey = {'R', 'b', 'w', '%', 'k', 'L', 'q', 'v',
                                                                    '#', 'Z', 'x', 'h', 'T', 'm', 'Q', '!'};

// The services the platform information is made over. Every reference outlives the object.
struct PfloginEnvironment {
    platform::DataRoot root;
    const platform::DeviceIdentity* device = nullptr;
    const platform::Reachability* reachability = nullptr;
    platform::Keychain* keychain = nullptr;
    platform::Pasteboards* pasteboards = nullptr;
    RandomSource* random = nullptr;
    const platform::WallClock* clock = nullptr;
    HostApplication host;
    // The login servers the server list starts from.
    ServerTables servers = ServerTables::builtIn();
    // The signature file's key when the ksid store has none; a setting, like the server tables.
    std::array<std::uint8_t, 16> sigFileKey = kDefaultSigFileKey;
};

// File names in the library's folder.
inline constexpr const char* kConfigFileName = "pflogin_config_file";
inline constexpr const char* kSigFileName = "pflogin_login_sig_file";
inline constexpr const char* kLastUserFileName = "userLoginInfo";
inline constexpr const char* kKsidStoreName = "Ksid";

// The shared GUID list of the maker's applications.
inline constexpr const char* kGuidListPasteboard = "com.orvanta.pflogin.guidlist";
inline constexpr const char* kGuidListType = "com.orvanta.pflogin.guidlist.data";
inline constexpr std::size_t kGuidListMaxEntries = 8;

// Results of the GUID list operations.
inline constexpr int kGuidListNoArray = -535;
inline constexpr int kGuidListMalformed = -548;
inline constexpr int kGuidListNoGuid = -560;
inline constexpr int kGuidListUnreadable = -566;
inline constexpr int kGuidListFull = -570;

// GUID sources.
inline constexpr std::uint8_t kGuidFromConfig = 1;
inline constexpr std::uint8_t kGuidFromPasteboard = 2;
inline constexpr std::uint8_t kGuidFromVendorId = 0x13;
inline constexpr std::uint8_t kGuidFromRandom = 0x14;

// Read-failure bits.
inline constexpr std::uint8_t kReadFailConfigGuid = 0x01;
inline constexpr std::uint8_t kReadFailGuidList = 0x02;
inline constexpr std::uint8_t kReadFailFileKey = 0x04;
inline constexpr std::uint8_t kReadFailAllKeys = 0x08;
inline constexpr std::uint8_t kReadFailOldDevice = 0x10;

inline constexpr std::uint8_t kDeviceChanged = 0x08;

class PfloginPlatformData final : public PfloginPlatformInfo {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Key16 = std::array<std::uint8_t, 16>;

    // Makes the object in this order: the ksid store, the interface addresses, the device values,
    // the configuration file, the GUID and the device check, the signature file, the ksid store's
    // key, the last-user file, the working values, the device digests.
    explicit PfloginPlatformData(PfloginEnvironment environment);

    // Device and host application.
    std::string osName() const override { return m_osName; }
    std::string iosVer() const override { return m_iosVer; }
    std::string devName() const override { return m_devName; }
    std::string devType() const override { return m_devType; }
    std::int32_t netState() const override;
    std::optional<std::string> crtCarrierName() const override;
    [[nodiscard]] const std::string& macAddr() const { return m_macAddr; }
    [[nodiscard]] const std::string& ipStr() const { return m_ipStr; }
    [[nodiscard]] std::uint32_t clientIp() const { return m_clientIp; }
    [[nodiscard]] std::optional<std::string> appBundleShortVersionString() const;
    [[nodiscard]] std::optional<std::string> appBundleVersion() const;
    [[nodiscard]] std::optional<std::string> appMainBundleIndentify() const;
    [[nodiscard]] std::optional<std::string> appDisplayName() const;
    // The model name of a machine or model identifier; unknown identifiers come back unchanged.
    [[nodiscard]] static std::string getDeviceVersion(std::string_view identifier);
    // For the first-generation models: turns file logging off and sets bit 0x10; 1 then, else 0.
    int closeLowIOSDevLog(std::string_view identifier);
    [[nodiscard]] bool fileLogEnabled() const { return m_fileLogEnabled; }

    // Accounts and numbers.
    [[nodiscard]] static bool isPlatNameAccount(std::string_view account);
    [[nodiscard]] static std::optional<std::string> PhoneNoConvert(std::string_view phone);

    // Library version.
    [[nodiscard]] const std::string& pfloginIosSdkVer() const { return m_sdkVer; }
    [[nodiscard]] const std::string& pfloginBuildTime() const { return m_buildTime; }
    [[nodiscard]] std::uint32_t pfloginBigVer() const { return 5; }

    // GUID and its flags.
    std::vector<std::uint8_t> guid() const override { return m_guid; }
    void setGuid(Bytes guid) { m_guid = std::move(guid); }
    std::uint8_t cIsNew() const override { return m_cIsNew; }
    std::uint8_t cIsGetGuid() const override { return m_cIsGetGuid; }
    std::uint8_t cIsDiff() const override { return m_cIsDiff; }
    std::uint8_t cGUIDSrc() const override { return m_cGUIDSrc; }
    std::uint8_t cReadFailFlag() const override { return m_cReadFailFlag; }
    std::uint8_t cDevChgFlag() const override { return m_cDevChgFlag; }
    std::vector<std::uint8_t> sMacInfo() const override { return m_sMacInfo; }
    std::vector<std::uint8_t> sVendorID() const override { return m_sVendorID; }
    // Appends each 16-byte entry of the shared list: 0 (also without a list), -548 when the list is
    // not a whole number of entries (nothing appended).
    int readGuidArrayFromPasteBoard(std::vector<Bytes>& out) const;
    // 0 when the GUID is listed afterwards; -560 without a GUID, -566 when the list is unreadable,
    // -570 when it is full.
    int writeGuidToPasteBoard(std::span<const std::uint8_t> guid);
    // The GUID in standard Base64.
    [[nodiscard]] std::string guidForReport() const;

    // ECDH keys of the process: the first pair stays.
    void setECDHShareKey(std::span<const std::uint8_t> shareKey, std::span<const std::uint8_t> publicKey);
    void enableECDH() { m_dwEcdhSvrEnable = 1; }
    void disableECDH() { m_dwEcdhSvrEnable = 0; }
    [[nodiscard]] const Bytes& ecdhShareKey() const { return m_ecdhShareKey; }
    [[nodiscard]] const Bytes& ecdhCliPubKey() const { return m_ecdhCliPubKey; }
    [[nodiscard]] std::uint32_t dwEcdhSvrEnable() const { return m_dwEcdhSvrEnable; }

    // SecGUID.
    void resetSecGUIDParam();
    // A fresh 16-byte device password; empty when the random source fails.
    Bytes generateSecGUID_DPwd();
    // New device password, keeps salt and seed, SecG = MD5(guid, DevPwd, salt). Empty when the
    // random source fails or the salt is longer than 480 bytes.
    Bytes generateSecGUID_SecG(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> randSeed);
    bool setSaveSecGUIDInfoToConfig(std::uint32_t uin);
    bool setSaveRandSeedToConfig(std::span<const std::uint8_t> seed, std::uint32_t uin);
    // The 72-byte DA1 of the stored SecGUID data of the uin; nothing when it is missing or damaged.
    [[nodiscard]] std::optional<Bytes> generateSecGUID_DA1(std::uint32_t uin, std::uint32_t appId,
                                                           std::uint32_t subAppId);
    [[nodiscard]] std::uint32_t dwSecGUIDFlag() const { return m_dwSecGUIDFlag; }
    void setDwSecGUIDFlag(std::uint32_t flag) { m_dwSecGUIDFlag = flag; }
    [[nodiscard]] std::uint32_t dwSecGUIDTag() const { return m_dwSecGUIDTag; }
    void setDwSecGUIDTag(std::uint32_t tag) { m_dwSecGUIDTag = tag; }
    [[nodiscard]] const Bytes& Salt() const { return m_salt; }
    [[nodiscard]] const Bytes& DevPwd() const { return m_devPwd; }
    [[nodiscard]] const Bytes& SecG() const { return m_secG; }
    [[nodiscard]] const Bytes& RandSeed() const { return m_randSeed; }
    void setSalt(Bytes value) { m_salt = std::move(value); }
    void setDevPwd(Bytes value) { m_devPwd = std::move(value); }
    void setSecG(Bytes value) { m_secG = std::move(value); }
    void setRandSeed(Bytes value) { m_randSeed = std::move(value); }

    // Configuration file.
    [[nodiscard]] const platform::PlistValue* configObjectForKey(std::string_view key) const;
    void setConfigObject(platform::PlistValue value, const std::string& key);
    bool setKsidToConfig(Bytes ksid, const std::string& account);
    // The account's ksid from the configuration, else the ksid store's.
    std::vector<std::uint8_t> ksidForUser(std::string_view account) const override;
    bool setSavePwdSigToConfig(Bytes pwdSig, std::optional<Bytes> noPicSig, std::uint32_t uin);
    [[nodiscard]] std::optional<Bytes> pwdSigUser(std::uint32_t uin) const;
    [[nodiscard]] std::optional<Bytes> noPicSigUser(std::uint32_t uin) const;
    void clearPwdSigUser(std::uint32_t uin);
    // Name → uin text; created (and stored) when missing.
    const platform::PlistDict& nameDictionary();
    bool setNameToConfig(const std::string& name, std::uint32_t uin);
    void clearNameToUin(const std::string& name);
    bool setNoPwdFlagToConfig(std::uint32_t flag, const std::string& account);
    [[nodiscard]] std::uint32_t getNoPwdFlagForUser(const std::string& account) const;
    std::uint32_t sigVailidateBySigType(std::uint16_t sigType) const override;
    void setSigVailidateTime(std::uint32_t time, std::uint16_t sigType) override;
    bool resetLastLoginInfo();
    [[nodiscard]] std::uint32_t lastLoginTime() const;
    [[nodiscard]] std::string lastLoginSdkVer() const;
    [[nodiscard]] std::string lastLoginAppVer() const;

    // The signature store: read from the signature file at creation, empty when there was none or
    // it did not decipher.
    [[nodiscard]] SigDictionary& sigDictionary() { return m_sigDictionary; }
    [[nodiscard]] const SigDictionary& sigDictionary() const { return m_sigDictionary; }
    // Writes the store to the signature file.
    bool writeSigDataTofile();
    // Writes bytes as the signature file: enciphered under the file key, replaced atomically.
    bool writeSigArchiveToFile(std::span<const std::uint8_t> archive);
    // The deciphered bytes found at creation; nothing when there were none or they did not decipher.
    [[nodiscard]] const std::optional<Bytes>& loadedSigArchive() const { return m_loadedSigArchive; }
    // The device signature of the last login; kept in memory only.
    [[nodiscard]] const MemSig& deviceSig() const { return m_deviceSig; }
    void setDeviceSig(MemSig sig) { m_deviceSig = std::move(sig); }
    // Deciphers data enciphered with a local key: the given key, the ksid store's file key (failure
    // sets bit 0x04), the keychain's key; when none succeeds bit 0x08 is set.
    bool tryDecrypt(std::span<const std::uint8_t> cipher, std::optional<Key16> key, Bytes& out);

    // Last user.
    void setLastLoginUserAccount(const std::string& account);
    [[nodiscard]] std::optional<std::string> lastLoginUserAccount() const;
    [[nodiscard]] std::vector<std::string> loginUserList() const;

    // Ksid store.
    // The key of the signature file and of remembered buffers: the ksid store's key when it has 16
    // bytes, else the environment's signature-file key. Always there.
    [[nodiscard]] std::optional<Key16> tgtgtKeyFromKeyChain() const;
    // The named pasteboards shared with the maker's other applications; none when not given.
    [[nodiscard]] platform::Pasteboards* pasteboards() const { return m_env.pasteboards; }
    [[nodiscard]] std::optional<Bytes> ksidFromKeyChain() const;
    void setKsidToKeyChain(Bytes ksid);
    void resetKeyChain();

    // The login server list of the process.
    RemortServerList& stServerinfo() override { return *m_stServerinfo; }

    // Domains of the web-key signature.
    void addDomain(const std::string& domain);
    void RemoveDomainList() { m_domainList.clear(); }
    [[nodiscard]] const std::vector<std::string>& domainList() const { return m_domainList; }

    // Working fields.
    [[nodiscard]] std::int32_t dwDiffTime() const { return m_dwDiffTime; }
    void setDwDiffTime(std::int32_t value) { m_dwDiffTime = value; }
    [[nodiscard]] std::uint32_t dwClientIP() const { return m_dwClientIP; }
    void setDwClientIP(std::uint32_t value) { m_dwClientIP = value; }
    [[nodiscard]] std::int32_t lang() const { return m_lang; }
    void setLang(std::int32_t value) { m_lang = value; }
    [[nodiscard]] std::uint32_t dwMyVer() const override { return m_dwMyVer; }
    void setDwMyVer(std::uint32_t value) { m_dwMyVer = value; }
    [[nodiscard]] std::uint32_t dwMyPubNo() const { return m_dwMyPubNo; }
    void setDwMyPubNo(std::uint32_t value) { m_dwMyPubNo = value; }
    [[nodiscard]] std::uint32_t dwMyClientType() const { return m_dwMyClientType; }
    void setDwMyClientType(std::uint32_t value) { m_dwMyClientType = value; }
    std::uint8_t cCanWebVerify() const override { return m_cCanWebVerify; }
    void setCCanWebVerify(std::uint8_t value) { m_cCanWebVerify = value; }
    [[nodiscard]] std::uint8_t cSmsVerifyLoginFlag() const { return m_cSmsVerifyLoginFlag; }
    void setCSmsVerifyLoginFlag(std::uint8_t value) { m_cSmsVerifyLoginFlag = value; }
    [[nodiscard]] const std::string& SmsVerifyLoginPhone() const { return m_smsVerifyLoginPhone; }
    void setSmsVerifyLoginPhone(std::string value) { m_smsVerifyLoginPhone = std::move(value); }
    [[nodiscard]] const std::string& SmsVerifyLoginCountry() const { return m_smsVerifyLoginCountry; }
    void setSmsVerifyLoginCountry(std::string value) { m_smsVerifyLoginCountry = std::move(value); }
    [[nodiscard]] std::uint64_t ddwSmsVerifyLoginUin() const { return m_ddwSmsVerifyLoginUin; }
    void setDdwSmsVerifyLoginUin(std::uint64_t value) { m_ddwSmsVerifyLoginUin = value; }
    [[nodiscard]] std::uint64_t ddwSmsVerifyLoginMUin() const { return m_ddwSmsVerifyLoginMUin; }
    void setDdwSmsVerifyLoginMUin(std::uint64_t value) { m_ddwSmsVerifyLoginMUin = value; }
    [[nodiscard]] const Bytes& mVerifyLoginPassWordMd5() const { return m_verifyLoginPassWordMd5; }
    void setMVerifyLoginPassWordMd5(Bytes value) { m_verifyLoginPassWordMd5 = std::move(value); }
    [[nodiscard]] const Bytes& qrSig() const { return m_qrSig; }
    void setQrSig(Bytes value) { m_qrSig = std::move(value); }
    [[nodiscard]] std::uint8_t needWta1() const { return m_needWta1; }
    void setNeedWta1(std::uint8_t value) { m_needWta1 = value; }
    [[nodiscard]] const Bytes& scan_A1Key() const { return m_scanA1Key; }
    void setScan_A1Key(Bytes value) { m_scanA1Key = std::move(value); }

    // The secure source of keys and cipher padding.
    [[nodiscard]] RandomSource& random() const { return *m_env.random; }

    // The message table, in the language set here.
    [[nodiscard]] const PloginWordingTable& wording() const { return m_wording; }

    // Path of a file in the library's folder, which is made (private to the user) when missing.
    [[nodiscard]] std::filesystem::path dataSafeFilePathWithName(std::string_view name) const;
    [[nodiscard]] const std::filesystem::path& folder() const { return m_folder; }

private:
    void fillInterfaceAddresses();
    void openConfig();
    void genGuid();
    void checkDevice();
    void readSigFile();
    void fillKsidStore();
    void readLastUserFile();
    bool writeConfig();
    [[nodiscard]] Bytes vendorIdDigest() const;
    [[nodiscard]] const platform::PlistDict* configTable(std::string_view key) const;
    platform::PlistDict& configTableForWrite(const std::string& key);
    [[nodiscard]] std::optional<Bytes> configTableData(std::string_view table, std::uint32_t uin) const;

    PfloginEnvironment m_env;
    std::filesystem::path m_folder;
    std::string m_sdkVer;
    std::string m_buildTime;
    bool m_fileLogEnabled = true;

    std::string m_macAddr;
    std::string m_ipStr;
    std::uint32_t m_clientIp = 0;
    std::string m_devType;
    std::string m_iosVer;
    std::string m_devName;
    std::string m_osName;
    std::optional<std::string> m_carrier;
    std::string m_vendorId;

    std::filesystem::path m_filePath;
    platform::PlistDict m_config;
    std::filesystem::path m_sigFilePath;
    std::optional<Bytes> m_loadedSigArchive;
    SigDictionary m_sigDictionary;
    MemSig m_deviceSig;
    std::filesystem::path m_loginFilePath;
    platform::PlistDict m_userLoginInfo;
    std::unique_ptr<SafeSingleItemWrapper> m_ksidWrapper;
    std::unique_ptr<platform::Random> m_serverRandom;
    std::unique_ptr<RemortServerList> m_stServerinfo;

    Bytes m_guid;
    std::uint8_t m_cIsNew = 0;
    std::uint8_t m_cIsDiff = 0;
    std::uint8_t m_cIsGetGuid = 0;
    std::uint8_t m_cGUIDSrc = 0;
    std::uint8_t m_cReadFailFlag = 0;
    std::uint8_t m_cDevChgFlag = 0;
    Bytes m_sMacInfo;
    Bytes m_sVendorID;

    Bytes m_ecdhShareKey;
    Bytes m_ecdhCliPubKey;
    std::uint32_t m_dwEcdhSvrEnable = 0;

    std::uint32_t m_dwSecGUIDFlag = 0;
    std::uint32_t m_dwSecGUIDTag = 0;
    Bytes m_salt;
    Bytes m_devPwd;
    Bytes m_secG;
    Bytes m_randSeed;

    std::vector<std::string> m_domainList;
    std::int32_t m_dwDiffTime = 0;
    std::uint32_t m_dwClientIP = 0;
    std::int32_t m_lang = 0;
    std::uint32_t m_dwMyVer = 0;
    std::uint32_t m_dwMyPubNo = 0;
    std::uint32_t m_dwMyClientType = 0;
    std::uint8_t m_cCanWebVerify = 0;
    std::uint8_t m_cSmsVerifyLoginFlag = 0;
    std::string m_smsVerifyLoginPhone;
    std::string m_smsVerifyLoginCountry;
    std::uint64_t m_ddwSmsVerifyLoginUin = 0;
    std::uint64_t m_ddwSmsVerifyLoginMUin = 0;
    Bytes m_verifyLoginPassWordMd5;
    Bytes m_qrSig;
    std::uint8_t m_needWta1 = 0;
    Bytes m_scanA1Key;

    PloginWordingTable m_wording;
};

// The process's shared platform information: made once, with the environment that make answers
// on the first call; later calls return it unchanged. Every library object calls this first.
PfloginPlatformData& pflogin_platform_info_init(const std::function<PfloginEnvironment()>& make);
// The shared object, or null before the first init.
PfloginPlatformData* pflogin_platform_info_shared();
// Library objects call it when they go; the shared object lives for the process.
inline void pflogin_platform_info_release() {}

}  // namespace login
