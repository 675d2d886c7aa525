/*
 * Answers questions about the signatures stored for an account, and passes on a few platform
 * values. A signature query turns the account into uin text, finds that user's store in the
 * platform's dictionary and appends copies of the matches to the caller's vector. Signature types
 * are bits of a mask, and one table ties each bit to the name used for searching and to its record
 * tag. A missing signature fails userSigArray, whereas the open and skey queries pass over it. The
 * vectors are not cleared first.
 */
#include "login/SigQueries.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "client/ClientLog.h"
#include "client/Utf8.h"
#include "login/PfloginPlatformData.h"

namespace login {

namespace {

// Links a type bit to its search name and record tag. Only the bit is unique: SIG64 and OPENKEY
// share tag 0x121, and bits 0x80 and 0x400 share both name and tag, so neither can be turned back
// into a bit.
struct Kind {
    std::uint32_t bit;
    const char* name;
    std::uint16_t tag;
};

// In the order in which userSigArray searches them; 0x400 ("ST" of another appid) is never searched.
constexpr std::array<Kind, 16> kSearchOrder = {{
    {0x1, "A4", 0x101},
    {0x2, "A5", 0x10b},
    {0x4, "MINIA2", 0x115},
    {0x10, "A8", 0x102},
    {0x20, "ST_WEB", 0x103},
    {0x80, "ST", 0x114},
    {0x200, "LSKEY", 0x11c},
    {0x1000, "SKEY", 0x120},
    {0x2000, "SIG64", 0x121},
    {0x8000, "ACCESSTOKEN", 0x132},
    {0x4000, "OPENKEY", 0x121},
    {0x20000, "VKEY", 0x136},
    {0x40000, "D2", 0x143},
    {0x80000, "SID", 0x164},
    {0x200000, "AQSIG", 0x171},
    {0x10000, "ST_NEW", 0x133},
}};
// Kept outside the search table because userSigArray takes it after all the table's entries.
constexpr Kind kTgt = {0x40, "TGT", 0x10a};
// Present so that sigTypeToName and sigTypeToTlvT can still answer for this bit.
constexpr Kind kOtherSt = {0x400, "ST", 0x114};

// Compares for equality, so it takes a single bit; a combined mask such as 0x3 gives nullptr, not
// the first match.
const Kind* kindOf(std::uint32_t bit) {
    if (bit == kTgt.bit) {
        return &kTgt;
    }
    if (bit == kOtherSt.bit) {
        return &kOtherSt;
    }
    const auto it =
        std::find_if(kSearchOrder.begin(), kSearchOrder.end(), [&](const Kind& k) { return k.bit == bit; });
    return it == kSearchOrder.end() ? nullptr : &*it;
}

// Gives lower-case digits without a prefix, so 31 becomes 1f. A 32-bit number needs at most 8
// digits, which is why the conversion cannot run out of the 16 characters and the error is not
// examined.
std::string hexAppid(std::uint32_t appid) {
    char text[16];
    const auto [end, error] = std::to_chars(text, text + sizeof text, appid, 16);
    return std::string(text, end);
}

}  // namespace

std::optional<std::string_view> sigTypeToName(std::uint32_t sigType) {
    const auto* kind = kindOf(sigType);
    return kind == nullptr ? std::nullopt : std::optional<std::string_view>(kind->name);
}

// Returns 0 for an unknown type, a value no table entry uses as its tag.
std::uint16_t sigTypeToTlvT(std::uint32_t sigType) {
    const auto* kind = kindOf(sigType);
    return kind == nullptr ? 0 : kind->tag;
}

// Turns what the user typed into the text that keys the signature dictionary. An account that is
// not a platform name is returned trimmed but otherwise unchecked; a platform name must be in the
// name dictionary.
std::optional<std::string> SigQueries::resolveAccount(std::string_view account) const {
    const std::string trimmed = client::trimBlanks(account);
    if (!PfloginPlatformData::isPlatNameAccount(trimmed)) {
        return trimmed;
    }
    const auto& names = m_platform.nameDictionary();
    const auto it = names.find(trimmed);
    // An entry whose value is not a string is treated like a missing one, which also makes the
    // dereference below valid.
    if (it == names.end() || it->second.as<std::string>() == nullptr) {
        LOGIN_CLIENT_LOG(2, "cannot find name -> uin");
        return std::nullopt;
    }
    return *it->second.as<std::string>();
}

// Returns a pointer to the entry inside the platform's dictionary, not a copy, or nullptr when the
// account does not resolve or has no store.
const MemUserAppidSig* SigQueries::storeOf(std::string_view account) const {
    const auto uin = resolveAccount(account);
    if (!uin) {
        return nullptr;
    }
    const auto& store = m_platform.sigDictionary();
    const auto it = store.find(*uin);
    if (it == store.end()) {
        LOGIN_CLIENT_LOG(2, "userSig is nil");
        return nullptr;
    }
    return &it->second;
}

// Collects the signatures asked for by the bitmap, in table order, then TGT, then ST for the other
// appids. A mask of 0xC1 therefore gives A4, ST, TGT. The first one missing ends the search with
// false, and those already appended stay in out, so its content is meaningful only after true.
bool SigQueries::userSigArray(std::vector<MemSig>& out, std::string_view account, std::uint32_t appid,
                              std::uint32_t bitmap, std::uint32_t otherCount,
                              std::span<const std::uint32_t> otherAppids, std::int32_t lifetime) const {
    const auto* user = storeOf(account);
    if (user == nullptr) {
        return false;
    }
    // The expiry test covers only the main appid, and kNoExpiryTest leaves it out. Any other
    // lifetime is passed on as an unsigned number.
    if (lifetime != kNoExpiryTest &&
        user->hasExpireByAppid(appid, static_cast<std::uint32_t>(lifetime), m_clock)) {
        LOGIN_CLIENT_LOG(2, "sig time out...");
        return false;
    }
    auto take = [&](std::uint32_t forAppid, const char* name) {
        const auto* sig = user->sigByAppid(forAppid, name);
        if (sig == nullptr) {
            LOGIN_CLIENT_LOG(
                2, std::string("Not Find Sig ") + name + " in Mem for Appid 0x" + hexAppid(forAppid));
            return false;
        }
        out.push_back(*sig);
        return true;
    };
    for (const auto& kind : kSearchOrder) {
        if ((bitmap & kind.bit) != 0 && !take(appid, kind.name)) {
            return false;
        }
    }
    if ((bitmap & kTgt.bit) != 0 && !take(appid, kTgt.name)) {
        return false;
    }
    // Other appids are searched only when ST itself, bit 0x80, was asked for.
    if (otherCount == 0 || (bitmap & 0x80) == 0) {
        return true;
    }
    // The smaller of the stated count and the span's size is used, so a count that is too large
    // cannot read past the list.
    const auto count = std::min<std::size_t>(otherCount, otherAppids.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!take(otherAppids[i], "ST")) {
            return false;
        }
    }
    return true;
}

