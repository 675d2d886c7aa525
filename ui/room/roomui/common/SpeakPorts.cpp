/*
 * Forwards the speaking screens' calls to the session's room and voice manager, the account, the
 * room list and the head cache. Room events and profile answers come back the other way, mostly
 * through relays owned by the adapters: the real object is given the relay, and the relay passes
 * the event on to the screens. The adapters live in one Parts object for as long as the ports,
 * while the room and voice manager behind them may come and go. speakRoom() and voice() therefore
 * test for the real object on each call, and a caller should ask again rather than keep the
 * pointer.
 */
#include "roomui/common/SpeakPorts.h"

#include <algorithm>
#include <filesystem>

#include "client/RoomSession.h"
#include "core/Account.h"
#include "core/InterfaceManager.h"
#include "kit/OpaquePng.h"
#include "platform/Files.h"
#include "platform/HomeFiles.h"
#include "ports/Relays.h"
#include "ports/SessionListeners.h"
#include "room/Room.h"
#include "room/VoiceManager.h"

namespace ports {

namespace {

// Holds the session rather than a room, so one adapter serves whichever room the session has at
// the moment. The forwarding methods use the room unchecked and rely on speakRoom() having tested
// present() first.
class SpeakRoomAdapter final : public roomui::SpeakRoomPort {
public:
    explicit SpeakRoomAdapter(client::RoomSession& session) : m_session(session) {}
    // A room that outlives the ports must not call into their relays.
    ~SpeakRoomAdapter() override {
        // The room may be gone before the ports are, and real() would then dereference null.
        if (present()) {
            // Only a slot that was set through this adapter is cleared; otherwise a delegate set
            // by someone else would be lost.
            if (m_sessionPointed) {
                real().setDelegate(nullptr);
            }
            if (m_micPointed) {
                real().setMicDelegate(nullptr);
            }
        }
    }
    SpeakRoomAdapter(const SpeakRoomAdapter&) = delete;
    SpeakRoomAdapter& operator=(const SpeakRoomAdapter&) = delete;
    [[nodiscard]] bool present() const { return m_session.room() != nullptr; }
    room::Room& real() const { return *m_session.room(); }

