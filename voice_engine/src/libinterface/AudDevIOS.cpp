/*
 * Runs one backend audio stream for both playback and capture. Writers fill one ring per render
 * channel; the render path mixes the rings and OnRenderSamples hands the mix to the backend. Input
 * takes the other way, from OnCaptureSamples through the capture path and its ring to ReadCapture.
 * Starting capture or a channel builds, opens and starts the stream on demand, and stopping the
 * last user stops it. Methods ending in Locked expect the device mutex to be held; the capture
 * path and ring have a second mutex, which is taken after the device mutex when both are needed.
 */
#include "libinterface/AudDevIOS.h"

#include <chrono>
#include <cstdio>

#include "libOSCpp/SysLog.h"

namespace {

bool IsChannelIndex(int index) {
    return index >= 0 && index < CAudDevIOS::kRenderChannels;
}

}  // namespace

CAudDevIOS::CAudDevIOS(std::unique_ptr<IAudioBackend> backend)
    : m_backend(std::move(backend)),
      m_streamFormat(m_backend != nullptr ? m_backend->Format() : StreamFormat{}),
      m_renderPath(m_rndRing, m_streamFormat),
      m_capturePath(&m_capRing, m_streamFormat) {
    ENGINE_ASSERT(m_backend != nullptr);
    ENGINE_ASSERT(IsStreamFormat(m_streamFormat));
    // A ring whose storage could not be had holds nothing: its transfers all fail, which the nodes
    // treat as an empty or full ring.
    static_cast<void>(m_capRing.Create(kRingBytes));
    for (int i = 0; i < kRenderChannels; ++i) {
        static_cast<void>(m_rndRing[i].Create(0));
        static_cast<void>(m_rndRing[i].Resize(kRingBytes));
        m_rndFormat[i] = {kStreamRate, kStreamChannels};
    }
}

CAudDevIOS::~CAudDevIOS() {
    UninitSession();
}

void CAudDevIOS::InitSession() {
    // Not under the device mutex: the backend may report an event at once, which takes it.
    m_backend->SetSessionListener(this);
    std::lock_guard lock(m_mutex);
    m_session.initialised = true;
    m_session.volumeListener = true;
    m_session.active = true;
    m_session.category = SessionCategory::kMediaPlayback;
    m_session.mode = SessionMode::kDefault;
    m_session.preferredSampleRate = kListenHardwareRate;
    m_session.mixWithOthers = true;
}

void CAudDevIOS::UninitSession() {
    // Not under the device mutex: the backend waits for an event under way, which takes it.
    m_backend->SetSessionListener(nullptr);
    std::lock_guard lock(m_mutex);
    m_session.volumeListener = false;
    m_session.active = false;
    DisposeGraphLocked();
}

int CAudDevIOS::CreateGraph() {
    std::lock_guard lock(m_mutex);
    return CreateGraphLocked();
}

// Sets up both paths and opens the stream, but does not start it. An unsupported format is only
// logged; a stream that cannot be opened is the one failure.
int CAudDevIOS::CreateGraphLocked() {
    EngineLog(GeneralLog(), "Configuring and then initializing audio processing graph");
    if (m_graphInit) {
        return 0;
    }
    // The paths are built at the stored formats: a format asked for before the hardware could be
    // opened still holds once it can.
    m_mixFormat = GetOutPutFormatLocked();
    if (m_renderPath.SetOutputFormat(m_mixFormat.rate, m_mixFormat.channels) != 0) {
        EngineLog(GeneralLog(), "CreateGraph: some render channel format is not supported\n");
    }
    for (int i = 0; i < kRenderChannels; ++i) {
        if (m_renderPath.SetChannelFormat(i, m_rndFormat[i].rate, m_rndFormat[i].channels) != 0) {
            EngineLog(GeneralLog(), "CreateGraph: render channel %d format not supported\n", i);
        }
    }
    {
        // Lock order: device mutex first, capture mutex second. ReadCapture takes only the second,
        // so a reader waits for the format change but not for the hardware to open.
        std::lock_guard captureLock(m_captureMutex);
        if (m_capturePath.SetFormat(m_capFormat.rate, m_capFormat.channels) != 0) {
            EngineLog(GeneralLog(), "CreateGraph: capture format not supported\n");
        }
    }
    // On failure m_graphInit stays false, so the next start goes through the whole setup again.
    if (OpenIoLocked() != 0) {
        return -1;
    }
    m_graphInit = true;
    SetOutputVolumeLocked(m_volume);
    m_session.category = SessionCategory::kMediaPlayback;
    m_session.mixWithOthers = true;
    return 0;
}

