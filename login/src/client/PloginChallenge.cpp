/*
 * Searches for an exponent x, counting up from s, for which g^x mod n equals y. The inputs are
 * big-endian byte strings turned into OpenSSL numbers, whose owners free them on each return path.
 * Bad input or a failed OpenSSL call gives nullopt, while an unsuccessful search still gives an
 * answer, with the last x tried.
 */
#include "login/client/PloginChallenge.h"

#include <openssl/bn.h>

#include <memory>

namespace login {

namespace {

struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;

Bn fromBytes(std::span<const std::uint8_t> bytes) {
    return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

}  // namespace

std::optional<ChallengeAnswer> solveChallenge(std::span<const std::uint8_t> g,
                                              std::span<const std::uint8_t> n,
                                              std::span<const std::uint8_t> y,
                                              std::span<const std::uint8_t> s) {
    // Four u16-counted fields never hold more than 64 KiB each; the cast to int below is safe.
    if (g.size() > 0xFFFF || n.size() > 0xFFFF || y.size() > 0xFFFF || s.size() > 0xFFFF) {
        return std::nullopt;
    }
    BnCtx ctx(BN_CTX_new());
    Bn bg = fromBytes(g), bn = fromBytes(n), by = fromBytes(y), x = fromBytes(s), r(BN_new());
    // A zero modulus has no remainder to compute, and the bit limit bounds the cost of each
    // exponentiation.
    if (!ctx || !bg || !bn || !by || !x || !r || BN_is_zero(bn.get()) ||
        BN_num_bits(bn.get()) > kChallengeMaxModulusBits) {
        return std::nullopt;
    }
    ChallengeAnswer answer;
    for (std::uint32_t k = 0; k < kChallengeCandidates; ++k) {
        // Steps before testing, so on a match x is still the exponent that fitted. With g=2, n=11,
        // y=5, s=3, the first try gives 8, the second 16 mod 11 = 5, so x is 4.
        if (k > 0 && BN_add_word(x.get(), 1) != 1) {
            return std::nullopt;
        }
        if (BN_mod_exp(r.get(), bg.get(), x.get(), bn.get(), ctx.get()) != 1) {
            return std::nullopt;
        }
        if (BN_cmp(r.get(), by.get()) == 0) {
            answer.matched = true;
            break;
        }
    }
    // Sized from the number, not from s, so leading zero bytes are dropped and x = 0 gives an
    // empty vector.
    answer.x.resize(static_cast<std::size_t>(BN_num_bytes(x.get())));
    BN_bn2bin(x.get(), answer.x.data());
    return answer;
}

}  // namespace login
