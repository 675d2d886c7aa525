// The voice engine's control interfaces and its factory.
//
// The room session creates one engine per voice session, configures it, switches microphone and
// speaker, feeds it received packets and takes the packets it makes through its INetworkSink. The
// operations are declared in slot order; reserved slots take no action and return the value noted.
// Results: 0 success, -1 failure, unless said otherwise.
//
// Threads: every operation may be called from any thread, also concurrently (the room session's
// voice thread, the screens' main thread and the live-video threads all call in). Setters store
// their value at once and queue commands for the engine's threads, so they never wait for them; the
// nodes act when their thread next takes its commands.
#pragma once

#include <cstdint>

#include "IEngineEventSink.h"
#include "INetworkSink.h"
#include "SpeechEngineTypes.h"

// Speaker side of the engine. Pointer arguments must not be null.
class ISpeakerControl {
public:
    ISpeakerControl() = default;
    ISpeakerControl(const ISpeakerControl&) = delete;
    ISpeakerControl& operator=(const ISpeakerControl&) = delete;

    virtual int Reserved0() = 0;  // 1
    virtual int Reserved1() = 0;  // 0
    virtual int Reserved2() = 0;  // 0
    virtual int Reserved3() = 0;  // 0
    // The stored volume.
    virtual int GetVolume(int* volume) = 0;
    // -1 for a negative volume; else the renderer takes it and the volume and playback gain are
    // stored. -1 when no command buffer could be had.
    virtual int SetVolume(int volume) = 0;
    // The playback level: the loudest of the four channel meters, 0 to 65535.
    virtual int GetLevel(int* level) = 0;
    // Writes nothing.
    virtual int GetMuteState(bool* muted) = 0;
    virtual int Reserved8() = 0;        // 0
    virtual int IsDeviceUseable() = 0;  // 0
    virtual int Reserved10() = 0;       // 0

protected:
    virtual ~ISpeakerControl() = default;
};

// Microphone side of the engine. Pointer arguments must not be null.
class IMicControl {
public:
    IMicControl() = default;
    IMicControl(const IMicControl&) = delete;
    IMicControl& operator=(const IMicControl&) = delete;

    virtual int Reserved0() = 0;          // 0
    virtual int Reserved1() = 0;          // 0
    virtual int Reserved2() = 0;          // 0
    virtual int GetSelectedDevice() = 0;  // 0
    virtual int Reserved4() = 0;          // 0
    virtual int Reserved5() = 0;          // 0
    // The microphone level, 0 to 65535.
    virtual int GetLevel(unsigned* level) = 0;
    virtual int Reserved7() = 0;                     // 0
    virtual int Reserved8() = 0;                     // 0
    virtual int IsDeviceUseable() = 0;               // 0
    virtual int Reserved10() = 0;                    // 0
    virtual int Reserved11() = 0;                    // 0
    virtual int Reserved12() = 0;                    // 0
    virtual int GetSoftBoost() = 0;                  // 0
    virtual int SetSoftBoost(int on) = 0;            // 0, no effect
    virtual int SetSoftBoostRatio(float ratio) = 0;  // 0, no effect
    // The stored microphone-repair value.
    virtual int GetMicRepairState() = 0;
    // The microphone processing takes the switch and the value is stored when a command buffer can
    // be had; 0 in every case.
    virtual int SetMicRepair(int on) = 0;
    virtual int Reserved18() = 0;  // 0

protected:
    virtual ~IMicControl() = default;
};

class ISpeechEngine {
public:
    ISpeechEngine() = default;
    ISpeechEngine(const ISpeechEngine&) = delete;
    ISpeechEngine& operator=(const ISpeechEngine&) = delete;