void CAudDevIOS::DisposeGraph() {
    std::lock_guard lock(m_mutex);
    DisposeGraphLocked();
}

void CAudDevIOS::DisposeGraphLocked() {
    // A stream is present only while the graph is initialised, so without a graph there is nothing
    // to close.
    if (m_graphInit) {
        CloseIoLocked();
    }
    m_graphInit = false;
    m_running.store(false, std::memory_order_relaxed);
    // Zero matches no real rate, so the next UpdateOutputFormatLocked gets past its early return
    // and looks at the format afresh.
    m_currentOutputRate = 0;
}

// Opens the stream for the current mode and records in m_ioSubtype what was really opened. After
// the fallback to output only, m_speakMode stays true, so a later open tries for the input again.
int CAudDevIOS::OpenIoLocked() {
    if (m_backend->Open(m_speakMode, this) == 0) {
        m_ioSubtype = m_speakMode ? IoSubtype::kVoiceProcessingIO : IoSubtype::kPlainIO;
        m_ioPresent = true;
        return 0;
    }
    EngineLog(GeneralLog(), "Adding IO nodes to audio processing graph result:%ld\n", -1L);
    // Without a usable input the user can still listen: speak mode falls back to output only.
    if (m_speakMode && m_backend->Open(false, this) == 0) {
        m_ioSubtype = IoSubtype::kPlainIO;
        m_ioPresent = true;
        return 0;
    }
    m_ioPresent = false;
    return -1;
}

void CAudDevIOS::CloseIoLocked() {
    // The flag keeps Close paired with a successful Open, however often this is called.
    if (m_ioPresent) {
        m_backend->Close();
        m_ioPresent = false;
    }
}

int CAudDevIOS::StartGraph() {
    std::lock_guard lock(m_mutex);
    return StartGraphLocked();
}

// Brings the stream up from whatever state it is in: builds the graph, reopens a lost stream, then
// starts it. m_running is set only at the end, so after a failed first start the next StartCapture
// or StartRender tries again.
int CAudDevIOS::StartGraphLocked() {
    if (!m_graphInit && CreateGraphLocked() != 0) {
        return -1;
    }
    // A stream the hardware dropped (its sound server went away) is opened anew: starting the one
    // left would only set a flag.
    if (m_ioPresent && !m_backend->IsOpen()) {
        CloseIoLocked();
    }
    if (!m_ioPresent && OpenIoLocked() != 0) {
        return -1;
    }
    // Only a stopped stream has its paths reset; one already running keeps the audio it is
    // playing.
    if (!m_backend->IsStarted()) {
        m_renderPath.Reset();
        {
            std::lock_guard captureLock(m_captureMutex);
            m_capturePath.Reset();
        }
        if (m_backend->Start() != 0) {
            EngineLog(GeneralLog(), "StartGraph: the stream did not start\n");
            return -1;
        }
    }
    m_running.store(true, std::memory_order_relaxed);
    return 0;
}

void CAudDevIOS::StopGraph() {
    std::lock_guard lock(m_mutex);
    StopGraphLocked();
}

// Leaves m_capturing and the channels' active flags alone, so a restart after an interruption or a
// mode change carries on with the same users. The audio waiting in the rings is dropped.
void CAudDevIOS::StopGraphLocked() {
    m_backend->Stop();
    m_running.store(false, std::memory_order_relaxed);
    ResetRingsLocked();
}

void CAudDevIOS::ResetRingsLocked() {
    ResetCapture();
    for (CSafeRingBuf& ring : m_rndRing) {
        ring.Reset();
    }
    m_renderPath.ResetStream();
}

void CAudDevIOS::ResetCapture() {
    std::lock_guard captureLock(m_captureMutex);
    m_capRing.Reset();
    m_capturePath.Reset();
}

int CAudDevIOS::StartCapture() {
    std::lock_guard lock(m_mutex);
    const int result = m_running.load(std::memory_order_relaxed) ? 0 : StartGraphLocked();
    // Playback may have kept the stream running since the stop: what waits holds old samples.
    ResetCapture();
    // Set even when the start failed, so samples are taken once the stream does start. The release
    // pairs with the acquire in OnCaptureSamples: a callback that sees the flag also sees the
    // reset above.
    m_capturing.store(true, std::memory_order_release);
    return result;
}

void CAudDevIOS::StopCapture() {
    std::lock_guard lock(m_mutex);
    // While a channel still plays, the stream runs on and OnCaptureSamples discards the input once
    // the flag below is cleared.
    if (!AnyRenderActiveLocked()) {
        StopGraphLocked();
    }
    m_capturing.store(false, std::memory_order_relaxed);
}

