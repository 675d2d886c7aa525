#pragma once
// ECDH key agreement on secp192k1, as login frames and transfer bodies use it: the client sends its
// public key as a 25-byte compressed point and keys bodies with the share key, the MD5 of the 24-byte
// shared secret (leading zero bytes kept).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "login/Md5.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace login {

inline constexpr std::size_t kEcdhPublicKeySize = 25;
// A peer's point may also come whole: 0x04, then x and y.
inline constexpr std::size_t kEcdhUncompressedPublicKeySize = 49;
inline constexpr std::size_t kEcdhPrivateKeySize = 24;
inline constexpr std::size_t kEcdhSecretSize = 24;

using EcdhSecret = std::array<std::uint8_t, kEcdhSecretSize>;

// A client key pair the login server accepts, for when no fresh pair can be set up: the compressed
// public point (25 bytes) and the share key it gives with the server's key.
struct EcdhFallbackPair {
    std::vector<std::uint8_t> publicKey;
    std::array<std::uint8_t, 16> shareKey{};
};

// One key pair; move-only, valid once made.
class EcdhKeyPair {
public:
    // A fresh pair from the crypto library's secure generator.
    [[nodiscard]] static std::optional<EcdhKeyPair> generate();
    // The pair of a known private scalar (big-endian, at most 24 bytes; 0 and values not below the
    // group order are refused).
    [[nodiscard]] static std::optional<EcdhKeyPair> fromPrivateKey(std::span<const std::uint8_t> scalar);

    // The compressed public point, 25 bytes.
    const std::vector<std::uint8_t>& publicKey() const { return m_publicKey; }

    // The shared secret with a peer's public point (compressed or uncompressed); empty when the
    // bytes are not a point of the curve.
    [[nodiscard]] std::optional<EcdhSecret> sharedSecret(std::span<const std::uint8_t> peerPublicKey) const;
    // MD5 of the shared secret: the 16-byte body key.
    [[nodiscard]] std::optional<Md5Digest> shareKey(std::span<const std::uint8_t> peerPublicKey) const;

private:
    struct PkeyFree {
        void operator()(EVP_PKEY* key) const;
    };
    using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

    EcdhKeyPair(PkeyPtr key, std::vector<std::uint8_t> publicKey)
        : m_key(std::move(key)), m_publicKey(std::move(publicKey)) {}
    [[nodiscard]] static std::optional<EcdhKeyPair> fromKey(PkeyPtr key);

    PkeyPtr m_key;
    std::vector<std::uint8_t> m_publicKey;
};

}  // namespace login