    std::int32_t checkAudioState() const override { return real().checkAudioState(); }
    std::uint32_t mineUserType() const override {
        // Without an own member record the type is 0, which stays below the administrator range
        // (above 5), so no rights are granted by default.
        const auto* mine = real().mine();
        return mine != nullptr ? static_cast<std::uint32_t>(mine->usertype) : 0;
    }
    bool isSelf(std::uint32_t uin) const override { return real().isSelf(uin); }
    // The count must not be negative: the cast to unsigned would turn -1 into 4294967295.
    void offerHeartbeat(std::uint32_t uin, std::int32_t count) override {
        (void)real().offerHeartbeat(uin, static_cast<std::uint32_t>(count));
    }
    std::int32_t micTime() const override { return real().getMicTime(); }
    std::uint32_t roomNum() const override { return real().getRoomNum(); }
    void setChatColor(std::uint32_t color) override { real().setChatColor(color); }
    void joinMicOrderList() override { (void)real().joinMicOrderList(); }
    void exitMicOrderList() override { (void)real().exitMicOrderList(); }
    // The page is narrowed to 16 bits, so it has to stay within 32767.
    void pullMicOrderList(std::int32_t page) override {
        (void)real().pullMicOrderList(static_cast<std::int16_t>(page));
    }
    void pullMicOrderState(const std::vector<std::uint8_t>& ids) override {
        (void)real().pullMicOrderState(ids);
    }
    void setSessionDelegate(std::weak_ptr<room::RoomSessionDelegate> delegate) override {
        // The target is replaced before hasTarget() is asked, so the answer concerns the new
        // delegate. With no target the room gets null instead of a relay that leads nowhere.
        m_sessionRelay->setTarget(std::move(delegate));
        m_sessionPointed = true;
        real().setDelegate(m_sessionRelay->hasTarget() ? m_sessionRelay.get() : nullptr);
    }
    void setMicDelegate(std::weak_ptr<room::MicDelegate> delegate) override {
        m_micRelay->setTarget(std::move(delegate));
        m_micPointed = true;
        real().setMicDelegate(m_micRelay->hasTarget() ? m_micRelay.get() : nullptr);
    }
    void addMicServiceDelegate(std::weak_ptr<room::MicDelegateEx> delegate) override {
        // This goes straight into the current room's own list, with no relay between. The
        // registration belongs to that room, and the destructor does not undo it, so the caller
        // pairs it with removeMicServiceDelegate(). An expired listener arrives here as null.
        real().micService().delegates().addDelegate(delegate.lock());
    }
    void removeMicServiceDelegate(const room::MicDelegateEx* delegate) override {
        real().micService().delegates().removeDelegate(delegate);
    }
    void addRoomEventListener(std::weak_ptr<room::RoomEventListener> listener) override {
        real().getDelegateProxy().addDelegate(listener.lock());
    }
    void removeRoomEventListener(const room::RoomEventListener* listener) override {
        real().getDelegateProxy().removeDelegate(listener);
    }

private:
    client::RoomSession& m_session;
    // Live as long as the ports, so a room that outlives a screen still points at something.
    std::unique_ptr<RoomSessionRelay> m_sessionRelay = std::make_unique<RoomSessionRelay>();
    std::unique_ptr<MicRelay> m_micRelay = std::make_unique<MicRelay>();
    // Stays true once the setter has run, even if it passed null; the destructor reads it.
    bool m_sessionPointed = false;
    bool m_micPointed = false;
};

// Follows the room adapter's rule: valid only while present() holds, which voice() tests. The
// results of startSpeak() and stopSpeak() are dropped, so a caller learns nothing of a failure
// here.
class SpeakVoiceAdapter final : public roomui::SpeakVoicePort {
public:
    explicit SpeakVoiceAdapter(client::RoomSession& session) : m_session(session) {}
    [[nodiscard]] bool present() const { return m_session.voice() != nullptr; }
    void startSpeak() override { (void)m_session.voice()->startSpeak(); }
    void stopSpeak() override { (void)m_session.voice()->stopSpeak(); }
    void enableSpeakMode(bool on) override { m_session.voice()->enableSpeakMode(on); }
    void enableVAD(bool on) override { m_session.voice()->enableVAD(on); }
    std::int32_t getMicLevel() const override { return m_session.voice()->getMicLevel(); }

private:
    client::RoomSession& m_session;
};

// The answers of the account and of the room list, fanned out to the screens that listen.
class ProfileRelay final : public core::AccountDelegate,
                           public core::RoomListListener,
                           public WeakRelay<roomui::ProfileListener> {
public:
    using Target = roomui::ProfileListener;
    // Listeners are called through a member pointer; one that does not override the method runs
    // the empty default.
    void OnBatchOtherInfoResult(const std::vector<core::UserInfo>& users) override {
        forward(&Target::onBatchOtherInfoResult, users);
    }
    void onBatchQueryRoomMemberInfo(std::uint32_t roomId,
                                    const std::vector<core::RoomMemberInfo>& members) override {
        forward(&Target::onBatchQueryRoomMemberInfo, roomId, members);
    }
};

// The ports live as long as the window, across logouts and failed session checks: the relay stays
// on the account and the room list of whichever login came last.
class ProfileAdapter final : public roomui::ProfilePort {
public:
    explicit ProfileAdapter(core::InterfaceManager& manager) : m_manager(manager), m_listeners(manager) {
        m_listeners.keepAccount(*m_relay);
        m_listeners.keepRoomList(m_relay);
    }
    // The relay is withdrawn from both sources while it and m_listeners are still alive, since
    // members are destroyed only after this body.
    ~ProfileAdapter() override {
        m_listeners.dropAccount(m_relay.get());
        m_listeners.dropRoomList(m_relay.get());
    }
    ProfileAdapter(const ProfileAdapter&) = delete;
    ProfileAdapter& operator=(const ProfileAdapter&) = delete;

