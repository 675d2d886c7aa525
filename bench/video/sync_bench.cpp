// A scripted run of the whole live-video pipeline against the fake content-delivery server sending
// the recorded stream at its own pace, with a voice side that models the engine's synchronised
// mode: the anchor's audio is held until the first notification, then played in real time while
// it has arrived, and dropped on request. The audio reaches the engine ahead of (or behind) the
// video of the same time by a start offset. Printed per offset: |audio - video| at each
// synchronisation tick (p50, p95 after the first 5 s), the time from play to the first picture
// beside the stream time of 80 frames (50 decoded and not shown, 30 to fill the reorder window)
// measured on the same server, what became of the frames received, peak queue depths and the
// peak resident memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/RatioReporter.h"
#include "peers/StreamPeer.h"
#include "platform/Http.h"
#include "platform/Net.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/ThreadLoop.h"
#include "video/VideoManager.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;  // the 8-second recording three times over

std::vector<std::uint8_t> recording() {
    return peers::StreamPeer::readFile(std::string(VIDEO_FIXTURES_DIR) + "/testsrc2_320x240.stream");
}

peers::StreamScript livePace() {
    peers::StreamScript script;
    script.pace = std::chrono::milliseconds{67};
    script.rounds = kRounds;
    return script;
}

double peakResidentMegabytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// The engine's jitter channel for the anchor in synchronised mode. Called on the display loop only.
class EngineScript final : public video::VoiceSync {
public:
    static constexpr std::int64_t kHeldLimit = 3000;  // the most audio the channel keeps, ms

    EngineScript(std::int64_t lead, Clock::time_point start, const video::VideoDecoder& decoder)
        : m_lead(lead), m_start(start), m_decoder(decoder) {}

    std::uint32_t syncInvoke(std::uint32_t, std::uint32_t v) override {
        advance();
        const std::uint32_t a = m_released && m_pos > 0 ? static_cast<std::uint32_t>(m_pos) : 0;
        if (a != 0 && v != 0) {
            m_samples.push_back({m_now, std::abs(std::int64_t{a} - std::int64_t{v})});
        }
        if (std::getenv("VIDEO_SYNC_TRACE") != nullptr) {
            std::fprintf(
                stderr, "t %lld a %u v %u held %llu pics %llu status %d\n", static_cast<long long>(m_now), a,
                v, static_cast<unsigned long long>(m_decoder.getFrameCount()),
                static_cast<unsigned long long>(m_decoder.getBufferedFrameCount()), m_decoder.acc_status());
        }
        m_peakHeld = std::max<std::uint64_t>(m_peakHeld, m_decoder.getFrameCount());
        m_peakEncoded =
            std::max(m_peakEncoded, const_cast<video::VideoDecoder&>(m_decoder).encodedQueue().count());
        m_peakPictures = std::max(m_peakPictures, m_decoder.getBufferedFrameCount());
        return a;
    }
    void notifyAudioPlay(std::uint32_t, std::uint32_t) override {
        advance();
        if (!m_released) {
            m_released = true;
            // Playout begins with the oldest audio the channel still holds.
            m_pos = std::max<std::int64_t>(1, available() - kHeldLimit);
        }
    }
    void setClearAudioData(std::uint32_t, std::int32_t ms) override {
        advance();
        ++m_clears;
        m_pos = std::min(m_pos + std::max(ms, 0), std::max(m_pos, available()));
    }

    struct Sample {
        std::int64_t at;
        std::int64_t gap;
    };
    std::vector<Sample> m_samples;
    std::uint64_t m_peakHeld = 0;
    std::uint64_t m_peakEncoded = 0;
    std::uint64_t m_peakPictures = 0;
    int m_clears = 0;

private:
    // The server sends a frame every 67 ms for 66.7 ms of stream time: the audio follows the same
    // sender's clock, so that the run measures the synchronisation rather than a drift between
    // two senders.
    static constexpr double kSenderRate = (1000.0 / 15.0) / 67.0;
    // The newest audio time stamp that has reached the engine.
    [[nodiscard]] std::int64_t available() const {
        return std::llround(double(m_now + m_lead) * kSenderRate);
    }
    void advance() {
        const std::int64_t now =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
        const std::int64_t before = m_now;
        m_now = now;
        if (m_released) {
            m_pos = std::min<std::int64_t>(m_pos + std::llround(double(now - before) * kSenderRate),
                                           std::max(m_pos, available()));
        }
    }

    std::int64_t m_lead;
    Clock::time_point m_start;
    const video::VideoDecoder& m_decoder;
    std::int64_t m_now = 0;
    std::int64_t m_pos = 0;
    bool m_released = false;
};

struct FirstPicture final : video::VideoViewDelegate {
    Clock::time_point start;
    std::atomic<std::int64_t> firstAfter{-1};
    void onShowNoneAnchor() override {}
    void onShowLoading() override {}
    void onShowVideoLap() override {}
    void onShowVideoFrame(std::shared_ptr<const video::VideoImage>) override {
        if (firstAfter.load() < 0) {
            firstAfter.store(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        }
    }
};

double percentile(std::vector<std::int64_t> values, double p) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return static_cast<double>(values[std::min(at, values.size() - 1)]);
}

