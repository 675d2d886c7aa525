#pragma once
// The signature store: per user (uin text) a MemUserAppidSig with the user's information and a
// MemAppidSigManager; per group ("%u" of an appid, "OPEN", "SKEY") a MemAppidSig with priority and
// lifetime; per name a MemSig. Plain values: what a caller is handed is a copy, which later
// replies cannot change under it.
//
// Owner: the login library's run queue.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "login/PloginUserInfo.h"
#include "platform/Clock.h"
#include "platform/Plist.h"

namespace login {

class PfloginPlatformData;
class PfloginPlatformInfo;

// Largest cipher text of the one-signature buffers.
inline constexpr std::size_t kSigBufferCipherArea = 10240;

struct MemSig {
    std::optional<std::string> sigName;
    std::uint32_t dwAppid = 0;
    std::optional<std::vector<std::uint8_t>> sig;
    std::optional<std::vector<std::uint8_t>> sigKey;
    std::uint32_t dwSigTime = 0;
    std::uint32_t dwValidTime = 0;
    std::optional<std::string> sigDesc;

    friend bool operator==(const MemSig&, const MemSig&) = default;

    // Lengths only, never the bytes.
    [[nodiscard]] std::string description() const;
    [[nodiscard]] platform::PlistValue archive() const;
    [[nodiscard]] static MemSig unarchive(const platform::PlistValue& value);
};

class MemSigManager {
public:
    // Under its name, replacing a record of that name; a record without name is ignored.
    void addSig(const MemSig& sig);
    [[nodiscard]] const MemSig* sigByName(std::string_view name) const;
    [[nodiscard]] const std::map<std::string, MemSig, std::less<>>& sigDict() const { return m_sigDict; }

    friend bool operator==(const MemSigManager&, const MemSigManager&) = default;
    [[nodiscard]] platform::PlistValue archive() const;
    [[nodiscard]] static MemSigManager unarchive(const platform::PlistValue& value);

private:
    std::map<std::string, MemSig, std::less<>> m_sigDict;
};

struct MemAppidSig {
    std::uint32_t dwAppid = 0;
    std::uint32_t dwPriority = 0;
    std::uint32_t dwTime = 0;
    std::uint32_t dwExpTime = 0;
    MemSigManager memSigManager;

    void addAppidSig(const MemSig& sig) { memSigManager.addSig(sig); }
    [[nodiscard]] const MemSig* appidSigByName(std::string_view name) const {
        return memSigManager.sigByName(name);
    }

    friend bool operator==(const MemAppidSig&, const MemAppidSig&) = default;
    [[nodiscard]] platform::PlistValue archive() const;
    [[nodiscard]] static MemAppidSig unarchive(const platform::PlistValue& value);
};

class MemAppidSigManager {
public:
    void setMemSig(const MemSig& sig);
    [[nodiscard]] const MemSig* memSigByAppid(std::uint32_t appid, std::string_view name) const;
    void setOpenSig(const MemSig& sig);
    [[nodiscard]] const MemSig* openSigByAppid(std::uint32_t appid) const;
    void setSKeySig(const MemSig& sig);
    [[nodiscard]] const MemSig* skeySigByDomain(std::string_view domain) const;
    void removeMemSigByAppid(std::uint32_t appid);
    // On an existing group only.
    void setMemPriority(std::uint32_t priority, std::uint32_t lifetime, std::uint32_t appid,
                        std::uint32_t now);
    // The group's expiry instant: dwTime + min(lifetime, dwExpTime) where a nonzero lifetime is
    // smaller, else dwTime + dwExpTime; 0 without the group.
    [[nodiscard]] std::uint64_t expireTimeByAppid(std::uint32_t appid, std::uint32_t lifetime) const;
    [[nodiscard]] std::uint32_t sigTimeByAppid(std::uint32_t appid) const;
    // The appid of the group with the lowest priority, the first met on ties; groups that are no
    // appid read as 0.
    [[nodiscard]] std::uint32_t topPriorityAppid() const;
    [[nodiscard]] const std::map<std::string, MemAppidSig, std::less<>>& appidSigDic() const {
        return m_appidSigDic;
    }

    friend bool operator==(const MemAppidSigManager&, const MemAppidSigManager&) = default;
    [[nodiscard]] platform::PlistValue archive() const;
    [[nodiscard]] static MemAppidSigManager unarchive(const platform::PlistValue& value);

private:
    MemAppidSig& groupFor(const std::string& key, std::uint32_t appid);
    [[nodiscard]] const MemAppidSig* group(std::string_view key) const;

    std::map<std::string, MemAppidSig, std::less<>> m_appidSigDic;
};

class MemUserAppidSig {
public:
    MemUserAppidSig() = default;

