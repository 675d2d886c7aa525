#include "HeadlessAudio.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "AudioFiles.h"
#include "ISpeechEngine.h"
#include "libinterface/AudioBackend.h"
#include "libinterface/Engine.h"

namespace app {

namespace {

// One clocked stream: a thread of its own runs one capture and one render callback per period.
// Every operation comes from the engine's device under its mutex; the thread only calls the sink
// and the shared audio.
class HeadlessDevice final : public IAudioBackend {
public:
    explicit HeadlessDevice(std::shared_ptr<HeadlessAudio> audio) : m_audio(std::move(audio)) {
        m_in.resize(static_cast<std::size_t>(HeadlessAudio::kPeriodFrames) * kStreamChannels);
        m_out.resize(m_in.size());
    }
    ~HeadlessDevice() override { Close(); }
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;

    int Open(bool withInput, IAudioStreamSink* sink) override {
        if (m_open || sink == nullptr) {
            return -1;
        }
        m_sink = sink;
        m_input = withInput;
        m_open = true;
        return 0;
    }
    void Close() override {
        Stop();
        m_open = false;
        m_input = false;
        m_sink = nullptr;
    }
    int Start() override {
        if (!m_open) {
            return -1;
        }
        if (m_thread.joinable()) {
            return 0;
        }
        {
            std::lock_guard lock(m_clockMutex);
            m_stopping = false;
        }
        m_thread = std::thread([this] { clockLoop(); });
        return 0;
    }
    void Stop() override {
        if (!m_thread.joinable()) {
            return;
        }
        {
            std::lock_guard lock(m_clockMutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    bool IsOpen() const override { return m_open; }
    bool HasInput() const override { return m_input; }
    bool IsStarted() const override { return m_thread.joinable(); }
    void SetSessionListener(IAudioSessionListener*) override {}

private:
    void clockLoop() {
        const auto period = std::chrono::microseconds(1000000LL * HeadlessAudio::kPeriodFrames / kStreamRate);
        auto next = std::chrono::steady_clock::now();
        std::unique_lock lock(m_clockMutex);
        while (true) {
            next += period;
            if (m_wake.wait_until(lock, next, [this] { return m_stopping; })) {
                return;
            }
            lock.unlock();
            if (m_input) {
                m_audio->fillMicrophone(m_in.data(), HeadlessAudio::kPeriodFrames, m_generationSeen,
                                        m_position);
                m_sink->OnCaptureSamples(m_in.data(), HeadlessAudio::kPeriodFrames);
            }
            m_sink->OnRenderSamples(m_out.data(), HeadlessAudio::kPeriodFrames);
            m_audio->record(m_out.data(), HeadlessAudio::kPeriodFrames, next);
            lock.lock();
        }
    }

    std::shared_ptr<HeadlessAudio> m_audio;
    IAudioStreamSink* m_sink = nullptr;
    bool m_open = false;
    bool m_input = false;
    std::thread m_thread;
    std::mutex m_clockMutex;  // guards m_stopping
    std::condition_variable m_wake;
    bool m_stopping = false;
    // Clock thread only.
    std::vector<std::int16_t> m_in;
    std::vector<std::int16_t> m_out;
    std::uint64_t m_generationSeen = 0;
    std::size_t m_position = 0;
};

std::int64_t epochMsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

HeadlessAudio::Made HeadlessAudio::make(const Options& options) {
    std::vector<std::int16_t> talk;
    if (!options.talkFile.empty()) {
        auto loaded = voicelab::LoadStreamMono(options.talkFile);
        if (!loaded || loaded->empty()) {
            return {nullptr, "cannot read " + options.talkFile + " as a 16-bit PCM WAV file"};
        }
        talk = std::move(*loaded);
    }
    return {std::shared_ptr<HeadlessAudio>(new HeadlessAudio(std::move(talk), options)), {}};
}

HeadlessAudio::HeadlessAudio(std::vector<std::int16_t> talk, const Options& options)
    : m_talk(std::move(talk)),
      m_recordFile(options.recordFile),
      m_start(std::chrono::steady_clock::now()),
      m_startEpochMs(epochMsNow()) {
    if (!m_recordFile.empty()) {
        // Reserved at once, so that the clock threads never allocate.
        m_recording.assign(static_cast<std::size_t>(options.recordLimit.count()) * kRate, 0);
    }
}

room::SpeechEngineFactory HeadlessAudio::engines() {
    std::weak_ptr<HeadlessAudio> weak = weak_from_this();
    return {[weak]() -> ISpeechEngine* {
                auto audio = weak.lock();
                if (!audio) {
                    return nullptr;
                }
                EngineOptions options;
                options.backend = std::make_unique<HeadlessDevice>(std::move(audio));
                return CEngine::Create(std::move(options));
            },
            [](ISpeechEngine* engine) { (void)DestroySpeechEngine(engine); }};
}

void HeadlessAudio::startTalking() {
    m_talkGeneration.fetch_add(1, std::memory_order_release);
    m_talking.store(true, std::memory_order_release);
}

void HeadlessAudio::stopTalking() {
    m_talking.store(false, std::memory_order_release);
}

void HeadlessAudio::fillMicrophone(std::int16_t* out, int frames, std::uint64_t& generationSeen,
                                   std::size_t& position) {
    const std::uint64_t generation = m_talkGeneration.load(std::memory_order_acquire);
    if (generation != generationSeen) {
        generationSeen = generation;
        position = 0;
    }
    const bool talking = m_talking.load(std::memory_order_acquire) && !m_talk.empty();
    for (int i = 0; i < frames; ++i) {
        std::int16_t sample = 0;
        if (talking) {
            sample = m_talk[position];
            position = (position + 1) % m_talk.size();
        }
        out[2 * i] = sample;
        out[2 * i + 1] = sample;
    }
}

void HeadlessAudio::record(const std::int16_t* stereo, int frames, std::chrono::steady_clock::time_point at) {
    if (m_recordFile.empty()) {
        return;
    }
    // The period ended at `at`: it began one period earlier.
    const auto begin = at - std::chrono::microseconds(1000000LL * frames / kRate);
    const auto sinceStart = std::chrono::duration_cast<std::chrono::microseconds>(begin - m_start).count();
    if (sinceStart < 0) {
        return;
    }
    const auto first = static_cast<std::size_t>(sinceStart * kRate / 1000000);
    std::lock_guard lock(m_recordMutex);
    for (int i = 0; i < frames && first + static_cast<std::size_t>(i) < m_recording.size(); ++i) {
        m_recording[first + static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>((static_cast<int>(stereo[2 * i]) + stereo[2 * i + 1]) / 2);
    }
    m_recorded = std::max(m_recorded, std::min(first + static_cast<std::size_t>(frames), m_recording.size()));
}

bool HeadlessAudio::saveRecording() {
    if (m_recordFile.empty()) {
        return false;
    }
    std::lock_guard lock(m_recordMutex);
    return voicelab::SaveWav(m_recordFile, std::span<const std::int16_t>(m_recording.data(), m_recorded), 1,
                             kRate);
}

}  // namespace app
