/*
 * Imitates a sound device: sources fill the microphone buffer, and the backend passes it to the
 * stream sink and collects what the sink renders. Step, the clock thread and RunDuePeriods are
 * three ways to drive the same callback routine, and the mode chosen at creation decides which of
 * them works. A stream has to be opened, then started; Open and Close both stop a running stream
 * first. One mutex guards the stream state and is held during the callbacks, while session events
 * use an atomic listener pointer and take no lock.
 */
#include "libinterface/VirtualAudioBackend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "libCSys/SysThread.h"

void CSilenceSource::Fill(std::int16_t* out, int frames) {
    std::fill(out, out + static_cast<std::ptrdiff_t>(frames) * kStreamChannels, std::int16_t{0});
}

void CToneSource::Fill(std::int16_t* out, int frames) {
    for (int i = 0; i < frames; ++i) {
        // The phase counts cycles, so a 480 Hz tone at 48000 Hz advances 0.01 a frame and repeats
        // after 100 frames.
        const auto sample =
            static_cast<std::int16_t>(std::lround(m_amplitude * std::sin(2.0 * std::numbers::pi * m_phase)));
        out[2 * i] = sample;
        out[2 * i + 1] = sample;
        m_phase += m_step;
        // Keeping only the fraction holds the phase below 1, so precision does not fade over a
        // long run.
        m_phase -= std::floor(m_phase);
    }
}

void CRampSource::Fill(std::int16_t* out, int frames) {
    for (int i = 0; i < frames; ++i) {
        out[2 * i] = static_cast<std::int16_t>(m_next);
        // The negation happens in int and then wraps to 16 bits: 1 gives -1, while 32768 gives
        // -32768 on both channels.
        out[2 * i + 1] = static_cast<std::int16_t>(static_cast<std::uint16_t>(-m_next));
        ++m_next;
    }
}

std::unique_ptr<CWavSource> CWavSource::FromFile(const std::string& path, bool loop) {
    std::optional<WavAudio> audio = ReadWavFile(path);
    return audio ? FromAudio(std::move(*audio), loop) : nullptr;
}

std::unique_ptr<CWavSource> CWavSource::FromAudio(WavAudio audio, bool loop) {
    // Fill copies frames without resampling, so audio at another rate would play at the wrong
    // speed and pitch.
    if (audio.sampleRate != kStreamRate || (audio.channels != 1 && audio.channels != 2)) {
        return nullptr;
    }
    return std::unique_ptr<CWavSource>(new CWavSource(std::move(audio), loop));
}

void CWavSource::Fill(std::int16_t* out, int frames) {
    // Whole runs of the file at a time: a callback costs a copy, not a test per frame.
    const auto channels = static_cast<std::size_t>(m_audio.channels);
    const std::size_t total = m_audio.samples.size() / channels;
    int done = 0;
    while (done < frames) {
        // The wrap is made only when more frames are wanted. With no samples at all, total is 0
        // and the test below still ends the call with silence, so looping empty audio cannot spin
        // forever.
        if (m_frame == total && m_loop) {
            m_frame = 0;
        }
        std::int16_t* to = out + 2 * static_cast<std::ptrdiff_t>(done);
        if (m_frame >= total) {
            std::fill(to, out + 2 * static_cast<std::ptrdiff_t>(frames), std::int16_t{0});
            return;
        }
        // With 1000 frames in total, the position at 900 and 480 wanted, the first run is 100
        // frames; a looped source then wraps and copies 380 more.
        const auto run =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(frames - done), total - m_frame));
        const std::int16_t* from = m_audio.samples.data() + m_frame * channels;
        if (channels == 2) {
            std::memcpy(to, from, sizeof(std::int16_t) * 2 * static_cast<std::size_t>(run));
        } else {
            for (int i = 0; i < run; ++i) {
                to[2 * i] = from[i];
                to[2 * i + 1] = from[i];
            }
        }
        m_frame += static_cast<std::size_t>(run);
        done += run;
    }
}

std::unique_ptr<CVirtualAudioBackend> CVirtualAudioBackend::Create(Options options) {
    // The upper limit makes each period fit one callback; RunCallbacksLocked would otherwise split
    // it and leave only the last piece in m_out for the sink.
    if (options.periodFrames < 1 || options.periodFrames > kMaxCallbackFrames ||
        !IsStreamFormat(options.format)) {
        return nullptr;
    }
    std::unique_ptr<CWavWriter> writer;
    if (!options.wavPath.empty()) {
        writer = CWavWriter::Create(options.wavPath, options.format.rate, options.format.channels);
        if (!writer) {
            return nullptr;
        }
    }
    return std::unique_ptr<CVirtualAudioBackend>(
        new CVirtualAudioBackend(std::move(options), std::move(writer)));
}

