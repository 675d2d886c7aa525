/*
 * Makes secp192k1 key pairs with OpenSSL and derives a shared key from a peer's public point. Both
 * ways to a pair, fresh generation and a given private scalar, end in fromKey, which takes over
 * the key and adds its compressed public point. For agreement the peer's octets are decoded and
 * checked as a curve point, imported as a public key, and the derived x coordinate is hashed with
 * MD5. A failing step yields an empty result, and owning pointers release what was made so far.
 */
#include "login/EcdhKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

namespace login {
namespace {

// Key generation and import pick the curve by this name, curve() by its NID; both must mean the
// same curve, or points computed with one would not fit keys built with the other.
constexpr const char* kCurveName = "secp192k1";
// Uncompressed point: 0x04 and two 24-byte coordinates.
constexpr std::size_t kUncompressedSize = 49;

template <auto FreeFn>
struct Free {
    template <typename T>
    void operator()(T* p) const {
        FreeFn(p);
    }
};
using BnPtr = std::unique_ptr<BIGNUM, Free<BN_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Free<BN_CTX_free>>;
using GroupPtr = std::unique_ptr<EC_GROUP, Free<EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, Free<EC_POINT_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Free<OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Free<OSSL_PARAM_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Free<EVP_PKEY_CTX_free>>;

GroupPtr curve() {
    return GroupPtr(EC_GROUP_new_by_curve_name(NID_secp192k1));
}

std::optional<std::vector<std::uint8_t>> encodePoint(const EC_GROUP* group, const EC_POINT* point,
                                                     point_conversion_form_t form) {
    // Sized for the longer form, so either fits; a compressed point then shrinks to 25 bytes, a
    // prefix byte and the 24-byte x coordinate.
    std::vector<std::uint8_t> out(kUncompressedSize);
    const std::size_t size = EC_POINT_point2oct(group, point, form, out.data(), out.size(), nullptr);
    if (size == 0) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

// Re-encodes any valid encoding of a curve point in the given form; empty when it is no point of
// the curve.
std::optional<std::vector<std::uint8_t>> recodePoint(std::span<const std::uint8_t> octets,
                                                     point_conversion_form_t form) {
    const GroupPtr group = curve();
    if (!group) {
        return std::nullopt;
    }
    const PointPtr point(EC_POINT_new(group.get()));
    // Decoding fails for points off the curve. The single byte 0x00 is a valid encoding of
    // infinity and does decode, so infinity needs its own test.
    if (!point || EC_POINT_oct2point(group.get(), point.get(), octets.data(), octets.size(), nullptr) != 1 ||
        EC_POINT_is_at_infinity(group.get(), point.get()) == 1) {
        return std::nullopt;
    }
    return encodePoint(group.get(), point.get(), form);
}

using EvpKeyPtr = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY_free>>;

// Builds a key from its parameters: the public point and, for a key pair, the private scalar.
EvpKeyPtr keyFromParams(std::span<const std::uint8_t> uncompressedPublic, const BIGNUM* priv) {
    // The builder holds references to the pushed data until OSSL_PARAM_BLD_to_param copies it, so
    // the public octets and the scalar must stay alive up to that call.
    const ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurveName, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, uncompressedPublic.data(),
                                         uncompressedPublic.size()) != 1 ||
        (priv != nullptr && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv) != 1)) {
        return nullptr;
    }
    const ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    const PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    // The selection follows priv: with a scalar a full pair is imported, without one a public key,
    // which is enough for the peer's side of a derivation.
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, priv != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params.get()) != 1) {
        return nullptr;
    }
    return EvpKeyPtr(key);
}

}  // namespace

void EcdhKeyPair::PkeyFree::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

std::optional<EcdhKeyPair> EcdhKeyPair::fromKey(PkeyPtr key) {
    std::uint8_t octets[kUncompressedSize];
    std::size_t size = 0;
    if (!key || EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, octets, sizeof octets,
                                                &size) != 1) {
        return std::nullopt;
    }
    // The key's own encoding parameter does not give the 25-byte form on every library version:
    // compress the point ourselves.
    auto compressed = recodePoint(std::span(octets, size), POINT_CONVERSION_COMPRESSED);
    if (!compressed || compressed->size() != kEcdhPublicKeySize) {
        return std::nullopt;
    }
    return EcdhKeyPair(std::move(key), std::move(*compressed));
}

std::optional<EcdhKeyPair> EcdhKeyPair::generate() {
    return fromKey(PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurveName)));
}

std::optional<EcdhKeyPair> EcdhKeyPair::fromPrivateKey(std::span<const std::uint8_t> scalar) {
    const GroupPtr group = curve();
    const BnPtr d(BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr));
    const BnCtxPtr bnCtx(BN_CTX_new());
    // Valid scalars run from 1 to the group order minus 1: zero would give the point at infinity,
    // and a value at or above the order would repeat a smaller scalar's point. The null checks
    // must stand before the comparisons that use group and d.
    if (scalar.size() > kEcdhPrivateKeySize || !group || !d || !bnCtx || BN_is_zero(d.get()) ||
        BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0) {
        return std::nullopt;
    }
    const PointPtr pub(EC_POINT_new(group.get()));
    // With the last point and factor null, this computes d times the curve's generator, which is
    // the public point.
    if (!pub || EC_POINT_mul(group.get(), pub.get(), d.get(), nullptr, nullptr, bnCtx.get()) != 1) {
        return std::nullopt;
    }
    const auto uncompressed = encodePoint(group.get(), pub.get(), POINT_CONVERSION_UNCOMPRESSED);
    if (!uncompressed) {
        return std::nullopt;
    }
    EvpKeyPtr key = keyFromParams(*uncompressed, d.get());
    // release() moves the key between two owner types with different deleters; a null from
    // keyFromParams passes through and is caught in fromKey.
    return fromKey(PkeyPtr(key.release()));
}

std::optional<EcdhSecret> EcdhKeyPair::sharedSecret(std::span<const std::uint8_t> peerPublicKey) const {
    const auto uncompressed = recodePoint(peerPublicKey, POINT_CONVERSION_UNCOMPRESSED);
    if (!uncompressed) {
        return std::nullopt;
    }
    const EvpKeyPtr peer = keyFromParams(*uncompressed, nullptr);
    const PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key.get(), nullptr));
    std::size_t size = 0;
    // The first derive call has no buffer and just reports the length, which must equal
    // kEcdhSecretSize before the second call writes into the fixed array. The 1 asks OpenSSL to
    // validate the peer key too.
    if (!peer || !ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 1) != 1 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &size) != 1 || size != kEcdhSecretSize) {
        return std::nullopt;
    }
    // The library writes the x coordinate padded to the field size, so a secret that starts with
    // zero bytes keeps them.
    EcdhSecret secret{};
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &size) != 1 || size != kEcdhSecretSize) {
        return std::nullopt;
    }
    return secret;
}

std::optional<Md5Digest> EcdhKeyPair::shareKey(std::span<const std::uint8_t> peerPublicKey) const {
    const auto secret = sharedSecret(peerPublicKey);
    if (!secret) {
        return std::nullopt;
    }
    return md5_digest(*secret);
}

}  // namespace login