void BM_SyncedPlay(benchmark::State& state) {
    const std::int64_t lead = state.range(0);
    for (auto _ : state) {
        peers::StreamPeer peer(recording(), {livePace()});
        platform::ThreadLoop main("main");
        platform::NotificationCenter notifications(main);
        platform::StaticResolver resolver;
        resolver.add("127.0.0.1", {"127.0.0.1"});
        platform::HttpClient client(resolver);
        video::HttpStreamSource source(client);
        platform::FakeReachability reachability(platform::NetworkStatus::WiFi);
        std::unique_ptr<EngineScript> engine;
        FirstPicture view;
        std::unique_ptr<video::VideoManager> manager;
        const std::string url = peer.url();
        (void)main.postAndWait([&] {
            manager = std::make_unique<video::VideoManager>(video::VideoManagerEnvironment{
                main, notifications, source, reachability, [&] { return url; }, [&] { return engine.get(); },
                nullptr, nullptr, nullptr, nullptr});
            manager->setDelegate(&view);
            manager->start(1234);
            view.start = Clock::now();
            engine = std::make_unique<EngineScript>(lead, view.start, *manager->decoder());
            manager->play();
        });
        const auto streamTime = std::chrono::milliseconds{67 * 120 * kRounds};
        std::this_thread::sleep_for(streamTime + std::chrono::milliseconds{1500});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - view.start).count());
        (void)main.postAndWait([&] { manager->stop(); });

        std::vector<std::int64_t> gaps;
        for (const auto& s : engine->m_samples) {
            // From 5 s after play until the stream's last frame was sent.
            if (s.at >= 5000 && s.at <= streamTime.count()) {
                gaps.push_back(s.gap);
            }
        }
        const auto c = manager->decoder()->counters();
        const auto shown = manager->shownFrames();
        state.counters["p50_ms"] = percentile(gaps, 0.50);
        state.counters["p95_ms"] = percentile(gaps, 0.95);
        state.counters["ticks"] = static_cast<double>(gaps.size());
        state.counters["first_ms"] = static_cast<double>(view.firstAfter.load());
        state.counters["rss_MB"] = peakResidentMegabytes();
        state.counters["received"] = static_cast<double>(c.received);
        state.counters["shown"] = static_cast<double>(shown);
        state.counters["discarded"] = static_cast<double>(c.discarded);
        state.counters["key_skip"] = static_cast<double>(c.keySkipped);
        state.counters["no_pic"] = static_cast<double>(c.noPicture);
        state.counters["refused"] = static_cast<double>(c.refused);
        state.counters["pic_left"] = static_cast<double>(c.pictures - shown);
        state.counters["not_taken"] = static_cast<double>(c.received - c.taken);
        state.counters["peak_held"] = static_cast<double>(engine->m_peakHeld);
        state.counters["peak_enc"] = static_cast<double>(engine->m_peakEncoded);
        state.counters["peak_pic"] = static_cast<double>(engine->m_peakPictures);
        state.counters["clears"] = engine->m_clears;
        (void)main.postAndWait([&] { manager.reset(); });
    }
}

// The reference for the time to the first picture: the same server's stream time until 80 video
// frames have arrived, read with a plain socket and no decoding.
void BM_StreamTimeOf80Frames(benchmark::State& state) {
    for (auto _ : state) {
        peers::StreamPeer peer(recording(), {livePace()});
        platform::ThreadLoop loop("reader");
        platform::StaticResolver resolver;
        resolver.add("127.0.0.1", {"127.0.0.1"});
        platform::HttpClient client(resolver);
        std::mutex mutex;
        std::vector<std::uint8_t> body;
        std::atomic<std::int64_t> after{-1};
        const auto start = Clock::now();
        platform::HttpRequest request;
        request.url = peer.url();
        std::size_t frames = 0;
        std::size_t at = 0;
        platform::HttpClient::StreamHandler handler;
        handler.onData = [&](std::vector<std::uint8_t> piece) {
            std::lock_guard lock(mutex);
            body.insert(body.end(), piece.begin(), piece.end());
            while (at + 26 <= body.size()) {
                const std::size_t length = std::size_t{body[at]} | std::size_t{body[at + 1]} << 8 |
                                           std::size_t{body[at + 2]} << 16 | std::size_t{body[at + 3]} << 24;
                if (at + 26 + length > body.size()) {
                    break;
                }
                frames += body[at + 8] == 2 ? 1 : 0;
                at += 26 + length;
                if (frames == 80 && after.load() < 0) {
                    after.store(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
                }
            }
        };
        const auto id = client.stream(std::move(request), loop, std::move(handler));
        while (after.load() < 0 && Clock::now() - start < std::chrono::seconds{30}) {
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
        }
        (void)loop.postAndWait([&] { client.cancel(id); });
        state.SetIterationTime(static_cast<double>(after.load()) / 1000.0);
        state.counters["first_ms"] = static_cast<double>(after.load());
    }
}

BENCHMARK(BM_SyncedPlay)
    ->Arg(500)
    ->Arg(-500)
    ->Arg(2000)
    ->Arg(-2000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamTimeOf80Frames)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("Time from play to the first picture beside the stream time of 80 frames",
                                  {bench::counter("first_ms", "ms")});
    for (const char* lead : {"500", "-500", "2000", "-2000"}) {
        reporter.addPair(std::string("first picture, audio lead ") + lead,
                         std::string("BM_SyncedPlay/") + lead, "BM_StreamTimeOf80Frames");
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
