// The live video kept in step with a real voice session: two voice sessions through the fake voice
// server, real engines on clocked virtual devices, the anchor (10001) talking a tone in video
// synchronisation so that its engine stamps its capture with its wall clock; the viewer (10002)
// plays the anchor's live picture stream (the recorded clip looped by the live stream peer, its
// frames stamped from the same wall clock) and its sync asks its own voice session for the audio
// time. A lead moves the pictures' stamps: with a lead of L ms the voice reaches the viewer L ms
// ahead of the picture of the same time. Printed per lead, over 60 s after the first picture:
// |audio time - picture time| at each synchronisation tick (p50, p95, max), and the time from the
// first tick to the first 2 s that stay within 40 ms: with a lead of 2000 ms, the time to come back
// after a 2000-ms jump. After the runs a table gives the medians of the repetitions per lead
// (--benchmark_repetitions=5). Beside it, as before, the time from play to the first picture and
// the stream time of 80 frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TwoVoiceSessions.h"
#include "bench/RatioReporter.h"
#include "peers/StreamPeer.h"
#include "platform/Http.h"
#include "platform/Net.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/ThreadLoop.h"
#include "video/VideoManager.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kAnchor = 10001;
constexpr std::uint32_t kViewer = 10002;
constexpr auto kMeasured = 60s;
constexpr std::int64_t kGoalMs = 40;

std::vector<std::uint8_t> recording() {
    return peers::StreamPeer::readFile(std::string(VIDEO_FIXTURES_DIR) + "/testsrc2_320x240.stream");
}

std::uint32_t wallStampNow() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// The viewer's voice session as the video's partner, noting each tick's audio and picture times.
// Display loop; the samples are read once the play has stopped.
class Measured final : public video::VoiceSync {
public:
    Measured(video::VoiceSync& voice, Clock::time_point start) : m_voice(voice), m_start(start) {}
    std::uint32_t syncInvoke(std::uint32_t uin, std::uint32_t v) override {
        const std::uint32_t a = m_voice.syncInvoke(uin, v);
        if (a != 0 && v != 0) {
            std::lock_guard lock(m_mutex);
            m_samples.push_back(
                {std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count(),
                 static_cast<std::int32_t>(a - v)});
        }
        return a;
    }
    void notifyAudioPlay(std::uint32_t uin, std::uint32_t v) override { m_voice.notifyAudioPlay(uin, v); }
    void setClearAudioData(std::uint32_t uin, std::int32_t ms) override {
        m_voice.setClearAudioData(uin, ms);
    }

    struct Sample {
        std::int64_t at;
        std::int32_t diff;  // audio - picture
    };
    std::vector<Sample> samples() {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }

private:
    video::VoiceSync& m_voice;
    Clock::time_point m_start;
    std::mutex m_mutex;
    std::vector<Sample> m_samples;  // guarded by m_mutex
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

// From the first sample to the start of the first 2 s whose samples all lie within the goal; -1
// when none do.
double backWithinGoal(const std::vector<Measured::Sample>& samples) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::size_t j = i;
        while (j < samples.size() && samples[j].at - samples[i].at < 2000 &&
               std::abs(samples[j].diff) <= kGoalMs) {
            ++j;
        }
        if (j < samples.size() && samples[j].at - samples[i].at >= 2000) {
            return static_cast<double>(samples[i].at - samples.front().at);
        }
    }
    return -1;
}

// One run's figures; a time back within the goal of -1 means never.
struct SyncFigures {
    double p50 = -1;
    double p95 = -1;
    double max = -1;
    double back = -1;
};

// Per lead, every repetition's figures, for the table printed after the runs. Benchmark thread.
std::map<std::int64_t, std::vector<SyncFigures>>& figuresByLead() {
    static std::map<std::int64_t, std::vector<SyncFigures>> figures;
    return figures;
}

// The median of the runs' values, a run that never came back counting as the longest.
double medianOf(std::vector<double> values) {
    if (values.empty()) {
        return -1;
    }
    for (double& v : values) {
        v = v < 0 ? std::numeric_limits<double>::infinity() : v;
    }
    std::sort(values.begin(), values.end());
    const double m = values[(values.size() - 1) / 2];
    return std::isinf(m) ? -1 : m;
}

void printSyncTable() {
    std::printf(
        "\nAudio minus picture time at the sync ticks over %lld s, medians of the repetitions (goal "
        "p95 <= %lld ms)\n",
        static_cast<long long>(kMeasured.count()), static_cast<long long>(kGoalMs));
    std::printf("%10s %5s %8s %8s %8s  %s\n", "lead ms", "runs", "p50 ms", "p95 ms", "max ms",
                "back within the goal after the jump of the lead at the start");
    for (const auto& [lead, runs] : figuresByLead()) {
        auto column = [&runs = runs](double SyncFigures::*field) {
            std::vector<double> values;
            for (const auto& run : runs) {
                values.push_back(run.*field);
            }
            return medianOf(values);
        };
        const double back = column(&SyncFigures::back);
        const std::string backText =
            back < 0 ? "never" : std::to_string(static_cast<long long>(back)) + " ms";
        std::printf("%10lld %5zu %8.0f %8.0f %8.0f  %s\n", static_cast<long long>(lead), runs.size(),
                    column(&SyncFigures::p50), column(&SyncFigures::p95), column(&SyncFigures::max),
                    backText.c_str());
    }
}

