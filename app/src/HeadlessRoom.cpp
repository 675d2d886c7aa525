#include "HeadlessRoom.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "core/Account.h"
#include "core/InterfaceManager.h"
#include "core/RVXBuffer.h"
#include "core/RoomWireIds.h"
#include "room/Room.h"

namespace app {

namespace {

constexpr platform::Millis kJoinTimeOut{5000};
constexpr platform::Millis kOffsetInterval{5000};
constexpr const char* kJoinTimer = "join";
constexpr const char* kSpurtTimer = "spurt";
constexpr const char* kOffsetTimer = "offset";

// The audio-configuration query of a room that has none yet.
constexpr std::uint32_t kAudioConfigVersion = 1001;

std::int64_t epochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string chatElements(const room::ChatMessage& line) {
    std::string out;
    const auto add = [&out](const std::string& part) {
        if (!out.empty()) {
            out += ' ';
        }
        out += part;
    };
    if (!line.content()) {
        add("text " + line.text.value_or(""));
        return out;
    }
    for (const auto& element : line.content()->elements()) {
        if (const auto* text = element.text()) {
            add("text " + text->text);
        } else if (const auto* face = element.face()) {
            add("face " + std::to_string(face->index));
        } else if (element.image() != nullptr) {
            add("image");
        }
    }
    return out;
}

std::optional<std::string> RoomInfoLines::line(std::uint32_t roomId, const std::optional<std::string>& name) {
    const auto shown = m_shown.find(roomId);
    if (shown != m_shown.end() && (!name || shown->second == *name)) {
        return std::nullopt;
    }
    const std::string text = name.value_or("-");
    m_shown[roomId] = text;
    return "room-info " + std::to_string(roomId) + " " + text;
}

// The video's partner in the voice session, measuring how far the audio played runs from the
// picture shown while the anchor speaks (between spurts the audio time stands still). Display loop;
// the main loop takes the sums of each interval under their mutex; the speaking flag is atomic.
class HeadlessRoom::OffsetMeter final : public core::IVoiceSync {
public:
    explicit OffsetMeter(std::shared_ptr<core::IVoiceSync> voice) : m_voice(std::move(voice)) {}

    std::uint32_t syncInvoke(std::uint32_t uin, std::uint32_t videoTimestamp) override {
        const std::uint32_t audio = m_voice->syncInvoke(uin, videoTimestamp);
        if (audio != 0 && videoTimestamp != 0 && m_anchorSpeaking.load(std::memory_order_relaxed)) {
            std::lock_guard lock(m_mutex);
            m_sum += static_cast<std::int32_t>(audio - videoTimestamp);
            ++m_count;
        }
        return audio;
    }
    void notifyAudioPlay(std::uint32_t uin, std::uint32_t videoTimestamp) override {
        m_voice->notifyAudioPlay(uin, videoTimestamp);
    }
    void setClearAudioData(std::uint32_t uin, std::int32_t milliseconds) override {
        m_voice->setClearAudioData(uin, milliseconds);
    }

    void setAnchorSpeaking(bool speaking) { m_anchorSpeaking.store(speaking, std::memory_order_relaxed); }

    // The mean offset and the number of samples since the last take; starts the next interval.
    struct Interval {
        double mean = 0;
        std::int64_t count = 0;
    };
    [[nodiscard]] Interval take() {
        std::lock_guard lock(m_mutex);
        Interval interval;
        interval.count = std::exchange(m_count, 0);
        const std::int64_t sum = std::exchange(m_sum, 0);
        interval.mean =
            interval.count == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(interval.count);
        return interval;
    }

private:
    // Thread-safe: it follows the room's current voice session.
    const std::shared_ptr<core::IVoiceSync> m_voice;
    std::mutex m_mutex;
    std::int64_t m_sum = 0;    // guarded by m_mutex
    std::int64_t m_count = 0;  // guarded by m_mutex
    std::atomic<bool> m_anchorSpeaking{false};
};

// The voice session's speaker notices, brought to the main loop (the user's own come on the
// session's loop). Only a change is brought: the user's own speaking is told again every half
// second while he talks, which would wake the main loop for nothing.
class HeadlessRoom::Speakers final : public room::VoiceDelegate {
public:
    Speakers(platform::Loop& loop, std::weak_ptr<HeadlessRoom> owner)
        : m_loop(loop), m_owner(std::move(owner)) {}
    void onVoiceUin(std::uint32_t uin) override { pass(uin, true); }
    void onEOSUin(std::uint32_t uin) override { pass(uin, false); }