// Both buffers get their largest size once, so the callbacks never have to resize them.
CVirtualAudioBackend::CVirtualAudioBackend(Options options, std::unique_ptr<CWavWriter> writer)
    : m_options(std::move(options)),
      m_writer(std::move(writer)),
      m_in(static_cast<std::size_t>(kMaxCallbackFrames) * kStreamChannels),
      m_out(static_cast<std::size_t>(kMaxCallbackFrames) * kStreamChannels) {}

CVirtualAudioBackend::~CVirtualAudioBackend() {
    Close();
}

int CVirtualAudioBackend::Open(bool withInput, IAudioStreamSink* sink) {
    std::unique_lock lock(m_mutex);
    // The old stream ends before its sink is replaced. A refused Open therefore leaves the backend
    // closed, not on the previous stream.
    StopLocked(lock);
    m_open = false;
    m_sink = nullptr;
    if (sink == nullptr || !m_outputAvailable || (withInput && !m_inputAvailable)) {
        return -1;
    }
    m_open = true;
    m_input = withInput;
    m_sink = sink;
    ++m_openCount;
    return 0;
}

void CVirtualAudioBackend::Close() {
    std::unique_lock lock(m_mutex);
    StopLocked(lock);
    m_open = false;
    m_input = false;
    m_sink = nullptr;
}

int CVirtualAudioBackend::Start() {
    std::lock_guard lock(m_mutex);
    if (!m_open) {
        return -1;
    }
    // A second Start on a running stream succeeds and changes nothing, so there is at most one
    // clock to start.
    if (!m_started) {
        m_started = true;
        m_tickedStart.reset();
        m_tickedRun = 0;
        if (m_options.mode == Mode::kClocked) {
            // The thread is created with the lock held, so its first wait begins only after Start
            // has finished. It keeps the current generation to recognise its own stop.
            m_clock = std::thread(&CVirtualAudioBackend::ClockLoop, this, m_clockGeneration);
        }
    }
    return 0;
}

void CVirtualAudioBackend::Stop() {
    std::unique_lock lock(m_mutex);
    StopLocked(lock);
}

void CVirtualAudioBackend::StopLocked(std::unique_lock<std::mutex>& lock) {
    if (!m_started) {
        return;
    }
    m_started = false;
    // The clock watches the generation and not m_started, because a new Start could set that flag
    // again while the lock is free below; the old clock still sees a changed number and ends.
    ++m_clockGeneration;
    m_wake.notify_all();
    // Moving the thread out leaves m_clock empty, since assigning a new thread over a joinable one
    // would terminate the program.
    std::thread clock = std::move(m_clock);
    if (clock.joinable()) {
        // The clock takes the stream lock for each period, so it must be free while it ends.
        lock.unlock();
        clock.join();
        lock.lock();
    }
    // Flushing at each stop brings the WAV header up to date; a later start goes on appending to
    // the same file.
    if (m_writer) {
        m_writer->Flush();
    }
}

bool CVirtualAudioBackend::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool CVirtualAudioBackend::HasInput() const {
    std::lock_guard lock(m_mutex);
    return m_open && m_input;
}

bool CVirtualAudioBackend::IsStarted() const {
    std::lock_guard lock(m_mutex);
    return m_started;
}

void CVirtualAudioBackend::SetSessionListener(IAudioSessionListener* listener) {
    m_listener.store(listener, std::memory_order_release);
}

void CVirtualAudioBackend::SetSource(std::unique_ptr<IVirtualSource> source) {
    // The lock is held for whole callbacks, so a source is swapped between them and never during a
    // Fill.
    std::lock_guard lock(m_mutex);
    m_source = std::move(source);
}

void CVirtualAudioBackend::SetHardwareAvailable(bool output, bool input) {
    // Only Open reads these flags; a stream that is already running carries on.
    std::lock_guard lock(m_mutex);
    m_outputAvailable = output;
    m_inputAvailable = input;
}

int CVirtualAudioBackend::OpenCount() const {
    std::lock_guard lock(m_mutex);
    return m_openCount;
}

// Needs the stream lock and a started stream. The sink is called with the lock held, so it must
// not call back into methods of this backend that take it, or it would deadlock.
void CVirtualAudioBackend::RunCallbacksLocked(int frames) {
    while (frames > 0) {
        // A request for 10000 frames becomes callbacks of 8192 and 1808.
        const int n = std::min(frames, kMaxCallbackFrames);
        const auto samples = static_cast<std::ptrdiff_t>(n) * m_options.format.channels;
        // Capture comes before render, so the sink has the microphone's frames when it produces
        // the output for the same stretch of time.
        if (m_input) {
            if (m_source) {
                m_source->Fill(m_in.data(), n);
            } else {
                std::fill(m_in.begin(), m_in.begin() + samples, std::int16_t{0});
            }
            m_sink->OnCaptureSamples(m_in.data(), n);
        }
        m_sink->OnRenderSamples(m_out.data(), n);
        // Only stepped mode records; in the other modes the recording would grow for as long as
        // the stream runs.
        if (m_options.mode == Mode::kStepped) {
            m_recording.insert(m_recording.end(), m_out.begin(), m_out.begin() + samples);
        }
        if (m_writer) {
            // A failed write to the file is ignored so that the stream keeps running.
            static_cast<void>(m_writer->Write(m_out.data(), static_cast<std::size_t>(samples)));
        }
        frames -= n;
    }
}

