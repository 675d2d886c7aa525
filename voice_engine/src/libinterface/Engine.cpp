/*
 * Turns the engine's public calls into work for its capture, render, receive and utility parts.
 * Switches, stream parameters and sync requests become command records, each queued to the part
 * that owns the target node, while m_settings keeps the values the getters answer from. Received
 * packets skip the records and go straight to the receive part, whose outputs are the jitter nodes
 * the render part reads. One mutex serialises building, starting, stopping and tearing down;
 * another serialises the commands, so the records of one call are not mixed with those of the
 * next.
 */
#include "libinterface/Engine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/AudCapIOS.h"
#include "framework/AudRndIOS.h"
#include "libOSCpp/SysLog.h"
#include "libinterface/SystemAudioBackend.h"

namespace {

constexpr const char* kSender = "engine";
// The format InvokeSync switches to, together with the AAC Plus codec, when the audio has to go
// along with live video.
constexpr int kSyncFormatRate = 48000;
constexpr int kSyncFormatChannels = 2;
// Below this rate a stream cannot carry the live video's audio: synchronisation ends.
constexpr int kSyncMinRate = 40000;
// The capability questions Invoke answers: the first with 1, the other two with 0.
constexpr int kCapabilityYes = 256;
constexpr int kCapabilityNoA = 257;
constexpr int kCapabilityNoB = 258;
constexpr int kVersionAnswer = 2003;

// Narrower than what a backend stream may have: 44100 Hz passes IsStreamFormat but is refused
// here.
bool IsServedFormat(int sampleRate, int channels) {
    return (sampleRate == 8000 || sampleRate == 16000 || sampleRate == 48000) &&
           (channels == 1 || channels == 2);
}

// The one-byte form of a switch. Its type also selects the one-byte Post overload, so the record
// carries a byte and not an int.
std::uint8_t Byte(bool on) {
    return on ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and factory

CEngine* CEngine::Create(EngineOptions options) {
    // Null when there is no memory for the engine object. The caller owns the result.
    return new (std::nothrow) CEngine(std::move(options));
}

// Takes the caller's backend, or the system one when none is given, and ties the parts together
// with pointers to members, so they stay valid as long as the engine does. The default format,
// codec and bit rate are set here and not in InitEngine, so a second initialisation keeps what the
// caller has configured since.
CEngine::CEngine(EngineOptions options)
    : m_device(std::make_unique<CAudDevIOS>(options.backend ? std::move(options.backend)
                                                            : std::make_unique<CSystemAudioBackend>())) {
    m_device->InitSession();
    CAudCapIOS::Register(m_capture.Factories(), *m_device);
    CAudRndIOS::Register(m_render.Factories(), *m_device);
    m_render.SetAudioDevice(m_device.get());
    m_render.SetRecvProc(&m_recv);
    m_capture.SetOwner(&m_render.Owner());
    m_recv.SetPlayer(&m_render);
    m_context.SetClocks(options.clock, options.wallClock);
    m_render.SetMode(options.threads);
    m_util.SetMode(options.threads);
    m_settings.playGain = 1.0F;
    m_settings.format = AudioFormat{16000, 1};
    m_settings.codecId = kCodecIdOpus;
    m_settings.bitRate = 18000;
    m_context.SetEventLink(this);
    m_recv.SetContext(&m_context);
    m_capture.SetContext(&m_context);
    m_render.SetContext(&m_context);
    m_util.SetContext(&m_context);
}

// Stops the parts before their graphs are taken down, and cuts the event link last, so that events
// raised while stopping still reach HandleEngineEvent.
CEngine::~CEngine() {
    const std::lock_guard lock(m_lifecycleMutex);
    StopEngineLocked();
    UninitEngineLocked();
    m_context.SetEventLink(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Command records

int CEngine::Enqueue(Owner owner, CDatBuf* record) {
    // 0 means the owner's queue took the record, not that the node has acted on it yet.
    switch (owner) {
        case Owner::kCapture: {
            // The capture graph runs inside the render tick, which may sleep with nothing to do.
            const int result = m_capture.QueueCmd(record);
            // Must follow the queueing: a tick woken earlier could find the queue still empty and
            // go back to sleep with the record waiting.
            m_render.Wake();
            return result;
        }
        case Owner::kRender:
            return m_render.QueueCmd(record);
        case Owner::kRecv:
            return m_recv.PostCommand(record);
        case Owner::kUtil:
            return m_util.QueueCmd(record);
    }
    return -1;
}

// Builds a command without sending it, so a caller with several records can make sure they all
// exist before queueing the first, as EnableSpeaker does. Empty when no buffer is to be had or the
// command cannot be written into it.
template <class... Param>
CRefPtr<CDatBuf> CEngine::MakeRecord(const char* target, std::int32_t id, std::int32_t targetIndex,
                                     Param... param) {
    CRefPtr<CDatBuf> record;
    if (GetBuf(record) != 0 || MakeCmd(record.Get(), id, kSender, 0, target, targetIndex, param...) != 0) {
        return {};
    }
    return record;
}

// Builds and queues in one step. A record that could not be made counts as a failed post, -1, and
// nothing is queued.
template <class... Param>
int CEngine::PostRecord(Owner owner, const char* target, std::int32_t id, std::int32_t targetIndex,
                        Param... param) {
    const CRefPtr<CDatBuf> record = MakeRecord(target, id, targetIndex, param...);
    return record ? Enqueue(owner, record.Get()) : -1;
}

// The argument's type picks the overload and with it the parameter's width in the record. A plain
// 0 or 1 is an int and would go out as 32 bits, which is why callers write Byte(on) or
// std::uint8_t{0} where a byte is meant.
int CEngine::Post(Owner owner, const char* target, std::int32_t id, std::uint8_t param) {
    return PostRecord(owner, target, id, 0, param);
}

int CEngine::Post(Owner owner, const char* target, std::int32_t id, std::int32_t param) {
    return PostRecord(owner, target, id, 0, param);
}

// Sends the pointer itself as the parameter, with no length, unlike the overload for a block of
// data. The separate name keeps the two apart.
int CEngine::PostRef(Owner owner, const char* target, std::int32_t id, void* param,
                     std::int32_t targetIndex) {
    return PostRecord(owner, target, id, targetIndex, param);
}

int CEngine::Post(Owner owner, const char* target, std::int32_t id, const void* data, std::int32_t length) {
    return PostRecord(owner, target, id, 0, data, length);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

int CEngine::InitEngine() {
    const std::lock_guard lock(m_lifecycleMutex);
    // A second initialisation rebuilds the graph from scratch rather than under running threads.
    StopEngineLocked();
    // Does nothing on the first initialisation, as m_initialised is still false then.
    UninitEngineLocked();
    m_networkSinkSet = false;
    // -1 only means no hardware yet: the device opens it at the next start.
    static_cast<void>(m_device->CreateGraph());
    if (m_context.Prepare() != 0) {
        return -1;
    }
    m_context.SetSettings(&m_settings);
    m_context.SetMicControl(&m_mic);
    // The same jitter nodes are given to both sides: the receive part puts its streams into them
    // and the render part takes its sound from them. Entry i must be the same node in both arrays,
    // or a channel would be filled in one place and played from another.
    std::array<CJitterEx*, kChannels> jitter{};
    std::array<TNode*, kChannels> outputs{};
    for (int i = 0; i < kChannels; ++i) {
        jitter[static_cast<std::size_t>(i)] = &m_jitter[static_cast<std::size_t>(i)];
        outputs[static_cast<std::size_t>(i)] = &m_jitter[static_cast<std::size_t>(i)];
    }
    m_render.SetJitterNodes(jitter);
    m_recv.SetOutputs(outputs);
    // A chain that cannot be built leaves the engine running without it.
    m_capture.Init();
    m_render.Init();
    m_recv.Wire();
    // One loop target serves both the capture part's loop and the utility part, which uses it in
    // the place of a receiver.
    m_capture.SetLoopTarget(&m_loopTarget);
    m_util.SetRecvProc(&m_loopTarget);
    m_initialised = true;
    return 0;
}

int CEngine::UninitEngine() {
    const std::lock_guard lock(m_lifecycleMutex);
    return UninitEngineLocked();
}

// Expects the lifecycle mutex to be held. Stops a running engine first, since the graphs may not
// be taken down under running parts. Calling it again, or before any initialisation, is harmless
// and returns 0.
int CEngine::UninitEngineLocked() {
    StopEngineLocked();
    if (!m_initialised) {
        return 0;
    }
    m_initialised = false;
    m_networkSinkSet = false;
    // Render goes before capture because its tick runs the capture graph. The context, which both
    // were given, is released after them, and the device's graph goes last.
    m_render.Uninit();
    m_capture.Uninit();
    m_context.Release();
    m_device->DisposeGraph();
    return 0;
}

int CEngine::StartEngine() {
    const std::lock_guard lock(m_lifecycleMutex);
    // A second start is refused with -1, whereas a second stop is accepted with 0.
    if (m_started) {
        return -1;
    }
    // Written at every start, before any part runs.
    m_settings.framesPerPacket = 1;
    m_settings.takeOverMs = 1000;
    m_settings.idleTimeoutMs = 5000;
    m_settings.activityFrames = 8;
    m_recv.Start();
    m_capture.Start();
    // Capture must be started and handed over before render starts, because it is the render tick
    // that runs the capture graph.
    m_render.SetCapture(&m_capture);
    m_render.Start();
    m_util.Start();
    m_started = true;
    m_settings.started = 1;
    return 0;
}

int CEngine::StopEngine() {
    const std::lock_guard lock(m_lifecycleMutex);
    return StopEngineLocked();
}

// Expects the lifecycle mutex to be held. The utility and receive parts stop first, so nothing new
// is fed in; render stops before capture, whose graph its tick runs.
int CEngine::StopEngineLocked() {
    if (!m_started) {
        return 0;
    }
    m_util.Stop();
    m_recv.Stop();
    m_render.Stop();
    m_capture.Stop();
    m_started = false;
    // Only what belongs to the run goes: the configuration stays for the next start, so the
    // settings and the nodes (which keep theirs) still agree.
    m_settings.started = 0;
    m_settings.captureBuffered = 0;
    m_settings.renderIndex = 0;
    return 0;
}

// The microphone's state shows only while the engine runs: with the microphone switched on but the
// engine stopped, the answer is still kEngineNotStarted.
int CEngine::GetEngineState() {
    if (!m_started) {
        return kEngineNotStarted;
    }
    return m_settings.micOn != 0 ? kEngineStartedMicOn : kEngineStartedMicOff;
}

// ---------------------------------------------------------------------------------------------
// Controls and sinks

int CEngine::GetSpeakerControl(ISpeakerControl** control) {
    ENGINE_ASSERT(control != nullptr);
    *control = &m_speaker;
    return 0;
}

int CEngine::GetMicControl(IMicControl** control) {
    ENGINE_ASSERT(control != nullptr);
    *control = &m_mic;
    return 0;
}

int CEngine::SetEventSink(IEngineEventSink* sink) {
    m_eventSink = sink;
    return 0;
}

// The sink reaches the capture graph as a command, so the NetSink node changes over when it
// handles the record, which may be after this call has returned.
int CEngine::SetNetworkSink(INetworkSink* sink) {
    const std::lock_guard lock(m_cmdMutex);
    m_networkSink = sink;
    m_networkSinkSet = true;
    return PostRef(Owner::kCapture, NetSink::kName, ENG_EVT_SET_NET_SINK, sink) == 0 ? 0 : -1;
}

int CEngine::SetAndroidDevice(void* device, int index) {
    const std::lock_guard lock(m_cmdMutex);
    m_androidDevice = device;
    m_androidDeviceSet = true;
    // The index travels as the record's target index, not as a parameter: it says which AudRndJava
    // node is meant.
    return PostRef(Owner::kRender, "AudRndJava", ENG_EVT_SET_ANDROID_DEVICE, device, index) == 0 ? 0 : -1;
}

int CEngine::HandleEngineEvent(int event, int param1, int param2) {
    ENGINE_ASSERT(event >= 1 && event <= 9);
    // Read once into a local, so the null check and the call use the same pointer even if
    // SetEventSink replaces it in between.
    IEngineEventSink* sink = m_eventSink.load(std::memory_order_acquire);
    return sink != nullptr ? sink->HandleEngineEvent(event, param1, param2) : kNoEventSink;
}

// ---------------------------------------------------------------------------------------------
// Switches

int CEngine::EnableSpeaker(bool on) {
    const std::lock_guard lock(m_cmdMutex);
    // Asking for the state already set queues nothing and returns 0.
    if ((m_settings.speakerOn != 0) == on) {
        return 0;
    }
    // Every record is made before any is queued, and the receive side's goes first: either none is
    // taken and nothing changes, or the setting follows the nodes that took theirs.
    const CRefPtr<CDatBuf> renderer = MakeRecord("AudRndIOS", ENG_EVT_ENABLE_SPEAKER, 0, Byte(on));
    const CRefPtr<CDatBuf> jitter = MakeRecord(CJitterEx::kNodeName, ENG_EVT_ENABLE_SPEAKER, 0, Byte(on));
    const CRefPtr<CDatBuf> dmx = MakeRecord("Dmx", ENG_EVT_ENABLE_SPEAKER, 0, Byte(on));
    if (!renderer || !jitter || !dmx || Enqueue(Owner::kRecv, dmx.Get()) != 0) {
        return -1;
    }
    m_settings.speakerOn = Byte(on);
    // The jitter record is queued only if the renderer took its own. At this point speakerOn has
    // already changed, so a -1 from here does not mean the old state still holds.
    return Enqueue(Owner::kRender, renderer.Get()) == 0 && Enqueue(Owner::kRender, jitter.Get()) == 0 ? 0
                                                                                                      : -1;
}

bool CEngine::IsSpeakerEnabled() {
    return m_settings.speakerOn != 0;
}

// Unlike EnableSpeaker this has no shortcut for an unchanged state: a repeated call posts both
// records again. The setting is written before posting, so it holds the requested state even when
// -1 is returned.
int CEngine::EnableMic(bool on) {
    const std::lock_guard lock(m_cmdMutex);
    m_settings.micOn = Byte(on);
    if (Post(Owner::kCapture, "AudCapIOS", ENG_EVT_ENABLE_MIC, Byte(on)) != 0 ||
        Post(Owner::kCapture, CapMix::kName, ENG_EVT_ENABLE_MIC, Byte(on)) != 0) {
        return -1;
    }
    return 0;
}

bool CEngine::IsMicEnabled() {
    return m_settings.micOn != 0;
}

// Common path of the single-node switches; expects the command mutex to be held. The setting
// changes only after the record is queued, so after a failure the matching getter still reports
// the old state. The setting is atomic because those getters read it without the mutex.
int CEngine::EnableSwitchLocked(const char* target, Owner owner, std::int32_t id, bool on,
                                std::atomic<std::uint8_t>& setting) {
    if (Post(owner, target, id, Byte(on)) != 0) {
        return -1;
    }
    setting = Byte(on);
    return 0;
}

int CEngine::EnableVAD(bool on) {
    const std::lock_guard lock(m_cmdMutex);
    return EnableSwitchLocked(CMicDataProcess::kName, Owner::kCapture, ENG_EVT_ENABLE_VAD, on,
                              m_settings.vadOn);
}

bool CEngine::IsVADEnabled() {
    return m_settings.vadOn != 0;
}

int CEngine::EnableAGC(bool on) {
    const std::lock_guard lock(m_cmdMutex);
    return EnableSwitchLocked(CMicDataProcess::kName, Owner::kCapture, ENG_EVT_ENABLE_AGC, on,
                              m_settings.agcOn);
}

bool CEngine::IsAGCEnabled() {
    return m_settings.agcOn != 0;
}

int CEngine::EnableNS(bool on) {
    const std::lock_guard lock(m_cmdMutex);
    return EnableSwitchLocked(CMicDataProcess::kName, Owner::kCapture, ENG_EVT_ENABLE_NS, on,
                              m_settings.nsOn);
}

bool CEngine::IsNSEnabled() {
    return m_settings.nsOn != 0;
}

int CEngine::EnableAEC(bool on) {
    const std::lock_guard lock(m_cmdMutex);
    // Echo cancelling is switched at the capture device's node, not in CMicDataProcess where the
    // other three voice switches go.
    return EnableSwitchLocked("AudCapIOS", Owner::kCapture, ENG_EVT_ENABLE_AEC, on, m_settings.aecOn);
}

bool CEngine::IsAECEnabled() {
    return m_settings.aecOn != 0;
}

// Two nodes have to know: the one that hands packets to the network and the echo canceller.
int CEngine::EnableLoopRender(bool on) {
    const std::lock_guard lock(m_cmdMutex);
    m_settings.loopRender = Byte(on);
    if (Post(Owner::kCapture, NetSink::kName, ENG_EVT_LOOP_RENDER, Byte(on)) != 0 ||
        Post(Owner::kCapture, "AEC", ENG_EVT_LOOP_RENDER, Byte(on)) != 0) {
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Stream parameters

int CEngine::SetPacketSpan(int ms) {
    const std::lock_guard lock(m_cmdMutex);
    // Whole frames only: the division drops any remainder, so a span shorter than one frame gives
    // 0.
    const std::int32_t frames = ms / kFrameMs;
    m_settings.framesPerPacket = frames;
    return Post(Owner::kCapture, Pack::kName, ENG_EVT_SET_PACKET_SPAN, frames) == 0 ? 0 : -1;
}

int CEngine::SetLocalUid(std::uint32_t uid) {
    const std::lock_guard lock(m_cmdMutex);
    m_settings.localUid = uid;
    // The record has a signed parameter, so the uid crosses with its bits unchanged: 4294967295
    // travels as -1. The unsigned value in m_settings is the one incoming packets are compared
    // with.
    const auto param = static_cast<std::int32_t>(uid);
    if (Post(Owner::kCapture, Pack::kName, ENG_EVT_SET_UID, param) != 0 ||
        Post(Owner::kCapture, CapMix::kName, ENG_EVT_SET_UID, param) != 0) {
        return -1;
    }
    return 0;
}

int CEngine::SetCodec(int codecId, int /*autoFlag*/) {
    const std::lock_guard lock(m_cmdMutex);
    return SetCodecLocked(codecId);
}

// Expects the command mutex to be held, so InvokeSync can change format and codec under one lock.
// The encoder is asked first and codecId follows it; if only the packer's record fails, the result
// is -1 but codecId already names the new codec.
int CEngine::SetCodecLocked(int codecId) {
    if (Post(Owner::kCapture, AutoEnc::kName, ENG_EVT_SET_CODEC, std::int32_t{codecId}) != 0) {
        return -1;
    }
    m_settings.codecId = codecId;
    return Post(Owner::kCapture, Pack::kName, ENG_EVT_SET_CODEC, std::int32_t{codecId}) == 0 ? 0 : -1;
}

int CEngine::SetBitRate(int bitRate) {
    const std::lock_guard lock(m_cmdMutex);
    // The setting follows only once the encoder's record is queued, so a failed call leaves the
    // old bit rate on record.
    if (Post(Owner::kCapture, AutoEnc::kName, ENG_EVT_SET_BITRATE, std::int32_t{bitRate}) != 0) {
        return -1;
    }
    m_settings.bitRate = bitRate;
    return 0;
}

int CEngine::SetAudioFormat(int sampleRate, int channels) {
    const std::lock_guard lock(m_cmdMutex);
    return SetAudioFormatLocked(sampleRate, channels);
}

// Expects the command mutex to be held. Sends the same pair of rate and channels to the capture
// device, the resampler, the renderer and the packer, and stops at the first record that cannot be
// queued.
int CEngine::SetAudioFormatLocked(int sampleRate, int channels) {
    // The format comes from a server's audio configuration, and the codecs, resamplers and packer
    // serve only these: anything else keeps the current format.
    if (!IsServedFormat(sampleRate, channels)) {
        return -1;
    }
    // Of the served rates only 48000 is high enough: a change to 8000 or 16000 ends a running
    // synchronisation, while one to 48000 leaves it on.
    if (sampleRate < kSyncMinRate && m_settings.videoSyncOn != 0) {
        m_settings.videoSyncOn = 0;
    }
    m_settings.format = AudioFormat{sampleRate, channels};
    const std::int32_t block[2] = {sampleRate, channels};
    if (Post(Owner::kCapture, "AudCapIOS", ENG_EVT_SET_FORMAT, block, sizeof block) != 0 ||
        Post(Owner::kCapture, CResamplePrep::kName, ENG_EVT_SET_FORMAT, block, sizeof block) != 0 ||
        Post(Owner::kRender, "AudRndIOS", ENG_EVT_SET_FORMAT, block, sizeof block) != 0 ||
        Post(Owner::kCapture, Pack::kName, ENG_EVT_SET_FORMAT, block, sizeof block) != 0) {
        return -1;
    }
    return 0;
}

int CEngine::SetJitterDelay(int defaultMs, int minMs, int maxMs) {
    const std::lock_guard lock(m_cmdMutex);
    // The block's order differs from the arguments': the node gets minimum, default, maximum.
    // SetJitterDelay(200, 100, 800) sends {100, 200, 800}.
    const std::int32_t block[3] = {minMs, defaultMs, maxMs};
    return Post(Owner::kRender, CJitterEx::kNodeName, ENG_EVT_SET_JITTER_DELAY, block, sizeof block) == 0
               ? 0
               : -1;
}

int CEngine::Reserved35(int flag) {
    m_reserved35 = flag;
    return 0;
}

int CEngine::Reserved70(int flag) {
    m_reserved70 = flag;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Statistics and synchronisation

int CEngine::GetJitterStat(JitterStat* stat) {
    ENGINE_ASSERT(stat != nullptr);
    // Cleared first, so a field that no channel's report fills reads as 0 and not as the caller's
    // leftovers.
    std::memset(stat, 0, sizeof *stat);
    for (int c = 0; c < kChannels; ++c) {
        JitterReport report;
        m_jitter[static_cast<std::size_t>(c)].GetReport(report);
        FillJitterStat(*stat, c, report);
    }
    return 0;
}

int CEngine::ResetJitterStat() {
    const std::lock_guard lock(m_cmdMutex);
    // The byte is only there because a record needs a parameter; the command's id says it all.
    return Post(Owner::kRender, CJitterEx::kNodeName, ENG_EVT_RESET_JITTER_STAT, std::uint8_t{0}) == 0 ? 0
                                                                                                       : -1;
}

int CEngine::GetSyncInfo(SyncInfo* info) {
    if (info == nullptr) {
        return 0;
    }
    std::memset(info, 0, sizeof *info);
    info->videoSyncActive = m_settings.videoSyncOn != 0 ? 1 : 0;
    return 0;
}

// Finds the audio time of the stream with this uid, for the caller to hold against its pictures. 0
// when nothing is being played or no channel carries the uid.
std::uint32_t CEngine::AudioTsFor(std::uint64_t uid) {
    // Without a running device nothing is played: the oldest buffered frame's time would stand
    // still while the pictures go on, and read as a lag that grows by a second every second.
    if (m_settings.speakerOn == 0 || m_device == nullptr || !m_device->IsRunning()) {
        return 0;
    }
    std::uint32_t audioTs = 0;
    for (CJitterEx& jitter : m_jitter) {
        // Compared at 64 bits, so a uid with any of its upper bits set cannot match a stream whose
        // uid only shares the lower 32.
        if (std::uint64_t{jitter.GetState().streamUid} == uid) {
            audioTs = jitter.GetVideoTs();
        }
    }
    return audioTs;
}

// Expects a record the caller keeps alive for the call. Codes it does not know are accepted with
// 0.
int CEngine::InvokeSync(int code, SyncRecord* record) {
    const std::lock_guard lock(m_cmdMutex);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(record);
    // sizeof does not evaluate its operand, so this is fine for a null record too; each case
    // checks for null before using the bytes.
    const auto size = static_cast<std::int32_t>(sizeof *record);
    switch (code) {
        case InvokCmd_SyncVideoAudio: {
            if (record == nullptr) {
                return 0;
            }
            if (Post(Owner::kCapture, AutoEnc::kName, ENG_EVT_SYNC_VIDEO_AUDIO, bytes, size) != 0) {
                return -1;
            }
            // Set before the format change below, which leaves it alone because 48000 lies above
            // the limit that ends synchronisation.
            m_settings.videoSyncOn = 1;
            // Only a live microphone with another codec needs the switch; once on AAC Plus,
            // repeated sync calls leave format and codec alone.
            if (m_settings.codecId != kCodecIdAacPlus && m_settings.micOn != 0) {
                SetAudioFormatLocked(kSyncFormatRate, kSyncFormatChannels);
                SetCodecLocked(kCodecIdAacPlus);
            }
            Post(Owner::kRender, CJitterEx::kNodeName, ENG_EVT_SYNC_VIDEO_AUDIO, bytes, size);
            // The record is also the answer: the caller reads the audio time from it after the
            // call.
            record->audioTs = AudioTsFor(record->uid);
            return 0;
        }
        case kInvokeSyncPlay:
        case kInvokeSyncEnd:
        case kInvokeSyncResume:
        case kInvokeSyncClear: {
            // Ending takes effect in the settings even without a record. The other three codes do
            // nothing when the record is null.
            if (code == kInvokeSyncEnd) {
                m_settings.videoSyncOn = 0;
            }
            if (record != nullptr) {
                const std::int32_t id = code == kInvokeSyncPlay     ? ENG_EVT_SYNC_PLAY
                                        : code == kInvokeSyncEnd    ? ENG_EVT_SYNC_END
                                        : code == kInvokeSyncResume ? ENG_EVT_SYNC_RESUME
                                                                    : ENG_EVT_SYNC_CLEAR;
                Post(Owner::kRender, CJitterEx::kNodeName, id, bytes, size);
            }
            return 0;
        }
        case kInvokeSyncVideoAudioEx: {
            if (record == nullptr) {
                return 0;
            }
            // Here the caller decides: a set flag switches format and codec whatever the current
            // codec or microphone state, unlike the plain sync command above.
            if (record->switchFlag != 0) {
                SetAudioFormatLocked(kSyncFormatRate, kSyncFormatChannels);
                SetCodecLocked(kCodecIdAacPlus);
            }
            if (Post(Owner::kCapture, AutoEnc::kName, ENG_EVT_SYNC_VIDEO_AUDIO_EX, bytes, size) != 0 ||
                Post(Owner::kRender, CJitterEx::kNodeName, ENG_EVT_SYNC_VIDEO_AUDIO_EX, bytes, size) != 0) {
                return -1;
            }
            return 0;
        }
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Invoke

int CEngine::Invoke(int code, int param, int /*reserved*/, void* data) {
    switch (code) {
        case kInvokeCapability: {
            auto* out = static_cast<int*>(data);
            if (out == nullptr) {
                return -1;
            }
            // Any other question also returns 0 but leaves the caller's value untouched, so the
            // caller should set it beforehand.
            if (param == kCapabilityYes) {
                *out = 1;
            } else if (param == kCapabilityNoA || param == kCapabilityNoB) {
                *out = 0;
            }
            return 0;
        }
        case kInvokeVersion:
            if (data != nullptr) {
                *static_cast<int*>(data) = kVersionAnswer;
            }
            return 0;
        case InvokCmd_SyncVideoAudio:
        case kInvokeSyncPlay:
        case kInvokeSyncEnd:
        case kInvokeSyncResume:
        case kInvokeSyncClear:
        case kInvokeSyncVideoAudioEx:
            return InvokeSync(code, static_cast<SyncRecord*>(data));
        case kInvokeCallReserved:
            if (param != 0) {
                Reserved69();
            }
            return 0;
        case InvokCmd_SyncType: {
            const auto* type = static_cast<const std::uint32_t*>(data);
            if (type == nullptr) {
                return -1;
            }
            // The type travels in the videoTs field of an otherwise zero record, so the jitter
            // node gets a block of the same size as for the other sync commands. It is copied by
            // bytes because the array need not be aligned for a 32-bit write.
            std::uint8_t block[sizeof(SyncRecord)] = {};
            std::memcpy(block + offsetof(SyncRecord, videoTs), type, sizeof *type);
            const std::lock_guard lock(m_cmdMutex);
            Post(Owner::kRender, CJitterEx::kNodeName, ENG_EVT_SYNC_TYPE, block, sizeof block);
            return 0;
        }
        case kInvokeMicOnly: {
            const std::lock_guard lock(m_cmdMutex);
            Post(Owner::kCapture, "AudCapDs", ENG_EVT_ENABLE_MIC_ONLY, Byte(param != 0));
            return 0;
        }
        case kInvokeFec:
        case kInvokeEncoderLossRate: {
            // Answers that the feature is there, before the record is posted and whatever comes of
            // it. The two codes differ in the parameter: FEC is a switch sent as a byte, the other
            // a number sent unchanged.
            if (data != nullptr) {
                *static_cast<int*>(data) = 1;
            }
            const std::lock_guard lock(m_cmdMutex);
            const int posted =
                code == kInvokeFec
                    ? Post(Owner::kCapture, AutoEnc::kName, ENG_EVT_ENABLE_FEC, Byte(param != 0))
                    : Post(Owner::kCapture, AutoEnc::kName, ENG_EVT_SET_ENC_PARAM, std::int32_t{param});
            return posted == 0 ? 0 : -1;
        }
        case kInvokeStoreTestSound:
            // Goes straight to the context, with no record and no command mutex. An empty or null
            // sound is ignored with 0.
            if (param > 0 && data != nullptr) {
                m_context.StoreTestSound(static_cast<const std::uint8_t*>(data), param);
            }
            return 0;
        case kInvokeRecord: {
            const std::lock_guard lock(m_cmdMutex);
            m_settings.recordOn = Byte(param != 0);
            return Post(Owner::kRender, "rec", ENG_EVT_REC, Byte(param != 0)) == 0 ? 0 : -1;
        }
        case kInvokeRecordObject: {
            // Null is accepted and ignored, so it does not take away an object set earlier.
            if (data == nullptr) {
                return 0;
            }
            const std::lock_guard lock(m_cmdMutex);
            return PostRef(Owner::kRender, "rec", ENG_EVT_SET_REC_OBJECT, data) == 0 ? 0 : -1;
        }
        case kInvokeSpeakMode: {
            {
                // The inner block releases the command mutex before the device is called, so other
                // commands need not wait while the device changes mode. If the record cannot be
                // queued, the device's mode is left as it was.
                const std::lock_guard lock(m_cmdMutex);
                if (Post(Owner::kRender, "AudRndIOS", ENG_EVT_SPEAK_MODE, std::int32_t{0}) != 0) {
                    return -1;
                }
            }
            m_device->SetSpeakMode(param != 0);
            return 0;
        }
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Test feed and receive path

int CEngine::StartTestFeed(const std::uint8_t* data, int len) {
    // The sound is stored before the start record is posted, so it is in place when the feed
    // begins. One over the limit is not stored.
    if (len <= kMaxTestFeedBytes) {
        m_context.StoreTestSound(data, len);
    }
    const std::lock_guard lock(m_cmdMutex);
    return Post(Owner::kUtil, "ThreadUtil", ENG_EVT_START_TEST_FEED, std::uint8_t{1}) == 0 ? 0 : -1;
}

int CEngine::StopTestFeed() {
    const std::lock_guard lock(m_cmdMutex);
    return Post(Owner::kUtil, "ThreadUtil", ENG_EVT_STOP_TEST_FEED, std::uint8_t{0}) == 0 ? 0 : -1;
}

// Raw data comes without a uid, so the check for the user's own stream that ReceiveNetPacket makes
// is not made here.
int CEngine::ReceivePacket(const std::uint8_t* data, int len, int resend) {
    m_recv.ReceiveRaw(data, len, resend);
    return 0;
}

int CEngine::ReceiveNetPacket(const std::uint8_t* data, int len, std::uint32_t uidLow, std::uint32_t uidHigh,
                              std::uint16_t seq, int resend) {
    return ReceiveNetPacket(data, len, uidLow, uidHigh, seq, resend, nullptr, 0);
}

int CEngine::ReceiveNetPacket(const std::uint8_t* data, int len, std::uint32_t uidLow, std::uint32_t uidHigh,
                              std::uint16_t seq, int resend, const std::uint8_t* extra, int extraCount) {
    // Drops the user's own stream, so they do not hear themselves. Only the low half of the uid is
    // compared, and a dropped packet still returns 0.
    if (uidLow == m_settings.localUid) {
        return 0;
    }
    m_recv.Receive(data, len, uidLow, uidHigh, seq, resend, extra, extraCount);
    return 0;
}

int CEngine::ReceiveEos(std::uint32_t uid, int seq) {
    if (uid != m_settings.localUid) {
        // Sequence numbers are 16 bits wide here, so a larger value wraps: 65537 is passed on as
        // 1.
        m_recv.ReceiveEos(uid, static_cast<std::uint16_t>(seq));
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Controls

int CSpkCtrl::GetVolume(int* volume) {
    ENGINE_ASSERT(volume != nullptr);
    *volume = m_engine.m_settings.volume;
    return 0;
}

int CSpkCtrl::SetVolume(int volume) {
    // Refused before anything is posted or stored. There is no upper limit here, since values
    // above 65535 amplify.
    if (volume < 0) {
        return -1;
    }
    const std::lock_guard lock(m_engine.m_cmdMutex);
    if (m_engine.Post(CEngine::Owner::kRender, "AudRndIOS", ENG_EVT_SET_VOLUME, std::int32_t{volume}) != 0) {
        return -1;
    }
    m_engine.m_settings.volume = volume;
    // The gain never falls below 1: a volume of 32768 gives about 0.5, raised to 1.0, while 131070
    // gives 2.0. Lower volumes reach the renderer through the record above, not through this gain.
    m_engine.m_settings.playGain = std::max(static_cast<float>(volume / 65535.0), 1.0F);
    m_engine.m_context.SetVolumeCopy(volume);
    return 0;
}

int CSpkCtrl::GetLevel(int* level) {
    ENGINE_ASSERT(level != nullptr);
    // Starts at 0, so the caller gets silence if the meter has nothing to write.
    std::uint32_t value = 0;
    m_engine.m_context.GetPlayLevel(&value);
    *level = static_cast<int>(value);
    return 0;
}

int CSpkCtrl::GetMuteState(bool* muted) {
    ENGINE_ASSERT(muted != nullptr);
    return 0;
}

int CMicCtrl::GetLevel(unsigned* level) {
    ENGINE_ASSERT(level != nullptr);
    std::uint32_t value = 0;
    m_engine.m_context.MicMeter().GetLevel(&value);
    *level = value;
    return 0;
}

int CMicCtrl::GetMicRepairState() {
    return m_engine.m_settings.micRepair;
}

// The record carries 0 or 1, but the setting keeps the caller's number: with 2 the node gets 1 and
// GetMicRepairState returns 2. The result is 0 even if the record was not queued; the setting then
// stays as it was.
int CMicCtrl::SetMicRepair(int on) {
    const std::lock_guard lock(m_engine.m_cmdMutex);
    if (m_engine.Post(CEngine::Owner::kCapture, CMicDataProcess::kName, ENG_EVT_SET_MIC_REPAIR,
                      Byte(on != 0)) == 0) {
        m_engine.m_settings.micRepair = on;
    }
    return 0;
}
