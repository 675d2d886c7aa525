#pragma once
// The only place that touches the voice engine: makes, configures, starts and destroys one engine,
// passes the session's commands to it, and hands the packets it makes back to the voice session.
//
// Threads: making, configuring and destroying the engine, and received packets, come from the voice
// session's own loop; microphone, speak mode and levels from the main loop; the synchronisation
// calls from the live-video threads; sendNetPacket and sendEOS from the engine's capture thread.
// The engine reference is guarded so that a caller on another thread never sees an engine that is
// half started or being destroyed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "INetworkSink.h"
#include "room/AudioConfig.h"

class ISpeechEngine;

namespace room {

// Makes and destroys engines: the engine's own two functions, or a fake in tests.
struct SpeechEngineFactory {
    std::function<ISpeechEngine*()> create;
    std::function<void(ISpeechEngine*)> destroy;

    // CreateSpeechEngine and DestroySpeechEngine.
    [[nodiscard]] static SpeechEngineFactory system();
};

// The voice session. Both calls come from the engine's capture thread.
class VoiceEngineDelegate {
public:
    virtual ~VoiceEngineDelegate() = default;
    virtual void onSendNetPacket(std::vector<std::uint8_t> packet) = 0;
    virtual void onSendEOS() = 0;
};

class VoiceEngineManager;

// The engine's network sink: forwards both calls to the bridge.
class VoiceSink final : public INetworkSink {
public:
    explicit VoiceSink(VoiceEngineManager& manager) : m_manager(manager) {}
    ~VoiceSink() override = default;
    int SendNetPacket(const std::uint8_t* data, int len, int seq) override;
    int SendEOS(int seq) override;

private:
    VoiceEngineManager& m_manager;
};

class VoiceEngineManager {
public:
    using LogSink = std::function<void(const std::string&)>;

    // log: where the bridge's one-off messages go (the process's log sink by default).
    explicit VoiceEngineManager(SpeechEngineFactory factory = SpeechEngineFactory::system(),
                                LogSink log = {});
    ~VoiceEngineManager();
    VoiceEngineManager(const VoiceEngineManager&) = delete;
    VoiceEngineManager& operator=(const VoiceEngineManager&) = delete;

    // The platform audio session needs no preparing on this platform.
    static void preLoadAudioSession() {}

    // Stores the delegate; an engine that runs only takes the uid, else a new engine is made,
    // configured from the set (the defaults without one) and started. Without an engine from the
    // factory the session has no voice; that is logged once.
    void initSpeechEngine(std::uint32_t uin, VoiceEngineDelegate* delegate, const AudioConfigParam* params);
    // Sample rate, channels and codec of a running engine; nothing without engine or set.
    void setAudioConfig(const AudioConfigParam* params);
    void destroySpeechEngine();
    [[nodiscard]] bool hasEngine() const;

    void onRecvNetPacket(const std::uint8_t* data, std::size_t length, std::uint32_t uin, std::uint16_t seq,
                         bool resend);
    void onRecvEOS(std::uint32_t uin);
    void enableMic(bool on);
    void enableVAD(bool on);
    void enableSpeakMode(bool on);
    // 0 without engine.
    [[nodiscard]] std::int32_t getSpeakLevel() const;
    [[nodiscard]] std::int32_t getMicLevel() const;

    // From the engine's capture thread, through the sink. Always 0.
    int sendNetPacket(const std::uint8_t* data, int length, int seq);
    int sendEOS(int seq);

    // Audio-video synchronisation: the playout time of that uid's audio (0 without engine or when
    // nothing of it plays); release its audio; drop its buffered audio up to the time.
    [[nodiscard]] std::uint32_t syncInvoke(std::uint32_t videoUid, std::uint32_t videoTimestamp);
    void notifyAudioPlay(std::uint32_t videoUid, std::uint32_t timestamp);
    void setClearAudioData(std::uint32_t videoUid, std::uint32_t timestamp);

    // The largest packet the engine takes; a longer one is dropped, never cut.
    static constexpr std::size_t kMaxReceivedPacket = 3840;

private:
    SpeechEngineFactory m_factory;
    LogSink m_log;
    bool m_loggedNoEngine = false;  // voice session's loop only
    std::atomic<VoiceEngineDelegate*> m_delegate{nullptr};
    // Guards the engine pointer: callers on other threads hold it shared while they call in;
    // publishing and withdrawing an engine hold it alone.
    mutable std::shared_mutex m_engineMutex;
    ISpeechEngine* m_engine = nullptr;  // guarded by m_engineMutex
    std::unique_ptr<VoiceSink> m_sink;  // voice session's loop only
};

}  // namespace room