    // Main loop.
    void note(std::ostream& out, std::uint32_t uin, bool speaking) {
        if (speaking && m_speaking.insert(uin).second) {
            out << "speaking " << uin << std::endl;
        } else if (!speaking && m_speaking.erase(uin) != 0) {
            out << "speaking-end " << uin << std::endl;
        }
    }

private:
    void pass(std::uint32_t uin, bool speaking) {
        {
            std::lock_guard lock(m_passedMutex);
            const auto [passed, first] = m_passed.try_emplace(uin, speaking);
            if (!first && passed->second == speaking) {
                return;
            }
            passed->second = speaking;
        }
        m_loop.post([owner = m_owner, uin, speaking] {
            if (auto room = owner.lock(); room && room->m_speakers) {
                room->m_speakers->note(room->m_services.out, uin, speaking);
                if (uin == room->m_anchorUin) {
                    room->m_offsets->setAnchorSpeaking(speaking);
                }
            }
        });
    }

    platform::Loop& m_loop;
    std::weak_ptr<HeadlessRoom> m_owner;
    std::set<std::uint32_t> m_speaking;  // main loop
    std::mutex m_passedMutex;
    // The last notice passed on per member, speaking or not; guarded by m_passedMutex.
    std::map<std::uint32_t, bool> m_passed;
};

HeadlessRoom::HeadlessRoom(Services services, HeadlessRoomOptions options)
    : m_services(std::move(services)), m_options(std::move(options)) {
    m_offsets = std::make_shared<OffsetMeter>(m_services.session.voiceSync());
}

HeadlessRoom::~HeadlessRoom() {
    m_services.mainLoop.cancelTimers(this);
}

room::Room* HeadlessRoom::currentRoom() {
    return m_services.session.room();
}

bool HeadlessRoom::start(std::uint32_t mainRoomId) {
    core::IRoomList* list = m_services.manager.roomList();
    if (list == nullptr) {
        return false;
    }
    m_speakers = std::make_shared<Speakers>(m_services.mainLoop, weak_from_this());
    m_reconnectFail = m_services.notifications.observe(
        core::kExitRoomWithReconnectFail, [weak = weak_from_this()](const platform::Notification&) {
            if (auto self = weak.lock()) {
                self->leaveRoomState(core::kExitRoomWithReconnectFail);
            }
        });
    list->getDelegateProxy().addDelegate(std::shared_ptr<core::RoomListListener>(shared_from_this()));
    m_services.session.addListener(std::shared_ptr<client::RoomSessionListener>(shared_from_this()));
    m_services.session.setVoiceDelegate(m_speakers);
    m_mainRoomId = mainRoomId;
    m_subRoomId = m_options.subRoom.value_or(0);
    m_services.out << "joining " << m_mainRoomId << " " << m_subRoomId << std::endl;
    const std::weak_ptr<core::JoinDelegate> delegate =
        std::shared_ptr<core::JoinDelegate>(shared_from_this());
    const bool sent = m_options.subRoom ? list->joinDstRoom(m_mainRoomId, *m_options.subRoom, delegate)
                                        : list->joinMainRoom(m_mainRoomId, delegate);
    m_services.mainLoop.startTimer(kJoinTimeOut, [this] { onJoinTimeOut(); }, {this, kJoinTimer});
    return sent;
}

void HeadlessRoom::onJoinTimeOut() {
    m_services.out << "join-timeout" << std::endl;
    core::IRoomList* list = m_services.manager.roomList();
    if (list == nullptr) {
        return;
    }
    // A join into a given sub-room is not sent again.
    if (!m_options.subRoom) {
        (void)list->joinMainRoom(m_mainRoomId, std::shared_ptr<core::JoinDelegate>(shared_from_this()));
    }
    (void)list->enterRoomResult(-1, "进房超时", 0);
}

void HeadlessRoom::onJoinRoom(int result, const std::optional<std::string>& errInfo) {
    m_services.mainLoop.cancelTimers(this, kJoinTimer);
    room::Room* room = currentRoom();
    if (result != 0 || room == nullptr) {
        const std::string text =
            errInfo && !errInfo->empty() ? *errInfo : "进房失败(code = " + std::to_string(result) + ")";
        m_services.out << "join-failed " << result << " " << text << std::endl;
        m_left = true;
        m_pendingLines.clear();
        return;
    }
    m_mainRoomId = room->getMainRoomId();
    m_subRoomId = room->getSubRoomId();
    const int mode = room->getRoomMode();
    m_services.out << "joined " << m_mainRoomId << " " << m_subRoomId << " " << mode << std::endl;
    if (!core::room_mode::isShown(mode)) {
        // A mode the client has no panel for: leave at once.
        if (core::IRoomList* list = m_services.manager.roomList()) {
            list->exitMainRoom();
        }
        leaveRoomState("mode " + std::to_string(mode));
        return;
    }
    (void)room->queryRoomState(m_subRoomId, this);
    core::IRoomList* list = m_services.manager.roomList();
    if (list == nullptr) {
        return;
    }
    if (!room->audioConfig()) {
        if (core::IProfile* profile = list->getProfile()) {
            (void)profile->queryRoomAudioConfig(kAudioConfigVersion, m_subRoomId, 0);
        }
    }
    (void)list->queryRoomInfo(m_mainRoomId, core::room_tlv::kMainRoomQuery);
    (void)list->queryRoomInfo(m_subRoomId, core::room_tlv::kSubRoomQuery);
}

void HeadlessRoom::onQueryRoomInfo(const core::TransferData& info) {
    const auto roomId = info.uintValueForKey("RoomId");
    // The property comes as its TLV record, not as text.
    const auto* record = info.valueForKeyAs<core::TLV>("Name");
    const auto name = record != nullptr ? record->stringValue() : std::nullopt;
    if (roomId == 0 || (roomId != m_mainRoomId && roomId != m_subRoomId)) {
        return;
    }
    if (const auto line = m_roomInfo.line(static_cast<std::uint32_t>(roomId), name)) {
        m_services.out << *line << std::endl;
    }
}

void HeadlessRoom::onQuerySpeakMode(std::int32_t micMode) {
    room::Room* room = currentRoom();
    if (room == nullptr) {
        return;
    }
    if (!m_shown) {
        m_shown = true;
        room->setRoomChangeDelegate(this);
        room->setRoomSessionExDelegate(this);
        if (core::room_mode::isVideoRoom(room->getRoomMode())) {
            room->setVideoDelegate(this);
        }
        room->getDelegateProxy().addDelegate(std::shared_ptr<room::RoomEventListener>(shared_from_this()));
    }
    m_services.out << "room-shown " << room->getRoomMode() << " " << micMode << std::endl;
    startAudioAndVideo();
    if (m_options.say && !m_said) {
        m_said = true;
        (void)say(*m_options.say);
    }
    for (const auto& line : std::exchange(m_pendingLines, {})) {
        (void)say(line);
    }
}

void HeadlessRoom::startAudioAndVideo() {
    room::Room* room = currentRoom();
    if (room == nullptr) {
        return;
    }
    if (!m_services.manager.account().voice_mute_flag()) {
        room->joinVoiceServer();
    }
    if (core::room_mode::isVideoRoom(room->getRoomMode())) {
        if (core::IRoomList* list = m_services.manager.roomList()) {
            (void)list->pullVideoUrlNew(m_mainRoomId, m_subRoomId);
        }
    }
}

bool HeadlessRoom::say(const std::string& text) {
    room::Room* room = currentRoom();
    if (!m_shown && !m_left) {
        // Typed while the room is still being joined: said once it shows.
        m_pendingLines.push_back(text);
        return true;
    }
    if (room == nullptr || !m_shown) {
        return false;
    }
    return room->say(text) != 0;
}

void HeadlessRoom::onChatEvent(const room::ChatEvent& event) {
    if (event.param == nullptr) {
        return;
    }
    if (event.status == room::ChatEvent::kSent) {
        m_services.out << "chat-own " << chatElements(*event.param) << std::endl;
    } else {
        m_services.out << "chat-refused " << event.param->text.value_or("") << std::endl;
    }
}

void HeadlessRoom::onChatInRoom(std::uint32_t, const std::vector<room::ChatMessage>& lines) {
    for (const auto& line : lines) {
        const std::uint32_t uin = line.speaker ? line.speaker->uin : 0;
        m_services.out << "chat " << uin << " " << chatElements(line) << std::endl;
    }
}

void HeadlessRoom::onSpeakModeChange(std::int32_t micMode) {
    m_services.out << "speak-mode " << micMode << std::endl;
}

void HeadlessRoom::onCodecAbilityChange(std::int32_t codecAbility) {
    m_services.out << "codec-ability " << codecAbility << std::endl;
}

void HeadlessRoom::onKickOut(std::uint8_t reason, const std::string&) {
    if (core::IRoomList* list = m_services.manager.roomList()) {
        list->exitMainRoom();
    }
    leaveRoomState("kicked " + std::to_string(reason));
}

void HeadlessRoom::leaveRoomState(const std::string& reason) {
    stopVideo();
    endSpurt();
    m_services.mainLoop.cancelTimers(this, kSpurtTimer);
    if (room::Room* room = currentRoom()) {
        room->setRoomChangeDelegate(nullptr);
        room->setRoomSessionExDelegate(nullptr);
        room->setVideoDelegate(nullptr);
        room->getDelegateProxy().removeDelegate(this);
    }
    if (m_shown || reason.rfind("mode", 0) == 0) {
        m_services.out << "room-left " << reason << std::endl;
    }
    m_shown = false;
    m_left = true;
    m_pendingLines.clear();
}

// --- Voice

void HeadlessRoom::onVoiceJoined() {
    room::Room* room = currentRoom();
    m_services.out << "voice joined " << (room != nullptr ? room->voice_host().value_or("-") : "-") << ":"
                   << (room != nullptr ? room->voice_port() : 0) << std::endl;
    if (!m_services.audio || !m_services.audio->hasTalkFile()) {
        return;
    }
    // As the push-to-talk panel prepares the engine: the talk session opens the microphone's stream,
    // kept open so that each spurt starts at once.
    if (room::VoiceManager* voice = m_services.session.voice()) {
        voice->enableSpeakMode(true);
    }
    if (m_options.spurtSeconds > 0) {
        if (!m_services.mainLoop.hasTimer(this, kSpurtTimer)) {
            startSpurt();
        }
    } else if (!m_talkedOnce) {
        m_talkedOnce = true;
        startSpurt();
    }
}

void HeadlessRoom::onVoiceLeft() {
    m_services.out << "voice left" << std::endl;
    m_services.mainLoop.cancelTimers(this, kSpurtTimer);
    endSpurt();
}

void HeadlessRoom::startSpurt() {
    room::VoiceManager* voice = m_services.session.voice();
    if (voice == nullptr || !m_services.audio) {
        return;
    }
    m_services.audio->startTalking();
    if (!m_sending) {
        (void)voice->startSpeak();
        m_sending = true;
        if (m_options.anchor) {
            // The anchor's engine stamps its capture with the time its video is stamped with.
            (void)voice->syncInvoke(m_services.manager.loginHelper().uin(), 0);
        }
    }
    m_talking = true;
    const std::int64_t now = epochMs();
    m_services.out << "spurt " << now;
    if (m_options.anchor) {
        m_services.out << " video " << static_cast<std::uint32_t>(now);
    }
    m_services.out << std::endl;
    const auto length =
        m_options.spurtSeconds > 0
            ? platform::Millis{m_options.spurtSeconds * 1000}
            : platform::Millis{static_cast<std::int64_t>(m_services.audio->talkSeconds() * 1000)};
    m_services.mainLoop.startTimer(
        length,
        [this, length] {
            endSpurt(m_options.anchor);
            if (m_options.spurtSeconds > 0) {
                m_services.mainLoop.startTimer(length, [this] { startSpurt(); }, {this, kSpurtTimer});
            }
        },
        {this, kSpurtTimer});
}

void HeadlessRoom::endSpurt(bool keepSending) {
    if (m_talking) {
        m_talking = false;
        if (m_services.audio) {
            m_services.audio->stopTalking();
        }
    }
    if (!m_sending || keepSending) {
        return;
    }
    m_sending = false;
    if (room::VoiceManager* voice = m_services.session.voice()) {
        (void)voice->stopSpeak();
    }
}

// --- Video

void HeadlessRoom::onPullVideoUrl(const core::PullVideoUrlResult& result) {
    room::Room* room = currentRoom();
    if (room == nullptr || !m_shown) {
        return;
    }
    if (result.cResult != 0) {
        m_services.out << "video-url-failed " << result.cResult << std::endl;
        return;
    }
    if (room->getRoomMode() == 4) {
        (void)room->queryGamePresentList();
    }
    (void)room->queryVideoStateNew();
}

void HeadlessRoom::onQueryVideoState(std::int32_t result, const room::AnchorInfo* anchorInfo) {
    if (result != 0 || anchorInfo == nullptr) {
        stopVideo();
        return;
    }
    startVideo(static_cast<std::uint32_t>(anchorInfo->uin));
}

void HeadlessRoom::onVideoStateBroadcast(std::int32_t operation, std::int32_t,
                                         const room::AnchorInfo* anchorInfo) {
    if (operation == 0 || anchorInfo == nullptr) {
        stopVideo();
        return;
    }
    startVideo(static_cast<std::uint32_t>(anchorInfo->uin));
}

void HeadlessRoom::startVideo(std::uint32_t anchorUin) {
    room::Room* room = currentRoom();
    if (room == nullptr) {
        return;
    }
    if (room->sessionInfo().isPending || room->sessionInfo().isPendingVideo) {
        stopVideo();
        return;
    }
    m_anchorUin = anchorUin;
    m_services.out << "video anchor " << anchorUin << std::endl;
    (void)m_services.session.startVideo(anchorUin, this, m_offsets);
    if (!m_services.mainLoop.hasTimer(this, kOffsetTimer)) {
        m_services.mainLoop.startTimer(kOffsetInterval, [this] { printOffset(); }, {this, kOffsetTimer});
    }
}

void HeadlessRoom::stopVideo() {
    if (m_services.session.stopVideo()) {
        m_services.out << "video none" << std::endl;
    }
}

void HeadlessRoom::onShowNoneAnchor() {}

void HeadlessRoom::onShowVideoFrame(std::shared_ptr<const video::VideoImage> picture) {
    if (picture == nullptr) {
        return;
    }
    ++m_picturesGiven;
    if (m_pictureShown) {
        return;
    }
    m_pictureShown = true;
    m_services.out << "video picture " << picture->image.width << "x" << picture->image.height << std::endl;
}

void HeadlessRoom::printOffset() {
    if (const auto interval = m_offsets->take(); interval.count > 0) {
        m_services.out << "av-offset " << static_cast<long long>(interval.mean) << " " << interval.count
                       << std::endl;
    }
    char fps[32];
    std::snprintf(fps, sizeof fps, "%.1f",
                  static_cast<double>(std::exchange(m_picturesGiven, 0)) * 1000.0 /
                      static_cast<double>(kOffsetInterval.count()));
    m_services.out << "video fps " << fps << std::endl;
    m_services.mainLoop.startTimer(kOffsetInterval, [this] { printOffset(); }, {this, kOffsetTimer});
}

void HeadlessRoom::finish() {
    m_services.mainLoop.cancelTimers(this);
    if (const auto interval = m_offsets->take(); interval.count > 0) {
        m_services.out << "av-offset " << static_cast<long long>(interval.mean) << " " << interval.count
                       << std::endl;
    }
    stopVideo();
    endSpurt();
    if (core::IRoomList* list = m_services.manager.roomList()) {
        list->getDelegateProxy().removeDelegate(this);
        if (currentRoom() != nullptr) {
            leaveRoomState("finished");
            list->exitMainRoom();
        }
    }
    m_services.session.setVoiceDelegate(nullptr);
    m_services.session.removeListener(this);
    m_reconnectFail.reset();
}

}  // namespace app
