// Throughput of the TEA feedback mode, which every proxy-channel frame goes through, beside two
// references measured in the same run over the same bytes: raw single-block TEA (the cipher's own
// cost without the chaining, padding and copies) and OpenSSL's MD5. The ratios are printed after
// the runs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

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

void BM_RefTeaRawBlocks(benchmark::State& state) {
    // The same bytes rounded up to whole blocks, each enciphered alone.
    auto bytes = body(static_cast<std::size_t>((state.range(0) + 7) / 8 * 8));
    std::vector<std::uint8_t> out(bytes.size());
    for (auto _ : state) {
        for (std::size_t off = 0; off < bytes.size(); off += 8) {
            login::tea_encrypt_block(std::span<const std::uint8_t, 8>(bytes.data() + off, 8), kKey,
                                     std::span<std::uint8_t, 8>(out.data() + off, 8));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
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
BENCHMARK(BM_RefTeaRawBlocks)->Arg(64)->Arg(10240);
BENCHMARK(BM_RefOpensslMd5)->Arg(64)->Arg(10240);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("TEA feedback mode beside raw TEA and OpenSSL's MD5 over the same bytes",
                                  {bench::counter("bytes_per_second", "MB/s", 1e-6)});
    for (const std::string size : {"64", "10240"}) {
        for (const std::string ours : {"Encrypt", "EncryptSecureRandom", "Decrypt"}) {
            const std::string name = "BM_TeaFeedback" + ours + "/" + size;
            reporter.addPair(ours + "/" + size + " vs raw TEA", name, "BM_RefTeaRawBlocks/" + size);
            reporter.addPair(ours + "/" + size + " vs MD5 (other work)", name, "BM_RefOpensslMd5/" + size);
        }
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