    // 0-3: life cycle.
    // Prepares the engine and links its graph; -1 when the engine's shared state could not be
    // prepared. Without sound hardware the engine still works and tries the hardware again at start.
    virtual int InitEngine() = 0;
    // Stops a started engine, then undoes InitEngine.
    virtual int UninitEngine() = 0;
    // -1 when already started.
    virtual int StartEngine() = 0;
    // Stops the threads; the configuration stays for a later start.
    virtual int StopEngine() = 0;
    // 4-9
    virtual int GetSpeakerControl(ISpeakerControl** control) = 0;
    virtual int GetMicControl(IMicControl** control) = 0;
    // 0 at once when the switch already has this value.
    virtual int EnableSpeaker(bool on) = 0;
    virtual bool IsSpeakerEnabled() = 0;
    virtual int EnableMic(bool on) = 0;
    virtual bool IsMicEnabled() = 0;
    // 10-15
    virtual int Reserved10() = 0;  // 0
    virtual int Reserved11() = 0;  // 0
    virtual int Reserved12() = 0;  // 0
    virtual int Reserved13() = 0;  // 0
    // An EngineState value.
    virtual int GetEngineState() = 0;
    virtual int Reserved15() = 0;  // 2
    // 16-21
    // Null removes the sink. The sink must outlive its registration.
    virtual int SetEventSink(IEngineEventSink* sink) = 0;
    // The sink gets every packet from the render thread; it must outlive the engine's use of it.
    virtual int SetNetworkSink(INetworkSink* sink) = 0;
    // Stored only: no device of this platform uses it.
    virtual int SetAndroidDevice(void* device, int index) = 0;
    // A packet without sender data.
    virtual int ReceivePacket(const std::uint8_t* data, int len, int resend) = 0;
    // No effect.
    virtual int RecvEos(std::uint32_t uid, int seq) = 0;
    virtual int Reserved21() = 0;  // 0
    // 22-33
    // Frames per packet = ms / 20.
    virtual int SetPacketSpan(int ms) = 0;
    virtual int SetLocalUid(std::uint32_t uid) = 0;
    virtual int EnableVAD(bool on) = 0;
    virtual bool IsVADEnabled() = 0;
    virtual int EnableAGC(bool on) = 0;
    virtual bool IsAGCEnabled() = 0;
    virtual int EnableNS(bool on) = 0;
    virtual bool IsNSEnabled() = 0;
    virtual int EnableAEC(bool on) = 0;
    virtual bool IsAECEnabled() = 0;
    // The auto flag is not used.
    virtual int SetCodec(int codecId, int autoFlag) = 0;
    virtual int SetBitRate(int bitRate) = 0;
    // -1 (the current format stays) unless the rate is 8000, 16000 or 48000 and channels 1 or 2.
    virtual int SetAudioFormat(int sampleRate, int channels) = 0;
    // 35-50
    virtual int Reserved35(int flag) = 0;  // keeps the flag; 0
    virtual int Reserved36() = 0;          // 0
    virtual int Reserved37() = 0;          // 0
    virtual int Reserved38() = 0;          // 0
    virtual int Reserved39() = 0;          // 0
    virtual int Reserved40() = 0;          // -1
    virtual int Reserved41() = 0;          // 0
    virtual int Reserved42() = 0;          // 0
    virtual int Reserved43() = 0;          // 0
    virtual int Reserved44() = 0;          // 0
    virtual int Reserved45() = 0;          // 0
    virtual int Reserved46() = 0;          // 0
    virtual int Reserved47() = 0;          // 0
    virtual int Reserved48() = 0;          // 0
    virtual int Reserved49() = 0;          // 0
    virtual int Reserved50() = 0;          // 0
    // 51-58
    // ms; the jitter buffers check the values when they take them.
    virtual int SetJitterDelay(int defaultMs, int minMs, int maxMs) = 0;
    virtual int Reserved52() = 0;  // 0
    virtual int Reserved53() = 0;  // 0
    virtual int Reserved54() = 0;  // 0
    virtual int Reserved55() = 0;  // 0
    // Zeroes the record and fills it from the four playback channels; the channels' counts restart.
    virtual int GetJitterStat(JitterStat* stat) = 0;
    virtual int ResetJitterStat() = 0;
    // Nothing for null.
    virtual int GetSyncInfo(SyncInfo* info) = 0;
    // 59-67
    virtual int Reserved59() = 0;  // 0
    virtual int Reserved60() = 0;  // 0
    virtual int Reserved61() = 0;  // 0
    virtual int Reserved62() = 0;  // 0
    virtual int Reserved63() = 0;  // 0
    virtual int Reserved64() = 0;  // 0
    // Stores a copy of data when len is 1 to 59999, then starts feeding the stored test sound into
    // the receive path as if it came from the network.
    virtual int StartTestFeed(const std::uint8_t* data, int len) = 0;
    virtual int StopTestFeed() = 0;
    // The engine's own packets also play back through its receive path.
    virtual int EnableLoopRender(bool on) = 0;
    // 68: the generic operation; see InvokeCode. reserved is not used.
    virtual int Invoke(int code, int param, int reserved, void* data) = 0;
    // 69-71
    virtual int Reserved69() = 0;          // 0
    virtual int Reserved70(int flag) = 0;  // keeps the flag; 0
    virtual int Reserved71() = 0;          // 0
    // 72: a received packet with its sender; a packet from the local uid is dropped.
    virtual int ReceiveNetPacket(const std::uint8_t* data, int len, std::uint32_t uidLow,
                                 std::uint32_t uidHigh, std::uint16_t seq, int resend) = 0;
    virtual int Reserved73() = 0;  // 0
    // 74: that sender's talk spurt ended.
    virtual int ReceiveEos(std::uint32_t uid, int seq) = 0;
    // 75: as slot 72 with 1 to 7 extra bytes that travel with the packet.
    virtual int ReceiveNetPacket(const std::uint8_t* data, int len, std::uint32_t uidLow,
                                 std::uint32_t uidHigh, std::uint16_t seq, int resend,
                                 const std::uint8_t* extra, int extraCount) = 0;
    virtual int Reserved76(void* pointer) = 0;  // -1 for null, else 0
    virtual int Reserved77(void* pointer) = 0;  // -1 for null, else 0

    // 80: the engine's own event entry; forwards to the sink of SetEventSink, or returns
    // 0x80000001 without one.
    virtual int HandleEngineEvent(int event, int param1, int param2) = 0;

protected:
    // Engines are destroyed through DestroySpeechEngine.
    virtual ~ISpeechEngine() = default;
    friend int DestroyEngine(ISpeechEngine* engine);
};

// HandleEngineEvent's result without an event sink.
inline constexpr int kNoEventSink = static_cast<int>(0x80000001u);

// A new engine on the default sound device, or null when memory is short.
ISpeechEngine* CreateEngine();
// -1 for null; else stops and uninitialises the engine as needed and deletes it; 0.
int DestroyEngine(ISpeechEngine* engine);
// CreateEngine, then the test sound from the resource "AudioTest" of type "pcm" when it exists.
ISpeechEngine* CreateSpeechEngine();
int DestroySpeechEngine(ISpeechEngine* engine);

// Where the engine's resources are found.
class OVE {
public:
    // The path of the test sound resource, or null when it does not exist. The resource folder is
    // the one SetResourceDir named, else the folder of the running program.
    static const char* GetTestAudioDataPath();
    // An empty folder restores the default.
    static void SetResourceDir(const char* folder);
};
