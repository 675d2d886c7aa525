// An in-memory proxy round trip: a request's payload enciphered and framed by the channel, echoed
// back as a reply (the same bytes read as a reply: its uin where the request's head ends), cut from the
// stream, deciphered and dispatched past five uninterested services to a sixth. Beside it, in the
// same run, tea_encrypt + tea_decrypt of the same payload: the cipher's part of the same work, so the
// ratio shows what the framing and dispatch add. The ratios (ours / reference, from median CPU times)
// are printed after the runs by the shared reporter, with the values. 10 KB is 10000 bytes: an enciphered
// proxy payload holds at most 10222.
#include <benchmark/benchmark.h>

#include <numeric>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "core/ProxyServer.h"
#include "login/TeaCipher.h"
#include "logintest/FixedRandom.h"
#include "platform/ManualLoop.h"

namespace {

const core::SessionKey kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

struct Service final : core::ServerDelegate {
    explicit Service(std::uint32_t command) : command(command) {}
    bool interested(std::uint32_t c) override { return c == command; }
    bool onReceviceData(core::Message& message) override {
        bytes += message.payload.size();
        return true;
    }
    std::uint32_t command;
    std::size_t bytes = 0;
};

std::vector<std::uint8_t> payload(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{3});
    return bytes;
}

void BM_ProxyRoundTripWithEcho(benchmark::State& state) {
    platform::ManualLoop loop;
    platform::NetworkService network;
    login::testing::CountingRandom random;
    core::ProxyServer proxy(loop, network, kKey, 10001, {{}, nullptr, &random});
    std::vector<Service> services;
    for (std::uint32_t c = 1; c <= 6; ++c) {
        services.emplace_back(c == 6 ? 100 : 1000 + c);
    }
    for (auto& s : services) {
        proxy.registDelegate(&s);
    }
    const auto plain = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        core::Request request = proxy.createRequest(100, 1);
        request.payload = plain;
        auto frame = proxy.driver().pack(request);
        // Echoed as it is: a reply's body begins with the uin, where a request's head ends.
        proxy.driver().receive(*frame);
        loop.runUntilIdle();
    }
    if (services.back().bytes != state.iterations() * plain.size()) {
        state.SkipWithError("the round trip lost bytes");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

void BM_RefTeaEncryptDecrypt(benchmark::State& state) {
    login::testing::CountingRandom random;
    const auto plain = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto cipher = login::tea_encrypt(plain, kKey, random);
        auto back = login::tea_decrypt(*cipher, kKey);
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

BENCHMARK(BM_ProxyRoundTripWithEcho)->Arg(64)->Arg(10000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RefTeaEncryptDecrypt)->Arg(64)->Arg(10000)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(
        "proxy round trip beside tea_encrypt + tea_decrypt of the same payload (goal: <= 1.3 at 10 KB, <= 2 "
        "at 64 B)",
        {bench::cpuNanoseconds()});
    for (const std::string size : {"64", "10000"}) {
        reporter.addPair(
            "payload " + size +
                ": encipher, frame, cut, decipher, dispatch vs the cipher's part alone (less work)",
            "BM_ProxyRoundTripWithEcho/" + size, "BM_RefTeaEncryptDecrypt/" + size);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
