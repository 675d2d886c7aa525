#include "room/VoiceManager.h"

#include <set>
#include <shared_mutex>
#include <string>
#include <utility>

#include "platform/ThreadLoop.h"
#include "room/VoiceServer.h"

namespace room {

namespace {

constexpr const char* kJoinTimer = "join";
constexpr const char* kHelloTimer = "hello";

std::string noticeTimerOf(std::uint32_t uin) {
    return "notice " + std::to_string(uin);
}

}  // namespace

// Forwards the live video's sync calls to the session's engine until the session ends; after that
// it answers as a session without the anchor's audio would.
class VoiceSyncPoint final : public core::IVoiceSync {
public:
    explicit VoiceSyncPoint(VoiceEngineManager& engine) : m_engine(&engine) {}

    void detach() {
        std::unique_lock lock(m_mutex);
        m_engine = nullptr;
    }
    std::uint32_t syncInvoke(std::uint32_t uin, std::uint32_t videoTimestamp) override {
        std::shared_lock lock(m_mutex);
        return m_engine != nullptr ? m_engine->syncInvoke(uin, videoTimestamp) : 0;
    }
    void notifyAudioPlay(std::uint32_t uin, std::uint32_t videoTimestamp) override {
        std::shared_lock lock(m_mutex);
        if (m_engine != nullptr) {
            m_engine->notifyAudioPlay(uin, videoTimestamp);
        }
    }
    void setClearAudioData(std::uint32_t uin, std::int32_t milliseconds) override {
        std::shared_lock lock(m_mutex);
        if (m_engine != nullptr && milliseconds > 0) {
            m_engine->setClearAudioData(uin, static_cast<std::uint32_t>(milliseconds));
        }
    }

private:
    std::shared_mutex m_mutex;
    VoiceEngineManager* m_engine;  // guarded by m_mutex
};

// The speaking notices about other members, carried from the session's loop to the main loop. A
// member's packets come every few tens of milliseconds, each with its notice: the posted task holds
// the relay by address and the notice by value, which the task keeps without allocating. So that
// no such task outlives the relay, the session hands the relay over to the main loop in a last task
// when it goes.
//
// Each run of the session's loop has its number (its round); a notice of an earlier round, run after
// that round's voice stopped, is dropped. The delegate is guarded by its mutex; the rest is the
// main loop's.
class SpeakingRelay {
public:
    explicit SpeakingRelay(platform::Loop& mainLoop) : m_main(mainLoop) {}

    // Any thread.
    void setDelegate(std::shared_ptr<VoiceDelegate> delegate) {
        std::lock_guard lock(m_mutex);
        m_delegate = std::move(delegate);
    }
    [[nodiscard]] std::shared_ptr<VoiceDelegate> delegate() const {
        std::lock_guard lock(m_mutex);
        return m_delegate;
    }

    // Session's loop. A packet's notice wakes the main loop only for a delegate to tell: where no
    // screen shows who speaks (the mic-order and video rooms), the packets wake nothing there. A
    // delegate set meanwhile hears the speaker from his next packet.
    void postVoice(std::uint32_t uin) {
        if (!delegate()) {
            return;
        }
        m_main.post([relay = this, uin, round = m_round.load()] { relay->voice(uin, round); });
    }
    void postEos(std::uint32_t uin) {
        m_main.post([relay = this, uin, round = m_round.load()] { relay->eos(uin, round); });
    }

    // Any thread: the voice of this round has stopped; its notices still on their way are dropped.
    void endRound() { m_round.fetch_add(1); }
    // Main loop: every member still speaking ends now.
    void endSpeaking() {
        const std::set<std::uint32_t> speaking = std::exchange(m_speaking, {});
        if (auto target = delegate()) {
            for (const std::uint32_t uin : speaking) {
                target->onEOSUin(uin);
            }
        }
    }

private:
    void voice(std::uint32_t uin, std::uint32_t round) {
        if (round != m_round.load()) {
            return;
        }
        m_speaking.insert(uin);
        if (auto target = delegate()) {
            target->onVoiceUin(uin);
        }
    }
    void eos(std::uint32_t uin, std::uint32_t round) {
        if (round != m_round.load()) {
            return;
        }
        m_speaking.erase(uin);
        if (auto target = delegate()) {
            target->onEOSUin(uin);
        }
    }

