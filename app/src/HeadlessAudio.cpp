/*
 * Gives voice engines a virtual sound device: its microphone serves samples of a talk file held in
 * memory, and its loudspeaker lays what was played into one recording. The static make reads and
 * opens the files before it builds the shared object, and engines returns a factory whose devices
 * call back into fillMicrophone and record. Recorded periods wait in the recording until the
 * writer thread's timer flushes them; saveRecording stops that thread, then finishes the file.
 * Placing and flushing both count frames from m_start.
 */
#include "HeadlessAudio.h"

#include <algorithm>

#include "SoundFiles.h"
#include "VirtualSound.h"

namespace app {

namespace {

// One engine's microphone: it plays the talk file from its start at each new talk.
class HeadlessMicrophone final : public IVirtualSource {
public:
    explicit HeadlessMicrophone(std::shared_ptr<HeadlessAudio> audio) : m_audio(std::move(audio)) {}
    void Fill(std::int16_t* out, int frames) override {
        m_audio->fillMicrophone(out, frames, m_generationSeen, m_position);
    }

private:
    std::shared_ptr<HeadlessAudio> m_audio;
    // Kept per microphone, so each engine rewinds by itself; one made during a talk starts at the
    // file's beginning.
    std::uint64_t m_generationSeen = 0;
    std::size_t m_position = 0;
};

// Every engine's loudspeaker writes into the one recording.
class HeadlessLoudspeaker final : public IVirtualSink {
public:
    explicit HeadlessLoudspeaker(std::shared_ptr<HeadlessAudio> audio) : m_audio(std::move(audio)) {}
    void Played(const std::int16_t* mono, int frames,
                std::chrono::steady_clock::time_point periodEnd) override {
        m_audio->record(mono, frames, periodEnd);
    }

private:
    std::shared_ptr<HeadlessAudio> m_audio;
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
        auto loaded = soundfiles::LoadStreamMono(options.talkFile, kRate);
        if (!loaded || loaded->empty()) {
            return {nullptr, "cannot read " + options.talkFile + " as a 16-bit PCM WAV file"};
        }
        talk = std::move(*loaded);
    }
    std::unique_ptr<RecordingFile> recording;
    if (!options.recordFile.empty()) {
        // Limits go over in frames: 600 s at 16000 Hz is 9,600,000, and the 8 s window 128,000.
        auto opened = RecordingFile::open({options.recordFile, kRate,
                                           static_cast<std::size_t>(options.recordLimit.count()) * kRate,
                                           static_cast<std::size_t>(kRecordWindow.count()) * kRate});
        if (!opened.file) {
            return {nullptr, opened.error};
        }
        recording = std::move(opened.file);
    }
    // The constructor is private, which rules out make_shared; engines needs a shared owner for
    // weak_from_this.
    return {std::shared_ptr<HeadlessAudio>(new HeadlessAudio(std::move(talk), std::move(recording))), {}};
}

HeadlessAudio::HeadlessAudio(std::vector<std::int16_t> talk, std::unique_ptr<RecordingFile> recording)
    : m_talk(std::move(talk)),
      m_start(std::chrono::steady_clock::now()),
      m_startEpochMs(epochMsNow()),
      m_recording(std::move(recording)) {
    if (m_recording) {
        m_writer = std::make_unique<platform::ThreadLoop>("recording");
        m_writer->startTimer(kWriteEvery, [this] { writeBehind(); });
    }
}

HeadlessAudio::~HeadlessAudio() {
    // Its tasks call into the recording.
    m_writer.reset();
}

void HeadlessAudio::writeBehind() {
    // Five seconds after the start the point lies at 3 s, so frames before 48,000 are due; during
    // the first two seconds none are.
    const auto point = std::chrono::steady_clock::now() - kWriteBehind;
    (void)m_recording->flushUpTo(point > m_start ? framesAt(point) : 0);
    m_writer->startTimer(kWriteEvery, [this] { writeBehind(); });
}

std::size_t HeadlessAudio::framesAt(std::chrono::steady_clock::time_point at) const {
    // Multiplying before dividing keeps the part below a second: 20,000 µs gives frame 320.
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(at - m_start).count();
    return since < 0 ? 0 : static_cast<std::size_t>(since * kRate / 1000000);
}

room::SpeechEngineFactory HeadlessAudio::engines() {
    // Weak, so the factory alone does not keep the audio alive; the devices it makes hold it
    // strongly.
    std::weak_ptr<HeadlessAudio> weak = weak_from_this();
    return {[weak]() -> ISpeechEngine* {
                auto audio = weak.lock();
                if (!audio) {
                    return nullptr;
                }
                return CreateVirtualSoundEngine(std::make_unique<HeadlessMicrophone>(audio),
                                                std::make_shared<HeadlessLoudspeaker>(audio), kPeriodFrames,
                                                kRate, 1);
            },
            [](ISpeechEngine* engine) { (void)DestroySpeechEngine(engine); }};
}

void HeadlessAudio::startTalking() {
    // A new number marks each talk, so a stop and start between two periods still rewinds the
    // file.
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
    // The empty check also guards the loop below, which could not advance and would divide by
    // zero.
    if (!m_talking.load(std::memory_order_acquire) || m_talk.empty()) {
        std::fill(out, out + frames, std::int16_t{0});
        return;
    }
    // Whole runs of the file at a time, wrapping at its end.
    int done = 0;
    while (done < frames) {
        // With a 500-sample file and 320 frames asked from position 320, the runs are 180 and then
        // 140, leaving position 140.
        const auto run = std::min(static_cast<std::size_t>(frames - done), m_talk.size() - position);
        std::copy_n(m_talk.begin() + static_cast<std::ptrdiff_t>(position), run, out + done);
        position = (position + run) % m_talk.size();
        done += static_cast<int>(run);
    }
}

void HeadlessAudio::record(const std::int16_t* mono, int frames, std::chrono::steady_clock::time_point at) {
    if (!m_recording) {
        return;
    }
    // The period ended at `at`: it began one period earlier.
    const auto begin = at - std::chrono::microseconds(1000000LL * frames / kRate);
    // framesAt turns earlier times into 0, which would lay this period over the recording's
    // beginning.
    if (begin < m_start) {
        return;
    }
    m_recording->add(std::span(mono, static_cast<std::size_t>(frames)), framesAt(begin));
}

std::chrono::milliseconds HeadlessAudio::recordingDropped() const {
    if (!m_recording) {
        return std::chrono::milliseconds{0};
    }
    // Sixteen frames make a millisecond, so 320 dropped frames give 20 and a remainder under 16 is
    // cut off.
    return std::chrono::milliseconds{static_cast<std::int64_t>(m_recording->framesDropped() * 1000 / kRate)};
}

bool HeadlessAudio::saveRecording() {
    if (!m_recording) {
        return false;
    }
    if (m_saved) {
        return false;
    }
    m_saved = true;
    if (m_writer) {
        // The timer's flush must not run beside finish, so the writer ends first.
        m_writer->stop();
    }
    return m_recording->finish();
}

}  // namespace app
