/*
 * Connects the room screens' port interfaces to the client's live objects. RoomPorts builds the
 * adapters once, in Parts, and hands out pointers or references to them; where the object behind
 * an adapter can be absent, the accessor answers null instead. The adapters look their object up
 * again on each call, so they follow a replaced one, but they do not check it: callers should ask
 * RoomPorts for the port when they need it and test it for null. Delegates of the room and the
 * voice manager pass through relays that stay in place while screens come and go.
 */
#include "roomui/common/RoomPorts.h"

#include <mutex>
#include <string>
#include <utility>

#include "client/RoomSession.h"
#include "core/Account.h"
#include "core/Caches.h"
#include "core/DatabaseHelper.h"
#include "core/InterfaceManager.h"
#include "platform/DataRoot.h"
#include "platform/Reachability.h"
#include "ports/Relays.h"
#include "ports/SessionListeners.h"
#include "room/Room.h"
#include "room/RoomChannel.h"
#include "room/VoiceManager.h"
#include "video/VideoManager.h"

namespace ports {

namespace {

// Forwards to the session's current room. Screens hand in weak delegates, but the room takes plain
// pointers, so the room is pointed at relays owned here and the relays are pointed at the screens.
class RoomAdapter final : public roomui::RoomPort {
public:
    explicit RoomAdapter(client::RoomSession& session) : m_session(session) {}
    // A room that outlives the ports must not call into their relays.
    ~RoomAdapter() override {
        // Skipped when the room is already gone, as real() would dereference null, and when no
        // delegate was ever set through this adapter.
        if (present() && m_pointed) {
            real().setRoomChangeDelegate(nullptr);
            real().setRoomSessionExDelegate(nullptr);
            real().setMemberDelegate(nullptr);
        }
    }
    RoomAdapter(const RoomAdapter&) = delete;
    RoomAdapter& operator=(const RoomAdapter&) = delete;
    [[nodiscard]] bool present() const { return m_session.room() != nullptr; }
    // Needs present() to be true; the forwarding calls below rely on this without checking.
    room::Room& real() const { return *m_session.room(); }