    platform::Loop& m_main;
    std::atomic<std::uint32_t> m_round{0};
    // Members told speaking in this round and not yet ended; main loop.
    std::set<std::uint32_t> m_speaking;
    mutable std::mutex m_mutex;
    std::shared_ptr<VoiceDelegate> m_delegate;  // guarded by m_mutex
};

VoiceLoopFactory threadLoopFactory() {
    // The loop's thread reads the voice socket itself: a received packet wakes one thread, not the
    // network thread and then this one.
    return [](const std::string& name) {
        return std::make_shared<platform::ThreadLoop>(name, platform::ThreadLoop::Waits::TasksAndDescriptors);
    };
}

VoiceManager::VoiceManager(std::uint32_t subRoomId, std::uint32_t uin, VoiceEnvironment environment)
    : m_subRoomId(subRoomId),
      m_uin(uin),
      m_env(std::move(environment)),
      m_engine(std::make_unique<VoiceEngineManager>(m_env.engines, m_env.log)),
      m_sync(std::make_shared<VoiceSyncPoint>(*m_engine)),
      m_speaking(std::make_shared<SpeakingRelay>(*m_env.mainLoop)),
      m_ownNoticeTimer(noticeTimerOf(uin)),
      m_voicePayload(buildVoice(subRoomId)) {
    if (!m_env.makeLoop) {
        m_env.makeLoop = threadLoopFactory();
    }
}

VoiceManager::~VoiceManager() {
    // The video may hold the sync point longer than the session lives.
    m_sync->detach();
    m_liveness.end();
    stopThread();
    // An engine still alive calls in from its capture thread until it is destroyed.
    m_engine->destroySpeechEngine();
    // Behind the notices still queued on the main loop; dropped unrun with them should the loop
    // stop first.
    m_env.mainLoop->post([relay = std::move(m_speaking)] {});
}

// --- Posting

platform::Loop* VoiceManager::threadLoop() const {
    std::lock_guard lock(m_threadMutex);
    return m_thread.get();
}

bool VoiceManager::postToThread(platform::Task task) {
    std::shared_ptr<platform::LoopHandle> handle;
    std::uint64_t epoch = 0;
    {
        std::lock_guard lock(m_threadMutex);
        handle = m_threadHandle;
        epoch = m_threadEpoch;
    }
    // A task still queued when the session's loop begins to stop is dropped: run after the
    // teardown it would start a channel again on a loop that is going away.
    return handle != nullptr && handle->post([this, epoch, task = std::move(task)] {
        if (threadEpoch() == epoch) {
            task();
        }
    });
}

std::uint64_t VoiceManager::threadEpoch() const {
    std::lock_guard lock(m_threadMutex);
    return m_threadEpoch;
}

void VoiceManager::postToMain(platform::Task task) {
    m_liveness.post(*m_env.mainLoop, std::move(task));
}

// --- Main loop

void VoiceManager::connectToServer(const std::string& host, std::int32_t port) {
    m_env.mainLoop->assertOnLoop();
    if (port <= 0 || port > 65535) {
        return;
    }
    {
        std::lock_guard lock(m_threadMutex);
        m_voiceIp = host;
        m_voicePort = static_cast<std::uint16_t>(port);
    }
    if (m_audioRunning.load()) {
        return;
    }
    startThread();
}

void VoiceManager::startThread() {
    {
        // Packets posted to a loop that has gone were never sent, and never will be.
        std::lock_guard lock(m_senderMutex);
        m_postedVoice = 0;
        m_exited = false;
    }
    m_audioRunning.store(true);
    m_cancelling.store(false);
    setJoined(false);
    m_rejoinCount.store(0);
    m_waitingHelloCount.store(0);
    m_generation.fetch_add(1);
    // Nothing runs on the session's loop yet: these need no lock.
    m_room = m_env.roomSnapshot ? m_env.roomSnapshot() : RoomVoiceSnapshot{};
    m_stSig = m_env.stSig ? m_env.stSig() : login::MemSig{};
    m_lastJoinTry.reset();
    auto thread = m_env.makeLoop(kThreadName);
    {
        std::lock_guard lock(m_threadMutex);
        m_thread = thread;
        m_threadHandle = thread->handle();
    }
    thread->post([this] {
        initEngine();
        doConnect();
    });
}

void VoiceManager::stopThread() {
    std::shared_ptr<platform::Loop> thread;
    {
        std::lock_guard lock(m_threadMutex);
        thread = m_thread;
        // Nothing posted from now on runs: closing the socket below reports a disconnect, whose
        // reconnect must not follow the teardown.
        m_threadHandle.reset();
        ++m_threadEpoch;
    }
    if (thread == nullptr) {
        return;
    }
    m_cancelling.store(true);
    // The socket goes quiet first, then what the socket and driver still hold runs (received
    // datagrams find their driver closed; the session's own tasks were dropped above), and only
    // then does the channel go.
    (void)thread->postAndWait([this] {
        clearSender();
        if (m_voiceServer) {
            m_voiceServer->unregistDelegate(this);
            m_voiceServer->close();
        }
    });
    (void)thread->postAndWait([this] { teardownThread(); });
    // Should the loop have ended without running them, the engine's thread must still not reach a
    // loop that is about to go.
    clearSender();
    {
        std::lock_guard lock(m_threadMutex);
        thread = std::move(m_thread);
    }
    thread.reset();
    m_audioRunning.store(false);
    // Leaving, a break or the session closed: no member's voice comes any more.
    m_speaking->endRound();
    if (m_env.mainLoop->isCurrent()) {
        m_speaking->endSpeaking();
    }
}

bool VoiceManager::exitFromVoiceServerChecked() {
    m_env.mainLoop->assertOnLoop();
    if (!m_joined.load()) {
        return false;
    }
    setJoined(false);
    if (platform::Loop* thread = threadLoop()) {
        // The exit carries the user's type and privilege in the room as they are now.
        (void)thread->postAndWait([this, mine = ownMember()] {
            m_room.mine = mine;
            doExit();
        });
    }
    stopThread();
    return true;
}

std::optional<core::RoomMemberInfo> VoiceManager::ownMember() const {
    return m_env.roomSnapshot ? m_env.roomSnapshot().mine : std::nullopt;
}

void VoiceManager::onBreakDown(std::uint64_t generation) {
    if (generation != m_generation.load() || !m_audioRunning.load()) {
        return;
    }
    if (exitFromVoiceServerChecked()) {
        return;
    }
    // Never joined, or the join was lost: no exit to send, but the engine and the loop end too, so
    // that a later connection starts afresh.
    if (platform::Loop* thread = threadLoop()) {
        (void)thread->postAndWait([this] {
            if (m_voiceServer) {
                m_voiceServer->unregistDelegate(this);
            }
            m_engine->destroySpeechEngine();
        });
    }
    stopThread();
}

void VoiceManager::onChangeModeOrCodec() {
    if (!m_audioRunning.load()) {
        return;
    }
    RoomVoiceSnapshot room = m_env.roomSnapshot ? m_env.roomSnapshot() : RoomVoiceSnapshot{};
    postToThread([this, room = std::move(room)]() mutable {
        m_room = std::move(room);
        doChangeModeOrCodec();
    });
}

void VoiceManager::onOwnMemberChanged() {
    m_env.mainLoop->assertOnLoop();
    if (!m_audioRunning.load()) {
        return;
    }
    postToThread([this, mine = ownMember()] { m_room.mine = mine; });
}

bool VoiceManager::startSpeak() {
    m_engine->enableMic(true);
    return true;
}

bool VoiceManager::stopSpeak() {
    m_engine->enableMic(false);
    return true;
}

std::shared_ptr<VoiceDelegate> VoiceManager::delegate() const {
    return m_speaking->delegate();
}

void VoiceManager::setDelegate(std::shared_ptr<VoiceDelegate> delegate) {
    m_speaking->setDelegate(std::move(delegate));
}

std::shared_ptr<core::IVoiceSync> VoiceManager::voiceSync() const {
    return m_sync;
}

void VoiceManager::setJoinObserver(std::function<void(bool joined)> observer) {
    m_env.mainLoop->assertOnLoop();
    m_joinObserver = std::move(observer);
}

void VoiceManager::setJoined(bool joined) {
    if (m_joined.exchange(joined) == joined) {
        return;
    }
    postToMain([this, joined] {
        if (m_joinObserver) {
            m_joinObserver(joined);
        }
    });
}

void VoiceManager::setJoinGiveUpObserver(std::function<void(JoinGiveUp)> observer) {
    m_env.mainLoop->assertOnLoop();
    m_joinGiveUpObserver = std::move(observer);
}

void VoiceManager::tellJoinGaveUp(JoinGiveUp how) {
    postToMain([this, how] {
        if (m_joinGiveUpObserver) {
            m_joinGiveUpObserver(how);
        }
    });
}

std::shared_ptr<const AudioConfig> VoiceManager::audioConfig() const {
    std::lock_guard lock(m_threadMutex);
    return m_audioConfig;
}

// --- Channel

void VoiceManager::channelRestore() {
    postToThread([this] { doConnect(); });
}

void VoiceManager::channelBreakDown(int /*code*/) {
    m_cancelling.store(true);
    // Joins and hellos still scheduled would otherwise go on: a refused join was tried forever.
    postToThread([this] { cancelMembershipTimers(); });
    postToMain([this, generation = m_generation.load()] { onBreakDown(generation); });
}

// --- Session's loop

const AudioConfigParam* VoiceManager::chosenParams() {
    std::shared_ptr<const AudioConfig> config = m_room.audioConfig ? m_room.audioConfig : m_room.globalConfig;
    {
        std::lock_guard lock(m_threadMutex);
        m_audioConfig = config;
    }
    if (!config) {
        return nullptr;
    }
    return config->getConfigParamByType(configTypeOfRoom(m_room.codecAbility, m_room.micMode));
}

void VoiceManager::initEngine() {
    const AudioConfigParam* params = chosenParams();
    m_engine->initSpeechEngine(m_uin, this, params);
}

void VoiceManager::doChangeModeOrCodec() {
    m_engine->setAudioConfig(chosenParams());
}

void VoiceManager::doConnect() {
    m_cancelling.store(false);
    platform::Loop* loop = threadLoop();
    if (loop == nullptr) {
        return;
    }
    if (!m_voiceServer) {
        // Its audio queue is the session's own loop: received messages are handled where they
        // arrive, without a second thread between the socket and the engine.
        m_voiceServer = std::make_unique<VoiceServer>(*loop, *m_env.mainLoop, *m_env.network, m_stSig, m_uin,
                                                      loop, m_env.cipherRandom);
        m_voiceServer->setConnection_delegate(this);
        m_voiceServer->registDelegate(this);
    }
    std::string host;
    std::uint16_t port = 0;
    {
        std::lock_guard lock(m_threadMutex);
        host = m_voiceIp;
        port = m_voicePort;
    }
    (void)m_voiceServer->connectTo(host, port);
}

void VoiceManager::didConnectToHost(const std::string& /*host*/, std::uint16_t /*port*/) {
    installSender();
    (void)joinToVoiceServer();
}

bool VoiceManager::joinToVoiceServer() {
    if (m_joined.load()) {
        return true;
    }
    if (m_cancelling.load() || !m_voiceServer) {
        return false;
    }
    if (m_rejoinCount.fetch_add(1) >= 3) {
        // Three tries unanswered. Giving up for good would leave the user in the room without voice
        // until some later failure, though a network that lost a few answers heals: a new round
        // starts now, one join interval after the last try, on a new connection, which also asks
        // again whether to reconnect at all (not in the background, not without a network).
        m_rejoinCount.store(0);
        tellJoinGaveUp(JoinGiveUp::Unanswered);
        doClose();
        return false;
    }
    JoinFields fields;
    fields.subRoomId = m_subRoomId;
    fields.sttype = m_room.sttype;
    fields.strsig = m_room.strsig;
    fields.bufKey = m_room.bufKey;
    if (m_room.mine) {
        fields.userType = static_cast<std::uint8_t>(m_room.mine->usertype);
        fields.privilege = m_room.mine->userprivilege;
    }
    const auto payload = buildJoin(fields);
    const auto extra = buildJoinExtra(m_stSig.sig.value_or(Bytes{}));
    if (payload && extra) {
        sendOnLoop(*payload, ByteView(*extra), voice_subcmd::kJoin);
    }
    platform::Loop* loop = threadLoop();
    m_lastJoinTry = loop->clock().now();
    loop->startTimer(kJoinRetry, [this] { (void)joinToVoiceServer(); }, {this, kJoinTimer});
    return true;
}

void VoiceManager::doHello() {
    if (!m_voiceServer) {
        return;
    }
    platform::Loop* loop = threadLoop();
    const int waiting = m_waitingHelloCount.fetch_add(1);
    // The loop's monotonic clock: a wall clock set back would hold the time-out off.
    const std::int64_t now = loop->clock().now().count();
    const std::int64_t last = m_helloTimeMs.load();
    if (waiting < 4 && (last < 0 || now < last + kHelloGapLimit.count())) {
        m_helloTimeMs.store(now);
        sendOnLoop(buildHello(m_uin, m_subRoomId), std::nullopt, voice_subcmd::kHello);
        loop->startTimer(kHelloInterval, [this] { doHello(); }, {this, kHelloTimer});
        return;
    }
    doClose();
}

void VoiceManager::doClose() {
    m_waitingHelloCount.store(0);
    setJoined(false);
    clearSender();
    if (m_voiceServer) {
        m_voiceServer->close();
    }
    onSocketDidDisconnect();
}

void VoiceManager::willDisconnectWithError(platform::NetError /*error*/) {
    setJoined(false);
}

void VoiceManager::onSocketDidDisconnect() {
    setJoined(false);
    postToThread([this] { doVoiceDisconnect(); });
}

void VoiceManager::onSocketError(std::int32_t /*code*/) {
    const bool background = m_env.lifecycle != nullptr &&
                            m_env.lifecycle->applicationState() == platform::ApplicationState::Background;
    const bool voip = m_env.voipSupported && m_env.voipSupported();
    if (background && !voip) {
        return;
    }
    postToThread([this] { doClose(); });
}

void VoiceManager::cancelMembershipTimers() {
    if (platform::Loop* loop = threadLoop()) {
        loop->cancelTimers(this, kJoinTimer);
        loop->cancelTimers(this, kHelloTimer);
    }
}

void VoiceManager::doVoiceDisconnect() {
    cancelMembershipTimers();
    if (m_cancelling.load()) {
        return;
    }
    if (checkNeedReconnect()) {
        reconnect();
    } else {
        channelBreakDown(core::kChannelNetworkLost);
    }
}

void VoiceManager::reconnect() {
    // A server whose port is closed refuses each try at once, and each refusal closes the
    // connection: made again at once, the tries (and their rounds) would follow each other as fast
    // as the refusals come. While tries go unanswered, the next connection waits for the next try.
    platform::Loop* loop = threadLoop();
    const platform::Millis now = loop->clock().now();
    if (m_lastJoinTry && now < *m_lastJoinTry + kJoinRetry) {
        loop->startTimer(*m_lastJoinTry + kJoinRetry - now, [this] { doConnect(); }, {this, kJoinTimer});
        return;
    }
    postToThread([this] { doConnect(); });
}

bool VoiceManager::checkNeedReconnect() const {
    if (m_env.lifecycle != nullptr &&
        m_env.lifecycle->applicationState() == platform::ApplicationState::Background) {
        return false;
    }
    if (m_env.reachability == nullptr) {
        return true;
    }
    std::string host;
    {
        std::lock_guard lock(m_threadMutex);
        host = m_voiceIp;
    }
    return m_env.reachability->statusForHost(host) != platform::NetworkStatus::NotReachable;
}

void VoiceManager::doExit() {
    {
        // The exit is the last the server hears of the session: what the engine still hands over
        // from here on is dropped, from its own thread or through the loop.
        std::lock_guard lock(m_senderMutex);
        m_exited = true;
    }
    clearSender();
    if (m_voiceServer) {
        m_voiceServer->unregistDelegate(this);
    }
    m_engine->destroySpeechEngine();
    if (m_voiceServer) {
        const std::uint8_t userType = m_room.mine ? static_cast<std::uint8_t>(m_room.mine->usertype) : 0;
        const std::uint32_t privilege = m_room.mine ? m_room.mine->userprivilege : 0;
        sendOnLoop(buildExit(m_subRoomId, userType, privilege), std::nullopt, voice_subcmd::kExit);
    }
}

void VoiceManager::teardownThread() {
    if (platform::Loop* loop = threadLoop()) {
        loop->cancelTimers(this);
    }
    clearSender();
    m_voiceServer.reset();
}

void VoiceManager::onSendNetPacket(std::vector<std::uint8_t> packet) {
    if (!m_audioRunning.load()) {
        return;
    }
    std::lock_guard lock(m_senderMutex);
    if (m_sender != nullptr && m_postedVoice == 0) {
        (void)m_sender->sendVoiceFromAnyThread(m_voicePayload, packet);
        armOwnNotice(*m_senderLoop);
        return;
    }
    // Not connected (the loop refuses it and logs that), or behind packets that still wait there.
    if (postToThread([this, packet = std::move(packet)] { doSendVoicePacket(packet); })) {
        ++m_postedVoice;
    }
}

void VoiceManager::onSendEOS() {
    if (!m_audioRunning.load()) {
        return;
    }
    // Packets sent before it are on the wire already, or wait ahead of it on the loop.
    postToThread([this] { doSendEOS(); });
}

void VoiceManager::doSendVoicePacket(const Bytes& packet) {
    std::lock_guard lock(m_senderMutex);
    --m_postedVoice;
    if (m_exited) {
        return;
    }
    if (m_voiceServer) {
        (void)m_voiceServer->sendVoice(m_voicePayload, packet);
    }
    armOwnNotice(*threadLoop());
}

void VoiceManager::armOwnNotice(platform::Loop& loop) {
    // The notice pending since an earlier packet stands for this one too: the first to fire would
    // drop the later ones anyway, so a packet only arms one when none waits.
    if (!loop.hasTimer(this, m_ownNoticeTimer)) {
        loop.startTimer(kOwnNoticeDelay, [this] { postOwnVoiceNotice(); }, {this, m_ownNoticeTimer});
    }
}

void VoiceManager::installSender() {
    std::lock_guard lock(m_senderMutex);
    if (m_exited) {
        return;
    }
    m_sender = m_voiceServer.get();
    m_senderLoop = threadLoop();
}

void VoiceManager::clearSender() {
    std::lock_guard lock(m_senderMutex);
    m_sender = nullptr;
    m_senderLoop = nullptr;
}

void VoiceManager::sendOnLoop(ByteView payload, std::optional<ByteView> extra, std::uint8_t subcmd) {
    std::lock_guard lock(m_senderMutex);
    if (m_voiceServer) {
        (void)m_voiceServer->sendData(payload, extra, kVoiceCommand, subcmd);
    }
}

void VoiceManager::doSendEOS() {
    {
        std::lock_guard lock(m_senderMutex);
        if (m_exited) {
            return;
        }
    }
    if (m_voiceServer) {
        sendOnLoop(buildEndOfSpeech(m_uin, m_subRoomId), std::nullopt, voice_subcmd::kEndOfSpeech);
    }
    threadLoop()->startTimer(platform::Millis{0}, [this] { postOwnEosNotice(); }, {this, "eos"});
}

void VoiceManager::postOwnVoiceNotice() {
    // Each notice drops the others still pending for the user.
    threadLoop()->cancelTimers(this, m_ownNoticeTimer);
    if (auto target = delegate()) {
        target->onVoiceUin(m_uin);
    }
}

void VoiceManager::postOwnEosNotice() {
    threadLoop()->cancelTimers(this, m_ownNoticeTimer);
    if (auto target = delegate()) {
        target->onEOSUin(m_uin);
    }
}

void VoiceManager::doReceiveVoice(const VoiceData& data) {
    const auto seq = static_cast<std::uint32_t>(data.seq);
    if (data.resend) {
        if (!data.data) {
            m_statistics.recvRetransmitPacket(m_uin, seq, false);
            return;
        }
        if (!m_statistics.isPacketLost(m_uin, seq)) {
            return;
        }
        m_statistics.recvRetransmitPacket(m_uin, seq, true);
    } else {
        const SeqRange range = m_statistics.recvVoicePacket(m_uin, seq);
        for (std::uint64_t i = 0; i < range.count; ++i) {
            doRetransmit(static_cast<std::uint32_t>(range.first + i));
        }
    }
    if (!data.data) {
        return;
    }
    m_engine->onRecvNetPacket(data.data->data(), data.data->size(), data.uin,
                              static_cast<std::uint16_t>(seq & 0xFFFF), data.resend);
    m_speaking->postVoice(data.uin);
}

void VoiceManager::doRetransmit(std::uint32_t seq) {
    if (m_voiceServer) {
        sendOnLoop(buildRetransmitRequest(m_uin, m_subRoomId, seq), std::nullopt,
                   voice_subcmd::kRetransmitRequest);
    }
}

void VoiceManager::doReceiveEOS(std::uint32_t speaker) {
    m_engine->onRecvEOS(speaker);
    m_speaking->postEos(speaker);
}

// --- Session's loop: received messages

bool VoiceManager::onReceviceData(core::Message& message) {
    return onReceiveDataInPlace(core::MessageView::of(message));
}

bool VoiceManager::onReceiveDataInPlace(const core::MessageView& message) {
    const ByteView payload = message.payload;
    switch (message.subcmd) {
        case voice_subcmd::kHello:
            if (const auto reply = readHelloReply(payload)) {
                onHelloReply(*reply);
            }
            break;
        case voice_subcmd::kJoin:
            if (const auto reply = readJoinReply(payload)) {
                onJoinReply(*reply);
            }
            break;
        case voice_subcmd::kVoice:
            if (auto voice = readVoice(payload); voice && voice->subRoomId == m_subRoomId &&
                                                 voice->speaker != m_uin && !voice->packet.empty()) {
                doReceiveVoice({voice->packet, voice->speaker, static_cast<std::int32_t>(voice->seq), false});
            }
            break;
        case voice_subcmd::kOldVoice:
            if (auto old = readOldVoice(payload); old && old->subRoomId == m_subRoomId) {
                const std::uint32_t speaker = old->speaker.value_or(0);
                for (std::size_t i = 0; i < old->packets.size() && i < old->packetCount; ++i) {
                    if (!old->packets[i].empty()) {
                        doReceiveVoice({ByteView(old->packets[i]), speaker, 0, false});
                    }
                }
            }
            break;
        case voice_subcmd::kRetransmitReply:
            if (auto reply = readRetransmitReply(payload); reply && reply->subRoomId == m_subRoomId) {
                if (reply->kind == RetransmitReply::kPacket) {
                    if (!reply->packet.empty()) {
                        doReceiveVoice({ByteView(reply->packet), reply->uin,
                                        static_cast<std::int32_t>(reply->seq), true});
                    }
                } else if (reply->uin == m_uin && reply->kind == RetransmitReply::kAskAgain) {
                    if (m_statistics.isPacketLost(m_uin, reply->seq)) {
                        doRetransmit(reply->seq);
                    }
                } else if (reply->uin == m_uin) {
                    doReceiveVoice({std::nullopt, m_uin, static_cast<std::int32_t>(reply->seq), true});
                }
            }
            break;
        case voice_subcmd::kEndOfSpeech:
            if (const auto end = readEndOfSpeech(payload); end && end->subRoomId == m_subRoomId) {
                doReceiveEOS(end->speaker);
            }
            break;
        default:
            break;
    }
    return true;
}

void VoiceManager::onJoinReply(const JoinReply& reply) {
    m_statistics.clear();
    if (reply.result != 0) {
        m_rejoinCount.store(0);
        tellJoinGaveUp(JoinGiveUp::Refused);
        channelBreakDown(core::kChannelVoiceJoinFailed);
        return;
    }
    setJoined(true);
    m_rejoinCount.store(0);
    m_lastJoinTry.reset();
    m_helloTimeMs.store(-1);
    doHello();
}

void VoiceManager::onHelloReply(const HelloReply& reply) {
    if (reply.result == 0) {
        m_waitingHelloCount.store(0);
    }
}

}  // namespace room
