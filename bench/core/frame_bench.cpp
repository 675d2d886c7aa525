// Cutting a received TCP stream into frames and parsing them (extract + unpack with a codec that
// reads nothing, so the whole body lands in the record's extra), beside a reference splitter over
// the same bytes that reads the length, checks the start and end byte and copies the frame into a
// vector of its own. 64-byte and 1-KB frames arrive in 1-KB and 64-KB reads. Three forms of ours:
// a new record for every frame (unpack answering a Message), one record kept from frame to frame
// (a reader that is done with the frame inside the call), and the driver's own receive path, which
// hands the frames of a read to the codec by one posted task. The ratios (ours / reference, from
// medians) are printed after the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "core/ProtocolDriver.h"
#include "platform/ManualLoop.h"

namespace {

constexpr std::uint8_t kStart = 0x04;
constexpr std::size_t kStreamBytes = 1 << 20;

class NullCodec final : public core::ProtocolDelegate {
public:
    std::uint32_t length(core::Request&) override { return 0; }
    void pack(const core::Request&, core::OutputStream&) override {}
    bool unpack(core::InputStream&, core::Message&) override { return true; }
    void onReceive(core::Message& message) override {
        benchmark::DoNotOptimize(message.extra.data());
        ++delivered;
    }

    std::size_t delivered = 0;
};

// Whole frames of the given size back to back, about kStreamBytes in all.
std::vector<std::uint8_t> stream(std::size_t frameSize) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t fill = 0;
    while (bytes.size() + frameSize <= kStreamBytes) {
        bytes.push_back(static_cast<std::uint8_t>(frameSize >> 8));
        bytes.push_back(static_cast<std::uint8_t>(frameSize));
        bytes.push_back(kStart);
        for (std::size_t i = 3; i + 1 < frameSize; ++i) {
            bytes.push_back(fill++ == 3 ? 0x05 : fill);
        }
        bytes.push_back(0x03);
    }
    return bytes;
}

void BM_DriverExtractUnpack(benchmark::State& state) {
    const auto bytes = stream(static_cast<std::size_t>(state.range(0)));
    const auto read = static_cast<std::size_t>(state.range(1));
    platform::ManualLoop loop;
    platform::NetworkService network;
    NullCodec codec;
    core::ProtocolDriver driver(loop, network, &codec);
    std::span<const std::uint8_t> frame;
    std::size_t frames = 0;
    for (auto _ : state) {
        for (std::size_t off = 0; off < bytes.size(); off += read) {
            driver.append(std::span(bytes).subspan(off, std::min(read, bytes.size() - off)));
            while (driver.extract(frame) != -2) {
                auto message = driver.unpack(frame);
                benchmark::DoNotOptimize(message);
                ++frames;
            }
        }
    }
    benchmark::DoNotOptimize(frames);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_DriverExtractUnpackKept(benchmark::State& state) {
    const auto bytes = stream(static_cast<std::size_t>(state.range(0)));
    const auto read = static_cast<std::size_t>(state.range(1));
    platform::ManualLoop loop;
    platform::NetworkService network;
    NullCodec codec;
    core::ProtocolDriver driver(loop, network, &codec);
    std::span<const std::uint8_t> frame;
    core::Message message;
    std::size_t frames = 0;
    for (auto _ : state) {
        for (std::size_t off = 0; off < bytes.size(); off += read) {
            driver.append(std::span(bytes).subspan(off, std::min(read, bytes.size() - off)));
            while (driver.extract(frame) != -2) {
                const int code = driver.unpack(frame, message);
                benchmark::DoNotOptimize(code);
                benchmark::DoNotOptimize(message.extra.data());
                ++frames;
            }
        }
    }
    benchmark::DoNotOptimize(frames);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The driver's own receive path: every whole frame of a read unpacked and handed to the codec's
// onReceive by the delivery (one posted task per read), the loop run after each read.
void BM_DriverReceive(benchmark::State& state) {
    const auto bytes = stream(static_cast<std::size_t>(state.range(0)));
    const auto read = static_cast<std::size_t>(state.range(1));
    platform::ManualLoop loop;
    platform::NetworkService network;
    NullCodec codec;
    core::ProtocolDriver driver(loop, network, &codec);
    for (auto _ : state) {
        for (std::size_t off = 0; off < bytes.size(); off += read) {
            driver.receive(std::span(bytes).subspan(off, std::min(read, bytes.size() - off)));
            loop.runUntilIdle();
        }
    }
    if (codec.delivered != state.iterations() * (bytes.size() / static_cast<std::size_t>(state.range(0)))) {
        state.SkipWithError("a frame was not delivered");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The reference: a plain splitter over a growing buffer, with one copy per frame.
void BM_RefSplitter(benchmark::State& state) {
    const auto bytes = stream(static_cast<std::size_t>(state.range(0)));
    const auto read = static_cast<std::size_t>(state.range(1));
    std::vector<std::uint8_t> buffer;
    std::size_t frames = 0;
    for (auto _ : state) {
        for (std::size_t off = 0; off < bytes.size(); off += read) {
            const auto chunk = std::span(bytes).subspan(off, std::min(read, bytes.size() - off));
            buffer.insert(buffer.end(), chunk.begin(), chunk.end());
            std::size_t pos = 0;
            while (buffer.size() - pos > 4) {
                const std::size_t length = static_cast<std::size_t>(buffer[pos]) << 8 | buffer[pos + 1];
                if (length > buffer.size() - pos) {
                    break;
                }
                if (buffer[pos + 2] == kStart && length >= 3 && buffer[pos + length - 1] == 0x03) {
                    // An owned copy of the frame, as a delivered message owns its bytes.
                    std::vector<std::uint8_t> frame(
                        buffer.begin() + static_cast<std::ptrdiff_t>(pos + 2),
                        buffer.begin() + static_cast<std::ptrdiff_t>(pos + length));
                    benchmark::DoNotOptimize(frame.data());
                    ++frames;
                    pos += length;
                } else {
                    ++pos;
                }
            }
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
        }
    }
    benchmark::DoNotOptimize(frames);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int frame : {64, 1024}) {
        for (int read : {1024, 65536}) {
            b->Args({frame, read});
        }
    }
}

BENCHMARK(BM_DriverExtractUnpack)->Apply(sizes)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DriverExtractUnpackKept)->Apply(sizes)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DriverReceive)->Apply(sizes)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RefSplitter)->Apply(sizes)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("extract + unpack beside the reference splitter (goal: <= 1.5)",
                                  {bench::cpuNanoseconds()});
    for (const char* frameRead : {"64/1024", "64/65536", "1024/1024", "1024/65536"}) {
        const std::string args = frameRead;
        reporter.addPair("frame/read " + args + ", record per frame", "BM_DriverExtractUnpack/" + args,
                         "BM_RefSplitter/" + args);
        reporter.addPair("frame/read " + args + ", record kept", "BM_DriverExtractUnpackKept/" + args,
                         "BM_RefSplitter/" + args);
        reporter.addPair("frame/read " + args + ", receive and delivery", "BM_DriverReceive/" + args,
                         "BM_RefSplitter/" + args);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