    core::RoomInfo mainRoomInfo() const override { return real().mainRoomInfo(); }
    void setMainRoomInfo(const core::RoomInfo& info) override { real().setMainRoomInfo(info); }
    core::RoomInfo subRoomInfo() const override { return real().subRoomInfo(); }
    void setSubRoomInfo(const core::RoomInfo& info) override { real().setSubRoomInfo(info); }
    room::RoomStateInfo& stateInfo() override { return real().stateInfo(); }
    room::RoomSessionInfo& sessionInfo() override { return real().sessionInfo(); }
    std::int32_t mode() const override { return real().mode(); }
    std::int32_t micMode() const override { return real().micMode(); }
    void setMicMode(std::int32_t micMode) override { real().setMicMode(micMode); }
    void setMicTime(std::int32_t seconds) override { real().setMicTime(seconds); }
    void setCodecAbility(std::int32_t codecAbility) override { real().setCodecAbility(codecAbility); }
    void setUserState(std::uint32_t subRoomId, std::uint32_t flag) override {
        // The state is set for the user's own entry; while the room has none, the call does
        // nothing.
        if (const auto* mine = real().mine()) {
            (void)real().setUserState(subRoomId, *mine, flag);
        }
    }
    bool hasAudioConfig() const override { return real().audioConfig() != nullptr; }
    void queryRoomState(std::uint32_t roomId, std::weak_ptr<room::SpeakModeDelegate> delegate) override {
        // The relay gets its target before the query starts, so an answer finds the asking screen
        // already in place.
        m_speakMode->setTarget(std::move(delegate));
        real().queryRoomState(roomId, m_speakMode.get());
    }
    void joinVoiceServer() override { real().joinVoiceServer(); }
    void querySubRoomsOnlineCount() override { (void)real().querySubRoomsOnlineCount(); }
    void setMemberDelegate(std::weak_ptr<room::MemberDelegate> delegate) override {
        m_member->setTarget(std::move(delegate));
        m_pointed = true;
        // An empty or expired delegate leaves the relay without a target, and the room then gets
        // null instead of a relay that leads nowhere. The two setters below work the same way.
        real().setMemberDelegate(m_member->hasTarget() ? m_member.get() : nullptr);
    }
    void setRoomChangeDelegate(std::weak_ptr<room::RoomChangeDelegate> delegate) override {
        m_change->setTarget(std::move(delegate));
        m_pointed = true;
        real().setRoomChangeDelegate(m_change->hasTarget() ? m_change.get() : nullptr);
    }
    void setRoomSessionExDelegate(std::weak_ptr<room::RoomSessionExDelegate> delegate) override {
        m_sessionEx->setTarget(std::move(delegate));
        m_pointed = true;
        real().setRoomSessionExDelegate(m_sessionEx->hasTarget() ? m_sessionEx.get() : nullptr);
    }

private:
    client::RoomSession& m_session;
    // Live as long as the ports, so a room that outlives a screen still points at something.
    std::unique_ptr<SpeakModeRelay> m_speakMode = std::make_unique<SpeakModeRelay>();
    // The room keeps plain pointers to these three, which is why the destructor takes them back
    // before they are freed.
    std::unique_ptr<MemberRelay> m_member = std::make_unique<MemberRelay>();
    std::unique_ptr<RoomChangeRelay> m_change = std::make_unique<RoomChangeRelay>();
    std::unique_ptr<RoomSessionExRelay> m_sessionEx = std::make_unique<RoomSessionExRelay>();
    // Set by the first delegate setter, even for an empty delegate, and not cleared again; it
    // tells the destructor that the room may hold a relay of this adapter.
    bool m_pointed = false;
};

// Forwards to the manager's room list, found anew on each call. Results of the joins are dropped
// here; callers pass a weak JoinDelegate along instead of reading a return value.
class RoomListAdapter final : public roomui::RoomListPort {
public:
    explicit RoomListAdapter(core::InterfaceManager& manager) : m_manager(manager), m_listeners(manager) {}
    [[nodiscard]] bool present() const { return m_manager.roomList() != nullptr; }
    // Dereferences without a check, so present() must hold first.
    core::IRoomList& real() const { return *m_manager.roomList(); }