// The anchor's session (a) on air: its engine stamps its capture with its wall clock.
bool startOnAir(benchvoice::TwoSessions& sessions) {
    if (!sessions.start(kAnchor, kViewer)) {
        return false;
    }
    (void)sessions.main.postAndWait([&] {
        sessions.a->enableSpeakMode(true);
        (void)sessions.a->startSpeak();
        (void)sessions.a->syncInvoke(kAnchor, 0);
    });
    return true;
}

void BM_SyncedPlay(benchmark::State& state) {
    const std::int64_t lead = state.range(0);
    for (auto _ : state) {
        benchvoice::TwoSessions sessions;
        if (!startOnAir(sessions)) {
            state.SkipWithError("the voice sessions did not join");
            return;
        }
        peers::LiveStreamPeer::Options options;
        options.frameRate = 15;
        options.firstStamp = static_cast<std::uint32_t>(wallStampNow() - lead);
        peers::LiveStreamPeer pictures(recording(), options);
        platform::NotificationCenter notifications(sessions.main);
        platform::StaticResolver resolver;
        resolver.add("127.0.0.1", {"127.0.0.1"});
        platform::HttpClient client(resolver);
        video::HttpStreamSource source(client);
        platform::FakeReachability reachability(platform::NetworkStatus::WiFi);
        FirstPicture view;
        std::shared_ptr<Measured> measured;
        std::unique_ptr<video::VideoManager> manager;
        const std::string url = pictures.url();
        (void)sessions.main.postAndWait([&] {
            view.start = Clock::now();
            measured = std::make_shared<Measured>(*sessions.b, view.start);
            manager = std::make_unique<video::VideoManager>(video::VideoManagerEnvironment{
                sessions.main, notifications, source, reachability, [&] { return url; }, measured, nullptr,
                nullptr, nullptr, nullptr});
            manager->setDelegate(&view);
            manager->start(kAnchor);
            manager->play();
        });
        const auto until = Clock::now() + 10s;
        while (view.firstAfter.load() < 0 && Clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(kMeasured);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - view.start).count());
        (void)sessions.main.postAndWait([&] { manager->stop(); });

        const auto samples = measured->samples();
        const std::int64_t from = view.firstAfter.load();
        std::vector<std::int64_t> gaps;
        std::vector<Measured::Sample> measuredPart;
        for (const auto& s : samples) {
            if (s.at >= from) {
                gaps.push_back(std::abs(s.diff));
                measuredPart.push_back(s);
            }
        }
        const auto c = manager->decoder()->counters();
        SyncFigures figures;
        figures.p50 = percentile(gaps, 0.50);
        figures.p95 = percentile(gaps, 0.95);
        figures.max = gaps.empty() ? -1 : static_cast<double>(*std::max_element(gaps.begin(), gaps.end()));
        figures.back = measuredPart.empty() ? -1 : backWithinGoal(measuredPart);
        figuresByLead()[lead].push_back(figures);
        state.counters["p50_ms"] = figures.p50;
        state.counters["p95_ms"] = figures.p95;
        state.counters["max_ms"] = figures.max;
        state.counters["back_ms"] = figures.back;
        state.counters["ticks"] = static_cast<double>(gaps.size());
        state.counters["first_ms"] = static_cast<double>(from);
        state.counters["shown"] = static_cast<double>(manager->shownFrames());
        state.counters["received"] = static_cast<double>(c.received);
        state.counters["pool_drop"] = static_cast<double>(c.poolDropped);
        state.counters["pictures_made"] = static_cast<double>(c.made);
        (void)sessions.main.postAndWait([&] { manager.reset(); });
    }
}

// The reference for the time to the first picture: the same clip's stream time until 80 video
// frames have arrived, read with a plain socket and no decoding.
void BM_StreamTimeOf80Frames(benchmark::State& state) {
    for (auto _ : state) {
        peers::StreamScript script;
        script.pace = 67ms;
        peers::StreamPeer peer(recording(), {script});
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
        while (after.load() < 0 && Clock::now() - start < 30s) {
            std::this_thread::sleep_for(5ms);
        }
        (void)loop.postAndWait([&] { client.cancel(id); });
        state.SetIterationTime(static_cast<double>(after.load()) / 1000.0);
        state.counters["first_ms"] = static_cast<double>(after.load());
    }
}

BENCHMARK(BM_SyncedPlay)
    ->Arg(0)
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
    for (const char* lead : {"0", "500", "-500", "2000", "-2000"}) {
        reporter.addPair(std::string("first picture shown, audio lead ") + lead +
                             " vs 80 frames arrived, read plainly, no decoding (less work)",
                         std::string("BM_SyncedPlay/") + lead, "BM_StreamTimeOf80Frames");
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSyncTable();
    benchmark::Shutdown();
    return 0;
}
