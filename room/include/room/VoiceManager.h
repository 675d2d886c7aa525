#pragma once
// The voice session of one sub-room: on a loop of its own ("audio_channel") it drives the voice
// engine through the bridge, connects to a voice server, joins the sub-room's voice channel (in
// rounds of three tries, one round after another while no answer comes), keeps the membership
// alive with hellos, sends the user's voice, feeds received voice to the engine, asks for lost
// packets again, reconnects after losing the server or gives up, and leaves.
//
// Three contexts meet here. The caller's loop (main): connecting, leaving, speaking, levels,
// break-down handling and notices about other speakers. The session's loop: the engine's life,
// every send, joins, hellos, reconnection, loss accounting, and every received message, which the
// voice server hands over there as it arrives (the session's loop is its audio queue); its timers
// are tagged with the session and a name. The engine's capture thread: outgoing packets, written
// on the socket from that thread while the voice server is connected (so that each packet does not
// wake the session's loop), posted to the loop otherwise. What more than one of them reads is
// atomic or guarded by m_threadMutex or m_senderMutex.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/ChannelDelegate.h"
#include "core/ProtocolDelegate.h"
#include "core/RoomDirectory.h"
#include "core/ServerDelegate.h"
#include "core/SessionObjects.h"
#include "login/MemSig.h"
#include "login/RandomSource.h"
#include "platform/AppLifecycle.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/NetworkService.h"
#include "platform/Reachability.h"
#include "room/AudioConfig.h"
#include "room/VoiceChannelStatistics.h"
#include "room/VoiceEngineManager.h"
#include "room/VoicePayloads.h"