    void joinMainRoom(std::uint32_t id, std::weak_ptr<core::JoinDelegate> delegate) override {
        (void)real().joinMainRoom(id, std::move(delegate));
    }
    void joinMainRoomUseShortId(const std::string& shortId,
                                std::weak_ptr<core::JoinDelegate> delegate) override {
        (void)real().joinMainRoomUseShortId(shortId, std::move(delegate));
    }
    void joinDstRoom(std::uint32_t mainId, std::uint32_t subId,
                     std::weak_ptr<core::JoinDelegate> delegate) override {
        (void)real().joinDstRoom(mainId, subId, std::move(delegate));
    }
    void joinSubRoom(std::uint32_t subId, std::uint32_t mainId, std::uint32_t entryType,
                     const roomui::Bytes& password, std::weak_ptr<core::JoinDelegate> delegate) override {
        (void)real().joinSubRoom(subId, mainId, entryType, password, std::move(delegate));
    }
    void setJoinDelegate(std::weak_ptr<core::JoinDelegate> delegate) override {
        real().setJoinDelegate(std::move(delegate));
    }
    void exitMainRoom() override { real().exitMainRoom(); }
    void enterRoomResult(std::int32_t code, const std::string& cause, std::int32_t mode) override {
        (void)real().enterRoomResult(code, cause, mode);
    }
    void queryRoomInfo(std::uint32_t roomId, const std::vector<std::uint8_t>& ids) override {
        (void)real().queryRoomInfo(roomId, ids);
    }
    void updateRoomInfo(std::uint32_t roomId, const std::optional<std::string>& shortId,
                        const std::optional<std::string>& name, std::uint32_t logoTimestamp) override {
        real().updateRoomInfo(roomId, shortId, name, logoTimestamp);
    }
    void queryRoomAudioConfig(std::uint32_t version, std::uint32_t roomId, std::uint32_t third) override {
        // The audio config is asked for through the list's profile; while there is none, the query
        // is dropped silently.
        if (auto* profile = real().getProfile()) {
            (void)profile->queryRoomAudioConfig(version, roomId, third);
        }
    }
    void pullVideoUrlNew(std::uint32_t mainId, std::uint32_t subId) override {
        (void)real().pullVideoUrlNew(mainId, subId);
    }
    // The list takes a number here: 1 for away, 0 for back.
    void pendingProxy(bool away) override { (void)real().pendingProxy(away ? 1 : 0); }
    bool isRoomKeeped(std::uint32_t roomId) const override { return real().isRoomKeeped(roomId); }
    void addListener(const std::shared_ptr<core::RoomListListener>& listener) override {
        // Listeners go to m_listeners and not straight to the list, so adding or removing one does
        // not need real(). Removal goes by the listener's address, so the same object must be
        // named.
        m_listeners.keepRoomList(listener);
    }
    void removeListener(const core::RoomListListener* listener) override {
        m_listeners.dropRoomList(listener);
    }

private:
    core::InterfaceManager& m_manager;
    SessionListeners m_listeners;
};

// The manager gives the account by reference, so there is no present() here and
// RoomPorts::account() does not answer null.
class AccountAdapter final : public roomui::AccountPort {
public:
    explicit AccountAdapter(core::InterfaceManager& manager) : m_manager(manager) {}
    std::int32_t sessionState() const override { return m_manager.account().getSessionState(); }
    std::uint32_t uin() const override {
        // Narrowed to 32 bits, the width the room code uses for a uin.
        return static_cast<std::uint32_t>(m_manager.account().getUserInfo().uin);
    }
    bool voiceMuteFlag() const override { return m_manager.account().voice_mute_flag(); }

private:
    core::InterfaceManager& m_manager;
};

// Hands each speaking notice to the screen the room screen chose, for as long as that screen lives.
// The notices about the user come on the voice session's loop, the others on the main loop: the
// target is guarded by its mutex.
class VoiceNoticeRelay final : public room::VoiceDelegate {
public:
    void setTarget(std::weak_ptr<room::VoiceDelegate> target) {
        std::lock_guard lock(m_mutex);
        m_target = std::move(target);
    }
    // Only a snapshot: the screen may go right after it. The notices below do not rely on it and
    // lock the target again themselves.
    [[nodiscard]] bool hasTarget() const { return target() != nullptr; }
    void onVoiceUin(std::uint32_t uin) override {
        // target() releases the mutex before the screen is called, so the screen may set a new
        // target from inside its handler without a deadlock. The shared pointer keeps the screen
        // alive for the length of the call. A notice already under way can therefore still reach
        // the old screen after setTarget() has returned on another thread.
        if (auto screen = target()) {
            screen->onVoiceUin(uin);
        }
    }
    void onEOSUin(std::uint32_t uin) override {
        if (auto screen = target()) {
            screen->onEOSUin(uin);
        }
    }

private:
    [[nodiscard]] std::shared_ptr<room::VoiceDelegate> target() const {
        // Locking a weak pointer while another thread assigns it is a data race, so the mutex
        // covers both the read here and the write in setTarget().
        std::lock_guard lock(m_mutex);
        return m_target.lock();
    }

