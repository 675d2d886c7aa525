// The voice engine: the one implementation of ISpeechEngine.
//
// It owns the platform audio device, the engine context and settings, the capture graph
// (ThreadCapture), the receive processor, the render and utility threads and the four jitter nodes
// that the receive path fills and the render thread drains. Setters store their value in the
// settings at once and queue command records to the thread that owns the target node:
//   capture graph (run by the render thread): AudCapIOS, AudCapDs, ResamplePrep, MicDataProcess,
//     CapMix, AutoEnc, Pack, NetSink, AEC;
//   render thread: JitterEx, AudRndIOS, AudRndJava, rec;
//   receive processor: Dmx;  utility thread: ThreadUtil.
//
// Threads: any operation may come from any thread. One mutex orders the setters' records (so
// that, say, two format changes never interleave their four records), another the life cycle; the
// settings are atomics that the nodes read without a lock. Neither mutex is held while a thread
// ends, and no engine thread takes either, so an event sink may call setters from an engine thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "BufAlloc.h"
#include "ISpeechEngine.h"
#include "framework/CJitterEx.h"
#include "framework/EngineContext.h"
#include "framework/EngineSettings.h"
#include "framework/PacketTarget.h"
#include "framework/RecvProc.h"
#include "framework/ThreadCapture.h"
#include "framework/ThreadRender.h"
#include "framework/ThreadUtil.h"
#include "libinterface/AudDevIOS.h"
#include "libinterface/AudioBackend.h"

class CEngine;

// How an engine is made: its sound hardware (the desktop's sound server, else PortAudio on the
// default devices, when none is given), whether its threads run free or are stepped by the owner
// (StepRender, StepUtil), and its clocks (the system's when none is given; they must outlive the
// engine).
struct EngineOptions {
    std::unique_ptr<IAudioBackend> backend;
    ThreadMode threads = ThreadMode::kFreeRunning;
    IClockSource* clock = nullptr;      // monotonic: intervals, arrival times
    IClockSource* wallClock = nullptr;  // the capture times a video room's peers compare
};

class CSpkCtrl final : public ISpeakerControl {
public:
    explicit CSpkCtrl(CEngine& engine) : m_engine(engine) {}

    int Reserved0() override { return 1; }
    int Reserved1() override { return 0; }
    int Reserved2() override { return 0; }
    int Reserved3() override { return 0; }
    int GetVolume(int* volume) override;
    int SetVolume(int volume) override;
    int GetLevel(int* level) override;
    int GetMuteState(bool* muted) override;
    int Reserved8() override { return 0; }
    int IsDeviceUseable() override { return 0; }
    int Reserved10() override { return 0; }

private:
    CEngine& m_engine;
};

class CMicCtrl final : public IMicControl {
public:
    explicit CMicCtrl(CEngine& engine) : m_engine(engine) {}

    int Reserved0() override { return 0; }
    int Reserved1() override { return 0; }
    int Reserved2() override { return 0; }
    int GetSelectedDevice() override { return 0; }
    int Reserved4() override { return 0; }
    int Reserved5() override { return 0; }
    int GetLevel(unsigned* level) override;
    int Reserved7() override { return 0; }
    int Reserved8() override { return 0; }
    int IsDeviceUseable() override { return 0; }
    int Reserved10() override { return 0; }
    int Reserved11() override { return 0; }
    int Reserved12() override { return 0; }
    int GetSoftBoost() override { return 0; }
    int SetSoftBoost(int) override { return 0; }
    int SetSoftBoostRatio(float) override { return 0; }
    int GetMicRepairState() override;
    int SetMicRepair(int on) override;
    int Reserved18() override { return 0; }

private:
    CEngine& m_engine;
};

class CEngine final : public ISpeechEngine, public IEngineEventSink, public BufAlloc {
public:
    // The queues that the setters' records go to.
    enum class Owner { kCapture, kRender, kRecv, kUtil };

    static constexpr int kChannels = 4;
    static constexpr int kMaxTestFeedBytes = 59999;
    // Frames in the engine's packets' time unit.
    static constexpr int kFrameMs = 20;

    // Null when memory is short.
    [[nodiscard]] static CEngine* Create(EngineOptions options);

