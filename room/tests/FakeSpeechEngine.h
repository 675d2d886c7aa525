/*
 * Lets tests watch and drive the voice engine side without real audio. Control calls become text
 * entries and incoming packets become records, and a test reads both back as copies made under one
 * mutex. In the other direction, the test emits packets and ends of speech through the sink that
 * SetNetworkSink stored last. Many remaining overrides just return 0 or false and leave no trace.
 * The maker struct at the end wraps creation and deletion in a factory whose lambdas point back to
 * it, so it must outlive the factory's use.
 */
#pragma once
// A voice engine that records every call and emits packets and ends of speech when the test says,
// on the test's thread as if from the engine's capture thread. Any thread may call in.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "ISpeechEngine.h"
#include "SpeechEngineTypes.h"
#include "room/VoiceEngineManager.h"

namespace roomtest {

class FakeSpeechEngine final : public ISpeechEngine {
public:
    // The packet bytes are copied out of the caller's buffer, so a record stays valid after the
    // call. The defaulted equality compares the five fields, which lets a test compare whole lists
    // at once.
    struct Received {
        std::vector<std::uint8_t> packet;
        std::uint32_t uidLow = 0;
        std::uint32_t uidHigh = 0;
        std::uint16_t seq = 0;
        int resend = 0;
        friend bool operator==(const Received&, const Received&) = default;
    };

    // The two controls are declared before the mutex and the levels, so they get a reference to a
    // half-built engine. That works because their constructors only store it; they must not call
    // into the engine there. The mutex member also makes the engine non-copyable, so the
    // references cannot end up pointing at another engine.
    FakeSpeechEngine() : m_speaker(*this), m_mic(*this) {}
    // The cast is unchecked: the pointer must come from new FakeSpeechEngine. Deleting through the
    // concrete type runs the right destructor whatever ISpeechEngine declares.
    static void destroy(ISpeechEngine* engine) { delete static_cast<FakeSpeechEngine*>(engine); }

