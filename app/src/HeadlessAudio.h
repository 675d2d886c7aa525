#pragma once
// Sound for the headless client without a sound card: every voice engine it makes gets a virtual
// device run by the engine's render tick (20-ms periods at the engine's own 16000 Hz mono, so that
// no format conversion runs between the device and the voice codecs) whose microphone plays a WAV file
// while the client talks and whose loudspeaker writes into one recording laid on the process's own time line,
// so that a voice session that ends and starts again (a reconnect) leaves no shift in the file. The
// recording goes to its file as it comes (RecordingFile), a few seconds behind: its memory is the
// same for a minute and for a day.
//
// Threads: the main loop starts and stops talking and saves the recording; each engine's render
// thread fills the microphone and adds to the recording; the "recording" thread writes it out once
// a second. The talk flag and its generation are atomics; the recording guards its own window.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RecordingFile.h"
#include "platform/ThreadLoop.h"
#include "room/VoiceEngineManager.h"

namespace app {

class HeadlessAudio : public std::enable_shared_from_this<HeadlessAudio> {
public:
    static constexpr int kRate = 16000;
    // 20 ms, the engine's render tick, which runs the device's periods: one period per tick.
    static constexpr int kPeriodFrames = kRate / 50;

    struct Options {
        // The talk file (any 16-bit PCM WAV the converters serve); empty for a silent microphone.
        std::string talkFile;
        // Where the recording goes; empty for none.
        std::string recordFile;
        // How long the recording may grow.
        std::chrono::seconds recordLimit{600};
    };

    // A period is written out once it is this far behind the clock: a render thread held up for
    // less still finds its place.
    static constexpr std::chrono::seconds kWriteBehind{2};
    static constexpr std::chrono::seconds kWriteEvery{1};
    // The frames held for the file: the delay and a turn of the writer, with room to spare.
    static constexpr std::chrono::seconds kRecordWindow{8};

    // None, with the reason, when the talk file cannot be read or the recording's file made.
    struct Made {
        std::shared_ptr<HeadlessAudio> audio;
        std::string error;
    };
    [[nodiscard]] static Made make(const Options& options);

    // Engines on clocked devices of this audio.
    [[nodiscard]] room::SpeechEngineFactory engines();

    // The wall time (milliseconds since 1970) of the recording's first frame, and the same moment
    // on the steady clock.
    [[nodiscard]] std::int64_t recordStartEpochMs() const { return m_startEpochMs; }
    [[nodiscard]] std::chrono::steady_clock::time_point recordStart() const { return m_start; }

    // Main loop: the microphone plays the talk file from its start until stopTalking.
    void startTalking();
    void stopTalking();
    [[nodiscard]] bool hasTalkFile() const { return !m_talk.empty(); }
    [[nodiscard]] double talkSeconds() const { return static_cast<double>(m_talk.size()) / kRate; }

    // Ends the recording and completes its file; false when the file could not take it all (or
    // none was asked for). What plays later is not recorded.
    bool saveRecording();
    // How much of what played could not be placed in the file (a render thread held up for longer
    // than the writer waits).
    [[nodiscard]] std::chrono::milliseconds recordingDropped() const;

    // Render threads.
    // frames of mono microphone input.
    void fillMicrophone(std::int16_t* out, int frames, std::uint64_t& generationSeen, std::size_t& position);
    // frames of mono output played at the given steady time.
    void record(const std::int16_t* mono, int frames, std::chrono::steady_clock::time_point at);

    ~HeadlessAudio();
    HeadlessAudio(const HeadlessAudio&) = delete;
    HeadlessAudio& operator=(const HeadlessAudio&) = delete;

private:
    HeadlessAudio(std::vector<std::int16_t> talk, std::unique_ptr<RecordingFile> recording);
    // The recording's thread: what is far enough behind the clock goes to the file.
    void writeBehind();
    [[nodiscard]] std::size_t framesAt(std::chrono::steady_clock::time_point at) const;

    std::vector<std::int16_t> m_talk;  // kRate mono; read only after construction
    std::atomic<bool> m_talking{false};
    std::atomic<std::uint64_t> m_talkGeneration{0};
    const std::chrono::steady_clock::time_point m_start;
    const std::int64_t m_startEpochMs;

    // None without a recording; ended by saveRecording.
    const std::unique_ptr<RecordingFile> m_recording;
    // Stopped before the recording is completed or goes.
    std::unique_ptr<platform::ThreadLoop> m_writer;
    bool m_saved = false;  // main loop
};

}  // namespace app
