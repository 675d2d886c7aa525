#pragma once
// What the account session needs of the objects that live for one login or one room and are built
// above the core (the room list, the anchor and ticket services, the room session, the voice and
// video managers): small interfaces that those objects implement and tests fake. One factory makes
// them. Main loop only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ChannelDelegate.h"
#include "core/DelegateProxy.h"
#include "core/RoomDirectory.h"

namespace core {

class Account;
class AnchorService;
class InterfaceManager;
class ProxyServer;
class TicketService;

// The services that listen on the proxy for one login.
class ISessionService {
public:
    virtual ~ISessionService() = default;
    // Registers on / leaves the proxy channel.
    virtual void attachServer() = 0;
    virtual void unattachServer() = 0;
};

class IRoom {
public:
    virtual ~IRoom() = default;
    virtual void attach() = 0;
    virtual void unattch() = 0;
    // Empties the voice addresses and resets the state record (a move to another sub-room).
    virtual void reset() = 0;
    virtual void setSubRoomId(std::uint32_t subRoomId) = 0;
    [[nodiscard]] virtual std::uint32_t getMainRoomId() const = 0;
    [[nodiscard]] virtual std::uint32_t getSubRoomId() const = 0;
    [[nodiscard]] virtual int mode() const = 0;
    [[nodiscard]] virtual int micMode() const = 0;
    // The user is away; voice / video are paused while away.
    [[nodiscard]] virtual bool isPending() const = 0;
    [[nodiscard]] virtual bool isPendingAudio() const = 0;
    [[nodiscard]] virtual bool isPendingVideo() const = 0;
    // 0 no, 1 reconnect, 2 ask the user about the mobile network.
    [[nodiscard]] virtual int checkVoiceNeedReconnect() = 0;
    [[nodiscard]] virtual int checkVideoNeedReconnect() = 0;
    virtual void joinVoiceServer() = 0;
    // The push-to-talk lock of the state record.
    virtual void setVoice_speaker_locked(bool locked) = 0;

