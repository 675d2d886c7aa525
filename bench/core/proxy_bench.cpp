// An in-memory proxy round trip: a request's payload enciphered and framed by the channel, echoed
// back as a reply (the same bytes read as a reply: its uin where the request's head ends), cut from the
// stream, deciphered and dispatched past five uninterested services to a sixth. Beside it, in the
// same run, a reference written here with plain code that does the same work over the same bytes:
// tea_encrypt, the frame's head and end byte written into one buffer, the frame cut from a stream
// buffer by its length, start and end byte, the head read, tea_decrypt, one task posted to the same
// kind of loop that hands the record to the first of six services interested in its command. Also
// run, for scale only: tea_encrypt + tea_decrypt alone. The ratios (ours / reference, from median
// CPU times) are printed after the runs by the shared reporter. 10 KB is 10000 bytes: an enciphered
// proxy payload holds at most 10222.
#include <benchmark/benchmark.h>

#include <memory>
#include <numeric>
#include <span>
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

// The reference's record and services: a command, the plain payload, and a virtual interest test
// as the channel's services have.
struct PlainRecord {
    std::uint16_t command = 0;
    std::uint16_t seq = 0;
    std::uint32_t uin = 0;
    std::uint8_t flag = 0;
    std::uint8_t subcmd = 0;
    std::vector<std::uint8_t> payload;
};

struct PlainService {
    explicit PlainService(std::uint16_t command) : command(command) {}
    virtual ~PlainService() = default;
    virtual bool take(const PlainRecord& record) {
        if (record.command != command) {
            return false;
        }
        bytes += record.payload.size();
        return true;
    }
    std::uint16_t command;
    std::size_t bytes = 0;
};

void put16(std::vector<std::uint8_t>& out, std::size_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

std::uint32_t get(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = v << 8 | p[i];
    }
    return v;
}

void BM_RefPlainProxyRoundTrip(benchmark::State& state) {
    platform::ManualLoop loop;
    login::testing::CountingRandom random;
    std::vector<std::unique_ptr<PlainService>> services;
    for (std::uint16_t c = 1; c <= 6; ++c) {
        services.push_back(
            std::make_unique<PlainService>(c == 6 ? 100 : static_cast<std::uint16_t>(1000 + c)));
    }
    const auto plain = payload(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> stream;
    std::uint16_t seq = 0;
    for (auto _ : state) {
        // Send: length, start byte, version, command, sequence, uin, flag, client type, sub-command,
        // an empty reserved block, the cipher's length and the cipher, end byte.
        const auto cipher = login::tea_encrypt(plain, kKey, random);
        std::vector<std::uint8_t> frame;
        frame.reserve(cipher->size() + 26);
        put16(frame, 0);
        frame.push_back(0x04);
        put16(frame, 8006);
        put16(frame, 100);
        put16(frame, ++seq);
        put32(frame, 10001);
        frame.push_back(1);
        put32(frame, 1);
        frame.push_back(1);
        put16(frame, 0);
        put16(frame, cipher->size());
        frame.insert(frame.end(), cipher->begin(), cipher->end());
        frame.push_back(0x03);
        frame[0] = static_cast<std::uint8_t>(frame.size() >> 8);
        frame[1] = static_cast<std::uint8_t>(frame.size());
        // Receive: the echoed frame cut from the stream buffer, read, deciphered and delivered.
        stream.insert(stream.end(), frame.begin(), frame.end());
        std::size_t pos = 0;
        while (stream.size() - pos > 4) {
            const std::size_t length = get(stream.data() + pos, 2);
            if (length > stream.size() - pos) {
                break;
            }
            const std::uint8_t* f = stream.data() + pos + 2;
            if (f[0] != 0x04 || length < 26 || f[length - 3] != 0x03) {
                ++pos;
                continue;
            }
            PlainRecord record;
            record.command = static_cast<std::uint16_t>(get(f + 3, 2));
            record.seq = static_cast<std::uint16_t>(get(f + 5, 2));
            record.uin = get(f + 7, 4);
            record.flag = f[11];
            record.subcmd = f[16];
            const std::size_t reserved = get(f + 17, 2);
            const std::size_t cipherLength = get(f + 19 + reserved, 2);
            if (21 + reserved + cipherLength + 1 <= length - 2) {
                auto back = login::tea_decrypt(std::span(f + 21 + reserved, cipherLength), kKey);
                if (back) {
                    record.payload = std::move(*back);
                    loop.post([&services, record = std::move(record)] {
                        for (const auto& service : services) {
                            if (service->take(record)) {
                                return;
                            }
                        }
                    });
                }
            }
            pos += length;
        }
        stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(pos));
        loop.runUntilIdle();
    }
    if (services.back()->bytes != state.iterations() * plain.size()) {
        state.SkipWithError("the round trip lost bytes");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

BENCHMARK(BM_ProxyRoundTripWithEcho)->Arg(64)->Arg(10000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RefPlainProxyRoundTrip)->Arg(64)->Arg(10000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RefTeaEncryptDecrypt)->Arg(64)->Arg(10000)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("proxy round trip beside a plain round trip doing the same work",
                                  {bench::cpuNanoseconds()});
    for (const std::string size : {"64", "10000"}) {
        reporter.addPair(
            "payload " + size + ": encipher, frame, cut, decipher, post, dispatch (plain code the same)",
            "BM_ProxyRoundTripWithEcho/" + size, "BM_RefPlainProxyRoundTrip/" + size);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
