// ECDH on secp192k1 against vectors made by the openssl command line alone
// (tests/data/make_ecdh_vectors.sh, output in tests/data/ecdh_vectors.txt).
#include "login/EcdhKey.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/Hex.h"

namespace login {
namespace {

using testing::fromHex;

// One row of the vector file: two key pairs, the secret they share and the share key derived from
// it, decoded from hex into raw bytes.
struct EcdhVector {
    std::string name;
    std::vector<std::uint8_t> privateA, privateB, publicA, publicB, secret, shareKey;
};

// Splits a line at white space into seven fields and keeps it only when all seven are there, so
// blank or short lines are dropped silently. A file that cannot be opened gives an empty list,
// which is why both callers assert that the list is not empty before they use it.
std::vector<EcdhVector> loadVectors() {
    std::ifstream file(LOGIN_TEST_DATA_DIR "/ecdh_vectors.txt");
    std::vector<EcdhVector> vectors;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string name, a, b, pa, pb, s, k;
        if (fields >> name >> a >> b >> pa >> pb >> s >> k) {
            vectors.push_back(
                {name, fromHex(a), fromHex(b), fromHex(pa), fromHex(pb), fromHex(s), fromHex(k)});
        }
    }
    return vectors;
}

// Copies the span into a vector, because a span has no comparison of its own for EXPECT_EQ to use.
std::vector<std::uint8_t> toVector(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(EcdhKey, MatchesOpensslCommandLineVectors) {
    const auto vectors = loadVectors();
    ASSERT_FALSE(vectors.empty()) << "missing tests/data/ecdh_vectors.txt";
    // A secret that starts with a zero byte catches a big number written without its leading
    // zeros, which would come out too short. The flag makes sure that the vectors really hold such
    // a case.
    bool sawLeadingZero = false;
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.name);
        const auto a = EcdhKeyPair::fromPrivateKey(v.privateA);
        const auto b = EcdhKeyPair::fromPrivateKey(v.privateB);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->publicKey(), v.publicA);
        EXPECT_EQ(b->publicKey(), v.publicB);

        // The two sides combine opposite halves of the key pairs, so both results must be the same
        // secret.
        const auto secretA = a->sharedSecret(v.publicB);
        const auto secretB = b->sharedSecret(v.publicA);
        ASSERT_TRUE(secretA && secretB);
        EXPECT_EQ(toVector(*secretA), v.secret);
        EXPECT_EQ(toVector(*secretB), v.secret);

        const auto key = a->shareKey(v.publicB);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(toVector(*key), v.shareKey);
        sawLeadingZero = sawLeadingZero || v.secret.front() == 0;
    }
    EXPECT_TRUE(sawLeadingZero) << "the vectors must hold a secret that begins with a zero byte";
}

TEST(EcdhKey, GeneratedPairsAgree) {
    const auto a = EcdhKeyPair::generate();
    const auto b = EcdhKeyPair::generate();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->publicKey().size(), kEcdhPublicKeySize);
    // In a compressed point the first byte is 02 or 03, by the parity of y.
    EXPECT_TRUE(a->publicKey()[0] == 0x02 || a->publicKey()[0] == 0x03);
    EXPECT_NE(a->publicKey(), b->publicKey());
    EXPECT_EQ(a->shareKey(b->publicKey()), b->shareKey(a->publicKey()));
}

TEST(EcdhKey, Refusals) {
    const auto vectors = loadVectors();
    ASSERT_FALSE(vectors.empty());
    const auto a = EcdhKeyPair::fromPrivateKey(vectors.front().privateA);
    ASSERT_TRUE(a.has_value());
    // x = 2 has no point on the curve: 2^3 + 3 is no square modulo p.
    const auto offCurve = fromHex("02 000000000000000000000000000000000000000000000002");

    const struct {
        const char* name;
        std::vector<std::uint8_t> peer;
    } peers[] = {
        {"empty", {}},
        {"truncated",
         std::vector<std::uint8_t>(vectors.front().publicB.begin(), vectors.front().publicB.end() - 1)},
        {"bad_prefix",
         [&] {
             // Works on a copy, so the good key in the vectors stays as it was.
             auto p = vectors.front().publicB;
             p[0] = 0x05;
             return p;
         }()},
        {"point_at_infinity", {0x00}},
        {"not_on_curve", offCurve},
    };
    for (const auto& row : peers) {
        EXPECT_FALSE(a->sharedSecret(row.peer).has_value()) << row.name;
    }

    // A private key must lie between 1 and the group order less 1. Zero is just below that range
    // and the order itself is the first value above it.
    const struct {
        const char* name;
        std::vector<std::uint8_t> scalar;
    } scalars[] = {
        {"zero", std::vector<std::uint8_t>(24, 0)},
        {"group_order", fromHex("FFFFFFFFFFFFFFFFFFFFFFFE26F2FC170F69466A74DEFD8D")},
        {"longer_than_24_bytes", std::vector<std::uint8_t>(25, 1)},
    };
    for (const auto& row : scalars) {
        EXPECT_FALSE(EcdhKeyPair::fromPrivateKey(row.scalar).has_value()) << row.name;
    }
}

}  // namespace
}  // namespace login