    // What the join reply leaves for the voice join of the same room.
    virtual void setMode(int mode) = 0;
    virtual void setSttype(int sttype) = 0;
    virtual void setStrsig(const Bytes& strsig) = 0;
    virtual void setBufKey(const Bytes& bufKey) = 0;
    virtual void setMine(const RoomMemberInfo& mine) = 0;
    // None before a join reply filled it.
    [[nodiscard]] virtual const RoomMemberInfo* mine() const = 0;
    virtual void setJoined_time(std::uint64_t seconds) = 0;
    // The voice servers' ports and IPv4 addresses; callers append.
    [[nodiscard]] virtual std::vector<std::uint32_t>& voiceportlist() = 0;
    [[nodiscard]] virtual std::vector<std::uint32_t>& voiceiplist() = 0;
    // Probes the voice servers when no voice address is known yet.
    virtual void startPing() = 0;
    virtual void setAudioConfig(std::shared_ptr<IAudioConfig> config) = 0;
    // The live-video ticket, address record and URL.
    virtual void setTptm(const Bytes& tptm) = 0;
    virtual void setCdnUrl(const std::optional<CdnUrlInfo>& cdn) = 0;
    virtual void setVideoUrl(const std::string& url) = 0;
    // The first video id of the room's anchor; none without an anchor or its videos.
    [[nodiscard]] virtual std::optional<std::uint64_t> anchorVideoId() const = 0;
};

// The room directory's queries of room information, recommendations and audio configuration.
class IProfile {
public:
    virtual ~IProfile() = default;
    virtual bool queryRooms(std::uint32_t pageStart, std::uint8_t listType) = 0;
    virtual bool doFavor(std::uint8_t operation, std::uint32_t roomId) = 0;
    virtual bool modify(const std::vector<TLV>& tlvs, std::uint32_t room, std::uint32_t forUser,
                        std::uint32_t by) = 0;
    virtual bool batchQueryRoomOnlineCount(const std::vector<std::uint32_t>& roomIds) = 0;
    virtual bool queryCategoryInventory(std::uint32_t timestamp) = 0;
    virtual bool queryCategory(std::uint32_t timestamp, std::uint32_t type, std::uint32_t subType) = 0;
    virtual bool queryFavoriteCount(std::uint32_t value) = 0;
    virtual bool queryTopoInfo(std::uint32_t mainRoomId, std::uint32_t timestamp, std::uint32_t next,
                               std::uint32_t seq) = 0;
    virtual bool queryAdminRightsInRoom(std::uint32_t mainRoomId) = 0;
    virtual bool queryGlobalAudioConfig(std::uint32_t version) = 0;
    virtual bool queryRoomAudioConfig(std::uint32_t version, std::uint32_t roomId, std::uint32_t third) = 0;
};

// The room directory and join service of one login. Requests answer yes once the frame is handed
// to the proxy channel; results come through the join delegate and the listeners.
class IRoomList {
public:
    virtual ~IRoomList() = default;
    virtual void onLogout() = 0;
    // The join delegate is held weakly and replaced by each join.
    virtual bool joinMainRoom(std::uint32_t mainRoomId, std::weak_ptr<JoinDelegate> delegate) = 0;
    virtual bool joinMainRoomUseShortId(const std::string& shortId, std::weak_ptr<JoinDelegate> delegate) = 0;
    virtual bool joinDstRoom(std::uint32_t mainRoomId, std::uint32_t subRoomId,
                             std::weak_ptr<JoinDelegate> delegate) = 0;
    // The password travels as the MD5 digest of its text; an empty text sends none.
    virtual bool joinSubRoom(std::uint32_t subRoomId, std::uint32_t mainRoomId, const std::string& password,
                             std::weak_ptr<JoinDelegate> delegate) = 0;
    // The password bytes travel as given (entry type 2: the transfer signature).
    virtual bool joinSubRoom(std::uint32_t subRoomId, std::uint32_t mainRoomId, std::uint32_t entryType,
                             const Bytes& password, std::weak_ptr<JoinDelegate> delegate) = 0;
    virtual void setJoinDelegate(std::weak_ptr<JoinDelegate> delegate) = 0;
    // Leaves the current room: video and voice closed, the exit command sent, the account back in
    // state 1.
    virtual void exitMainRoom() = 0;
    virtual bool enterRoomResult(int result, const std::string& cause, int mode) = 0;
    virtual void closeVoiceServer() = 0;
    virtual void closeVideoServer() = 0;
    virtual bool pendingProxy(std::uint32_t state) = 0;
    virtual void updateRoomInfo(std::uint32_t roomId, const std::optional<std::string>& shortId,
                                const std::optional<std::string>& name, std::uint32_t logoTimestamp) = 0;
    virtual bool queryRoomInfo(std::uint32_t roomId, const std::vector<std::uint8_t>& tlvIds) = 0;
    virtual bool queryUserRoomInfo(std::uint32_t pageStart, std::uint32_t uin,
                                   const std::vector<std::uint8_t>& tlvIds) = 0;
    virtual bool batchQueryOtherUserInfoInRoom(std::uint32_t roomId,
                                               const std::vector<std::uint32_t>& uins) = 0;
    virtual bool setRoomFavor(std::uint32_t roomId, bool favor) = 0;
    virtual bool deleteMineRoom(std::uint32_t roomId) = 0;
    virtual bool pullVideoUrl(std::uint32_t mainRoomId, std::uint32_t subRoomId) = 0;
    virtual bool pullVideoUrlNew(std::uint32_t mainRoomId, std::uint32_t subRoomId) = 0;
    virtual bool getCreatedRoom() = 0;
    virtual bool getMineRoom() = 0;
    [[nodiscard]] virtual bool isRoomKeeped(std::uint32_t roomId) const = 0;
    [[nodiscard]] virtual std::size_t getFavorRoomNum() const = 0;
    [[nodiscard]] virtual std::size_t getMyRoomNum() const = 0;
    // Null for an index out of range.
    [[nodiscard]] virtual const RoomInfo* getMyRoomInfo(std::size_t index) const = 0;
    [[nodiscard]] virtual std::vector<RoomInfo> getAllRecentAndFavorRooms() const = 0;
    [[nodiscard]] virtual const std::vector<RoomInfo>& userBelongRooms() const = 0;
    virtual void clearBelongRooms() = 0;
    [[nodiscard]] virtual DelegateProxy<RoomListListener>& getDelegateProxy() = 0;
    // The same object's queries; null when it offers none.
    [[nodiscard]] virtual IProfile* getProfile() { return nullptr; }
    // The session check passed on a new link: a join in flight whose answer went with a link that
    // broke (or that went out while none stood) is asked again.
    virtual void onChannelRestore() {}
    // A join was sent and its answer has not come.
    [[nodiscard]] virtual bool joinPending() const { return false; }
    // The channel gave up (see GiveUp): the join in flight is dropped and the listeners told.
    virtual void giveUp(const GiveUp& /*why*/) {}
    // For the end of the application: done runs once no leave waits for a link to go on (at once
    // when none waits), or once the limit has passed. A link waiting its pause to be made again is
    // tried at once meanwhile, so that a proxy back within the limit still takes the leave.
    virtual void whenLeaveSent(std::chrono::milliseconds /*limit*/, std::function<void()> done) { done(); }
};

class IVoiceManager {
public:
    virtual ~IVoiceManager() = default;
    virtual void exitFromVoiceServer() = 0;
    // Picks the audio configuration again (on the voice session's own thread).
    virtual void onChangeModeOrCodec() = 0;
    // Connects the voice channel to the voice server the room chose.
    virtual void connectToServer(const std::string& /*host*/, std::int32_t /*port*/) {}
    // Ends the user's speaking (false where there is nothing to stop), and leaves or enters talk
    // mode (a speaking-mode change).
    virtual bool stopSpeak() { return false; }
    virtual void enableSpeakMode(bool /*enable*/) {}
    // The room's own member record changed (the user's type or privilege): the voice channel's
    // next join and its exit carry the new one.
    virtual void onOwnMemberChanged() {}
};

// What the live video needs of the room's voice session to keep the anchor's picture and voice in
// step. Each call names the video source by the anchor's uin. The live video calls it from its
// display loop, so an implementation must be safe to call from there.
class IVoiceSync {
public:
    virtual ~IVoiceSync() = default;
    // The time stamp of the anchor's audio being played for this video time; 0 when none is known.
    [[nodiscard]] virtual std::uint32_t syncInvoke(std::uint32_t uin, std::uint32_t videoTimestamp) = 0;
    // The video time now on screen: audio held for it may be played.
    virtual void notifyAudioPlay(std::uint32_t uin, std::uint32_t videoTimestamp) = 0;
    // Drops that many milliseconds of the anchor's buffered audio.
    virtual void setClearAudioData(std::uint32_t uin, std::int32_t milliseconds) = 0;
};

class IVideoManager {
public:
    virtual ~IVideoManager() = default;
    virtual void shutdown(std::int32_t code) = 0;
};

// The process's traffic counters.
class ITrafficCounter {
public:
    virtual ~ITrafficCounter() = default;
    virtual void addProxyData(std::int32_t bytes) = 0;
};

// The owner of one room's session: the room, its voice session and its live video. It alone puts
// the per-room objects on the locator and takes them off; the core asks it when a join succeeds,
// when the room needs its voice session and when the room or its media close. Main loop only.
class RoomSessionOwner {
public:
    virtual ~RoomSessionOwner() = default;
    // Makes the room of a successful join (none where the factory makes none).
    virtual IRoom* openRoom(std::uint32_t mainRoomId, std::uint32_t subRoomId) = 0;
    virtual void closeRoom() = 0;
    // The room's voice session, made for the sub-room unless one exists; none where no voice is built.
    virtual IVoiceManager* openVoice(std::uint32_t subRoomId, std::uint32_t uin) = 0;
    virtual void closeVoice() = 0;
    virtual void closeVideo() = 0;
};

// Makes the per-login and per-room objects.
class SessionFactory {
public:
    virtual ~SessionFactory() = default;
    virtual std::unique_ptr<AnchorService> makeAnchorService(ProxyServer& proxy, Account& account) = 0;
    virtual std::unique_ptr<TicketService> makeTicketService(ProxyServer& proxy, Account& account) = 0;
    virtual std::unique_ptr<IRoomList> makeRoomList(InterfaceManager& manager) = 0;
    virtual std::unique_ptr<IRoom> makeRoom(std::uint32_t mainRoomId, std::uint32_t subRoomId) = 0;
    // The voice session of a sub-room (none where no voice is built).
    virtual std::unique_ptr<IVoiceManager> makeVoiceManager(std::uint32_t /*subRoomId*/,
                                                            std::uint32_t /*uin*/) {
        return nullptr;
    }
    // An empty audio configuration to fill from XML (none where no voice is built).
    virtual std::shared_ptr<IAudioConfig> makeAudioConfig() { return nullptr; }
};

}  // namespace core