namespace room {

class VoiceServer;
class SpeakingRelay;

// Who speaks. Notices about the user himself come on the session's loop, others on the main loop.
// Another member's speaking is told for each voice packet of his that reaches the engine, and its
// end with his end of speech, or at once for every member still speaking when the session's voice
// stops (left, broken down or closed). The user's own is told half a second after his packets
// (one notice for those that come within it), and its end with his end of speech.
class VoiceDelegate {
public:
    virtual ~VoiceDelegate() = default;
    virtual void onVoiceUin(std::uint32_t uin) = 0;
    virtual void onEOSUin(std::uint32_t uin) = 0;
};

// How a round of join tries ended without the channel.
enum class JoinGiveUp {
    // Three tries went unanswered: a new round follows at once, on a new connection.
    Unanswered,
    // The server refused the join: the session ends.
    Refused,
};

// What the session reads of its room, taken on the main loop when it connects and when the room's
// configuration changes; the own member record also when it changes, and again for the exit.
struct RoomVoiceSnapshot {
    std::uint8_t sttype = 0;
    Bytes strsig;
    Bytes bufKey;
    std::optional<core::RoomMemberInfo> mine;
    // The room's configuration, and the process-wide one used when the room has none.
    std::shared_ptr<const AudioConfig> audioConfig;
    std::shared_ptr<const AudioConfig> globalConfig;
    std::int32_t codecAbility = 0;
    std::int32_t micMode = 0;
};

// Makes the session's loop by name: a thread of its own that also waits on the voice socket, or a
// manual loop in tests.
using VoiceLoopFactory = std::function<std::shared_ptr<platform::Loop>(const std::string& name)>;
[[nodiscard]] VoiceLoopFactory threadLoopFactory();

struct VoiceEnvironment {
    platform::Loop* mainLoop = nullptr;
    platform::NetworkService* network = nullptr;
    VoiceLoopFactory makeLoop;
    // Read on the main loop.
    std::function<RoomVoiceSnapshot()> roomSnapshot;
    std::function<login::MemSig()> stSig;
    const platform::Reachability* reachability = nullptr;
    const platform::AppLifecycle* lifecycle = nullptr;
    // Whether the application may keep voice over IP in the background; read on any thread.
    std::function<bool()> voipSupported;
    SpeechEngineFactory engines = SpeechEngineFactory::system();
    VoiceEngineManager::LogSink log;
    login::RandomSource* cipherRandom = nullptr;
};

class VoiceManager final : public core::IVoiceManager,
                           public core::IVoiceSync,
                           public core::ServerDelegate,
                           public core::ConnectionDelegate,
                           public core::ChannelAsker,
                           public VoiceEngineDelegate {
public:
    static constexpr const char* kThreadName = "audio_channel";

    VoiceManager(std::uint32_t subRoomId, std::uint32_t uin, VoiceEnvironment environment);
    ~VoiceManager() override;
    VoiceManager(const VoiceManager&) = delete;
    VoiceManager& operator=(const VoiceManager&) = delete;

    // --- Main loop
    // Stores the address and starts the session's loop; while it runs only the address changes.
    // A port outside 1-65535 is no address: nothing happens.
    void connectToServer(const std::string& host, std::int32_t port) override;
    // Leaves the channel and ends the loop; false, doing nothing, when not joined.
    bool exitFromVoiceServerChecked();
    void exitFromVoiceServer() override { (void)exitFromVoiceServerChecked(); }
    void onChangeModeOrCodec() override;
    // Takes the room's own member record again, for the next join.
    void onOwnMemberChanged() override;
    bool startSpeak();
    bool stopSpeak() override;
    void enableSpeakMode(bool on) override { m_engine->enableSpeakMode(on); }
    void enableVAD(bool on) { m_engine->enableVAD(on); }
    [[nodiscard]] std::int32_t getSpeakLevel() const { return m_engine->getSpeakLevel(); }
    [[nodiscard]] std::int32_t getMicLevel() const { return m_engine->getMicLevel(); }
    [[nodiscard]] std::shared_ptr<VoiceDelegate> delegate() const;
    void setDelegate(std::shared_ptr<VoiceDelegate> delegate);
    // Told on the main loop each time the channel is joined or lost; set before the first connect.
    void setJoinObserver(std::function<void(bool joined)> observer);
    // Told on the main loop each time a round of join tries ends without the channel; set before
    // the first connect.
    void setJoinGiveUpObserver(std::function<void(JoinGiveUp)> observer);
    // The session's side of the audio-video sync, for the live video: safe from any thread, it
    // outlives the session and answers nothing once the session has ended.
    [[nodiscard]] std::shared_ptr<core::IVoiceSync> voiceSync() const;

    // --- Any thread (live video)
    [[nodiscard]] std::uint32_t syncInvoke(std::uint32_t uid, std::uint32_t videoTimestamp) override {
        return m_engine->syncInvoke(uid, videoTimestamp);
    }
    void notifyAudioPlay(std::uint32_t uid, std::uint32_t timestamp) override {
        m_engine->notifyAudioPlay(uid, timestamp);
    }
    // Nothing to drop for a span of 0 or less.
    void setClearAudioData(std::uint32_t uid, std::int32_t milliseconds) override {
        if (milliseconds > 0) {
            m_engine->setClearAudioData(uid, static_cast<std::uint32_t>(milliseconds));
        }
    }

    // --- As the channel the account's screen watches; any thread.
    int channelType() override { return core::kChannelTypeVoice; }
    void channelRestore();
    // Stops reconnecting and ends the session's voice (the code stays here).
    void channelBreakDown(int code);

    // --- As consumer of the voice server; session's loop.
    bool interested(std::uint32_t command) override { return command == kVoiceCommand; }
    bool onReceviceData(core::Message& message) override;
    // Plain voice frames arrive here, read where they lie in their datagram.
    bool onReceiveDataInPlace(const core::MessageView& message) override;

    // --- As connection delegate; session's loop.
    void didConnectToHost(const std::string& host, std::uint16_t port) override;
    void willDisconnectWithError(platform::NetError error) override;
    void onSocketDidDisconnect() override;
    void onSocketError(std::int32_t code) override;

    // --- As the engine's delegate; engine's capture thread.
    void onSendNetPacket(std::vector<std::uint8_t> packet) override;
    void onSendEOS() override;

    [[nodiscard]] VoiceEngineManager& engine() { return *m_engine; }
    [[nodiscard]] std::shared_ptr<const AudioConfig> audioConfig() const;
    [[nodiscard]] bool joined() const { return m_joined.load(); }
    [[nodiscard]] bool cancelling() const { return m_cancelling.load(); }
    [[nodiscard]] bool audioRunning() const { return m_audioRunning.load(); }
    [[nodiscard]] int waitingHelloCount() const { return m_waitingHelloCount.load(); }

private:
    static constexpr platform::Millis kJoinRetry{3000};
    static constexpr platform::Millis kHelloInterval{10000};
    static constexpr platform::Millis kHelloGapLimit{50000};
    static constexpr platform::Millis kOwnNoticeDelay{500};

    // Posts to the session's loop while it runs; false (dropping the task) otherwise.
    bool postToThread(platform::Task task);
    [[nodiscard]] std::uint64_t threadEpoch() const;
    void postToMain(platform::Task task);
    [[nodiscard]] platform::Loop* threadLoop() const;

    // Session's loop.
    void initEngine();
    void doChangeModeOrCodec();
    [[nodiscard]] const AudioConfigParam* chosenParams();
    void doConnect();
    bool joinToVoiceServer();
    void doHello();
    void doClose();
    void doVoiceDisconnect();
    // Connects again at once, or at the next join try's time while tries go unanswered.
    void reconnect();
    [[nodiscard]] bool checkNeedReconnect() const;
    void doExit();
    void teardownThread();
    void doSendVoicePacket(const Bytes& packet);
    // The connected voice server becomes the engine thread's sender, or stops being it: cleared
    // before the server is closed or goes.
    void installSender();
    void clearSender();
    // A control message through the voice server, never at the same time as the engine thread's
    // voice: they share the sequence numbers and the socket.
    void sendOnLoop(ByteView payload, std::optional<ByteView> extra, std::uint8_t subcmd);
    // Any thread, under m_senderMutex.
    void armOwnNotice(platform::Loop& loop);
    void doSendEOS();
    void doReceiveVoice(const VoiceData& data);
    void doReceiveEOS(std::uint32_t speaker);
    void doRetransmit(std::uint32_t seq);
    void cancelMembershipTimers();
    // The user's own notices, on the session's loop.
    void postOwnVoiceNotice();
    void postOwnEosNotice();

    // Session's loop: received replies.
    void onJoinReply(const JoinReply& reply);
    void onHelloReply(const HelloReply& reply);

    // Any thread: a change is told to the join observer on the main loop.
    void setJoined(bool joined);
    void tellJoinGaveUp(JoinGiveUp how);

    // Main loop.
    void startThread();
    void stopThread();
    // The room's own member record as it is now.
    [[nodiscard]] std::optional<core::RoomMemberInfo> ownMember() const;
    void onBreakDown(std::uint64_t generation);

    const std::uint32_t m_subRoomId;
    const std::uint32_t m_uin;
    VoiceEnvironment m_env;
    // Tasks posted to the main loop run only while the session lives.
    platform::Liveness m_liveness;

    std::atomic<bool> m_audioRunning{false};
    std::atomic<bool> m_cancelling{false};
    std::atomic<bool> m_joined{false};
    std::atomic<int> m_rejoinCount{0};
    std::atomic<int> m_waitingHelloCount{0};
    // Loop-clock time of the last hello of this membership; none before the first.
    std::atomic<std::int64_t> m_helloTimeMs{-1};
    // Counts thread starts: a break-down ends only the thread it came from.
    std::atomic<std::uint64_t> m_generation{0};

    mutable std::mutex m_threadMutex;
    std::shared_ptr<platform::Loop> m_thread;              // guarded by m_threadMutex; owned by main
    std::shared_ptr<platform::LoopHandle> m_threadHandle;  // guarded by m_threadMutex
    std::uint64_t m_threadEpoch = 0;                       // guarded by m_threadMutex
    std::string m_voiceIp;                                 // guarded by m_threadMutex
    std::uint16_t m_voicePort = 0;                         // guarded by m_threadMutex
    std::shared_ptr<const AudioConfig> m_audioConfig;      // guarded by m_threadMutex

    // Held around every use of the voice server's send path (and its close), from the loop and
    // from the engine's thread. Taken before m_threadMutex, never inside it.
    std::mutex m_senderMutex;
    // The connected voice server and its loop, for the engine's thread; none while not connected.
    VoiceServer* m_sender = nullptr;         // guarded by m_senderMutex
    platform::Loop* m_senderLoop = nullptr;  // guarded by m_senderMutex
    // Voice packets posted to the loop and not yet sent: while any waits, the next ones follow it
    // through the loop, so that packets keep their order.
    int m_postedVoice = 0;  // guarded by m_senderMutex
    // The exit has been sent: nothing more goes out until the next session starts.
    bool m_exited = false;  // guarded by m_senderMutex

    // Session's loop only (set before it starts, or by tasks posted to it).
    RoomVoiceSnapshot m_room;
    login::MemSig m_stSig;
    std::unique_ptr<VoiceServer> m_voiceServer;
    VoiceChannelStatistics m_statistics;
    // Loop-clock time of the last join try still unanswered; none once one is answered.
    std::optional<platform::Millis> m_lastJoinTry;

    std::unique_ptr<VoiceEngineManager> m_engine;
    // Main loop.
    std::function<void(bool)> m_joinObserver;
    std::function<void(JoinGiveUp)> m_joinGiveUpObserver;
    std::shared_ptr<class VoiceSyncPoint> m_sync;
    // Holds the delegate and carries the notices about other members to the main loop; it outlives
    // the session until the main loop has run what was posted to it.
    std::shared_ptr<SpeakingRelay> m_speaking;
    const std::string m_ownNoticeTimer;
    // What goes before each outgoing packet; the same for the whole session.
    const Bytes m_voicePayload;
};

}  // namespace room
