#pragma once
// The package a quick-login provider hands to the asking application inside its reply URL: the
// account's uin, the appid its signatures were issued for, those signatures (the login server's
// record list as received) and the provider's device GUID. All numbers big-endian:
//
//   u16 count (2)
//   u16 1, u16 14 + n, u64 uin, u32 appid, u16 n, n bytes of records (u16 count, then tag, length, value)
//   u16 2, u16 2 + g, u16 g, g bytes of GUID

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace login {

class PfloginPlatformData;

// What the asking side answers to a reply it cannot take.
inline constexpr int kQuickLoginRefused = 17;

// Nothing when a part is too long for its length field.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> buildQuickLoginPackage(
    std::uint64_t uin, std::uint32_t appid, std::span<const std::uint8_t> records,
    std::span<const std::uint8_t> guid);

// Takes a deciphered package into the platform data: a GUID that differs from the device's replaces
// it (and is stored); the account's records 0x106 / 0x10c / 0x16a become its remembered password
// signature and no-picture signature, the account becomes the last one logged in. 0, or 17 when the
// package does not read; what was taken before the fault stays (*outUin once the uin was read).
int applyQuickLoginPackage(PfloginPlatformData& platform, std::span<const std::uint8_t> package,
                           std::uint64_t* outUin);

}  // namespace login
