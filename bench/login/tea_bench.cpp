// Throughput of the TEA feedback mode, which every proxy-channel frame goes through, beside two
// references measured in the same run over the same bytes: raw single-block TEA (the cipher's own
// cost without the chaining, padding and copies) and OpenSSL's MD5. The ratios are printed after
// the runs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "login/TeaCipher.h"
#include "support/FixedRandom.h"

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

// Keeps each run's bytes per second so the ratios can be printed after the console table.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) {
                m_rates[run.benchmark_name()] = it->second.value;
            }
        }
    }

    void printRatios() const {
        std::printf("\nTEA feedback mode in MB/s, and as a ratio of the references of the same run\n");
        std::printf("%-44s %10s %14s %14s\n", "benchmark", "MB/s", "/ raw TEA", "/ OpenSSL MD5");
        for (const char* size : {"64", "10240"}) {
            const double rawTea = rate("BM_RefTeaRawBlocks/", size);
            const double md5 = rate("BM_RefOpensslMd5/", size);
            for (const char* ours :
                 {"BM_TeaFeedbackEncrypt/", "BM_TeaFeedbackEncryptSecureRandom/", "BM_TeaFeedbackDecrypt/"}) {
                const double r = rate(ours, size);
                std::printf("%-44s %10.1f %14.3f %14.3f\n", (std::string(ours) + size).c_str(), r / 1e6,
                            rawTea > 0 ? r / rawTea : 0.0, md5 > 0 ? r / md5 : 0.0);
            }
            std::printf("%-44s %10.1f\n", (std::string("BM_RefTeaRawBlocks/") + size).c_str(), rawTea / 1e6);
            std::printf("%-44s %10.1f\n", (std::string("BM_RefOpensslMd5/") + size).c_str(), md5 / 1e6);
        }
    }

private:
    double rate(const std::string& name, const char* size) const {
        const auto it = m_rates.find(name + size);
        return it == m_rates.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> m_rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
