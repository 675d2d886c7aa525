/*
 * Writes and reads a quick-login package, which is a record count followed by records of tag,
 * length and value. buildQuickLoginPackage always writes an account record and then a GUID record.
 * applyQuickLoginPackage walks the records in the order they arrive and passes one shared cursor
 * to a helper for each known tag, so every helper has to consume exactly its own record. Changes
 * to the platform data are made record by record, and a refusal further on does not undo the
 * earlier ones.
 */
#include "login/client/QuickLoginPackage.h"

#include <string>

#include "ClientLog.h"
#include "login/MemSig.h"
#include "login/PfloginPlatformData.h"
#include "login/PloginBytes.h"

namespace login {

namespace {

// The builder writes these tags and the reader chooses its helper by them, so both directions
// depend on the same values.
constexpr std::uint16_t kPackageAccountTag = 1;
constexpr std::uint16_t kPackageGuidTag = 2;
// uin, appid and the records' length field before the records.
constexpr std::size_t kAccountHeadBytes = 14;

// Finds the signature store of a uin, or makes an empty one. The dictionary is keyed by the
// decimal text of the full 64-bit number, while the store itself is given only the low 32 bits.
// The reference points into the dictionary, so changes made through it stay there.
MemUserAppidSig& quickPackageStore(PfloginPlatformData& platform, std::uint64_t uin) {
    auto& sigs = platform.sigDictionary();
    const std::string uinText = std::to_string(uin);
    auto it = sigs.find(uinText);
    if (it == sigs.end()) {
        it = sigs.emplace(uinText, MemUserAppidSig{}).first;
        it->second.setUserUin(static_cast<std::uint32_t>(uin));
    }
    return it->second;
}

// Reads the GUID by its own inner length and replaces the platform's copy when the two differ. It
// has no failure result, so a GUID problem alone does not refuse the package here.
void takePackageGuid(PfloginPlatformData& platform, ReadCursor& cur) {
    std::uint16_t guidLength = 0;
    std::span<const std::uint8_t> guid;
    // A GUID that does not read is passed over, as the provider's devices may carry none.
    if (buf_read_u16(cur, guidLength) != 0 || !cur.take(guidLength, guid) || guid.empty()) {
        return;
    }
    std::vector<std::uint8_t> received(guid.begin(), guid.end());
    // An unchanged GUID ends here, which spares a needless write of the configuration.
    if (received == platform.guid()) {
        return;
    }
    LOGIN_CLIENT_LOG(3, "guid is different, need write");
    // The platform takes its GUID first, because the next statement moves the bytes out of
    // received.
    platform.setGuid(received);
    platform.setConfigObject(platform::PlistValue(std::move(received)), "GUID");
}

// Reads one account record and stores what it carries, returning 0 or kQuickLoginRefused. The
// caller's uin is set as soon as it has been read, so it may be filled even when the record is
// refused afterwards; outUin must not be null.
int takePackageAccount(PfloginPlatformData& platform, ReadCursor& cur, std::uint64_t* outUin) {
    std::uint64_t uin = 0;
    if (buf_read_u64(cur, uin) != 0) {
        LOGIN_CLIENT_LOG(1, "DecodePkg(UIN) Error");
        return kQuickLoginRefused;
    }
    *outUin = uin;
    std::uint32_t appid = 0;
    std::uint16_t dataLength = 0;
    std::uint16_t inner = 0;
    // After the appid and the length comes the number of nested records, which drives the loop
    // below.
    if (buf_read_u32(cur, appid) != 0 || buf_read_u16(cur, dataLength) != 0 ||
        buf_read_u16(cur, inner) != 0) {
        LOGIN_CLIENT_LOG(1, "DecodePkg(Appid/DataLen/169Cnt) Error");
        return kQuickLoginRefused;
    }
    MemUserAppidSig& store = quickPackageStore(platform, uin);
    MemSig record;
    record.sigName = "TGTGT";
    record.dwAppid = appid;
    std::optional<std::vector<std::uint8_t>> noPicSig;
    // Every nested record is consumed whole, so an unknown tag is ignored without losing the
    // position of the next one. When a tag occurs twice, the later value replaces the earlier.
    for (std::uint16_t j = 0; j < inner; ++j) {
        std::uint16_t innerTag = 0;
        std::uint16_t innerLength = 0;
        std::span<const std::uint8_t> value;
        if (buf_read_u16(cur, innerTag) != 0 || buf_read_u16(cur, innerLength) != 0 ||
            !cur.take(innerLength, value)) {
            LOGIN_CLIENT_LOG(1, "DecodePkg(169_inner) Error");
            return kQuickLoginRefused;
        }
        std::vector<std::uint8_t> bytes(value.begin(), value.end());
        if (innerTag == 0x16a) {
            noPicSig = std::move(bytes);
        } else if (innerTag == 0x10c) {
            record.sigKey = std::move(bytes);
        } else if (innerTag == 0x106) {
            record.sig = std::move(bytes);
        }
    }
    // The last account and the signature file are written only after all nested records have been
    // read, so a broken list does not change them.
    platform.setLastLoginUserAccount(std::to_string(uin));
    (void)platform.writeSigDataTofile();
    const auto key = platform.tgtgtKeyFromKeyChain();
    std::vector<std::uint8_t> pwdSig;
    pwdSig.reserve(1000);
    // Without a stored key, or when encoding fails, no password signature is saved, yet the record
    // still counts as accepted and 0 is returned.
    if (key && store.encodeUserPwdSig(record, *key, pwdSig, platform)) {
        LOGIN_CLIENT_LOG(4, "pwdsig len " + std::to_string(pwdSig.size()));
        (void)platform.setSavePwdSigToConfig(std::move(pwdSig), std::move(noPicSig),
                                             static_cast<std::uint32_t>(uin));
    }
    return 0;
}

}  // namespace

// Makes a package with both records, or nothing when a part is too long. The records argument has
// to begin with its own 16-bit count, since takePackageAccount reads one straight after the length
// field.
std::optional<std::vector<std::uint8_t>> buildQuickLoginPackage(std::uint64_t uin, std::uint32_t appid,
                                                                std::span<const std::uint8_t> records,
                                                                std::span<const std::uint8_t> guid) {
    // Each outer length field has 16 bits and also counts the fixed bytes in front of the data.
    // That leaves at most 65521 bytes for records and 65533 for the GUID, and keeps the casts
    // below from cutting a value.
    if (records.size() > 0xFFFF - kAccountHeadBytes || guid.size() > 0xFFFF - 2) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> package;
    package.reserve(256);
    put_u16(package, 2);
    put_u16(package, kPackageAccountTag);
    // The 14 fixed bytes are 8 of uin, 4 of appid and 2 of length, so 100 bytes of records give a
    // record length of 114.
    put_u16(package, static_cast<std::uint16_t>(kAccountHeadBytes + records.size()));
    put_u64(package, uin);
    put_u32(package, appid);
    put_u16(package, static_cast<std::uint16_t>(records.size()));
    put_bytes(package, records);
    put_u16(package, kPackageGuidTag);
    // The GUID is stored with an inner length inside the record: 16 bytes of GUID give an outer
    // length of 18 and an inner one of 16.
    put_u16(package, static_cast<std::uint16_t>(2 + guid.size()));
    put_u16(package, static_cast<std::uint16_t>(guid.size()));
    put_bytes(package, guid);
    return package;
}

// Returns 0 when every record was handled and kQuickLoginRefused at the first that fails. A
// package without an account record also gives 0 and leaves outUin untouched, so the caller should
// set it beforehand.
int applyQuickLoginPackage(PfloginPlatformData& platform, std::span<const std::uint8_t> package,
                           std::uint64_t* outUin) {
    ReadCursor cur(package);
    std::uint16_t count = 0;
    if (buf_read_u16(cur, count) != 0) {
        LOGIN_CLIENT_LOG(1, "DecodePkg(TlvCnt) Error, " + std::to_string(package.size()) + " bytes");
        return kQuickLoginRefused;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t tag = 0;
        std::uint16_t length = 0;
        if (buf_read_u16(cur, tag) != 0) {
            LOGIN_CLIENT_LOG(1, "DecodePkg(T,i:" + std::to_string(i) + ") Error");
            return kQuickLoginRefused;
        }
        if (buf_read_u16(cur, length) != 0) {
            LOGIN_CLIENT_LOG(1, "DecodePkg(T:" + std::to_string(tag) + ",i:" + std::to_string(i) + ") Error");
            return kQuickLoginRefused;
        }
        // The helpers for the two known tags follow their own inner lengths; the outer length
        // serves only to step over records with other tags.
        if (tag == kPackageGuidTag) {
            takePackageGuid(platform, cur);
        } else if (tag == kPackageAccountTag) {
            if (const int result = takePackageAccount(platform, cur, outUin); result != 0) {
                return result;
            }
        } else if (!cur.skip(length)) {
            LOGIN_CLIENT_LOG(1, "DecodePkg(T:" + std::to_string(tag) + ") Error");
            return kQuickLoginRefused;
        }
    }
    return 0;
}

}  // namespace login
