#include "login/MemSig.h"

#include <charconv>

#include "client/ArchiveFields.h"
#include "client/ClientLog.h"
#include "login/PfloginPlatformData.h"
#include "login/PloginBytes.h"
#include "login/TeaCipher.h"

namespace login {

namespace {

using platform::PlistDict;
using platform::PlistValue;
using Bytes = std::vector<std::uint8_t>;

const PlistDict& asDict(const PlistValue& value) {
    static const PlistDict kEmpty;
    const auto* dict = value.as<PlistDict>();
    return dict == nullptr ? kEmpty : *dict;
}

std::uint32_t nowSeconds(const platform::WallClock& clock) {
    return static_cast<std::uint32_t>(clock.unixSeconds());
}

// A group key read as a decimal number; anything else reads as 0.
std::uint32_t keyNumber(std::string_view key) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    return error == std::errc{} && end == key.data() + key.size() ? value : 0;
}

bool readCounted(ReadCursor& cursor, Bytes& out) {
    std::uint16_t length = 0;
    std::span<const std::uint8_t> bytes;
    if (buf_read_u16(cursor, length) != 0 || !cursor.take(length, bytes)) {
        return false;
    }
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// Ciphers a plain one-signature buffer under the first 16 bytes of key and appends it.
bool cipherSigBuffer(std::span<const std::uint8_t> plain, std::span<const std::uint8_t> key, Bytes& out,
                     PfloginPlatformData& platform) {
    if (key.size() < 16) {
        LOGIN_CLIENT_LOG(1, "signature buffer key of " + std::to_string(key.size()) + " bytes refused");
        return false;
    }
    auto cipher = tea_encrypt(plain, TeaKeyView(key.first<16>()), platform.random(), kSigBufferCipherArea);
    if (!cipher) {
        LOGIN_CLIENT_LOG(1, "signature buffer of " + std::to_string(plain.size()) + " bytes not enciphered");
        return false;
    }
    out.insert(out.end(), cipher->begin(), cipher->end());
    return true;
}

std::optional<PfloginPlatformData::Key16> givenKey(std::span<const std::uint8_t> key) {
    if (key.size() < 16) {
        return std::nullopt;
    }
    PfloginPlatformData::Key16 k;
    std::copy_n(key.begin(), 16, k.begin());
    return k;
}

}  // namespace

// ---- MemSig

std::string MemSig::description() const {
    return "MemSig Appid=" + std::to_string(dwAppid) + ", " + sigName.value_or("(null)") + "(" +
           sigDesc.value_or("(null)") + "), siglen=" + std::to_string(sig ? sig->size() : 0) +
           ", sigKeylen=" + std::to_string(sigKey ? sigKey->size() : 0) +
           ", time=" + std::to_string(dwSigTime) + ", valid=" + std::to_string(dwValidTime);
}

PlistValue MemSig::archive() const {
    PlistDict dict;
    client::putData(dict, "sig", sig);
    client::putData(dict, "sigKey", sigKey);
    client::putText(dict, "sigName", sigName);
    client::putText(dict, "sigDesc", sigDesc);
    client::putNumber(dict, "dwAppid", dwAppid);
    client::putNumber(dict, "dwSigTime", dwSigTime);
    client::putNumber(dict, "dwValidTime", dwValidTime);
    return PlistValue(std::move(dict));
}

MemSig MemSig::unarchive(const PlistValue& value) {
    const auto& dict = asDict(value);
    MemSig sig;
    sig.sig = client::dataField(dict, "sig");
    sig.sigKey = client::dataField(dict, "sigKey");
    sig.sigName = client::textField(dict, "sigName");
    sig.dwAppid = client::numberField<std::uint32_t>(dict, "dwAppid");
    sig.dwSigTime = client::numberField<std::uint32_t>(dict, "dwSigTime");
    sig.dwValidTime = client::numberField<std::uint32_t>(dict, "dwValidTime");
    sig.sigDesc = client::textField(dict, "sigDesc");
    return sig;
}

// ---- MemSigManager

void MemSigManager::addSig(const MemSig& sig) {
    if (!sig.sigName) {
        return;
    }
    m_sigDict.insert_or_assign(*sig.sigName, sig);
}

const MemSig* MemSigManager::sigByName(std::string_view name) const {
    const auto it = m_sigDict.find(name);
    return it == m_sigDict.end() ? nullptr : &it->second;
}

PlistValue MemSigManager::archive() const {
    PlistDict sigs;
    for (const auto& [name, sig] : m_sigDict) {
        sigs.emplace(name, sig.archive());
    }
    PlistDict dict;
    dict.emplace("sigDict", PlistValue(std::move(sigs)));
    return PlistValue(std::move(dict));
}

MemSigManager MemSigManager::unarchive(const PlistValue& value) {
    MemSigManager manager;
    if (const auto* sigs = client::dictField(asDict(value), "sigDict")) {
        for (const auto& [name, archived] : *sigs) {
            manager.m_sigDict.insert_or_assign(name, MemSig::unarchive(archived));
        }
    }
    return manager;
}

// ---- MemAppidSig

PlistValue MemAppidSig::archive() const {
    PlistDict dict;
    dict.emplace("memSigManager", memSigManager.archive());
    client::putNumber(dict, "dwAppid", dwAppid);
    client::putNumber(dict, "dwPriority", dwPriority);
    client::putNumber(dict, "dwTime", dwTime);
    client::putNumber(dict, "dwExpTime", dwExpTime);
    return PlistValue(std::move(dict));
}

MemAppidSig MemAppidSig::unarchive(const PlistValue& value) {
    const auto& dict = asDict(value);
    MemAppidSig group;
    if (const auto* manager = client::field(dict, "memSigManager")) {
        group.memSigManager = MemSigManager::unarchive(*manager);
    }
    group.dwAppid = client::numberField<std::uint32_t>(dict, "dwAppid");
    group.dwPriority = client::numberField<std::uint32_t>(dict, "dwPriority");
    group.dwTime = client::numberField<std::uint32_t>(dict, "dwTime");
    group.dwExpTime = client::numberField<std::uint32_t>(dict, "dwExpTime");
    return group;
}

// ---- MemAppidSigManager

MemAppidSig& MemAppidSigManager::groupFor(const std::string& key, std::uint32_t appid) {
    auto [it, made] = m_appidSigDic.try_emplace(key);
    if (made) {
        it->second.dwAppid = appid;
    }
    return it->second;
}

const MemAppidSig* MemAppidSigManager::group(std::string_view key) const {
    const auto it = m_appidSigDic.find(key);
    return it == m_appidSigDic.end() ? nullptr : &it->second;
}

void MemAppidSigManager::setMemSig(const MemSig& sig) {
    groupFor(std::to_string(sig.dwAppid), sig.dwAppid).addAppidSig(sig);
}

const MemSig* MemAppidSigManager::memSigByAppid(std::uint32_t appid, std::string_view name) const {
    const auto* found = group(std::to_string(appid));
    return found == nullptr ? nullptr : found->appidSigByName(name);
}

void MemAppidSigManager::setOpenSig(const MemSig& sig) {
    groupFor("OPEN", sig.dwAppid).addAppidSig(sig);
}

const MemSig* MemAppidSigManager::openSigByAppid(std::uint32_t appid) const {
    const auto* found = group("OPEN");
    return found == nullptr ? nullptr : found->appidSigByName(std::to_string(appid));
}

void MemAppidSigManager::setSKeySig(const MemSig& sig) {
    groupFor("SKEY", sig.dwAppid).addAppidSig(sig);
}

const MemSig* MemAppidSigManager::skeySigByDomain(std::string_view domain) const {
    const auto* found = group("SKEY");
    return found == nullptr ? nullptr : found->appidSigByName(domain);
}

void MemAppidSigManager::removeMemSigByAppid(std::uint32_t appid) {
    m_appidSigDic.erase(std::to_string(appid));
}

void MemAppidSigManager::setMemPriority(std::uint32_t priority, std::uint32_t lifetime, std::uint32_t appid,
                                        std::uint32_t now) {
    const auto it = m_appidSigDic.find(std::to_string(appid));
    if (it == m_appidSigDic.end()) {
        return;
    }
    it->second.dwTime = now;
    it->second.dwExpTime = lifetime;
    it->second.dwPriority = priority;
}

std::uint64_t MemAppidSigManager::expireTimeByAppid(std::uint32_t appid, std::uint32_t lifetime) const {
    const auto* found = group(std::to_string(appid));
    if (found == nullptr) {
        return 0;
    }
    const std::uint32_t span = (lifetime != 0 && lifetime < found->dwExpTime) ? lifetime : found->dwExpTime;
    return std::uint64_t{found->dwTime} + span;
}

std::uint32_t MemAppidSigManager::sigTimeByAppid(std::uint32_t appid) const {
    const auto* found = group(std::to_string(appid));
    return found == nullptr ? 0 : found->dwTime;
}

std::uint32_t MemAppidSigManager::topPriorityAppid() const {
    std::uint32_t appid = 0;
    std::uint32_t priority = 0;
    for (const auto& [key, group] : m_appidSigDic) {
        if (appid == 0 || group.dwPriority < priority) {
            appid = keyNumber(key);
            priority = group.dwPriority;
        }
    }
    return appid;
}

PlistValue MemAppidSigManager::archive() const {
    PlistDict groups;
    for (const auto& [key, group] : m_appidSigDic) {
        groups.emplace(key, group.archive());
    }
    PlistDict dict;
    dict.emplace("appidSigDic", PlistValue(std::move(groups)));
    return PlistValue(std::move(dict));
}

MemAppidSigManager MemAppidSigManager::unarchive(const PlistValue& value) {
    MemAppidSigManager manager;
    if (const auto* groups = client::dictField(asDict(value), "appidSigDic")) {
        for (const auto& [key, archived] : *groups) {
            manager.m_appidSigDic.insert_or_assign(key, MemAppidSig::unarchive(archived));
        }
    }
    return manager;
}

// ---- MemUserAppidSig

void MemUserAppidSig::setSig(const MemSig& sig) {
    LOGIN_CLIENT_LOG(4, "MemUserAppidSig " + std::to_string(userUin()) + " set " + sig.description());
    m_userSigList.setMemSig(sig);
}

void MemUserAppidSig::setPriority(std::uint32_t priority, std::uint32_t lifetime, std::uint32_t appid,
                                  const platform::WallClock& clock) {
    m_userSigList.setMemPriority(priority, lifetime, appid, nowSeconds(clock));
}

bool MemUserAppidSig::hasExpireByAppid(std::uint32_t appid, std::uint32_t lifetime,
                                       const platform::WallClock& clock) const {
    return static_cast<std::uint64_t>(clock.unixSeconds()) >=
           m_userSigList.expireTimeByAppid(appid, lifetime);
}

bool MemUserAppidSig::hasExpireBySigType(std::uint16_t tlvTag, std::uint32_t appid,
                                         const PfloginPlatformInfo& platform,
                                         const platform::WallClock& clock) const {
    const std::uint64_t until =
        std::uint64_t{m_userSigList.sigTimeByAppid(appid)} + platform.sigVailidateBySigType(tlvTag);
    return static_cast<std::uint64_t>(clock.unixSeconds()) >= until;
}

Bytes MemUserAppidSig::packSigBuffer(std::uint32_t uin, const MemSig& record) {
    Bytes plain;
    const std::string name = record.sigName.value_or("");
    const Bytes key = record.sigKey.value_or(Bytes{});
    const Bytes sig = record.sig.value_or(Bytes{});
    put_u32(plain, uin);
    put_u32(plain, record.dwAppid);
    put_u16(plain, static_cast<std::uint16_t>(name.size()));
    put_bytes(plain, asBytes(name));
    put_u16(plain, static_cast<std::uint16_t>(key.size()));
    put_bytes(plain, key);
    put_u16(plain, static_cast<std::uint16_t>(sig.size()));
    put_bytes(plain, sig);
    return plain;
}

int MemUserAppidSig::unpackSigBuffer(std::span<const std::uint8_t> plain, std::uint32_t& uin, MemSig& out) {
    ReadCursor cursor(plain);
    std::uint32_t appid = 0;
    Bytes name, key, sig;
    if (buf_read_u32(cursor, uin) != 0 || buf_read_u32(cursor, appid) != 0 || !readCounted(cursor, name) ||
        !readCounted(cursor, key) || !readCounted(cursor, sig)) {
        return -1;
    }
    out.dwAppid = appid;
    out.sigName = std::string(name.begin(), name.end());
    out.sigKey = std::move(key);
    out.sig = std::move(sig);
    return 0;
}

bool MemUserAppidSig::encodeUserPwdSig(const MemSig& record, std::span<const std::uint8_t> key, Bytes& out,
                                       PfloginPlatformData& platform) const {
    const Bytes plain = packSigBuffer(userUin(), record);
    const auto fieldTooLong = [](std::size_t n) { return n > 0xFFFF; };
    if (fieldTooLong(record.sigName.value_or("").size()) ||
        fieldTooLong(record.sigKey.value_or(Bytes{}).size()) ||
        fieldTooLong(record.sig.value_or(Bytes{}).size())) {
        LOGIN_CLIENT_LOG(1, "signature buffer field too long");
        return false;
    }
    return cipherSigBuffer(plain, key, out, platform);
}

int MemUserAppidSig::decodeUserPwdSigData(std::span<const std::uint8_t> data, std::uint32_t /*appid*/,
                                          std::span<const std::uint8_t> key, MemSig& out,
                                          PfloginPlatformData& platform) const {
    Bytes plain;
    if (!platform.tryDecrypt(data, givenKey(key), plain)) {
        LOGIN_CLIENT_LOG(1, "decodeUserPwdSigData error");
        return -1;
    }
    ReadCursor cursor(plain);
    std::uint32_t uin = 0;
    if (buf_read_u32(cursor, uin) != 0 || uin != userUin()) {
        LOGIN_CLIENT_LOG(1, "dwUin error");
        return -1;
    }
    return unpackSigBuffer(plain, uin, out);
}

bool MemUserAppidSig::encodeUserJumpLoginBuff(std::uint32_t appid, std::span<const std::uint8_t> key,
                                              Bytes& out, PfloginPlatformData& platform) const {
    const auto* tgt = sigByAppid(appid, "TGT");
    if (tgt == nullptr) {
        LOGIN_CLIENT_LOG(1, "Can not find A2 in Mem for encodeUserJumpLoginBuff");
        return false;
    }
    return encodeUserPwdSig(*tgt, key, out, platform);
}

int MemUserAppidSig::decodeUserJumpLoginBuff(std::span<const std::uint8_t> data,
                                             std::span<const std::uint8_t> key, MemSig& out,
                                             PfloginPlatformData& platform) {
    Bytes plain;
    if (!platform.tryDecrypt(data, givenKey(key), plain)) {
        LOGIN_CLIENT_LOG(1, "decodeUserJumpLoginBuff error");
        return -1;
    }
    std::uint32_t uin = 0;
    MemSig record;
    if (unpackSigBuffer(plain, uin, record) != 0) {
        // The uin is taken as soon as it is read, as the buffer's owner.
        if (plain.size() >= 4) {
            setUserUin((std::uint32_t{plain[0]} << 24) | (std::uint32_t{plain[1]} << 16) |
                       (std::uint32_t{plain[2]} << 8) | plain[3]);
        }
        return -1;
    }
    setUserUin(uin);
    out = std::move(record);
    return 0;
}

PlistValue MemUserAppidSig::archive() const {
    PlistDict dict;
    dict.emplace("userInfo", m_userInfo.archive());
    dict.emplace("userSigList", m_userSigList.archive());
    return PlistValue(std::move(dict));
}

MemUserAppidSig MemUserAppidSig::unarchive(const PlistValue& value) {
    const auto& dict = asDict(value);
    MemUserAppidSig user;
    if (const auto* info = client::field(dict, "userInfo")) {
        user.m_userInfo = PloginUserInfo::unarchive(*info);
    }
    if (const auto* sigs = client::field(dict, "userSigList")) {
        user.m_userSigList = MemAppidSigManager::unarchive(*sigs);
    }
    return user;
}

// ---- the store

Bytes archiveSigDictionary(const SigDictionary& store) {
    PlistDict users;
    for (const auto& [uin, user] : store) {
        users.emplace(uin, user.archive());
    }
    PlistDict root;
    root.emplace("$version", PlistValue(kSigArchiveVersion));
    root.emplace("root", PlistValue(std::move(users)));
    auto xml = platform::toXmlPlist(PlistValue(std::move(root)));
    if (!xml.ok()) {
        return {};
    }
    return Bytes(xml.value().begin(), xml.value().end());
}

std::optional<SigDictionary> unarchiveSigDictionary(std::span<const std::uint8_t> bytes) {
    auto parsed = platform::parsePlist(bytes);
    if (!parsed.ok()) {
        return std::nullopt;
    }
    const auto* root = parsed.value().as<PlistDict>();
    if (root == nullptr) {
        return std::nullopt;
    }
    const auto* users = client::dictField(*root, "root");
    if (users == nullptr) {
        return std::nullopt;
    }
    SigDictionary store;
    for (const auto& [uin, archived] : *users) {
        store.insert_or_assign(uin, MemUserAppidSig::unarchive(archived));
    }
    return store;
}

}  // namespace login
