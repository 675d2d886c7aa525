#pragma once
// Signature kinds (bits of the signature bitmap, their names in the store and the reply tags that
// carry them) and the queries of the signature store that the core object answers for its callers.
// The records handed out are copies.
//
// Owner: the login library's run queue.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "login/MemSig.h"
#include "platform/Clock.h"

namespace login {

class PfloginPlatformData;

// The name of one kind bit; nothing for other values and for combinations.
[[nodiscard]] std::optional<std::string_view> sigTypeToName(std::uint32_t sigType);
// The reply tag carrying the kind's signature; 0 for other values.
[[nodiscard]] std::uint16_t sigTypeToTlvT(std::uint32_t sigType);

// Lifetime that skips the expiry test of userSigArray.
inline constexpr std::int32_t kNoExpiryTest = -1;

class SigQueries {
public:
    SigQueries(PfloginPlatformData& platform, const platform::WallClock& clock)
        : m_platform(platform), m_clock(clock) {}

    // The account (trimmed) as uin text: its name-table entry when it is a name, nothing for a name
    // without one.
    [[nodiscard]] std::optional<std::string> resolveAccount(std::string_view account) const;

    // Appends the records of the bitmap's kinds for the appid, in search order, then the "ST" of
    // each of the first otherCount extra appids when the bitmap asks for "ST". False when the
    // account, its store or a record is missing, or the group has expired for lifetime; what was
    // found before stays in out.
    bool userSigArray(std::vector<MemSig>& out, std::string_view account, std::uint32_t appid,
                      std::uint32_t bitmap, std::uint32_t otherCount,
                      std::span<const std::uint32_t> otherAppids, std::int32_t lifetime) const;
    // Appends the open records present for the first count appids.
    bool userOpenSigArray(std::vector<MemSig>& out, std::string_view account, std::uint32_t count,
                          std::span<const std::uint32_t> appids) const;
    // Appends "SUPER_SKEY" and the records present for the domains.
    bool userSKeySigArray(std::vector<MemSig>& out, std::string_view account,
                          std::span<const std::string> domains) const;

    [[nodiscard]] bool hasRememberPwdSig(std::string_view account) const;
    void clearRememberPwdSig(std::string_view account);

    // Local time plus the server-time difference, modulo 2^32.
    [[nodiscard]] std::uint32_t serverTime() const;
    [[nodiscard]] std::uint32_t sdkVerForApp() const;
    [[nodiscard]] std::uint32_t sdkPubNoForApp() const;
    [[nodiscard]] std::uint32_t sdkClientTypeForApp() const;

private:
    [[nodiscard]] const MemUserAppidSig* storeOf(std::string_view account) const;

    PfloginPlatformData& m_platform;
    const platform::WallClock& m_clock;
};

}  // namespace login