    mutable std::mutex m_mutex;
    std::weak_ptr<room::VoiceDelegate> m_target;  // guarded by m_mutex
};

// Forwards to the session's voice manager. It must be present: neither call below checks for null.
class VoiceAdapter final : public roomui::VoiceManagerPort {
public:
    explicit VoiceAdapter(client::RoomSession& session)
        : m_session(session), m_relay(std::make_shared<VoiceNoticeRelay>()) {}
    [[nodiscard]] bool present() const { return m_session.voice() != nullptr; }
    void onChangeModeOrCodec() override { m_session.voice()->onChangeModeOrCodec(); }
    void setDelegate(std::weak_ptr<room::VoiceDelegate> delegate) override {
        // The target is set before the voice manager learns of the relay, so the first notice
        // already has somewhere to go. With an empty or expired delegate the manager gets null.
        m_relay->setTarget(std::move(delegate));
        m_session.voice()->setDelegate(m_relay->hasTarget() ? m_relay : nullptr);
    }

private:
    client::RoomSession& m_session;
    // Shared, since the voice manager is handed this pointer itself; one relay serves one screen
    // after another.
    std::shared_ptr<VoiceNoticeRelay> m_relay;
};

class VideoAdapter final : public roomui::VideoManagerPort {
public:
    explicit VideoAdapter(client::RoomSession& session) : m_session(session) {}
    [[nodiscard]] bool present() const { return m_session.video() != nullptr; }
    void stop() override { m_session.video()->stop(); }

private:
    client::RoomSession& m_session;
};

class DatabaseAdapter final : public roomui::DatabasePort {
public:
    explicit DatabaseAdapter(core::InterfaceManager& manager) : m_manager(manager) {}
    [[nodiscard]] bool present() const { return m_manager.datebase() != nullptr; }
    // Needs present(), as the database pointer is used unchecked.
    void insertVisitRoom(const core::RoomInfo& room) override { m_manager.datebase()->insertVisitRoom(room); }

private:
    core::InterfaceManager& m_manager;
};

class DvaAdapter final : public roomui::DvaPort {
public:
    explicit DvaAdapter(core::InterfaceManager& manager) : m_manager(manager) {}
    void notifyRoomTypeBegin(std::int32_t micMode) override {
        m_manager.getDvaInterface().notifyRoomTypeBegin(micMode);
    }
    void trackCustomKeyValueEvent(
        const std::string& event,
        const std::optional<std::vector<std::pair<std::string, std::string>>>& properties) override {
        // Stays without a value when no properties were given, so the receiver can tell that from
        // an empty list.
        std::optional<stats::IDva::Properties> converted;
        if (properties) {
            converted.emplace();
            // Pairs are entered by key, so the last one wins: a=1 followed by a=2 leaves a=2.
            for (const auto& [key, value] : *properties) {
                (*converted)[key] = value;
            }
        }
        m_manager.getDvaInterface().trackCustomKeyValueEvent(event, converted);
    }

private:
    core::InterfaceManager& m_manager;
};

// What the hall watches: the way to the last-resort proxy, not the network at large, which on a
// desktop without a default route says nothing of servers it reaches all the same.
class ReachabilityAdapter final : public roomui::ReachabilityPort {
public:
    ReachabilityAdapter(const platform::Reachability& reachability, std::string host)
        : m_reachability(reachability), m_host(std::move(host)) {}
    std::int32_t currentReachabilityStatus() const override {
        // Asked afresh on each call, for the one host; the status goes out as its plain number.
        return static_cast<std::int32_t>(m_reachability.statusForHost(m_host));
    }

private:
    const platform::Reachability& m_reachability;
    // A copy taken at construction, so a later change of the settings does not alter which host is
    // watched.
    const std::string m_host;
};

// Reads the config at each call, so a changed network mode is seen at once. The config is held by
// reference and must outlive the ports.
class ConfigAdapter final : public roomui::ConfigPort {
public:
    explicit ConfigAdapter(core::Config& config) : m_config(config) {}
    std::int32_t videoNetworkMode() const override { return m_config.video_network_mode(); }
    std::int32_t audioNetworkMode() const override { return m_config.audio_network_mode(); }

private:
    core::Config& m_config;
};

class QuickHistoryAdapter final : public roomui::QuickHistoryPort {
public:
    explicit QuickHistoryAdapter(client::ClientServices& services) : m_services(services) {}
    void setRecordWithShortId(std::uint64_t shortId, std::uint64_t roomId, const std::string& name) override {
        // Read for each record and not stored, so a visit goes into the history of the account
        // that is current at that moment.
        const auto uin = static_cast<std::uint32_t>(m_services.manager().account().getUserInfo().uin);
        core::QuickHistory::defaultHistory(m_services.root().caches(), uin)
            .setRecordWithShortId(shortId, roomId, name);
    }

private:
    client::ClientServices& m_services;
};

// Has no state of its own: reads and writes go to the one shared WwanAnswer, so an answer set here
// is seen by other users of it.
class WwanAdapter final : public roomui::WwanAnswerPort {
public:
    std::int32_t value() const override { return room::WwanAnswer::shared().get(); }
    void set(std::int32_t answer) override { room::WwanAnswer::shared().set(answer); }
};

}  // namespace

struct RoomPorts::Parts {
    Parts(client::ClientServices& services, core::Config& config)
        : manager(services.manager()),
          roomAdapter(services.roomSession()),
          roomList(manager),
          account(manager),
          voice(services.roomSession()),
          video(services.roomSession()),
          database(manager),
          dva(manager),
          reachability(services.reachability(), services.settings().chain.lastResortProxy),
          configAdapter(config),
          history(services) {}

