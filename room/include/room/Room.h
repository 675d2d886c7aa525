#pragma once
// The user's session in one room: a main room and the sub-room the user is in, from a successful
// join until the user leaves. It keeps the room records, the voice join data and the probing of
// voice servers, claims the room commands on the proxy channel, routes them by command and
// sub-command to their handlers, and tells the screens through its delegate slots and fan-out.
//
// Owned by the main loop: the proxy channel delivers on it, probe results arrive on it, screens
// call from it. The voice session's thread only reads the join data.
//
// The handlers live in one file per area (state, members, mic order, ...); each area lists its
// rows in a routing table that the dispatch walks (src/RoomRoutes.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/DelegateProxy.h"
#include "core/ServerDelegate.h"
#include "core/SessionObjects.h"
#include "core/Settings.h"
#include "core/Utilities.h"
#include "platform/Loop.h"
#include "platform/Reachability.h"
#include "room/Chat.h"
#include "room/Gifts.h"
#include "room/PingManager.h"
#include "room/RoomChannel.h"
#include "room/RoomDelegates.h"
#include "room/RoomRecords.h"
#include "room/RoomServices.h"
#include "room/VideoState.h"

namespace room {

// The mic-order requests of a room.
class IMic {
public:
    virtual ~IMic() = default;
    virtual bool joinMicOrderList() = 0;
    virtual bool exitMicOrderList() = 0;
    virtual bool pullMicOrderState(const std::vector<std::uint8_t>& types) = 0;
    virtual bool pullMicOrderList(std::int16_t page) = 0;
};

class IAppService {
public:
    virtual ~IAppService() = default;
    virtual bool offerHeartbeat(std::uint32_t targetUin, std::uint32_t count) = 0;
    [[nodiscard]] virtual bool isSelf(std::uint32_t uin) const = 0;
};

// What a room is built with; each outlives the room.
struct RoomEnvironment {
    platform::Loop& mainLoop;
    RoomChannel& channel;
    // The account's own uin (its user record).
    std::uint32_t accountUin = 0;
    VoiceSessionHost& voice;
    platform::Reachability& reachability;
    core::Config& config;
    WwanAnswer& wwanAnswer;
    // Makes the voice-server prober (with the account's ST signature and the channel's uin); a room
    // without one does not probe.
    std::function<std::unique_ptr<PingManager>()> makePingManager;
    // The room directory's record of how entering went (result, cause, speaking mode).
    std::function<void(std::int32_t, const std::string&, std::int32_t)> enterRoomResult;
    // Adapters that the references above point into, kept for the room's lifetime.
    std::vector<std::shared_ptr<void>> owned;
};

class Room;
using RoomHandler = bool (Room::*)(const core::Message&);

class Room final : public core::IRoom,
                   public core::ServerDelegate,
                   public IMic,
                   public IAppService,
                   public PingCallback {
public:
    Room(RoomEnvironment env, std::uint32_t mainRoomId, std::uint32_t subRoomId);
    ~Room() override;
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    // --- Registration on the proxy channel
    void attach() override;
    void unattch() override;

    // --- Delegates
    void setDelegate(RoomSessionDelegate* delegate) { m_delegate = delegate; }
    void setVideoDelegate(VideoDelegate* delegate) { m_videoDelegate = delegate; }
    void setPresentDelegate(PresentGiftDelegate* delegate) { m_giftDelegate = delegate; }
    void setFreeGiftDelegate(PresentGiftDelegate* delegate) { m_freeGiftDelegate = delegate; }
    void setMicDelegate(MicDelegate* delegate) { m_micDelegate = delegate; }
    void setRoomChangeDelegate(RoomChangeDelegate* delegate) { m_changeDelegate = delegate; }
    void setMemberDelegate(MemberDelegate* delegate) { m_memberDelgate = delegate; }
    void setRoomSessionExDelegate(RoomSessionExDelegate* delegate) { m_sessionDelegate = delegate; }
    [[nodiscard]] RoomSessionDelegate* delegate() const { return m_delegate; }
    [[nodiscard]] VideoDelegate* videoDelegate() const { return m_videoDelegate; }
    [[nodiscard]] PresentGiftDelegate* giftDelegate() const { return m_giftDelegate; }
    [[nodiscard]] PresentGiftDelegate* freeGiftDelegate() const { return m_freeGiftDelegate; }
    [[nodiscard]] MicDelegate* micDelegate() const { return m_micDelegate; }
    [[nodiscard]] RoomChangeDelegate* changeDelegate() const { return m_changeDelegate; }
    [[nodiscard]] MemberDelegate* memberDelgate() const { return m_memberDelgate; }
    [[nodiscard]] RoomSessionExDelegate* sessionDelegate() const { return m_sessionDelegate; }
    [[nodiscard]] SpeakModeDelegate* modeDelegate() const { return m_modeDelegate; }
    [[nodiscard]] core::DelegateProxy<RoomEventListener>& getDelegateProxy() { return m_proxy; }
    // Clears every slot but the video, session and mode delegates.
    void removeAllDelegate();

    // --- Room records and settings
    [[nodiscard]] std::uint32_t getMainRoomId() const override { return m_mainRoomInfo.roomId; }
    [[nodiscard]] std::uint32_t getSubRoomId() const override { return m_subRoomInfo.roomId; }
    void setSubRoomId(std::uint32_t subRoomId) override { m_subRoomInfo.roomId = subRoomId; }
    [[nodiscard]] const core::RoomInfo& mainRoomInfo() const { return m_mainRoomInfo; }
    [[nodiscard]] const core::RoomInfo& getMainInfo() const { return m_mainRoomInfo; }
    [[nodiscard]] const core::RoomInfo& subRoomInfo() const { return m_subRoomInfo; }
    void setMainRoomInfo(const core::RoomInfo& info) { m_mainRoomInfo = info; }
    void setSubRoomInfo(const core::RoomInfo& info) { m_subRoomInfo = info; }
    [[nodiscard]] std::uint32_t getRoomNum() const { return m_mainRoomInfo.roomNum; }
    [[nodiscard]] int mode() const override { return m_mode; }
    [[nodiscard]] int getRoomMode() const { return m_mode; }
    void setMode(int mode) override { m_mode = mode; }
    [[nodiscard]] int micMode() const override { return m_micMode; }
    [[nodiscard]] int getMicMode() const { return m_micMode; }
    void setMicMode(int micMode) { m_micMode = micMode; }
    [[nodiscard]] int micTime() const { return m_micTime; }
    [[nodiscard]] int getMicTime() const { return m_micTime; }
    void setMicTime(int micTime) { m_micTime = micTime; }
    [[nodiscard]] int codecAbility() const { return m_codecAbility; }
    void setCodecAbility(int codecAbility) { m_codecAbility = codecAbility; }
    [[nodiscard]] const RoomMemberInfo* mine() const override { return m_mine ? &*m_mine : nullptr; }
    [[nodiscard]] const RoomMemberInfo* getRoomMemberInfo() const { return mine(); }
    // The voice session hears of each change.
    void setMine(const RoomMemberInfo& mine) override;
    [[nodiscard]] RoomStateInfo& stateInfo() { return m_stateInfo; }
    [[nodiscard]] const RoomStateInfo& stateInfo() const { return m_stateInfo; }
    void setJoined_time(std::uint64_t seconds) override { m_stateInfo.joined_time = seconds; }
    void setVoice_speaker_locked(bool locked) override { m_stateInfo.voice_speaker_locked = locked; }
    [[nodiscard]] RoomSessionInfo& sessionInfo() { return m_sessionInfo; }
    void setSessionInfo(const RoomSessionInfo& info) { m_sessionInfo = info; }
    [[nodiscard]] bool isPending() const override { return m_sessionInfo.isPending; }
    [[nodiscard]] bool isPendingAudio() const override { return m_sessionInfo.isPendingAudio; }
    [[nodiscard]] bool isPendingVideo() const override { return m_sessionInfo.isPendingVideo; }
    [[nodiscard]] MicService& micService() { return m_micService; }
    [[nodiscard]] MasterService& masterService() { return *m_masterService; }
    [[nodiscard]] PingManager* pingManager() { return m_pingManager.get(); }

    // --- Voice join data
    [[nodiscard]] int sttype() const { return m_sttype; }
    void setSttype(int sttype) override { m_sttype = sttype; }
    [[nodiscard]] const Bytes& strsig() const { return m_strsig; }
    void setStrsig(const Bytes& strsig) override { m_strsig = strsig; }
    [[nodiscard]] const Bytes& bufKey() const { return m_bufKey; }
    void setBufKey(const Bytes& bufKey) override { m_bufKey = bufKey; }
    [[nodiscard]] std::vector<std::uint32_t>& voiceiplist() override { return m_voiceiplist; }
    [[nodiscard]] std::vector<std::uint32_t>& voiceportlist() override { return m_voiceportlist; }
    void setVoiceiplist(std::vector<std::uint32_t> list) { m_voiceiplist = std::move(list); }
    void setVoiceportlist(std::vector<std::uint32_t> list) { m_voiceportlist = std::move(list); }
    [[nodiscard]] const std::optional<std::string>& voice_host() const { return m_voiceHost; }
    void setVoice_host(std::optional<std::string> host) { m_voiceHost = std::move(host); }
    [[nodiscard]] std::int32_t voice_port() const { return m_voicePort; }
    void setVoice_port(std::int32_t port) { m_voicePort = port; }
    [[nodiscard]] const std::shared_ptr<core::IAudioConfig>& audioConfig() const { return m_audioConfig; }
    void setAudioConfig(std::shared_ptr<core::IAudioConfig> config) override {
        m_audioConfig = std::move(config);
    }
    [[nodiscard]] bool waitingJoiningVoiceServer() const { return m_waitingJoiningVoiceServer; }

    // --- Live video
    // The ticket and URL are read whole by the video side's threads too.
    [[nodiscard]] Bytes tptm() const;
    void setTptm(const Bytes& tptm) override;
    [[nodiscard]] std::string videoUrl() const;
    [[nodiscard]] std::string getVideoURL() const { return videoUrl(); }
    void setVideoUrl(const std::string& url) override;
    [[nodiscard]] const std::optional<core::CdnUrlInfo>& cdnUrl() const { return m_cdnUrl; }
    void setCdnUrl(const std::optional<core::CdnUrlInfo>& cdn) override { m_cdnUrl = cdn; }
    [[nodiscard]] std::optional<std::uint64_t> anchorVideoId() const override;
    [[nodiscard]] int checkVideoNeedReconnect() override;

    // --- Voice channel
    [[nodiscard]] bool needPing() const;
    void startPing() override;
    void stopPing();
    void joinVoiceServer() override;
    void onPingSuccess(PingManager& manager, const std::vector<PingAddr>& addrs) override;
    void onPingFail(PingManager& manager, int code, const std::vector<PingAddr>& addrs) override;
    // 0 do not rejoin voice, 1 rejoin, 2 ask whether the mobile network may be used.
    [[nodiscard]] int checkVoiceNeedReconnect() override;
    // Whether and how the user may speak: 0 may speak, 1 video room, 2 hosts only, 3 managers only,
    // 4 through the mic order, 7 banned.
    [[nodiscard]] int checkAudioState() const;
    // Empties the voice addresses and resets the state record; the chosen voice server stays.
    void reset() override;
    bool modifyRoomUserInfo(const RoomMemberInfo& /*member*/) { return true; }

    // --- Dispatch
    bool interested(std::uint32_t command) override;
    bool onReceviceData(core::Message& message) override;
    bool onRoomBroadcast(const core::Message& message);
    bool onMultiBroadcast(const core::Message& message);
    bool onLumo(const core::Message& message);

    // --- Room state, bans and settings
    bool queryRoomState(std::uint32_t roomId, SpeakModeDelegate* modeDelegate);
    bool onRoomStateResult(const core::Message& message);
    bool onBroadcastRoomStateChange_Outer(const core::Message& message);
    bool onBroadcastRoomInfoChange_Inner(const core::Message& message);
    bool onBroadcastRoomInfoChange_Outer(const core::Message& message);

    // --- Members, sub-rooms and moves
    bool pullRoomUserList(std::uint32_t uin, std::int16_t pageId, std::uint32_t sequence);
    bool querySubRoomsOnlineCount();
    bool setUserState(std::uint32_t roomId, const RoomMemberInfo& member, std::uint32_t flag);
    bool onRoomUser(const core::Message& message);
    bool onBroadcastJoinRoom(const core::Message& message);
    bool onBroadcastExitRoom(const core::Message& message);
    bool onDeleteRoomInner(const core::Message& message);
    bool onDeleteRoomOuter(const core::Message& message);
    bool onBroadcastMemberInfo(const core::Message& message);
    // Tells the voice session that m_mine changed.
    void ownMemberChanged();
    bool onBroadcastRoomMove(const core::Message& message);
    bool onBroadcastMemberState(const core::Message& message);
    bool onBroadcastKickout(const core::Message& message);
    bool onBroadcastMemberInfoChange(const core::Message& message);
    bool onBroadcastRoomMoveEx(const core::Message& message);

    // --- Mic order, hearts
    bool joinMicOrderList() override;
    bool exitMicOrderList() override;
    bool pullMicOrderState(const std::vector<std::uint8_t>& types) override;
    bool pullMicOrderList(std::int16_t page) override;
    bool offerHeartbeat(std::uint32_t targetUin, std::uint32_t count) override;
    [[nodiscard]] bool isSelf(std::uint32_t uin) const override { return uin == m_env.channel.getUin(); }
    void onJoinMicOrderList(std::int32_t /*result*/, std::uint32_t /*roomId*/, std::int32_t /*order*/) {}
    void onExitMicOrderList(std::int32_t /*result*/, std::uint32_t /*roomId*/) {}
    void onPullMicOrderList(std::int32_t result, std::uint32_t leftTime, std::int32_t pageCount,
                            std::int32_t currentPage, const std::vector<MicUserInfo>* list,
                            std::uint32_t hearts);
    bool onMicResult(const core::Message& message);
    bool onApps(const core::Message& message);
    bool onBroadcastAddToMic(const core::Message& message);
    bool onBroadcastExitMicOrder(const core::Message& message);
    bool onBroadcastSetSpeakMode(const core::Message& message);
    bool onBroadcastManageSpeakMode(const core::Message& message);
    bool onBroadcastMicTimeout(const core::Message& message);
    bool onBroadcastHeart(const core::Message& message);
    bool onBroadcastFrontMicList(const core::Message& message);

    // --- Chat (RoomChat.cpp)
    // Sends a typed line after the room's checks; 0 when it was refused, else the send result.
    int say(std::string_view text);
    // The text colour of the lines said from now on (0xAARRGGBB); the action bars set it as they
    // load, one for voice rooms and one for video rooms. The default style's until set.
    void setChatColor(std::uint32_t color) { m_chatColor = color; }
    [[nodiscard]] ChatMessage msgWithText(std::string_view text, bool video) const;
    [[nodiscard]] ChatMessage sysmsgWithText(std::string_view text) const;
    void postChatEvent(std::int32_t event, std::int32_t status, const ChatMessage& object);
    // True when the line is refused (the refusal has been raised).
    bool checkWordsForbidden(const TesselMessage& line);
    bool onRoomWords(const core::Message& message);
    bool onChat(const core::Message& message);
    bool onBroadcastNewScreenWord(const core::Message& message);
    void setWallClock(const platform::WallClock& clock) { m_wallClock = &clock; }

    // --- Gifts (RoomGifts.cpp)
    // The cache, the icon downloads and the icon URLs; without a cache every gift is fetched.
    void setGiftServices(GiftCacheUtil* cache, GiftIconSource* icons, core::UrlConfig urls);
    // Requests: true when the channel took the request; the reply comes later.
    bool queryRoomGiftsId(std::uint32_t roomId);
    bool queryGiftsInfo(const std::vector<std::uint32_t>& giftIds);
    bool queryGiftsInfoEx(const std::vector<std::uint32_t>& giftIds);
    bool queryAnchorPopularity(std::uint32_t anchorUin, std::uint32_t roomId);
    bool queryAnchorCharm(std::uint32_t anchorUin, std::uint32_t roomId);
    bool presentChargeGift(std::uint32_t anchorUin, std::uint32_t mainRoomId, std::uint32_t subRoomId,
                           std::uint32_t giftId, std::uint32_t count);
    bool queryFreeGift(std::uint32_t mainRoomId, std::uint32_t subRoomId);
    bool presentFreeGift(std::uint32_t anchorUin, std::uint32_t mainRoomId, std::uint32_t subRoomId,
                         std::uint32_t count);
    bool queryLumoBalance(std::uint32_t uin);
    [[nodiscard]] const std::vector<GiftInfo>& getGiftArray() const { return m_giftInfoArray; }
    [[nodiscard]] const GiftInfo* getGiftInfoById(std::uint32_t giftId) const;
    void onQueryRoomGiftsId(std::int32_t result, const RoomGiftList& list);
    void onQueryGiftsInfo(std::int32_t result, std::vector<GiftInfo> gifts);
    bool onGiftResult(const core::Message& message);
    bool onPresentGiftResult(const core::Message& message);
    bool onFreeGiftResult(const core::Message& message);
    // The decoder of the gift broadcast body; no command reaches it.
    bool onBroadcastGift(const core::Message& message);

    // --- Video state (RoomVideo.cpp)
    [[nodiscard]] const AnchorInfo* getCurAnchorInfo() const { return m_anchor ? &*m_anchor : nullptr; }
    bool queryVideoStateNew();
    bool queryGamePresentList();
    bool queryVideoState(std::uint64_t value);
    bool onRoomVideoState(const core::Message& message);
    bool onGameVideoState(const core::Message& message);
    bool onQueryVideoState(const core::Message& message);
    bool onBroadcastVideoState(const core::Message& message);
    bool onBroadcastAddPresent(const core::Message& message);
    bool onBroadcastDelPresent(const core::Message& message);
    // The legacy live-video broadcast body; no broadcast sub-command reaches it.
    bool onBroadcastLiveVideo(const core::Message& message);

private:
    // Hands a payload to the proxy channel.
    bool send(std::span<const std::uint8_t> payload, std::uint16_t command, std::uint8_t subcmd);
    bool sendAwaitingReply(std::span<const std::uint8_t> payload, std::uint16_t command, std::uint8_t subcmd);
    [[nodiscard]] std::uint32_t channelUin() const { return m_env.channel.getUin(); }
    [[nodiscard]] bool isCurrentSubRoom(std::uint32_t roomId) const { return roomId == getSubRoomId(); }
    void connectVoiceTo(const PingAddr& addr);

    RoomEnvironment m_env;
    core::RoomInfo m_mainRoomInfo;
    core::RoomInfo m_subRoomInfo;
    core::DelegateProxy<RoomEventListener> m_proxy;
    RoomSessionInfo m_sessionInfo;
    RoomStateInfo m_stateInfo;
    std::optional<RoomMemberInfo> m_mine;

    int m_mode = 0;
    int m_micMode = 0;
    int m_micTime = 0;
    int m_codecAbility = 0;

    int m_sttype = 0;
    Bytes m_strsig;
    Bytes m_bufKey;
    std::vector<std::uint32_t> m_voiceiplist;
    std::vector<std::uint32_t> m_voiceportlist;
    std::optional<std::string> m_voiceHost;
    std::int32_t m_voicePort = 0;
    bool m_waitingJoiningVoiceServer = false;
    std::shared_ptr<core::IAudioConfig> m_audioConfig;

    mutable std::mutex m_videoLock;
    Bytes m_tptm;            // guarded by m_videoLock
    std::string m_videoUrl;  // guarded by m_videoLock
    std::optional<core::CdnUrlInfo> m_cdnUrl;

    std::unique_ptr<PingManager> m_pingManager;
    // The prober holds its callback weakly; this forwards to the room while the room lives.
    std::shared_ptr<PingCallback> m_pingForwarder;
    MicService m_micService;
    std::unique_ptr<MasterService> m_masterService;
    bool m_attached = false;

    RoomSessionDelegate* m_delegate = nullptr;
    VideoDelegate* m_videoDelegate = nullptr;
    PresentGiftDelegate* m_giftDelegate = nullptr;
    PresentGiftDelegate* m_freeGiftDelegate = nullptr;
    MicDelegate* m_micDelegate = nullptr;
    RoomChangeDelegate* m_changeDelegate = nullptr;
    MemberDelegate* m_memberDelgate = nullptr;
    RoomSessionExDelegate* m_sessionDelegate = nullptr;
    SpeakModeDelegate* m_modeDelegate = nullptr;

    // Chat, gifts and video state.
    void makeAnchorCurrent(AnchorInfo anchor);
    [[nodiscard]] platform::Millis wallNow() const;
    const platform::WallClock* m_wallClock = nullptr;  // none: the system's
    // The line awaiting the server's confirmation; nothing puts one there.
    std::optional<ChatMessage> m_waitForConfirmMsg;
    std::vector<GiftInfo> m_giftInfoArray;
    GiftCacheUtil* m_giftCache = nullptr;
    GiftIconSource* m_giftIcons = nullptr;
    core::UrlConfig m_urlConfig;
    std::optional<AnchorInfo> m_anchor;
    std::optional<std::uint32_t> m_chatColor;
    // Icon downloads hold it weakly, so that none reaches a room that is gone.
    std::shared_ptr<Room*> m_self = std::make_shared<Room*>(this);
};

// Swaps the two bytes of each 16-bit unit in place; a last odd byte stays.
void swapUtf16Bytes(std::span<std::uint8_t> bytes);

}  // namespace room