    // ---- ISpeechEngine ----
    int InitEngine() override;
    int UninitEngine() override;
    int StartEngine() override;
    int StopEngine() override;
    int GetSpeakerControl(ISpeakerControl** control) override;
    int GetMicControl(IMicControl** control) override;
    int EnableSpeaker(bool on) override;
    bool IsSpeakerEnabled() override;
    int EnableMic(bool on) override;
    bool IsMicEnabled() override;
    int Reserved10() override { return 0; }
    int Reserved11() override { return 0; }
    int Reserved12() override { return 0; }
    int Reserved13() override { return 0; }
    int GetEngineState() override;
    int Reserved15() override { return 2; }
    int SetEventSink(IEngineEventSink* sink) override;
    int SetNetworkSink(INetworkSink* sink) override;
    int SetAndroidDevice(void* device, int index) override;
    int ReceivePacket(const std::uint8_t* data, int len, int resend) override;
    int RecvEos(std::uint32_t, int) override { return 0; }
    int Reserved21() override { return 0; }
    int SetPacketSpan(int ms) override;
    int SetLocalUid(std::uint32_t uid) override;
    int EnableVAD(bool on) override;
    bool IsVADEnabled() override;
    int EnableAGC(bool on) override;
    bool IsAGCEnabled() override;
    int EnableNS(bool on) override;
    bool IsNSEnabled() override;
    int EnableAEC(bool on) override;
    bool IsAECEnabled() override;
    int SetCodec(int codecId, int autoFlag) override;
    int SetBitRate(int bitRate) override;
    int SetAudioFormat(int sampleRate, int channels) override;
    int Reserved35(int flag) override;
    int Reserved36() override { return 0; }
    int Reserved37() override { return 0; }
    int Reserved38() override { return 0; }
    int Reserved39() override { return 0; }
    int Reserved40() override { return -1; }
    int Reserved41() override { return 0; }
    int Reserved42() override { return 0; }
    int Reserved43() override { return 0; }
    int Reserved44() override { return 0; }
    int Reserved45() override { return 0; }
    int Reserved46() override { return 0; }
    int Reserved47() override { return 0; }
    int Reserved48() override { return 0; }
    int Reserved49() override { return 0; }
    int Reserved50() override { return 0; }
    int SetJitterDelay(int defaultMs, int minMs, int maxMs) override;
    int Reserved52() override { return 0; }
    int Reserved53() override { return 0; }
    int Reserved54() override { return 0; }
    int Reserved55() override { return 0; }
    int GetJitterStat(JitterStat* stat) override;
    int ResetJitterStat() override;
    int GetSyncInfo(SyncInfo* info) override;
    int Reserved59() override { return 0; }
    int Reserved60() override { return 0; }
    int Reserved61() override { return 0; }
    int Reserved62() override { return 0; }
    int Reserved63() override { return 0; }
    int Reserved64() override { return 0; }
    int StartTestFeed(const std::uint8_t* data, int len) override;
    int StopTestFeed() override;
    int EnableLoopRender(bool on) override;
    int Invoke(int code, int param, int reserved, void* data) override;
    int Reserved69() override { return 0; }
    int Reserved70(int flag) override;
    int Reserved71() override { return 0; }
    int ReceiveNetPacket(const std::uint8_t* data, int len, std::uint32_t uidLow, std::uint32_t uidHigh,
                         std::uint16_t seq, int resend) override;
    int Reserved73() override { return 0; }
    int ReceiveEos(std::uint32_t uid, int seq) override;
    int ReceiveNetPacket(const std::uint8_t* data, int len, std::uint32_t uidLow, std::uint32_t uidHigh,
                         std::uint16_t seq, int resend, const std::uint8_t* extra, int extraCount) override;
    int Reserved76(void* pointer) override { return pointer == nullptr ? -1 : 0; }
    int Reserved77(void* pointer) override { return pointer == nullptr ? -1 : 0; }
    // Events 1 to 9 only; forwarded to the sink of SetEventSink.
    int HandleEngineEvent(int event, int param1, int param2) override;

    // ---- Stepped threads (EngineOptions::threads == kStepped) ----
    // One render tick: commands, mixing, capture. One utility tick (every 40 ms of engine time).
    void StepRender() { m_render.Step(); }
    void StepUtil() { m_util.Step(); }

