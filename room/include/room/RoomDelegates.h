#pragma once
// What the room screens implement to hear from the room session. A callback with an empty body is
// one the listener may leave out; a pure one it must answer. The room holds each slot without
// owning it: a screen clears its slot before it goes away. Called on the main loop.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/TransferData.h"
#include "room/RoomRecords.h"

namespace room {

class ChatMessage;
struct ChatEvent;
struct AnchorInfo;
struct GiftInfo;

class RoomSessionDelegate {
public:
    virtual ~RoomSessionDelegate() = default;
    // A member's attribute changed (9: head-image time stamp).
    virtual void onRoomUserInfoChange(std::int32_t /*type*/, std::uint32_t /*uin*/, std::int64_t /*value*/) {}
    virtual void onQueryLumoBanlance(std::uint32_t balance) = 0;
    // The gift board after a gift-list or gift-description reply (result 0).
    virtual void onUpdateGiftList(std::int32_t /*result*/, const std::vector<GiftInfo>& /*gifts*/) {}
    // Values 0 unless the result is 0.
    virtual void onQueryAnchorPopularity(std::int32_t /*result*/, std::uint32_t /*anchorUin*/,
                                         std::uint32_t /*popularity*/) {}
    virtual void onQueryAnchorCharm(std::int32_t /*result*/, std::uint32_t /*anchorUin*/,
                                    std::uint32_t /*charm*/) {}
    virtual void onBroadcastGift(std::uint32_t /*giftId*/, std::uint32_t /*count*/, std::uint32_t /*charm*/) {
    }
    virtual void onBroadcastFreeGift(std::uint32_t /*first*/, std::uint32_t /*second*/) {}
};

// The room's live-video listener.
class VideoDelegate {
public:
    virtual ~VideoDelegate() = default;
    virtual void onQueryGameVideoState(std::int32_t /*result*/, std::uint32_t /*presentUin*/,
                                       const std::string& /*presentName*/) {}
    // 0 an anchor is live (and given), non-zero none or the legacy reply's result.
    virtual void onQueryVideoState(std::int32_t /*result*/, const AnchorInfo* /*anchorInfo*/) {}
    // Operation 0: the anchor stopped; other: started.
    virtual void onVideoStateBroadcast(std::int32_t /*operation*/, std::int32_t /*liveType*/,
                                       const AnchorInfo* /*anchorInfo*/) {}
    virtual void onGameVideoBroadcastAddPresent(const AnchorInfo& /*source*/, const AnchorInfo& /*dstUser*/) {
    }
    virtual void onGameVideoBroadcastDelPresent(const AnchorInfo& /*source*/, const AnchorInfo& /*dstUser*/) {
    }
};

// A listener of paid or free gifts.
class PresentGiftDelegate {
public:
    virtual ~PresentGiftDelegate() = default;
    virtual void onPresentDelegate(std::int32_t /*result*/, std::uint32_t /*balance*/) {}
    virtual void onPresentFreeGift(std::int32_t /*value*/, std::int32_t /*unused*/) {}
    virtual void onQueryFreeGift(std::uint32_t /*seconds*/) {}
};

class MicDelegate {
public:
    virtual ~MicDelegate() = default;
    // The list is the delegate's to copy: it is emptied once the call returns.
    virtual void onQueryMicOrderList(std::int32_t /*result*/, std::uint32_t /*leftTime*/,
                                     std::int32_t /*pageCount*/, std::int32_t /*currentPage*/,
                                     const std::vector<MicUserInfo>* /*list*/, std::uint32_t /*heartCount*/) {
    }
    virtual void onJoinMic(std::int32_t /*result*/, std::int32_t /*order*/) {}
    virtual void onExitMic(std::int32_t /*result*/) {}
    virtual void onBrocastJoinMic(const MicUserInfo& /*entry*/) {}
    virtual void onBrocastExitMic(std::uint32_t /*first*/, std::uint32_t /*uin*/) {}
    virtual void onBrocastTimeoutMic(std::uint32_t /*newHolder*/, std::uint32_t /*oldHolder*/,
                                     const MicUserInfo* /*entry*/) {}
    virtual void onManagerMicAddToMic(const MicUserInfo& /*entry*/) {}
    virtual void onManagerMicIncTime(std::uint32_t /*operatorUin*/, std::uint32_t /*seconds*/) {}
    virtual void onManagerMicMoveDown(std::uint32_t /*uin*/) {}
    virtual void onManagerMicMoveUp(std::uint32_t /*uin*/) {}
    virtual void onManagerMicRemove(std::uint32_t /*uin*/) {}
    virtual void onManagerMicMoveToSecond(std::uint32_t /*uin*/) {}
    virtual void onManagerMicClear() {}
    virtual void onBroadcastFrontMicList(std::uint32_t /*leftTime*/, const std::vector<MicUserInfo>& /*list*/,
                                         std::uint32_t /*heartCount*/) {}
    virtual void onBrocastAllMicOrderList() {}
};

class RoomChangeDelegate {
public:
    virtual ~RoomChangeDelegate() = default;
    virtual void onSpeakModeChange(std::int32_t micMode) = 0;
    virtual void onCodecAbilityChange(std::int32_t codecAbility) = 0;
    virtual void onNameChanged(const std::optional<std::string>& /*name*/) {}
};

class MemberDelegate {
public:
    virtual ~MemberDelegate() = default;
    // The member is none when a group of members moved.
    virtual void onBroadcastJoinRoom(std::uint32_t count, const RoomMemberInfo* member) = 0;
    virtual void onBroadcastExitRoom(std::uint32_t count, std::uint32_t uin) = 0;
    // The members are none for a failed page.
    virtual void onPullMemberResult(std::int32_t /*result*/, std::int32_t /*pageId*/,
                                    std::int32_t /*sequence*/, std::int32_t /*isOver*/,
                                    const std::vector<RoomMemberInfo>* /*members*/) {}
    virtual void onPullMyRoomNum(std::uint32_t /*count*/) {}
};

class RoomSessionExDelegate {
public:
    virtual ~RoomSessionExDelegate() = default;
    virtual void onKickOut(std::uint8_t reason, const std::string& message) = 0;
    virtual void onTransferByDeleteRoom(std::uint32_t /*targetRoomId*/, const Bytes& /*signature*/) {}
    virtual void onTransferByMoveRoom(std::uint32_t /*targetRoomId*/, const Bytes& /*signature*/) {}
    virtual void onTransferByMoveSingle(std::uint32_t /*targetRoomId*/, const Bytes& /*signature*/) {}
};

// The screen that asked for the room state.
class SpeakModeDelegate {
public:
    virtual ~SpeakModeDelegate() = default;
    virtual void onQuerySpeakMode(std::int32_t /*micMode*/) {}
};

// The room's fan-out: every screen that listens gets these, each with its record.
class RoomEventListener {
public:
    virtual ~RoomEventListener() = default;
    virtual void onRoomInfoChanged(const core::TransferData& /*info*/) {}
    virtual void onQuerySubRoomsOnlines(const core::TransferData& /*counts*/) {}
    virtual void onMemberStateChanged(const core::TransferData& /*state*/) {}
    virtual void onMemberInfoChanged(const core::TransferData& /*info*/) {}
    virtual void onHeartbeat(const core::TransferData& /*result*/) {}
    // The user's own line (status 0) or a refusal (status 1).
    virtual void onChatEvent(const ChatEvent& /*event*/) {}
    virtual void onChatInRoom(std::uint32_t /*roomId*/, const std::vector<ChatMessage>& /*lines*/) {}
};

// The mic-order screen's view of the mic service.
class MicDelegateEx {
public:
    virtual ~MicDelegateEx() = default;
    virtual void onMicControl(bool /*underControl*/) {}
    virtual void onMicBan(bool /*banned*/) {}
    virtual void onHeartNum(std::int32_t /*hearts*/) {}
    virtual void onRefreshMicOrderList() {}
};

}  // namespace room
