#pragma once
// MD5 (RFC 1321) through OpenSSL's digest interface.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace login {

using Md5Digest = std::array<std::uint8_t, 16>;

// Empty only when the crypto library cannot run the digest at all.
[[nodiscard]] std::optional<Md5Digest> md5_digest(std::span<const std::uint8_t> data);

}  // namespace login