int CAudDevIOS::ReadCapture(void* buffer, int length, int* usedAfter) {
    std::lock_guard captureLock(m_captureMutex);
    // Comes before the read, so that what it adds to the ring can be returned by this same call.
    m_capturePath.Convert(length);
    std::uint32_t got = 0;
    int result = 0;
    // The length check guards the cast: -1 would become 4294967295. A negative length or a failed
    // read returns 0 bytes, not an error code.
    if (length >= 0 && m_capRing.Read(buffer, static_cast<std::uint32_t>(length), &got) != 0) {
        result = static_cast<int>(got);
    }
    // Counted under the same lock as the read, so no other reader or reset can come between the
    // two.
    if (usedAfter != nullptr) {
        *usedAfter = static_cast<int>(m_capRing.GetUsed()) + m_capturePath.PendingBytes();
    }
    return result;
}

int CAudDevIOS::SetCapFormat(int rate, int channels) {
    std::lock_guard lock(m_mutex);
    // Stored even without a graph; CreateGraphLocked applies it later, and 0 is returned until
    // then.
    m_capFormat = {rate, channels};
    if (!m_graphInit) {
        return 0;
    }
    std::lock_guard captureLock(m_captureMutex);
    const int result = m_capturePath.SetFormat(rate, channels);
    EngineLog(GeneralLog(), "SetCapFormat nSampleRate:%d nChannels:%d result:%ld\n", rate, channels,
              static_cast<long>(result));
    // What waits was converted to the old format, and a reader would take it for the new one.
    m_capRing.Reset();
    return result;
}

int CAudDevIOS::StartRender(int index) {
    if (!IsChannelIndex(index)) {
        return -1;
    }
    std::lock_guard lock(m_mutex);
    const int result = m_running.load(std::memory_order_relaxed) ? 0 : StartGraphLocked();
    // Marked active even when the start failed, so the channel counts in the choice of output
    // format once the stream can be opened.
    m_rndActive[index] = true;
    m_renderPath.Activate(index);
    if (m_graphInit) {
        // The graph may have been built before this channel counted as active, so the output
        // format is chosen again.
        UpdateOutputFormatLocked();
    }
    return result;
}