    // ---- For tests, tools and diagnostics ----
    EngineContext& Context() { return m_context; }
    const EngineSettings& Settings() const { return m_settings; }
    CAudDevIOS& Device() { return *m_device; }
    ThreadCapture& Capture() { return m_capture; }
    ThreadRender& Render() { return m_render; }
    ThreadUtil& Util() { return m_util; }
    RecvProc& Recv() { return m_recv; }
    CJitterEx& Jitter(int channel) { return m_jitter[static_cast<std::size_t>(channel)]; }
    [[nodiscard]] bool IsInitialised() const { return m_initialised.load(std::memory_order_acquire); }
    [[nodiscard]] bool IsStarted() const { return m_started.load(std::memory_order_acquire); }
    [[nodiscard]] INetworkSink* GetNetworkSink() const {
        return m_networkSink.load(std::memory_order_acquire);
    }
    // Packets the packer dropped (a first frame too long for its length field).
    [[nodiscard]] std::uint32_t DroppedPackets() const { return m_context.DroppedPackets(); }
    [[nodiscard]] int GetReservedFlag35() const { return m_reserved35.load(std::memory_order_relaxed); }
    [[nodiscard]] int GetReservedFlag70() const { return m_reserved70.load(std::memory_order_relaxed); }

private:
    friend class CSpkCtrl;
    friend class CMicCtrl;

    // Loop-back and test-feed packets enter the receive processor here.
    class LoopTarget final : public IPacketTarget {
    public:
        explicit LoopTarget(RecvProc& recv) : m_recv(recv) {}
        int Receive(const std::uint8_t* bytes, std::int32_t length, std::uint32_t uidLow,
                    std::uint32_t uidHigh, std::uint16_t sequence, bool resend, const std::uint8_t* extra,
                    std::int32_t extraCount) override {
            return m_recv.Receive(bytes, length, uidLow, uidHigh, sequence, resend ? 1 : 0, extra,
                                  extraCount);
        }

    private:
        RecvProc& m_recv;
    };

    explicit CEngine(EngineOptions options);
    ~CEngine() override;

    // One record for target on owner's queue; -1 when no buffer could be had or the queue is full.
    int Post(Owner owner, const char* target, std::int32_t id, std::uint8_t param);
    int Post(Owner owner, const char* target, std::int32_t id, std::int32_t param);
    int PostRef(Owner owner, const char* target, std::int32_t id, void* param, std::int32_t targetIndex = 0);
    int Post(Owner owner, const char* target, std::int32_t id, const void* data, std::int32_t length);
    int Enqueue(Owner owner, CDatBuf* record);
    // A record for target, or null when no buffer could be had.
    template <class... Param>
    CRefPtr<CDatBuf> MakeRecord(const char* target, std::int32_t id, std::int32_t targetIndex,
                                Param... param);
    template <class... Param>
    int PostRecord(Owner owner, const char* target, std::int32_t id, std::int32_t targetIndex,
                   Param... param);

    // Under m_cmdMutex.
    int SetAudioFormatLocked(int sampleRate, int channels);
    int SetCodecLocked(int codecId);
    int EnableSwitchLocked(const char* target, Owner owner, std::int32_t id, bool on,
                           std::atomic<std::uint8_t>& setting);
    int InvokeSync(int code, SyncRecord* record);
    // Audio time of the channel playing uid; 0 when none matches, the speaker is off or the device
    // does not run.
    std::uint32_t AudioTsFor(std::uint64_t uid);
    int StopEngineLocked();
    int UninitEngineLocked();

    // Declared first: the nodes reach it through the context until they are gone.
    std::unique_ptr<CAudDevIOS> m_device;
    std::atomic<IEngineEventSink*> m_eventSink{nullptr};
    std::atomic<INetworkSink*> m_networkSink{nullptr};
    std::atomic<bool> m_networkSinkSet{false};
    std::atomic<void*> m_androidDevice{nullptr};
    std::atomic<bool> m_androidDeviceSet{false};
    CSpkCtrl m_speaker{*this};
    CMicCtrl m_mic{*this};
    EngineContext m_context;
    ThreadCapture m_capture;
    RecvProc m_recv;
    ThreadRender m_render;
    ThreadUtil m_util;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_initialised{false};
    std::array<CJitterEx, kChannels> m_jitter;
    EngineSettings m_settings;
    std::atomic<int> m_reserved35{0};
    std::atomic<int> m_reserved70{0};

    LoopTarget m_loopTarget{m_recv};
    std::mutex m_lifecycleMutex;  // orders Init, Uninit, Start and Stop
    std::mutex m_cmdMutex;        // orders the setters' check, store and records
};

// CreateSpeechEngine on the given hardware and threads; null when memory is short.
[[nodiscard]] CEngine* CreateSpeechEngine(EngineOptions options);
