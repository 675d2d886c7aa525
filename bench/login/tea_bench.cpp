// Throughput of the TEA feedback mode, which every proxy-channel frame goes through, beside
// references measured in the same run: raw 16-round TEA written here on its own, with its key words
// built once like ours, over as many blocks as the feedback form of the same plain bytes has. The
// chained reference feeds each block into the next as the feedback mode must (each block waits for
// the one before, as in ours; without the padding, random draw and copies); the raw blocks alone
// let the processor overlap the blocks, which no feedback mode can, and are less work than ours. OpenSSL's
// MD5 over the plain bytes runs too, for scale only: it is other work and is not paired. Throughput counts
// the plain bytes on every side. The ratios are printed after the runs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "login/TeaCipher.h"
#include "logintest/FixedRandom.h"

namespace {

constexpr std::array<std::uint8_t, 16> kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

std::vector<std::uint8_t> body(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
    return bytes;
}

void BM_TeaFeedbackEncrypt(benchmark::State& state) {
    const auto plain = body(static_cast<std::size_t>(state.range(0)));
    login::testing::CountingRandom random;  // fixed padding bytes: repeatable runs
    for (auto _ : state) {
        auto cipher = login::tea_encrypt(plain, kKey, random);
        benchmark::DoNotOptimize(cipher);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_TeaFeedbackEncryptSecureRandom(benchmark::State& state) {
    const auto plain = body(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto cipher = login::tea_encrypt(plain, kKey, login::secureRandomSource());
        benchmark::DoNotOptimize(cipher);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_TeaFeedbackDecrypt(benchmark::State& state) {
    login::testing::CountingRandom random;  // fixed padding bytes: repeatable runs
    const auto cipher = *login::tea_encrypt(body(static_cast<std::size_t>(state.range(0))), kKey, random);
    for (auto _ : state) {
        auto plain = login::tea_decrypt(cipher, kKey);
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The reference cipher: the textbook 16-round TEA on big-endian words, kept apart from ours so that
// a slip in our block code cannot make both sides equally slow.
struct RawTea {
    std::uint32_t k[4];

    static std::uint32_t load(const std::uint8_t* p) {
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
    static void store(std::uint32_t v, std::uint8_t* p) {
        p[0] = static_cast<std::uint8_t>(v >> 24);
        p[1] = static_cast<std::uint8_t>(v >> 16);
        p[2] = static_cast<std::uint8_t>(v >> 8);
        p[3] = static_cast<std::uint8_t>(v);
    }
    explicit RawTea(const std::array<std::uint8_t, 16>& key)
        : k{load(key.data()), load(key.data() + 4), load(key.data() + 8), load(key.data() + 12)} {}

    void encipherWords(std::uint32_t& y, std::uint32_t& z) const {
        std::uint32_t sum = 0;
        for (int i = 0; i < 16; ++i) {
            sum += 0x9E3779B9u;
            y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
            z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
        }
    }
    void decipherWords(std::uint32_t& y, std::uint32_t& z) const {
        std::uint32_t sum = 0x9E3779B9u * 16;
        for (int i = 0; i < 16; ++i) {
            z -= ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
            y -= ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
            sum -= 0x9E3779B9u;
        }
    }
    // One block alone, enciphered or deciphered.
    template <bool Encipher>
    void block(const std::uint8_t* in, std::uint8_t* out) const {
        std::uint32_t y = load(in);
        std::uint32_t z = load(in + 4);
        if constexpr (Encipher) {
            encipherWords(y, z);
        } else {
            decipherWords(y, z);
        }
        store(y, out);
        store(z, out + 4);
    }
};

// Each block enciphered (or deciphered) alone, over the feedback form's length of the plain bytes.
template <bool Encipher>
void rawTeaBlocks(benchmark::State& state) {
    const auto bytes = body(login::tea_encrypted_length(static_cast<std::size_t>(state.range(0))));
    std::vector<std::uint8_t> out(bytes.size());
    const RawTea tea(kKey);
    for (auto _ : state) {
        for (std::size_t off = 0; off < bytes.size(); off += 8) {
            tea.block<Encipher>(bytes.data() + off, out.data() + off);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The blocks in the feedback chain, on words: each enciphered input is the plain block XOR the
// previous cipher block, and the cipher block is its output XOR the previous enciphered input
// (deciphering runs the chain back), so every block waits for the one before.
template <bool Encipher>
void chainedTeaBlocks(benchmark::State& state) {
    const auto bytes = body(login::tea_encrypted_length(static_cast<std::size_t>(state.range(0))));
    std::vector<std::uint8_t> out(bytes.size());
    const RawTea tea(kKey);
    for (auto _ : state) {
        std::uint32_t inY = 0;  // the previous block's enciphered (or deciphered) input
        std::uint32_t inZ = 0;
        std::uint32_t outY = 0;  // the previous cipher block
        std::uint32_t outZ = 0;
        for (std::size_t off = 0; off < bytes.size(); off += 8) {
            const std::uint32_t y = RawTea::load(bytes.data() + off);
            const std::uint32_t z = RawTea::load(bytes.data() + off + 4);
            if constexpr (Encipher) {
                std::uint32_t my = y ^ outY;
                std::uint32_t mz = z ^ outZ;
                const std::uint32_t xy = my;
                const std::uint32_t xz = mz;
                tea.encipherWords(my, mz);
                outY = my ^ inY;
                outZ = mz ^ inZ;
                inY = xy;
                inZ = xz;
                RawTea::store(outY, out.data() + off);
                RawTea::store(outZ, out.data() + off + 4);
            } else {
                std::uint32_t my = y ^ inY;
                std::uint32_t mz = z ^ inZ;
                tea.decipherWords(my, mz);
                RawTea::store(my ^ outY, out.data() + off);
                RawTea::store(mz ^ outZ, out.data() + off + 4);
                inY = my;
                inZ = mz;
                outY = y;
                outZ = z;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_RefTeaChainedEncipher(benchmark::State& state) {
    chainedTeaBlocks<true>(state);
}

void BM_RefTeaChainedDecipher(benchmark::State& state) {
    chainedTeaBlocks<false>(state);
}

void BM_RefTeaRawEncipher(benchmark::State& state) {
    rawTeaBlocks<true>(state);
}

void BM_RefTeaRawDecipher(benchmark::State& state) {
    rawTeaBlocks<false>(state);
}

void BM_RefOpensslMd5(benchmark::State& state) {
    const auto bytes = body(static_cast<std::size_t>(state.range(0)));
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    for (auto _ : state) {
        unsigned int size = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_TeaFeedbackEncrypt)->Arg(64)->Arg(10240);
BENCHMARK(BM_TeaFeedbackEncryptSecureRandom)->Arg(64)->Arg(10240);
BENCHMARK(BM_TeaFeedbackDecrypt)->Arg(64)->Arg(10240);
BENCHMARK(BM_RefTeaChainedEncipher)->Arg(64)->Arg(10240);
BENCHMARK(BM_RefTeaChainedDecipher)->Arg(64)->Arg(10240);
BENCHMARK(BM_RefTeaRawEncipher)->Arg(64)->Arg(10240);
BENCHMARK(BM_RefTeaRawDecipher)->Arg(64)->Arg(10240);
BENCHMARK(BM_RefOpensslMd5)->Arg(64)->Arg(10240);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("TEA feedback mode beside raw TEA (key words once, same block count)",
                                  {bench::counter("bytes_per_second", "plain MB/s", 1e-6)});
    for (const std::string size : {"64", "10240"}) {
        const std::string blocks = std::to_string(login::tea_encrypted_length(std::stoul(size)) / 8);
        for (const std::string ours : {"Encrypt", "EncryptSecureRandom", "Decrypt"}) {
            const std::string name = "BM_TeaFeedback" + ours + "/" + size;
            const bool decrypt = ours == "Decrypt";
            const std::string verb = decrypt ? "Decipher/" : "Encipher/";
            reporter.addPair(ours + "/" + size + " vs raw TEA " + (decrypt ? "decipher" : "encipher") +
                                 " of the same " + blocks + " blocks, chained",
                             name, "BM_RefTeaChained" + verb + size);
            reporter.addPair(ours + "/" + size + " vs raw TEA " + (decrypt ? "decipher" : "encipher") +
                                 " of the same " + blocks + " blocks alone (no chaining: less work)",
                             name, "BM_RefTeaRaw" + verb + size);
        }
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