    // The calls so far, as "Name(arguments)".
    std::vector<std::string> calls() const {
        // The guard is released after the returned copy is built, so another thread may append
        // while the test inspects its snapshot.
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<Received> received() const {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    // Emits through the sink as the capture thread would; false without a sink.
    bool emitPacket(const std::vector<std::uint8_t>& packet) {
        // The sink is fetched under the lock but called without it. A sink that calls back into a
        // recording method would otherwise block on the same non-recursive mutex. The sink has to
        // stay alive until the call returns.
        INetworkSink* sink = currentSink();
        // The comma operator discards what SendNetPacket gives back, so true means that a sink was
        // set, not that the packet was accepted.
        return sink != nullptr &&
               (sink->SendNetPacket(packet.data(), static_cast<int>(packet.size()), 7), true);
    }
    bool emitEndOfSpeech() {
        INetworkSink* sink = currentSink();
        // Works as in emitPacket: SendEOS's result is dropped and true tells only that a sink was
        // there.
        return sink != nullptr && (sink->SendEOS(8), true);
    }
    // Stores what the two GetLevel methods report from now on. Each of them locks for itself, so a
    // reader polling both may get one level from before this call and one from after it.
    void setLevels(int speaker, unsigned mic) {
        std::lock_guard lock(m_mutex);
        m_speakerLevel = speaker;
        m_micLevel = mic;
    }
    // The value comes back to the caller through Invoke with code 1007, which writes it into the
    // record's audioTs.
    void setPlayoutTimestamp(std::uint32_t ts) {
        std::lock_guard lock(m_mutex);
        m_playout = ts;
    }

    int InitEngine() override { return log("InitEngine"); }
    int UninitEngine() override { return log("UninitEngine"); }
    int StartEngine() override { return log("StartEngine"); }
    int StopEngine() override { return log("StopEngine"); }
    // The control is a member of the engine, so the caller must not delete it or use it after the
    // engine is destroyed. Handing it out is not logged.
    int GetSpeakerControl(ISpeakerControl** control) override {
        *control = &m_speaker;
        return 0;
    }
    int GetMicControl(IMicControl** control) override {
        *control = &m_mic;
        return 0;
    }
    // Tests match these texts literally, so a changed spelling or spacing breaks their
    // expectations. EnableMic(true), for example, is stored as "EnableMic(true)".
    int EnableSpeaker(bool on) override { return log("EnableSpeaker(" + flag(on) + ")"); }
    int EnableMic(bool on) override { return log("EnableMic(" + flag(on) + ")"); }
    int EnableVAD(bool on) override { return log("EnableVAD(" + flag(on) + ")"); }
    int EnableAEC(bool on) override { return log("EnableAEC(" + flag(on) + ")"); }
    int SetNetworkSink(INetworkSink* sink) override {
        {
            // The inner block frees the mutex before log() takes it again; a std::mutex may not be
            // locked twice by one thread. Storing the sink first also means that a test which sees
            // the entry in calls() can already emit through it.
            std::lock_guard lock(m_mutex);
            m_sink = sink;
        }
        // A null sink detaches: it gets its own text, and the emit methods return false until
        // another sink is set.
        return log(sink != nullptr ? "SetNetworkSink" : "SetNetworkSink(null)");
    }
    // The second argument is left out of the entry, so a test cannot check it here.
    int RecvEos(std::uint32_t uid, int) override { return log("RecvEos(" + std::to_string(uid) + ")"); }
    int SetLocalUid(std::uint32_t uid) override { return log("SetLocalUid(" + std::to_string(uid) + ")"); }
    int SetCodec(int codec, int autoFlag) override {
        return log("SetCodec(" + std::to_string(codec) + ", " + std::to_string(autoFlag) + ")");
    }
    int SetAudioFormat(int rate, int channels) override {
        return log("SetAudioFormat(" + std::to_string(rate) + ", " + std::to_string(channels) + ")");
    }
    int SetJitterDelay(int def, int min, int max) override {
        return log("SetJitterDelay(" + std::to_string(def) + ", " + std::to_string(min) + ", " +
                   std::to_string(max) + ")");
    }
    // Records the call and, for code 1007, also answers through data. The third argument goes
    // unrecorded.
    int Invoke(int code, int param, int, void* data) override {
        // The longest text is the record form: a four-digit code, an 11-character param, a
        // 20-digit uid and two 10-digit stamps make 75 characters with the punctuation, so 96 is
        // enough.
        char text[96];
        // With codes 1007 to 1012 a non-null data must point to a SyncRecord. Null data, or a code
        // outside that range, gets the short form, such as "Invoke(1007, 0)" for a null record.
        if (data != nullptr && code >= 1007 && code <= 1012) {
            auto* record = static_cast<SyncRecord*>(data);
            // The text is made before audioTs is overwritten below, so the entry shows the value
            // the caller passed in, not the answer.
            std::snprintf(text, sizeof text, "Invoke(%d, %d, uid %llu, %u, %u)", code, param,
                          static_cast<unsigned long long>(record->uid), record->videoTs, record->audioTs);
            if (code == 1007) {
                // The lock covers just this copy and ends with the block, because log() locks the
                // same mutex afterwards.
                std::lock_guard lock(m_mutex);
                record->audioTs = m_playout;
            }
        } else {
            std::snprintf(text, sizeof text, "Invoke(%d, %d)", code, param);
        }
        return log(text);
    }
    int ReceiveNetPacket(const std::uint8_t* data, int len, std::uint32_t uidLow, std::uint32_t uidHigh,
                         std::uint16_t seq, int resend) override {
        // Packets go to m_received and not to the call list, so their order relative to control
        // calls is not kept. The pointer pair below needs a len that is not negative.
        std::lock_guard lock(m_mutex);
        m_received.push_back({std::vector<std::uint8_t>(data, data + len), uidLow, uidHigh, seq, resend});
        return 0;
    }
    int ReceiveNetPacket(const std::uint8_t* data, int len, std::uint32_t uidLow, std::uint32_t uidHigh,
                         std::uint16_t seq, int resend, const std::uint8_t*, int) override {
        // Forwards without the trailing buffer and its length, so both overloads leave equal
        // records. It must not lock here, since the other overload does.
        return ReceiveNetPacket(data, len, uidLow, uidHigh, seq, resend);
    }

    // The state queries are constants and do not follow the Enable calls: after
    // EnableSpeaker(true) this still returns false. Tests check calls() instead.
    bool IsSpeakerEnabled() override { return false; }
    bool IsMicEnabled() override { return false; }
    int Reserved10() override { return 0; }
    int Reserved11() override { return 0; }
    int Reserved12() override { return 0; }
    int Reserved13() override { return 0; }
    int GetEngineState() override { return 0; }
    int Reserved15() override { return 0; }
    int SetEventSink(IEngineEventSink*) override { return 0; }
    int SetAndroidDevice(void*, int) override { return 0; }
    // Unlike ReceiveNetPacket, this entry point drops the data without a record.
    int ReceivePacket(const std::uint8_t*, int, int) override { return 0; }
    int Reserved21() override { return 0; }
    int SetPacketSpan(int) override { return 0; }
    bool IsVADEnabled() override { return false; }
    int EnableAGC(bool) override { return 0; }
    bool IsAGCEnabled() override { return false; }
    int EnableNS(bool) override { return 0; }
    bool IsNSEnabled() override { return false; }
    bool IsAECEnabled() override { return false; }
    int SetBitRate(int) override { return 0; }
    int Reserved35(int) override { return 0; }
    int Reserved36() override { return 0; }
    int Reserved37() override { return 0; }
    int Reserved38() override { return 0; }
    int Reserved39() override { return 0; }
    int Reserved40() override { return 0; }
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
    int Reserved52() override { return 0; }
    int Reserved53() override { return 0; }
    int Reserved54() override { return 0; }
    int Reserved55() override { return 0; }
    int GetJitterStat(JitterStat*) override { return 0; }
    int ResetJitterStat() override { return 0; }
    int GetSyncInfo(SyncInfo*) override { return 0; }
    int Reserved59() override { return 0; }
    int Reserved60() override { return 0; }
    int Reserved61() override { return 0; }
    int Reserved62() override { return 0; }
    int Reserved63() override { return 0; }
    int Reserved64() override { return 0; }
    int StartTestFeed(const std::uint8_t*, int) override { return 0; }
    int StopTestFeed() override { return 0; }
    int EnableLoopRender(bool) override { return 0; }
    int Reserved69() override { return 0; }
    int Reserved70(int) override { return 0; }
    int Reserved71() override { return 0; }
    int Reserved73() override { return 0; }
    // Not the same as RecvEos, which is logged; a call here cannot be seen by the test.
    int ReceiveEos(std::uint32_t, int) override { return 0; }
    int Reserved76(void*) override { return 0; }
    int Reserved77(void*) override { return 0; }
    int HandleEngineEvent(int, int, int) override { return 0; }

private:
    // As a nested class it may use the engine's private log(), mutex and levels, so its calls land
    // in the same list as the engine's own.
    class Speaker final : public ISpeakerControl {
    public:
        explicit Speaker(FakeSpeechEngine& engine) : m_engine(engine) {}
        int Reserved0() override { return 1; }
        int Reserved1() override { return 0; }
        int Reserved2() override { return 0; }
        int Reserved3() override { return 0; }
        // Writes 0 and returns 0 in one expression. A volume passed to SetVolume is logged but not
        // stored, so it cannot be read back here.
        int GetVolume(int* volume) override { return *volume = 0; }
        int SetVolume(int volume) override {
            return m_engine.log("SetVolume(" + std::to_string(volume) + ")");
        }
        int GetLevel(int* level) override {
            // Takes the engine's mutex, since the test may call setLevels while another thread
            // polls.
            std::lock_guard lock(m_engine.m_mutex);
            *level = m_engine.m_speakerLevel;
            return 0;
        }
        int GetMuteState(bool*) override { return 0; }
        int Reserved8() override { return 0; }
        int IsDeviceUseable() override { return 0; }
        int Reserved10() override { return 0; }

    private:
        FakeSpeechEngine& m_engine;
    };
    class Mic final : public IMicControl {
    public:
        explicit Mic(FakeSpeechEngine& engine) : m_engine(engine) {}
        int Reserved0() override { return 0; }
        int Reserved1() override { return 0; }
        int Reserved2() override { return 0; }
        int GetSelectedDevice() override { return 0; }
        int Reserved4() override { return 0; }
        int Reserved5() override { return 0; }
        int GetLevel(unsigned* level) override {
            // Same locking as the speaker's level, but the value is unsigned.
            std::lock_guard lock(m_engine.m_mutex);
            *level = m_engine.m_micLevel;
            return 0;
        }
        int Reserved7() override { return 0; }
        int Reserved8() override { return 0; }
        int IsDeviceUseable() override { return 0; }
        int Reserved10() override { return 0; }
        int Reserved11() override { return 0; }
        int Reserved12() override { return 0; }
        int GetSoftBoost() override { return 0; }
        int SetSoftBoost(int) override { return 0; }
        int SetSoftBoostRatio(float) override { return 0; }
        int GetMicRepairState() override { return 0; }
        int SetMicRepair(int) override { return 0; }
        int Reserved18() override { return 0; }

    private:
        FakeSpeechEngine& m_engine;
    };

    static std::string flag(bool on) { return on ? "true" : "false"; }
    // Returns 0 so that an override can log and report success in one statement. The caller must
    // not hold m_mutex.
    int log(std::string call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
        return 0;
    }
    // The lock protects the read of the pointer, not the sink's lifetime.
    INetworkSink* currentSink() {
        std::lock_guard lock(m_mutex);
        return m_sink;
    }

    Speaker m_speaker;
    Mic m_mic;
    // Mutable so that the const accessors calls() and received() can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;  // guarded by m_mutex
    std::vector<Received> m_received;  // guarded by m_mutex
    INetworkSink* m_sink = nullptr;    // guarded by m_mutex
    int m_speakerLevel = 0;            // guarded by m_mutex
    unsigned m_micLevel = 0;           // guarded by m_mutex
    std::uint32_t m_playout = 0;       // guarded by m_mutex
};

// Makes fake engines and keeps a pointer to each (they are destroyed through the factory).
struct FakeEngineMaker {
    std::mutex mutex;
    // Holds engines that are still alive: the destroy lambda removes an engine before deleting it.
    std::vector<FakeSpeechEngine*> made;  // guarded by mutex
    int destroyed = 0;                    // guarded by mutex
    // When set, the create lambda returns null and records nothing. Set it before the code that
    // creates engines runs, because it is read without the mutex.
    bool refuse = false;

    // Returns the create and destroy functions as a pair. Both capture this, so the maker has to
    // stay in place and alive as long as either can be called.
    room::SpeechEngineFactory factory() {
        return {[this]() -> ISpeechEngine* {
                    if (refuse) {
                        return nullptr;
                    }
                    auto* engine = new FakeSpeechEngine();
                    std::lock_guard lock(mutex);
                    made.push_back(engine);
                    return engine;
                },
                [this](ISpeechEngine* engine) {
                    {
                        // The engine leaves the list before it is deleted, so last() cannot hand
                        // out one whose deletion has begun. The block then ends, and the
                        // destructor runs without the maker's mutex held.
                        std::lock_guard lock(mutex);
                        std::erase(made, static_cast<FakeSpeechEngine*>(engine));
                        ++destroyed;
                    }
                    FakeSpeechEngine::destroy(engine);
                }};
    }
    // Gives the newest engine still alive: after making two and destroying the second, it returns
    // the first. The pointer is not owned and dangles once the factory destroys that engine.
    FakeSpeechEngine* last() {
        std::lock_guard lock(mutex);
        return made.empty() ? nullptr : made.back();
    }
};

}  // namespace roomtest