void CAudDevIOS::StopRender(int index) {
    if (!IsChannelIndex(index)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    // The flag is cleared even without a stream: a channel left marked active would choose the
    // output format once the hardware can be opened.
    m_renderPath.Deactivate(index);
    m_rndActive[index] = false;
    m_rndRing[index].Reset();
    if (!AnyRenderActiveLocked()) {
        // Nothing mixed before the stop may play after the next start.
        m_renderPath.ResetStream();
    }
    if (m_graphInit && !m_capturing.load(std::memory_order_relaxed) && !AnyRenderActiveLocked()) {
        StopGraphLocked();
    }
}

// Takes no device mutex, so a writer does not wait for a mix or for the hardware to open. Returns
// -1 for a bad index, 0 for a length of zero or less, else what the ring reports as written.
int CAudDevIOS::WriteRender(int index, const void* data, int length, int* usedAfter) {
    if (!IsChannelIndex(index)) {
        return -1;
    }
    CSafeRingBuf& ring = m_rndRing[index];
    const int written =
        length > 0 ? static_cast<int>(ring.Write(data, static_cast<std::uint32_t>(length))) : 0;
    if (usedAfter != nullptr) {
        *usedAfter = static_cast<int>(ring.GetUsed()) + m_renderPath.MixedAheadBytes(index);
    }
    return written;
}

int CAudDevIOS::GetRenderBuffered(int index) const {
    // Audio mixed ahead of the stream counts too: it is as far from being heard as the ring's.
    return IsChannelIndex(index)
               ? static_cast<int>(m_rndRing[index].GetUsed()) + m_renderPath.MixedAheadBytes(index)
               : 0;
}

void CAudDevIOS::MixRender() {
    std::lock_guard lock(m_mutex);
    if (m_graphInit) {
        // The render path itself names how far ahead to mix; MixRenderAhead leaves that to its
        // caller.
        static_cast<void>(m_renderPath.MixAhead(m_renderPath.LeadFrames()));
    }
}

void CAudDevIOS::RunDuePeriods() {
    std::lock_guard lock(m_mutex);
    // The device mutex is held while the backend runs its periods, so a sample callback made from
    // there must not take it.
    if (m_running.load(std::memory_order_relaxed)) {
        m_backend->RunDuePeriods(std::chrono::steady_clock::now());
    }
}

int CAudDevIOS::MixRenderAhead(int frames) {
    std::lock_guard lock(m_mutex);
    return m_graphInit ? m_renderPath.MixAhead(frames) : 0;
}

int CAudDevIOS::SetRndFormat(int index, int rate, int channels) {
    if (!IsChannelIndex(index)) {
        return -1;
    }
    std::lock_guard lock(m_mutex);
    m_rndFormat[index] = {rate, channels};
    if (!m_graphInit) {
        return 0;
    }
    const int result = m_renderPath.SetChannelFormat(index, rate, channels);
    EngineLog(GeneralLog(), "SetRndFormat Index:%d nSampleRate:%d nChannels:%d result:%ld\n", index, rate,
              channels, static_cast<long>(result));
    // A channel that moves to or from 48000 can change the rate of the whole mix.
    UpdateOutputFormatLocked();
    m_session.preferredSampleRate = m_speakMode ? kSpeakHardwareRate : kListenHardwareRate;
    // The bytes waiting are in the old format and would be played at the wrong speed or channel
    // layout.
    m_rndRing[index].Reset();
    return result;
}

// Drops all audio waiting to be played, but leaves the channels active and the stream running.
void CAudDevIOS::ClearRender() {
    for (CSafeRingBuf& ring : m_rndRing) {
        ring.Reset();
    }
    m_renderPath.ResetStream();
}

CAudDevIOS::Format CAudDevIOS::GetOutPutFormat() const {
    std::lock_guard lock(m_mutex);
    return GetOutPutFormatLocked();
}

// With the default stream format, one active channel at 48000 is enough for 48000 stereo;
// otherwise active channels get 16000 mono. A channel at 16000 alone gives 16000 mono, and
// starting a second at 48000 raises the mix to 48000 stereo. With no channel active it is 48000
// stereo.
CAudDevIOS::Format CAudDevIOS::GetOutPutFormatLocked() const {
    // A stream of a format of its own (a virtual device at the engine's) is mixed for at that
    // format: each channel is converted once, straight to it, and a channel at it not at all.
    if (m_streamFormat != StreamFormat{}) {
        return {m_streamFormat.rate, m_streamFormat.channels};
    }
    bool anyActive = false;
    for (int i = 0; i < kRenderChannels; ++i) {
        if (m_rndActive[i]) {
            anyActive = true;
            if (m_rndFormat[i].rate == 48000) {
                return {48000, 2};
            }
        }
    }
    return anyActive ? Format{16000, 1} : Format{48000, 2};
}

void CAudDevIOS::UpdateOutputFormatLocked() {
    const Format format = GetOutPutFormatLocked();
    EngineLog(GeneralLog(), "GetOutPutFormat:SampleRate:%f currentSampleRate:%d\n",
              static_cast<double>(format.rate), m_currentOutputRate);
    // The rate alone is enough to compare: GetOutPutFormatLocked pairs 48000 with two channels and
    // 16000 with one, and a stream format of its own does not vary.
    if (format.rate == m_currentOutputRate) {
        return;
    }
    m_currentOutputRate = format.rate;
    // Reached after a new graph, whose mix format is already set while the recorded rate is still
    // 0; the paths need no second setup.
    if (format == m_mixFormat) {
        return;
    }
    m_mixFormat = format;
    // The rings keep their audio across the switch: it is at each channel's own format, which the
    // output format does not change; what was mixed already is at the stream format.
    if (m_renderPath.SetOutputFormat(format.rate, format.channels) != 0) {
        EngineLog(GeneralLog(), "UpdateOutputFormat: some render channel format is not supported\n");
    }
}

bool CAudDevIOS::AnyRenderActiveLocked() const {
    for (bool active : m_rndActive) {
        if (active) {
            return true;
        }
    }
    return false;
}

void CAudDevIOS::SetOutputVolume(int percent) {
    std::lock_guard lock(m_mutex);
    SetOutputVolumeLocked(percent);
}

void CAudDevIOS::SetOutputVolumeLocked(int percent) {
    m_volume = percent;
    m_renderPath.SetVolume(percent);
}

void CAudDevIOS::SetSpeakMode(bool on) {
    std::lock_guard lock(m_mutex);
    // Read before StopGraphLocked, which clears the flag.
    const bool wasRunning = m_running.load(std::memory_order_relaxed);
    StopGraphLocked();
    CloseIoLocked();
    m_speakMode = on;
    if (on) {
        m_session.category = SessionCategory::kPlayAndRecord;
        EngineLog(GeneralLog(), "Set PlayAndRecode mode:%d", 0);
        m_session.mode = SessionMode::kVoiceChat;
        m_ioSubtype = IoSubtype::kVoiceProcessingIO;
    } else {
        m_session.category = SessionCategory::kMediaPlayback;
        EngineLog(GeneralLog(), "Set Play mode:%d", 0);
        m_session.mode = SessionMode::kDefault;
        m_ioSubtype = IoSubtype::kPlainIO;
    }
    m_session.defaultToSpeaker = true;
    // Without a graph nothing is opened now; CreateGraphLocked opens the stream in the new mode.
    // With one, OpenIoLocked may still set the subtype back to plain output.
    if (m_graphInit) {
        static_cast<void>(OpenIoLocked());
    }
    m_session.preferredSampleRate = on ? kSpeakHardwareRate : kListenHardwareRate;
    ResetRingsLocked();
    SetOutputVolumeLocked(m_volume);
    if (wasRunning) {
        static_cast<void>(StartGraphLocked());
    }
    m_session.mixWithOthers = true;
}

// Takes neither mutex, so it can be called while RunDuePeriods holds the device mutex.
void CAudDevIOS::OnCaptureSamples(const std::int16_t* input, int frames) {
    if (m_capturing.load(std::memory_order_acquire)) {
        m_capturePath.Push(input, frames);
    }
}

void CAudDevIOS::OnRenderSamples(std::int16_t* output, int frames) {
    m_renderPath.Render(output, frames);
}

void CAudDevIOS::OnInterruption(bool begin, bool shouldResume) {
    std::printf("Session interrupted! --- %s ---\n", begin ? "Begin Interruption" : "End Interruption");
    // The client's own lines flush theirs; this one shows as it happens.
    std::fflush(stdout);
    std::lock_guard lock(m_mutex);
    if (begin) {
        m_interrupted = true;
        StopGraphLocked();
        return;
    }
    // An end without a begin before it is ignored, so it cannot start a stream that no
    // interruption stopped.
    if (!m_interrupted) {
        return;
    }
    if (shouldResume) {
        m_session.active = true;
        EngineLog(GeneralLog(), "ShouldResume AudioSessionSetActive:%d\n", 0);
        static_cast<void>(StartGraphLocked());
    } else {
        EngineLog(GeneralLog(), "Should not Resume\n");
    }
    m_interrupted = false;
}

void CAudDevIOS::OnHardwareVolumeChanged() {
    std::lock_guard lock(m_mutex);
    // Applies the stored percentage again; the hardware's own level is not read here.
    SetOutputVolumeLocked(m_volume);
}

bool CAudDevIOS::IsGraphInitialised() const {
    std::lock_guard lock(m_mutex);
    return m_graphInit;
}

bool CAudDevIOS::IsRenderActive(int index) const {
    return IsChannelIndex(index) && m_renderPath.IsActive(index);
}

bool CAudDevIOS::IsSpeakMode() const {
    std::lock_guard lock(m_mutex);
    return m_speakMode;
}

bool CAudDevIOS::HasInputStream() const {
    std::lock_guard lock(m_mutex);
    return m_ioPresent && m_backend->HasInput();
}

CAudDevIOS::IoSubtype CAudDevIOS::GetIoSubtype() const {
    std::lock_guard lock(m_mutex);
    return m_ioSubtype;
}

int CAudDevIOS::GetCurrentOutputRate() const {
    std::lock_guard lock(m_mutex);
    return m_currentOutputRate;
}

int CAudDevIOS::GetVolume() const {
    std::lock_guard lock(m_mutex);
    return m_volume;
}

CAudDevIOS::Format CAudDevIOS::GetCapFormat() const {
    std::lock_guard lock(m_mutex);
    return m_capFormat;
}

CAudDevIOS::Format CAudDevIOS::GetRndFormat(int index) const {
    std::lock_guard lock(m_mutex);
    return IsChannelIndex(index) ? m_rndFormat[index] : Format{0, 0};
}

CAudDevIOS::SessionState CAudDevIOS::GetSessionState() const {
    std::lock_guard lock(m_mutex);
    return m_session;
}

// The same sum that ReadCapture reports: bytes ready in the ring plus those the capture path still
// holds.
int CAudDevIOS::GetCaptureBuffered() const {
    std::lock_guard captureLock(m_captureMutex);
    return static_cast<int>(m_capRing.GetUsed()) + m_capturePath.PendingBytes();
}
