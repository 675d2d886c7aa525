/*
 * Manages one speech engine and passes voice between it and the room. Received packets enter the
 * engine through onRecvNetPacket; what the engine sends comes back through VoiceSink to
 * sendNetPacket or sendEOS and on to the delegate. m_engineMutex guards the m_engine pointer:
 * methods that use the engine hold it shared, while publishing and detaching the engine take it
 * exclusively. Without an engine, the forwarding calls do nothing or return 0.
 */
#include "room/VoiceEngineManager.h"

#include <mutex>
#include <utility>

#include "ISpeechEngine.h"
#include "SpeechEngineTypes.h"
#include "platform/Log.h"

namespace room {

SpeechEngineFactory SpeechEngineFactory::system() {
    return {[] { return CreateSpeechEngine(); },
            [](ISpeechEngine* engine) { (void)DestroySpeechEngine(engine); }};
}

int VoiceSink::SendNetPacket(const std::uint8_t* data, int len, int seq) {
    return m_manager.sendNetPacket(data, len, seq);
}

int VoiceSink::SendEOS(int seq) {
    return m_manager.sendEOS(seq);
}

VoiceEngineManager::VoiceEngineManager(SpeechEngineFactory factory, LogSink log)
    : m_factory(std::move(factory)), m_log(std::move(log)) {
    // An empty sink is replaced here, so m_log can be called later without a test.
    if (!m_log) {
        m_log = [](const std::string& line) { platform::log(platform::LogLevel::warn, "voice", line); };
    }
}

VoiceEngineManager::~VoiceEngineManager() {
    destroySpeechEngine();
}

void VoiceEngineManager::initSpeechEngine(std::uint32_t uin, VoiceEngineDelegate* delegate,
                                          const AudioConfigParam* params) {
    // Stored before the engine check, so a repeated call replaces the delegate and the uid; the
    // running engine keeps its format, as params is not looked at then.
    m_delegate.store(delegate);
    {
        std::shared_lock lock(m_engineMutex);
        if (m_engine != nullptr) {
            m_engine->SetLocalUid(uin);
            return;
        }
    }
    ISpeechEngine* engine = m_factory.create ? m_factory.create() : nullptr;
    if (engine == nullptr) {
        // Logged once per manager, though each later call still tries to create an engine.
        if (!m_loggedNoEngine) {
            m_loggedNoEngine = true;
            m_log("no voice engine could be made: the room stays without voice");
        }
        return;
    }
    // Started before it is published: other threads never see it half configured.
    const EngineAudioFormat format = engineFormatOf(params);
    engine->InitEngine();
    engine->SetAudioFormat(format.sampleRate, format.channels);
    engine->SetCodec(format.codecType, format.autoCodec ? 1 : 0);
    engine->SetJitterDelay(600, 600, 1200);
    ISpeakerControl* speaker = nullptr;
    // A missing speaker control only skips the volume; the start goes on.
    if (engine->GetSpeakerControl(&speaker) == 0 && speaker != nullptr) {
        speaker->SetVolume(100);
    }
    engine->StartEngine();
    engine->EnableSpeaker(true);
    engine->SetLocalUid(uin);
    engine->EnableAEC(true);
    // The engine gets a raw pointer while m_sink keeps ownership, so the sink has to outlive the
    // engine's use of it.
    m_sink = std::make_unique<VoiceSink>(*this);
    engine->SetNetworkSink(m_sink.get());
    std::unique_lock lock(m_engineMutex);
    m_engine = engine;
}

void VoiceEngineManager::setAudioConfig(const AudioConfigParam* params) {
    // Null leaves the engine's present format alone.
    if (params == nullptr) {
        return;
    }
    // Shared is enough, because the lock protects the pointer and m_engine itself is not changed.
    std::shared_lock lock(m_engineMutex);
    if (m_engine == nullptr) {
        return;
    }
    const EngineAudioFormat format = engineFormatOf(params);
    m_engine->SetAudioFormat(format.sampleRate, format.channels);
    m_engine->SetCodec(format.codecType, format.autoCodec ? 1 : 0);
}

void VoiceEngineManager::destroySpeechEngine() {
    ISpeechEngine* engine = nullptr;
    {
        // The exclusive lock waits for calls already in the engine; later ones find null. Stopping
        // then happens unlocked, so a delegate callback that calls back into the manager is not
        // blocked by this thread. A repeated call finds null and only resets the sink.
        std::unique_lock lock(m_engineMutex);
        engine = std::exchange(m_engine, nullptr);
    }
    if (engine != nullptr) {
        // The capture thread may be inside the sink until the engine stops: the sink goes after.
        engine->StopEngine();
        if (m_factory.destroy) {
            m_factory.destroy(engine);
        }
        preLoadAudioSession();
    }
    m_sink.reset();
}

bool VoiceEngineManager::hasEngine() const {
    std::shared_lock lock(m_engineMutex);
    return m_engine != nullptr;
}

void VoiceEngineManager::onRecvNetPacket(const std::uint8_t* data, std::size_t length, std::uint32_t uin,
                                         std::uint16_t seq, bool resend) {
    // Oversized packets are dropped silently, before the length is narrowed to int.
    if (length > kMaxReceivedPacket) {
        return;
    }
    std::shared_lock lock(m_engineMutex);
    if (m_engine != nullptr) {
        m_engine->ReceiveNetPacket(data, static_cast<int>(length), uin, 0, seq, resend ? 1 : 0);
    }
}

void VoiceEngineManager::onRecvEOS(std::uint32_t uin) {
    std::shared_lock lock(m_engineMutex);
    if (m_engine != nullptr) {
        m_engine->RecvEos(uin, 0);
    }
}

void VoiceEngineManager::enableMic(bool on) {
    std::shared_lock lock(m_engineMutex);
    if (m_engine != nullptr) {
        m_engine->EnableMic(on);
    }
}

void VoiceEngineManager::enableVAD(bool on) {
    std::shared_lock lock(m_engineMutex);
    if (m_engine != nullptr) {
        m_engine->EnableVAD(on);
    }
}

void VoiceEngineManager::enableSpeakMode(bool on) {
    std::shared_lock lock(m_engineMutex);
    if (m_engine != nullptr) {
        m_engine->Invoke(kInvokeSpeakMode, on ? 1 : 0, 0, nullptr);
    }
}

std::int32_t VoiceEngineManager::getSpeakLevel() const {
    std::shared_lock lock(m_engineMutex);
    ISpeakerControl* speaker = nullptr;
    // The lock stays held while speaker is used, so destroySpeechEngine cannot detach the engine
    // in between. A result of 0 can also mean that there is no engine or no control.
    if (m_engine == nullptr || m_engine->GetSpeakerControl(&speaker) != 0 || speaker == nullptr) {
        return 0;
    }
    int level = 0;
    speaker->GetLevel(&level);
    return level;
}

std::int32_t VoiceEngineManager::getMicLevel() const {
    std::shared_lock lock(m_engineMutex);
    IMicControl* mic = nullptr;
    if (m_engine == nullptr || m_engine->GetMicControl(&mic) != 0 || mic == nullptr) {
        return 0;
    }
    unsigned level = 0;
    mic->GetLevel(&level);
    return static_cast<std::int32_t>(level);
}

int VoiceEngineManager::sendNetPacket(const std::uint8_t* data, int length, int /*seq*/) {
    // Runs without m_engineMutex; the single load makes the null test and the call use the same
    // delegate, which has to stay valid for as long as the engine can send.
    VoiceEngineDelegate* delegate = m_delegate.load();
    if (delegate != nullptr && data != nullptr && length >= 0) {
        // The delegate gets its own copy of the bytes, and a length of 0 is passed on as an empty
        // packet.
        delegate->onSendNetPacket(std::vector<std::uint8_t>(data, data + length));
    }
    return 0;
}

int VoiceEngineManager::sendEOS(int /*seq*/) {
    if (VoiceEngineDelegate* delegate = m_delegate.load()) {
        delegate->onSendEOS();
    }
    return 0;
}

namespace {
SyncRecord syncRecordOf(std::uint32_t uid, std::uint32_t first, std::uint32_t second) {
    // Value-initialised, so fields not set below reach the engine as zero.
    SyncRecord record{};
    record.uid = uid;
    record.videoTs = first;
    record.audioTs = second;
    return record;
}
}  // namespace

std::uint32_t VoiceEngineManager::syncInvoke(std::uint32_t videoUid, std::uint32_t videoTimestamp) {
    SyncRecord record = syncRecordOf(videoUid, videoTimestamp, 0);
    std::shared_lock lock(m_engineMutex);
    if (m_engine == nullptr) {
        return 0;
    }
    // The record carries the answer back: audioTs goes in as 0 and is returned as it stands after
    // the call, so it stays 0 if the engine does not write it.
    m_engine->Invoke(InvokCmd_SyncVideoAudio, 0, 0, &record);
    return record.audioTs;
}

void VoiceEngineManager::notifyAudioPlay(std::uint32_t videoUid, std::uint32_t timestamp) {
    SyncRecord record = syncRecordOf(videoUid, timestamp, 0);
    std::shared_lock lock(m_engineMutex);
    if (m_engine != nullptr) {
        m_engine->Invoke(kInvokeSyncPlay, 0, 0, &record);
    }
}

void VoiceEngineManager::setClearAudioData(std::uint32_t videoUid, std::uint32_t timestamp) {
    // The timestamp goes into audioTs here, with videoTs 0, the reverse of notifyAudioPlay.
    SyncRecord record = syncRecordOf(videoUid, 0, timestamp);
    std::shared_lock lock(m_engineMutex);
    if (m_engine != nullptr) {
        m_engine->Invoke(kInvokeSyncClear, 0, 0, &record);
    }
}

}  // namespace room