// False means only that the account has no store. Appids without an open signature are left out,
// so the result can be shorter than the list and its positions need not match it.
bool SigQueries::userOpenSigArray(std::vector<MemSig>& out, std::string_view account, std::uint32_t count,
                                  std::span<const std::uint32_t> appids) const {
    const auto* user = storeOf(account);
    if (user == nullptr) {
        return false;
    }
    const auto n = std::min<std::size_t>(count, appids.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (const auto* sig = user->openSigByAppid(appids[i])) {
            out.push_back(*sig);
        }
    }
    return true;
}

// Puts the SUPER_SKEY entry first when there is one, then those of the domains in the caller's
// order. Domains without a signature are skipped and the answer is still true.
bool SigQueries::userSKeySigArray(std::vector<MemSig>& out, std::string_view account,
                                  std::span<const std::string> domains) const {
    const auto* user = storeOf(account);
    if (user == nullptr) {
        return false;
    }
    if (const auto* super = user->skeySigByDomain("SUPER_SKEY")) {
        out.push_back(*super);
    }
    for (const auto& domain : domains) {
        if (const auto* sig = user->skeySigByDomain(domain)) {
            out.push_back(*sig);
        }
    }
    return true;
}

bool SigQueries::hasRememberPwdSig(std::string_view account) const {
    const auto uin = resolveAccount(account);
    std::uint32_t number = 0;
    // The password signature is looked up by a 32-bit number, so text that does not start with
    // digits, or a number above 4294967295, counts as having none.
    if (!uin || std::from_chars(uin->data(), uin->data() + uin->size(), number).ec != std::errc{}) {
        return false;
    }
    const auto pwdSig = m_platform.pwdSigUser(number);
    return pwdSig && !pwdSig->empty();
}

// Resolves the account the same way as hasRememberPwdSig, so both work on the same user; an
// account that does not resolve is silently ignored.
void SigQueries::clearRememberPwdSig(std::string_view account) {
    const auto uin = resolveAccount(account);
    std::uint32_t number = 0;
    if (!uin || std::from_chars(uin->data(), uin->data() + uin->size(), number).ec != std::errc{}) {
        return;
    }
    m_platform.clearPwdSigUser(number);
}

// Adds the stored time difference to the local clock at each call, so the result follows both, and
// then narrows the sum to 32 bits.
std::uint32_t SigQueries::serverTime() const {
    return static_cast<std::uint32_t>(m_clock.unixSeconds() + m_platform.dwDiffTime());
}

std::uint32_t SigQueries::sdkVerForApp() const {
    return m_platform.dwMyVer();
}
std::uint32_t SigQueries::sdkPubNoForApp() const {
    return m_platform.dwMyPubNo();
}
std::uint32_t SigQueries::sdkClientTypeForApp() const {
    return m_platform.dwMyClientType();
}

}  // namespace login