    [[nodiscard]] const PloginUserInfo& userInfo() const { return m_userInfo; }
    PloginUserInfo& mutableUserInfo() { return m_userInfo; }
    [[nodiscard]] const MemAppidSigManager& userSigList() const { return m_userSigList; }

    [[nodiscard]] std::uint32_t userUin() const { return m_userInfo.dwUserUin; }
    void setUserUin(std::uint32_t uin) { m_userInfo.dwUserUin = uin; }

    [[nodiscard]] const MemSig* sigByAppid(std::uint32_t appid, std::string_view name) const {
        return m_userSigList.memSigByAppid(appid, name);
    }
    void removeSigByAppid(std::uint32_t appid) { m_userSigList.removeMemSigByAppid(appid); }
    void setSig(const MemSig& sig);
    [[nodiscard]] const MemSig* openSigByAppid(std::uint32_t appid) const {
        return m_userSigList.openSigByAppid(appid);
    }
    void setOpenSig(const MemSig& sig) { m_userSigList.setOpenSig(sig); }
    [[nodiscard]] const MemSig* skeySigByDomain(std::string_view domain) const {
        return m_userSigList.skeySigByDomain(domain);
    }
    void setSKeySig(const MemSig& sig) { m_userSigList.setSKeySig(sig); }
    void setPriority(std::uint32_t priority, std::uint32_t lifetime, std::uint32_t appid,
                     const platform::WallClock& clock);
    [[nodiscard]] std::uint32_t topPriorityAppid() const { return m_userSigList.topPriorityAppid(); }

    // Whether now is at or past the group's expiry instant.
    [[nodiscard]] bool hasExpireByAppid(std::uint32_t appid, std::uint32_t lifetime,
                                        const platform::WallClock& clock) const;
    // Whether now is at or past the group's time plus the validity time stored for the kind's tag.
    [[nodiscard]] bool hasExpireBySigType(std::uint16_t tlvTag, std::uint32_t appid,
                                          const PfloginPlatformInfo& platform,
                                          const platform::WallClock& clock) const;

    // The remembered password signature of record: uin, appid, name, key and signature, ciphered
    // under the first 16 bytes of key. False (nothing appended) for a key shorter than 16 bytes or a
    // buffer beyond the cipher area.
    [[nodiscard]] bool encodeUserPwdSig(const MemSig& record, std::span<const std::uint8_t> key,
                                        std::vector<std::uint8_t>& out, PfloginPlatformData& platform) const;
    // 0 and the record filled; -1 when the data does not decipher with the local keys, belongs to
    // another uin or is short.
    [[nodiscard]] int decodeUserPwdSigData(std::span<const std::uint8_t> data, std::uint32_t appid,
                                           std::span<const std::uint8_t> key, MemSig& out,
                                           PfloginPlatformData& platform) const;
    // The same buffer made of the user's "TGT" of the appid; false without one.
    [[nodiscard]] bool encodeUserJumpLoginBuff(std::uint32_t appid, std::span<const std::uint8_t> key,
                                               std::vector<std::uint8_t>& out,
                                               PfloginPlatformData& platform) const;
    // Any uin: it becomes this user's.
    [[nodiscard]] int decodeUserJumpLoginBuff(std::span<const std::uint8_t> data,
                                              std::span<const std::uint8_t> key, MemSig& out,
                                              PfloginPlatformData& platform);

    // The plain buffer before the cipher, and its reading (0, or -1 when short).
    [[nodiscard]] static std::vector<std::uint8_t> packSigBuffer(std::uint32_t uin, const MemSig& record);
    [[nodiscard]] static int unpackSigBuffer(std::span<const std::uint8_t> plain, std::uint32_t& uin,
                                             MemSig& out);

    friend bool operator==(const MemUserAppidSig&, const MemUserAppidSig&) = default;
    [[nodiscard]] platform::PlistValue archive() const;
    [[nodiscard]] static MemUserAppidSig unarchive(const platform::PlistValue& value);

private:
    PloginUserInfo m_userInfo;
    MemAppidSigManager m_userSigList;
};

// The whole store: uin text → the user's signatures.
using SigDictionary = std::map<std::string, MemUserAppidSig, std::less<>>;

// The store's serialisation: a property list {"$version": 1, "root": {uin text: user}} whose objects
// keep the field names as keys, numbers as integers, bytes as data.
inline constexpr std::int64_t kSigArchiveVersion = 1;
[[nodiscard]] std::vector<std::uint8_t> archiveSigDictionary(const SigDictionary& store);
// Nothing when the bytes are no such property list; damaged entries read as empty fields.
[[nodiscard]] std::optional<SigDictionary> unarchiveSigDictionary(std::span<const std::uint8_t> bytes);

}  // namespace login