int CVirtualAudioBackend::Step(int frames) {
    std::lock_guard lock(m_mutex);
    if (m_options.mode != Mode::kStepped || !m_started || frames <= 0) {
        return 0;
    }
    RunCallbacksLocked(frames);
    return frames;
}

void CVirtualAudioBackend::ReserveRecording(std::size_t frames) {
    std::lock_guard lock(m_mutex);
    m_recording.reserve(m_recording.size() + frames * static_cast<std::size_t>(m_options.format.channels));
}

std::vector<std::int16_t> CVirtualAudioBackend::TakeRecording() {
    std::lock_guard lock(m_mutex);
    // The storage leaves with the samples, so room reserved earlier is gone after this call.
    return std::exchange(m_recording, {});
}

void CVirtualAudioBackend::ClearRecording() {
    std::lock_guard lock(m_mutex);
    m_recording.clear();
}

void CVirtualAudioBackend::ClockLoop(std::uint64_t generation) {
    SysNameThisThread("voice device");
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(m_options.periodFrames) / m_options.format.rate));
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(m_mutex);
    while (true) {
        // The deadline advances from the previous deadline, not from the current time, so a late
        // wake-up does not shift the periods after it.
        next += period;
        // The wait releases the lock, which lets other threads stop the stream or change the
        // source between periods. True means that the generation has changed.
        if (m_wake.wait_until(lock, next, [&] { return m_clockGeneration != generation; })) {
            return;
        }
        RunCallbacksLocked(m_options.periodFrames);
        if (m_options.sink) {
            // A period is never longer than one callback, so the output buffer holds all of it.
            m_options.sink->Played(m_out.data(), m_options.periodFrames, next);
        }
        ++m_periods;
        m_periodDone.notify_all();
    }
}

void CVirtualAudioBackend::RunDuePeriods(std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(m_mutex);
    if (m_options.mode != Mode::kTicked || !m_started) {
        return;
    }
    // 480 frames at 48000 Hz make 10000000 ns, or 10 ms.
    const std::chrono::nanoseconds period(std::int64_t{1000000000} * m_options.periodFrames /
                                          m_options.format.rate);
    if (!m_tickedStart) {
        // Placing the start one period back makes exactly one period due on the first call.
        m_tickedStart = now - period;
        m_tickedRun = 0;
    }
    // Adding half a period rounds to the nearest count: with 10 ms periods, 24 ms after the start
    // gives 2 and 26 ms gives 3.
    std::int64_t due = (now - *m_tickedStart + period / 2) / period;
    if (due - m_tickedRun > kMaxCatchUpPeriods) {
        // With 5 periods run and 20 due, the gap of 15 is over the limit, so the count jumps to 19
        // and one period runs. A gap of exactly 10 is still caught up in full.
        m_tickedRun = due - 1;
    }
    for (; m_tickedRun < due; ++m_tickedRun) {
        RunCallbacksLocked(m_options.periodFrames);
        if (m_options.sink) {
            // The end is counted from the start and not from now, so the sink gets evenly spaced
            // times even when several periods run in one call.
            const auto end = *m_tickedStart + period * (m_tickedRun + 1);
            m_options.sink->Played(m_out.data(), m_options.periodFrames,
                                   std::chrono::time_point_cast<std::chrono::steady_clock::duration>(end));
        }
        ++m_periods;
    }
    m_periodDone.notify_all();
}

bool CVirtualAudioBackend::WaitForPeriods(std::uint64_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The count is relative to this moment; m_periods is not reset by a new start.
    const std::uint64_t target = m_periods + count;
    return m_periodDone.wait_for(lock, timeout, [&] { return m_periods >= target; });
}

void CVirtualAudioBackend::BeginInterruption() {
    // The stream lock is not held here, so the listener may stop or reopen the stream from within
    // the event.
    if (IAudioSessionListener* listener = m_listener.load(std::memory_order_acquire)) {
        listener->OnInterruption(true, false);
    }
}

void CVirtualAudioBackend::EndInterruption(bool shouldResume) {
    if (IAudioSessionListener* listener = m_listener.load(std::memory_order_acquire)) {
        listener->OnInterruption(false, shouldResume);
    }
}

void CVirtualAudioBackend::ChangeHardwareVolume() {
    if (IAudioSessionListener* listener = m_listener.load(std::memory_order_acquire)) {
        listener->OnHardwareVolumeChanged();
    }
}