    // The account is fetched from the manager on each call, not cached, so a new login is picked
    // up.
    core::UserInfo ownUser() const override { return m_manager.account().getUserInfo(); }
    void batchQueryOtherUserInfo(const std::vector<std::uint32_t>& uins) override {
        (void)m_manager.account().batchQueryOtherUserInfo(uins);
    }
    void batchQueryOtherUserInfoInRoom(std::uint32_t mainRoomId,
                                       const std::vector<std::uint32_t>& uins) override {
        // Before login there is no room list; the query is then dropped and brings no answer.
        if (auto* roomList = m_manager.roomList()) {
            (void)roomList->batchQueryOtherUserInfoInRoom(mainRoomId, uins);
        }
    }
    // Screens register with the relay, not the account, so their registration survives a change of
    // login.
    void addListener(std::weak_ptr<roomui::ProfileListener> listener) override {
        m_relay->addTarget(std::move(listener));
    }
    void removeListener(const roomui::ProfileListener* listener) override { m_relay->removeTarget(listener); }

private:
    core::InterfaceManager& m_manager;
    std::shared_ptr<ProfileRelay> m_relay = std::make_shared<ProfileRelay>();
    // Declared after m_relay, so it is destroyed first.
    SessionListeners m_listeners;
};

class HeadAdapter final : public roomui::HeadImagePort {
public:
    HeadAdapter(kit::UserHeadCacheManager& cache, const kit::ImageCodec* codec)
        : m_cache(cache), m_codec(codec) {}
    kit::PictureHandle loadImage(std::string_view key, std::uint32_t stamp, bool needLocalFile,
                                 std::weak_ptr<kit::AsyncImageCallback> callback, std::any tag) override {
        // The picture comes only through the callback; the return value is null even for a cached
        // head.
        m_cache.loadImage(key, stamp, needLocalFile, std::move(callback), std::move(tag));
        return nullptr;
    }
    void addValue(std::string_view value, std::string_view key) override { m_cache.addValue(value, key); }
    kit::PictureHandle opaqueHead(std::string_view key) override {
        // A key names a file only when it cannot leave the cache's folder.
        if (m_codec == nullptr || !kit::isSafeCacheName(key)) {
            return nullptr;
        }
        const std::filesystem::path file = m_cache.getImageLocalUrl(key);
        // The file is rewritten opaque first and read afterwards; in the other order the decoded
        // picture would still have its alpha.
        if (!kit::getImageNoneAlphaFromFile(file)) {
            return nullptr;
        }
        const auto bytes = platform::readFile(file, platform::homefile::kPicture);
        return bytes.ok() ? m_codec->decode(bytes.value()) : nullptr;
    }

private:
    kit::UserHeadCacheManager& m_cache;
    // May be null; opaqueHead() then answers null before touching the file.
    const kit::ImageCodec* m_codec;
};

}  // namespace

struct SpeakPorts::Parts {
    Parts(client::ClientServices& services, kit::UserHeadCacheManager& cache, const kit::ImageCodec* codec)
        : room(services.roomSession()),
          voice(services.roomSession()),
          profiles(services.manager()),
          heads(cache, codec) {}
    SpeakRoomAdapter room;
    SpeakVoiceAdapter voice;
    ProfileAdapter profiles;
    HeadAdapter heads;
};

SpeakPorts::SpeakPorts(client::ClientServices& services, kit::UserHeadCacheManager& heads,
                       const kit::ImageCodec* codec)
    : m_parts(std::make_unique<Parts>(services, heads, codec)) {}

// Defined here because unique_ptr needs the complete Parts to delete it, and the header only
// declares that type.
SpeakPorts::~SpeakPorts() = default;

roomui::SpeakRoomPort* SpeakPorts::speakRoom() {
    return m_parts->room.present() ? &m_parts->room : nullptr;
}
roomui::SpeakVoicePort* SpeakPorts::voice() {
    return m_parts->voice.present() ? &m_parts->voice : nullptr;
}
roomui::ProfilePort& SpeakPorts::profiles() {
    return m_parts->profiles;
}
roomui::HeadImagePort& SpeakPorts::heads() {
    return m_parts->heads;
}

}  // namespace ports
