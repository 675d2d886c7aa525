// Cutting a received TCP stream into frames and parsing them, beside a reference written here that
// does the same work with plain code over the same bytes. 64-byte and 1-KB frames arrive in 1-KB and
// 64-KB reads. Every side checks the length, the start and end byte and the head's size, reads the
// version, command and sequence, and copies the body into an owned record. Ours hands the body to
// the connection's codec through its virtual unpack (a codec that reads nothing, so the whole body
// lands in the record's extra) under the guard that notices a codec destroying the driver; the
// reference parses with plain code and has no codec to call. Three pairs:
// - a new record for every frame (ours: extract + unpack answering a Message);
// - one record kept from frame to frame (a reader that is done with the frame inside the call);
// - receive and delivery: the frames of a read collected into one batch, handed to one task posted
//   to a loop, the loop run after each read, and each frame handed to a receiver (ours: the
//   driver's own receive path; the reference: a vector of records moved into the posted task).
// The ratios (ours / reference, from medians) are printed after the runs. The repetitions of all
// the benchmarks run in a random order, so that a change of load on a shared machine hits both
// sides of a pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <span>
#include <string>
#include <utility>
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

// The reference's record: the head's fields and an owned copy of the body.
struct RefRecord {
    std::uint16_t version = 0;
    std::uint16_t command = 0;
    std::uint16_t seq = 0;
    std::vector<std::uint8_t> body;
};

// The reference splitter over a growing buffer: calls take(frame) for every well-formed frame (the
// bytes from the start byte to the end byte) of each read, and done() after the read.
template <class Take, class Done>
void refSplit(std::span<const std::uint8_t> bytes, std::size_t read, std::vector<std::uint8_t>& buffer,
              Take&& take, Done&& done) {
    for (std::size_t off = 0; off < bytes.size(); off += read) {
        const auto chunk = bytes.subspan(off, std::min(read, bytes.size() - off));
        buffer.insert(buffer.end(), chunk.begin(), chunk.end());
        std::size_t pos = 0;
        while (buffer.size() - pos > 4) {
            const std::size_t length = static_cast<std::size_t>(buffer[pos]) << 8 | buffer[pos + 1];
            if (length > buffer.size() - pos) {
                break;
            }
            if (buffer[pos + 2] == kStart && length >= 10 && buffer[pos + length - 1] == 0x03) {
                take(std::span(buffer).subspan(pos + 2, length - 2));
                pos += length;
            } else {
                ++pos;
            }
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
        done();
    }
}

// Start byte, version, command, sequence, body, end byte.
void refParse(std::span<const std::uint8_t> frame, RefRecord& record) {
    record.version = static_cast<std::uint16_t>(frame[1] << 8 | frame[2]);
    record.command = static_cast<std::uint16_t>(frame[3] << 8 | frame[4]);
    record.seq = static_cast<std::uint16_t>(frame[5] << 8 | frame[6]);
    record.body.assign(frame.begin() + 7, frame.end() - 1);
}

// A new record for every frame, or one record kept from frame to frame.
template <bool Kept>
void refSplitParse(benchmark::State& state) {
    const auto bytes = stream(static_cast<std::size_t>(state.range(0)));
    const auto read = static_cast<std::size_t>(state.range(1));
    std::vector<std::uint8_t> buffer;
    RefRecord kept;
    std::size_t frames = 0;
    for (auto _ : state) {
        refSplit(
            bytes, read, buffer,
            [&](std::span<const std::uint8_t> frame) {
                RefRecord fresh;
                RefRecord& record = Kept ? kept : fresh;
                refParse(frame, record);
                benchmark::DoNotOptimize(record.body.data());
                ++frames;
            },
            [] {});
    }
    benchmark::DoNotOptimize(frames);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_RefSplitParse(benchmark::State& state) {
    refSplitParse<false>(state);
}

void BM_RefSplitParseKept(benchmark::State& state) {
    refSplitParse<true>(state);
}

// The frames of a read as records in one vector, moved into one task posted to the same kind of
// loop, which hands each record to the receiver; the loop is run after each read.
void BM_RefSplitParsePostDeliver(benchmark::State& state) {
    const auto bytes = stream(static_cast<std::size_t>(state.range(0)));
    const auto read = static_cast<std::size_t>(state.range(1));
    platform::ManualLoop loop;
    std::vector<std::uint8_t> buffer;
    std::vector<RefRecord> batch;
    std::size_t delivered = 0;
    const auto receiver = [&delivered](const RefRecord& record) {
        benchmark::DoNotOptimize(record.body.data());
        ++delivered;
    };
    for (auto _ : state) {
        refSplit(
            bytes, read, buffer,
            [&](std::span<const std::uint8_t> frame) { refParse(frame, batch.emplace_back()); },
            [&] {
                if (!batch.empty()) {
                    loop.post([records = std::exchange(batch, {}), &receiver] {
                        for (const RefRecord& record : records) {
                            receiver(record);
                        }
                    });
                }
                loop.runUntilIdle();
            });
    }
    if (delivered != state.iterations() * (bytes.size() / static_cast<std::size_t>(state.range(0)))) {
        state.SkipWithError("a frame was not delivered");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int frame : {64, 1024}) {
        for (int read : {1024, 65536}) {
            b->Args({frame, read});
        }
    }
}

// Many short repetitions: with the order shuffled, a burst of load on a shared machine lands on
// both sides of a pair, and the medians leave it out.
void repeated(benchmark::internal::Benchmark* b) {
    b->Apply(sizes)->MinTime(0.1)->Repetitions(15)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_DriverExtractUnpack)->Apply(repeated);
BENCHMARK(BM_DriverExtractUnpackKept)->Apply(repeated);
BENCHMARK(BM_DriverReceive)->Apply(repeated);
BENCHMARK(BM_RefSplitParse)->Apply(repeated);
BENCHMARK(BM_RefSplitParseKept)->Apply(repeated);
BENCHMARK(BM_RefSplitParsePostDeliver)->Apply(repeated);

}  // namespace

int main(int argc, char** argv) {
    // A flag given on the command line comes later and wins.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> flags(argv, argv + argc + 1);  // with the null that ends argv
    flags.insert(flags.begin() + (argc > 0 ? 1 : 0), interleave.data());
    int count = argc + 1;
    benchmark::Initialize(&count, flags.data());
    bench::RatioReporter reporter(
        "frame cutting and parsing, ours (extract + unpack through the codec's virtual unpack) beside "
        "plain split + parse with no codec, same checks and copies (goal: <= 1.5)",
        {bench::cpuNanoseconds()});
    for (const char* frameRead : {"64/1024", "64/65536", "1024/1024", "1024/65536"}) {
        const std::string args = frameRead;
        reporter.addPair("frame/read " + args + ", new record per frame: extract + unpack vs split + parse",
                         "BM_DriverExtractUnpack/" + args, "BM_RefSplitParse/" + args);
        reporter.addPair("frame/read " + args + ", one record kept: extract + unpack vs split + parse",
                         "BM_DriverExtractUnpackKept/" + args, "BM_RefSplitParseKept/" + args);
        reporter.addPair(
            "frame/read " + args +
                ", delivered: receive (one posted batch per read) vs split + parse, one posted vector",
            "BM_DriverReceive/" + args, "BM_RefSplitParsePostDeliver/" + args);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