    // Must stay the first member. Members are initialised in the order of declaration, and the
    // adapters below are built from this reference; placed after them, it would be read before it
    // is bound.
    core::InterfaceManager& manager;
    RoomAdapter roomAdapter;
    RoomListAdapter roomList;
    AccountAdapter account;
    VoiceAdapter voice;
    VideoAdapter video;
    DatabaseAdapter database;
    DvaAdapter dva;
    ReachabilityAdapter reachability;
    ConfigAdapter configAdapter;
    QuickHistoryAdapter history;
    WwanAdapter wwan;
};

RoomPorts::RoomPorts(client::ClientServices& services, core::Config& config)
    : m_parts(std::make_unique<Parts>(services, config)) {}

// Defined here, where Parts is complete, because destroying the unique_ptr needs the full type.
RoomPorts::~RoomPorts() = default;

// The adapter lives as long as RoomPorts, but the pointer is of use only while the session has a
// room; a kept one is not checked again. The list, voice, video and database accessors follow the
// same rule.
roomui::RoomPort* RoomPorts::room() {
    return m_parts->roomAdapter.present() ? &m_parts->roomAdapter : nullptr;
}
roomui::RoomListPort* RoomPorts::roomList() {
    return m_parts->roomList.present() ? &m_parts->roomList : nullptr;
}
roomui::AccountPort* RoomPorts::account() {
    return &m_parts->account;
}
roomui::VoiceManagerPort* RoomPorts::voiceManager() {
    return m_parts->voice.present() ? &m_parts->voice : nullptr;
}
roomui::VideoManagerPort* RoomPorts::videoManager() {
    return m_parts->video.present() ? &m_parts->video : nullptr;
}
roomui::DatabasePort* RoomPorts::database() {
    return m_parts->database.present() ? &m_parts->database : nullptr;
}
roomui::DvaPort* RoomPorts::dva() {
    return &m_parts->dva;
}
// Null while the manager has no channel delegate. That is the condition tested, not whether the
// host can be reached.
roomui::ReachabilityPort* RoomPorts::channelReachability() {
    return m_parts->manager.channelDelegate() != nullptr ? &m_parts->reachability : nullptr;
}
// This and the two accessors below return references, as their adapters need no presence check.
roomui::ConfigPort& RoomPorts::config() {
    return m_parts->configAdapter;
}
roomui::QuickHistoryPort& RoomPorts::quickHistory() {
    return m_parts->history;
}
roomui::WwanAnswerPort& RoomPorts::wwanAnswer() {
    return m_parts->wwan;
}

}  // namespace ports
