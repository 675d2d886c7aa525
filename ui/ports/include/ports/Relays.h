/*
 * Lets a service report to a listener through an object standing in its place: each relay
 * implements a listener interface and also inherits WeakRelay for that same interface. A callback
 * enters through the override, which gives forward the matching interface member and the
 * arguments, in the order received. The relays add no state of their own, and their overrides
 * neither test nor change what passes through, so result codes and null pointers are the
 * listener's to judge. A new callback in an interface needs its own override here to be passed on.
 */
#pragma once
// The relays the ports hand the room, the account and the anchor service, one per listener
// interface: each lists the callbacks its screens take, on the one WeakRelay. Main loop only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Account.h"
#include "core/AnchorService.h"
#include "ports/WeakRelay.h"
#include "room/RoomDelegates.h"

namespace ports {

// The two bases must name the same interface, since forward gets pointers to members of Target.
// Taking the member from the interface keeps the call virtual, so it lands in the listener's own
// override.
class RoomSessionRelay final : public room::RoomSessionDelegate, public WeakRelay<room::RoomSessionDelegate> {
public:
    using Target = room::RoomSessionDelegate;
    // Three integers of different width and sign convert into one another silently, so their order
    // has to follow the interface exactly.
    void onRoomUserInfoChange(std::int32_t type, std::uint32_t uin, std::int64_t value) override {
        forward(&Target::onRoomUserInfoChange, type, uin, value);
    }
    void onQueryLumoBanlance(std::uint32_t balance) override {
        forward(&Target::onQueryLumoBanlance, balance);
    }
    // The list travels with its result code, and the relay does not look at the code; whether the
    // gifts mean anything after a failure is for the listener to decide.
    void onUpdateGiftList(std::int32_t result, const std::vector<room::GiftInfo>& gifts) override {
        forward(&Target::onUpdateGiftList, result, gifts);
    }
    // Has the same signature as onQueryAnchorCharm below, so naming the wrong member in either
    // would still compile and deliver one figure as the other.
    void onQueryAnchorPopularity(std::int32_t result, std::uint32_t uin, std::uint32_t value) override {
        forward(&Target::onQueryAnchorPopularity, result, uin, value);
    }
    void onQueryAnchorCharm(std::int32_t result, std::uint32_t uin, std::uint32_t value) override {
        forward(&Target::onQueryAnchorCharm, result, uin, value);
    }
    // All three values have one type, so the compiler would not notice two of them swapped.
    void onBroadcastGift(std::uint32_t giftId, std::uint32_t count, std::uint32_t charm) override {
        forward(&Target::onBroadcastGift, giftId, count, charm);
    }
    void onBroadcastFreeGift(std::uint32_t first, std::uint32_t second) override {
        forward(&Target::onBroadcastFreeGift, first, second);
    }
};

// Separate from RoomSessionRelay because it serves another interface; a screen that wants both
// sets of callbacks needs both relays.
class RoomSessionExRelay final : public room::RoomSessionExDelegate,
                                 public WeakRelay<room::RoomSessionExDelegate> {
public:
    using Target = room::RoomSessionExDelegate;
    void onKickOut(std::uint8_t reason, const std::string& message) override {
        forward(&Target::onKickOut, reason, message);
    }
    // This and the two move callbacks carry the same arguments, and only the member named tells
    // the listener which kind of transfer it is. The signature comes by reference, so a listener
    // that needs it later should copy it.
    void onTransferByDeleteRoom(std::uint32_t roomId, const std::vector<std::uint8_t>& signature) override {
        forward(&Target::onTransferByDeleteRoom, roomId, signature);
    }
    void onTransferByMoveRoom(std::uint32_t roomId, const std::vector<std::uint8_t>& signature) override {
        forward(&Target::onTransferByMoveRoom, roomId, signature);
    }
    void onTransferByMoveSingle(std::uint32_t roomId, const std::vector<std::uint8_t>& signature) override {
        forward(&Target::onTransferByMoveSingle, roomId, signature);
    }
};

class MemberRelay final : public room::MemberDelegate, public WeakRelay<room::MemberDelegate> {
public:
    using Target = room::MemberDelegate;
    // The member comes as a pointer and is passed on even when null, so a listener has to test it
    // before reading.
    void onBroadcastJoinRoom(std::uint32_t count, const room::RoomMemberInfo* info) override {
        forward(&Target::onBroadcastJoinRoom, count, info);
    }
    void onBroadcastExitRoom(std::uint32_t count, std::uint32_t uin) override {
        forward(&Target::onBroadcastExitRoom, count, uin);
    }
    // Four signed integers in a row are told apart by position alone. The page itself is a pointer
    // and, like the code before it, goes on unchecked.
    void onPullMemberResult(std::int32_t result, std::int32_t pageId, std::int32_t sequence,
                            std::int32_t isOver, const std::vector<room::RoomMemberInfo>* members) override {
        forward(&Target::onPullMemberResult, result, pageId, sequence, isOver, members);
    }
    void onPullMyRoomNum(std::uint32_t count) override { forward(&Target::onPullMyRoomNum, count); }
};

class SpeakModeRelay final : public room::SpeakModeDelegate, public WeakRelay<room::SpeakModeDelegate> {
public:
    using Target = room::SpeakModeDelegate;
    // Answers a query, whereas onSpeakModeChange in the next relay reports a change; both carry
    // the mode as a plain number, which is not checked against any range.
    void onQuerySpeakMode(std::int32_t micMode) override { forward(&Target::onQuerySpeakMode, micMode); }
};

class RoomChangeRelay final : public room::RoomChangeDelegate, public WeakRelay<room::RoomChangeDelegate> {
public:
    using Target = room::RoomChangeDelegate;
    void onSpeakModeChange(std::int32_t micMode) override { forward(&Target::onSpeakModeChange, micMode); }
    void onCodecAbilityChange(std::int32_t codecAbility) override {
        forward(&Target::onCodecAbilityChange, codecAbility);
    }
    // The optional is passed whole, so a missing name and an empty one still reach the listener as
    // two different cases.
    void onNameChanged(const std::optional<std::string>& name) override {
        forward(&Target::onNameChanged, name);
    }
};

// Carries three kinds of callback: answers with a result code, broadcasts about the queue, and
// manager actions. A listener gets them one by one, and nothing here merges or reorders them.
class MicRelay final : public room::MicDelegate, public WeakRelay<room::MicDelegate> {
public:
    using Target = room::MicDelegate;
    // The list is a pointer here but a reference in onBroadcastFrontMicList, so only this one can
    // arrive without a list. The page numbers go along untouched, and putting pages together is
    // left to the listener.
    void onQueryMicOrderList(std::int32_t result, std::uint32_t leftTime, std::int32_t pageCount,
                             std::int32_t currentPage, const std::vector<room::MicUserInfo>* list,
                             std::uint32_t hearts) override {
        forward(&Target::onQueryMicOrderList, result, leftTime, pageCount, currentPage, list, hearts);
    }
    void onJoinMic(std::int32_t result, std::int32_t order) override {
        forward(&Target::onJoinMic, result, order);
    }
    void onExitMic(std::int32_t result) override { forward(&Target::onExitMic, result); }
    // Takes the entry by reference, so there is always one to read, unlike onBrocastTimeoutMic,
    // where the entry is a pointer and may be null.
    void onBrocastJoinMic(const room::MicUserInfo& entry) override {
        forward(&Target::onBrocastJoinMic, entry);
    }
    void onBrocastExitMic(std::uint32_t first, std::uint32_t uin) override {
        forward(&Target::onBrocastExitMic, first, uin);
    }
    // The new holder comes before the old one. Both are plain numbers of one type, so a swap would
    // compile and turn the handover round.
    void onBrocastTimeoutMic(std::uint32_t newHolder, std::uint32_t oldHolder,
                             const room::MicUserInfo* entry) override {
        forward(&Target::onBrocastTimeoutMic, newHolder, oldHolder, entry);
    }
    void onManagerMicAddToMic(const room::MicUserInfo& entry) override {
        forward(&Target::onManagerMicAddToMic, entry);
    }
    // The first number is the operator and not the user whose time grows; the seconds follow.
    void onManagerMicIncTime(std::uint32_t operatorUin, std::uint32_t seconds) override {
        forward(&Target::onManagerMicIncTime, operatorUin, seconds);
    }
    // This callback and those for moving up, removing and moving to second place share one
    // signature, so the member named in each is all that keeps the actions apart.
    void onManagerMicMoveDown(std::uint32_t uin) override { forward(&Target::onManagerMicMoveDown, uin); }
    void onManagerMicMoveUp(std::uint32_t uin) override { forward(&Target::onManagerMicMoveUp, uin); }
    void onManagerMicRemove(std::uint32_t uin) override { forward(&Target::onManagerMicRemove, uin); }
    void onManagerMicMoveToSecond(std::uint32_t uin) override {
        forward(&Target::onManagerMicMoveToSecond, uin);
    }
    void onManagerMicClear() override { forward(&Target::onManagerMicClear); }
    void onBroadcastFrontMicList(std::uint32_t leftTime, const std::vector<room::MicUserInfo>& list,
                                 std::uint32_t hearts) override {
        forward(&Target::onBroadcastFrontMicList, leftTime, list, hearts);
    }
    // Has no arguments, so the listener learns only that something happened and must get the list
    // itself from elsewhere.
    void onBrocastAllMicOrderList() override { forward(&Target::onBrocastAllMicOrderList); }
};

class VideoRelay final : public room::VideoDelegate, public WeakRelay<room::VideoDelegate> {
public:
    using Target = room::VideoDelegate;
    void onQueryGameVideoState(std::int32_t result, std::uint32_t uin, const std::string& name) override {
        forward(&Target::onQueryGameVideoState, result, uin, name);
    }
    // The anchor may be null whatever the result says, so a listener should test the pointer and
    // not rely on the code alone.
    void onQueryVideoState(std::int32_t result, const room::AnchorInfo* anchor) override {
        forward(&Target::onQueryVideoState, result, anchor);
    }
    void onVideoStateBroadcast(std::int32_t live, std::int32_t type,
                               const room::AnchorInfo* anchor) override {
        forward(&Target::onVideoStateBroadcast, live, type, anchor);
    }
    // Source and user have the same type, so only their order tells them apart;
    // onGameVideoBroadcastDelPresent keeps the same order.
    void onGameVideoBroadcastAddPresent(const room::AnchorInfo& source,
                                        const room::AnchorInfo& user) override {
        forward(&Target::onGameVideoBroadcastAddPresent, source, user);
    }
    void onGameVideoBroadcastDelPresent(const room::AnchorInfo& source,
                                        const room::AnchorInfo& user) override {
        forward(&Target::onGameVideoBroadcastDelPresent, source, user);
    }
};

class GiftRelay final : public room::PresentGiftDelegate, public WeakRelay<room::PresentGiftDelegate> {
public:
    using Target = room::PresentGiftDelegate;
    void onPresentDelegate(std::int32_t result, std::uint32_t balance) override {
        forward(&Target::onPresentDelegate, result, balance);
    }
    // The second value is forwarded despite its name, because the interface member takes two
    // arguments and the call has to match it.
    void onPresentFreeGift(std::int32_t value, std::int32_t unused) override {
        forward(&Target::onPresentFreeGift, value, unused);
    }
    void onQueryFreeGift(std::uint32_t seconds) override { forward(&Target::onQueryFreeGift, seconds); }
};

// The video room's anchor answers; the personal centre takes the anchor list on its own.
class AnchorRelay final : public core::AnchorDelegate, public WeakRelay<core::AnchorDelegate> {
public:
    using Target = core::AnchorDelegate;
    void OnSubscribeAnchors(int result, int count) override {
        forward(&Target::OnSubscribeAnchors, result, count);
    }
    void OnUnSubscribeAnchors(int result, int count) override {
        forward(&Target::OnUnSubscribeAnchors, result, count);
    }
    // The uin stands between the result and the two counts, and integers convert silently, so the
    // order here needs care when the interface changes.
    void onQueryAnchorSubscribers(int result, std::uint32_t uin, int count, int sub) override {
        forward(&Target::onQueryAnchorSubscribers, result, uin, count, sub);
    }
    void onQueryAnchorProfile(const std::string& text) override {
        forward(&Target::onQueryAnchorProfile, text);
    }
};

// The member list's profile answers.
class AccountRelay final : public core::AccountDelegate, public WeakRelay<core::AccountDelegate> {
public:
    using Target = core::AccountDelegate;
    // The whole batch goes on in one call, so a listener can refresh its list once instead of once
    // per user.
    void OnBatchOtherInfoResult(const std::vector<core::UserInfo>& users) override {
        forward(&Target::OnBatchOtherInfoResult, users);
    }
};

}  // namespace ports
