/*
 * Stands a Room up on fakes, so that a test can push server frames in and read back what the room
 * did. RoomRig owns the fakes, builds and attaches the room, and passes a fed frame through
 * FakeChannel::deliver to the delegates registered on that channel. The effects come out in four
 * places: sent frames in channel.sent, voice calls in voice.log, delegate callbacks in screens and
 * enter results in enterResults. The rig registers screens with the room only when setAllDelegates
 * is called. Payload builds the bytes to feed, and expectRequestsAnswerTheChannel runs a table of
 * outgoing requests on rigs of its own.
 */
#pragma once
// A room session on a manual loop with a recording proxy channel, voice host and delegates: uin
// 10001 in main room 1000, sub-room 2000. Frames reach the room the way the proxy offers them:
// to every registered service in order until one consumes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/Request.h"
#include "core/Settings.h"
#include "platform/ManualLoop.h"
#include "platform/Reachability.h"
#include "room/Room.h"
#include "testsupport/Hex.h"
#include "testsupport/TempDir.h"

namespace room::sessiontest {

using core::Bytes;
using testsupport::fromHex;
using testsupport::toHex;

inline constexpr std::uint32_t kOwnUin = 10001;
inline constexpr std::uint32_t kMainRoom = 1000;
inline constexpr std::uint32_t kSubRoom = 2000;
inline constexpr std::uint32_t kOtherRoom = 2001;

// Big-endian bytes for inbound payloads, written here and not by the client's writer.
class Payload {
public:
    // Keeps the low eight bits of v, which is why u16 can hand over its value unmasked. Returning
    // *this lets the calls chain.
    Payload& u8(unsigned v) {
        m_bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // High byte first: u16(0x1234) appends 12 34. Bits above the sixteenth are dropped by u8.
    Payload& u16(unsigned v) { return u8(v >> 8).u8(v); }
    // Two big-endian halves: 0x01020304 goes out as 0x0102 and then 0x0304, giving 01 02 03 04.
    Payload& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    // Appends the bytes with no length ahead of them; a caller that needs a length uses block8,
    // block16 or item.
    Payload& raw(const Bytes& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Payload& text8(const std::string& text) {
        // The length is a single byte, so the text must be at most 255 bytes long. It counts
        // bytes, not characters, which matters for UTF-8 text.
        u8(static_cast<unsigned>(text.size()));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    Payload& block8(const Payload& inner) {
        // The length covers the inner bytes alone, not the length byte itself. The inner payload
        // must stay within 255 bytes.
        u8(static_cast<unsigned>(inner.bytes().size()));
        return raw(inner.bytes());
    }
    Payload& block16(const Payload& inner) {
        // As block8 with a two-byte length, so the inner payload may reach 65535 bytes.
        u16(static_cast<unsigned>(inner.bytes().size()));
        return raw(inner.bytes());
    }
    // An item: u8 type, u16 length, value.
    Payload& item(unsigned type, const Bytes& value) {
        // item(3, {0xAA}) appends 03 00 01 AA: the length counts the value only, not the type or
        // itself.
        return u8(type).u16(static_cast<unsigned>(value.size())).raw(value);
    }
    Payload& itemU8(unsigned type, unsigned v) { return item(type, {static_cast<std::uint8_t>(v)}); }
    // The temporary Payload lives until the full expression ends, and item has copied its bytes by
    // then.
    Payload& itemU32(unsigned type, std::uint32_t v) { return item(type, Payload().u32(v).bytes()); }
    Payload& itemText(unsigned type, const std::string& text) {
        return item(type, Bytes(text.begin(), text.end()));
    }
    // An item of a chained list: length and value, then the type of the next item.
    Payload& chained(const Bytes& value, unsigned nextType) {
        // An item does not carry its own type here, so the caller writes the first type ahead of
        // the list: u8(1).chained({0xAA}, 2) gives 01 00 01 AA 02, and the next chained call
        // supplies the body of type 2.
        return u16(static_cast<unsigned>(value.size())).raw(value).u8(nextType);
    }
    [[nodiscard]] const Bytes& bytes() const { return m_bytes; }
    // Implicit on purpose: a built payload can be passed straight to a parameter of type const
    // Bytes&, as feedEnvelope does with feed. The conversion copies the bytes.
    operator Bytes() const { return m_bytes; }  // NOLINT

private:
    Bytes m_bytes;
};

inline Bytes u32Bytes(std::uint32_t v) {
    // Returned by value, so the bytes are copied out before the temporary Payload that bytes()
    // refers to is destroyed.
    return Payload().u32(v).bytes();
}

struct FakeChannel final : RoomChannel {
    // One outgoing frame. The extra part stays empty for sendData, so a frame sent through
    // sendDataWithExtra with an empty extra looks the same in the record.
    struct Sent {
        std::uint16_t command = 0;
        std::uint8_t subcmd = 0;
        Bytes payload;
        Bytes extra;
    };
    // Not owned. Their order is the order of registration, and deliver offers frames in that
    // order.
    std::vector<core::ServerDelegate*> delegates;
    std::vector<Sent> sent;
    // What both send methods answer. A refused frame is still recorded in sent, so a test can
    // check what was attempted.
    bool sendResult = true;

    void registDelegate(core::ServerDelegate* delegate) override {
        // Registering the same delegate again is ignored: it keeps its first place and is offered
        // a frame once, not twice.
        if (std::find(delegates.begin(), delegates.end(), delegate) == delegates.end()) {
            delegates.push_back(delegate);
        }
    }
    void unregistDelegate(core::ServerDelegate* delegate) override {
        // Unregistering a delegate that is not listed changes nothing.
        delegates.erase(std::remove(delegates.begin(), delegates.end(), delegate), delegates.end());
    }
    bool sendData(std::span<const std::uint8_t> payload, std::uint16_t command,
                  std::uint8_t subcmd) override {
        // The spans are only views of the caller's buffer, so the bytes are copied for checks made
        // after the call has returned.
        sent.push_back(Sent{command, subcmd, Bytes(payload.begin(), payload.end()), {}});
        return sendResult;
    }
    bool sendDataWithExtra(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> extra,
                           std::uint16_t command, std::uint8_t subcmd) override {
        sent.push_back(
            Sent{command, subcmd, Bytes(payload.begin(), payload.end()), Bytes(extra.begin(), extra.end())});
        return sendResult;
    }
    // The same uin that RoomRig puts in the RoomEnvironment, so the channel and the room agree on
    // who the user is.
    [[nodiscard]] std::uint32_t getUin() const override { return kOwnUin; }
    // As the proxy dispatches: the first interested service that consumes it wins.
    bool deliver(core::Message& message) {
        // Iterates over a copy because a delegate may register or unregister while it handles the
        // message, which would invalidate iterators into the live vector. A delegate added
        // meanwhile is first offered the next message.
        const auto listed = delegates;
        for (core::ServerDelegate* delegate : listed) {
            // onReceviceData is called only on a delegate that is interested in the command. When
            // it returns false, the search goes on with the next one.
            if (delegate->interested(message.command) && delegate->onReceviceData(message)) {
                return true;
            }
        }
        return false;
    }
};

struct CallLog {
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
    // Counts lines that begin with prefix; a match further in does not count, so "speakMode" does
    // not find "querySpeakMode 1". A short prefix can take in more than one callback: "exit"
    // matches both "exitMic 0" and "exitRoom 3 10001". An empty prefix counts every line.
    [[nodiscard]] std::size_t count(const std::string& prefix) const {
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

// Writes into its host's log rather than one of its own, so the calls survive when the host
// replaces the manager and stay in order with the "make" lines.
struct FakeVoiceManager final : core::IVoiceManager {
    explicit FakeVoiceManager(CallLog& log) : log(log) {}
    void exitFromVoiceServer() override { log.add("exit"); }
    void onChangeModeOrCodec() override { log.add("codec"); }
    void connectToServer(const std::string& host, std::int32_t port) override {
        log.add("connect " + host + ":" + std::to_string(port));
    }
    bool stopSpeak() override {
        log.add("stopSpeak");
        return true;
    }
    void enableSpeakMode(bool enable) override { log.add(enable ? "speakMode on" : "speakMode off"); }
    CallLog& log;
};

struct FakeVoiceHost final : VoiceSessionHost {
    // Declared ahead of manager, which holds a reference to it, so the log is destroyed after the
    // manager.
    CallLog log;
    std::unique_ptr<FakeVoiceManager> manager;
    // Null until makeVoiceManager has run for the first time.
    core::IVoiceManager* voiceManager() override { return manager.get(); }
    core::IVoiceManager* makeVoiceManager(std::uint32_t subRoomId, std::uint32_t uin) override {
        log.add("make " + std::to_string(subRoomId) + " " + std::to_string(uin));
        // Destroys the previous manager, so a pointer obtained before this call must not be used
        // after it.
        manager = std::make_unique<FakeVoiceManager>(log);
        return manager.get();
    }
};

// Every delegate of the room at once, writing what it was told.
struct Screens final : RoomSessionDelegate,
                       MicDelegate,
                       RoomChangeDelegate,
                       MemberDelegate,
                       RoomSessionExDelegate,
                       SpeakModeDelegate,
                       RoomEventListener,
                       MicDelegateEx,
                       VideoDelegate,
                       PresentGiftDelegate {
    CallLog log;
    // The list or the single member from the latest callback that carried one; a pull without a
    // list empties it.
    std::vector<RoomMemberInfo> members;
    std::vector<MicUserInfo> mics;
    // Grows with each of the five TransferData callbacks. The log line written at the same time
    // tells which callback an entry came from.
    std::vector<core::TransferData> events;
    Bytes signature;

    void onRoomUserInfoChange(std::int32_t type, std::uint32_t uin, std::int64_t value) override {
        log.add("userInfo " + std::to_string(type) + " " + std::to_string(uin) + " " + std::to_string(value));
    }
    void onQueryLumoBanlance(std::uint32_t balance) override { log.add("lumo " + std::to_string(balance)); }

    void onQueryMicOrderList(std::int32_t result, std::uint32_t leftTime, std::int32_t pages,
                             std::int32_t page, const std::vector<MicUserInfo>* list,
                             std::uint32_t hearts) override {
        // A null list is written as "none" and an empty one as "0", so a test can tell the two
        // apart even though mics ends up empty in both cases.
        log.add("micList " + std::to_string(result) + " " + std::to_string(leftTime) + " " +
                std::to_string(pages) + " " + std::to_string(page) + " " +
                (list ? std::to_string(list->size()) : "none") + " " + std::to_string(hearts));
        mics = list ? *list : std::vector<MicUserInfo>{};
    }
    void onJoinMic(std::int32_t result, std::int32_t order) override {
        log.add("joinMic " + std::to_string(result) + " " + std::to_string(order));
    }
    void onExitMic(std::int32_t result) override { log.add("exitMic " + std::to_string(result)); }
    void onBrocastJoinMic(const MicUserInfo& entry) override {
        log.add("brJoinMic " + std::to_string(entry.uin));
        // Replaces what mics held, so after this call it has exactly this one entry.
        mics = {entry};
    }
    void onBrocastExitMic(std::uint32_t first, std::uint32_t uin) override {
        log.add("brExitMic " + std::to_string(first) + " " + std::to_string(uin));
    }
    void onBrocastTimeoutMic(std::uint32_t next, std::uint32_t old, const MicUserInfo* entry) override {
        log.add("timeoutMic " + std::to_string(next) + " " + std::to_string(old) + " " +
                (entry ? "entry" : "none"));
        // Copied because entry is a pointer that need not outlive the callback. A timeout without
        // an entry clears mics.
        mics = entry ? std::vector<MicUserInfo>{*entry} : std::vector<MicUserInfo>{};
    }
    void onManagerMicAddToMic(const MicUserInfo& entry) override {
        log.add("addToMic " + std::to_string(entry.uin));
        mics = {entry};
    }
    void onManagerMicIncTime(std::uint32_t op, std::uint32_t seconds) override {
        log.add("incTime " + std::to_string(op) + " " + std::to_string(seconds));
    }
    void onManagerMicMoveDown(std::uint32_t uin) override { log.add("moveDown " + std::to_string(uin)); }
    void onManagerMicMoveUp(std::uint32_t uin) override { log.add("moveUp " + std::to_string(uin)); }
    void onManagerMicRemove(std::uint32_t uin) override { log.add("remove " + std::to_string(uin)); }
    void onManagerMicMoveToSecond(std::uint32_t uin) override { log.add("toSecond " + std::to_string(uin)); }
    void onManagerMicClear() override { log.add("clear"); }
    void onBroadcastFrontMicList(std::uint32_t leftTime, const std::vector<MicUserInfo>& list,
                                 std::uint32_t hearts) override {
        log.add("front " + std::to_string(leftTime) + " " + std::to_string(list.size()) + " " +
                std::to_string(hearts));
        mics = list;
    }

    void onSpeakModeChange(std::int32_t micMode) override { log.add("speakMode " + std::to_string(micMode)); }
    void onCodecAbilityChange(std::int32_t codec) override { log.add("codec " + std::to_string(codec)); }
    void onNameChanged(const std::optional<std::string>& name) override {
        // An absent name is logged as "-", while an empty name leaves nothing after the space.
        log.add("name " + name.value_or("-"));
    }

    void onBroadcastJoinRoom(std::uint32_t count, const RoomMemberInfo* member) override {
        log.add("joinRoom " + std::to_string(count) + " " + (member ? std::to_string(member->uin) : "none"));
        // A join without a member leaves the earlier members in place, unlike onPullMemberResult,
        // which clears them when the list is null.
        if (member != nullptr) {
            members = {*member};
        }
    }
    void onBroadcastExitRoom(std::uint32_t count, std::uint32_t uin) override {
        log.add("exitRoom " + std::to_string(count) + " " + std::to_string(uin));
    }
    void onPullMemberResult(std::int32_t result, std::int32_t page, std::int32_t seq, std::int32_t over,
                            const std::vector<RoomMemberInfo>* list) override {
        log.add("members " + std::to_string(result) + " " + std::to_string(page) + " " + std::to_string(seq) +
                " " + std::to_string(over) + " " + (list ? std::to_string(list->size()) : "none"));
        members = list ? *list : std::vector<RoomMemberInfo>{};
    }
    void onPullMyRoomNum(std::uint32_t count) override { log.add("myRoomNum " + std::to_string(count)); }

    void onKickOut(std::uint8_t reason, const std::string& message) override {
        // std::to_string takes the byte as an int, so reason 5 is logged as "5" and not as a
        // control character.
        log.add("kick " + std::to_string(reason) + " " + message);
    }
    void onTransferByDeleteRoom(std::uint32_t target, const Bytes& sig) override {
        log.add("byDelete " + std::to_string(target));
        // The log line names only the target room; the signature is kept here for a separate
        // comparison.
        signature = sig;
    }
    void onTransferByMoveRoom(std::uint32_t target, const Bytes& sig) override {
        log.add("byMove " + std::to_string(target));
        signature = sig;
    }

    void onQuerySpeakMode(std::int32_t micMode) override {
        log.add("querySpeakMode " + std::to_string(micMode));
    }

    void onRoomInfoChanged(const core::TransferData& info) override {
        log.add("roomInfoChanged");
        events.push_back(info);
    }
    void onQuerySubRoomsOnlines(const core::TransferData& info) override {
        log.add("onlines");
        events.push_back(info);
    }
    void onMemberStateChanged(const core::TransferData& info) override {
        log.add("memberState");
        events.push_back(info);
    }
    void onMemberInfoChanged(const core::TransferData& info) override {
        log.add("memberInfo");
        events.push_back(info);
    }
    void onHeartbeat(const core::TransferData& info) override {
        log.add("heartbeat");
        events.push_back(info);
    }

    void onMicControl(bool on) override { log.add(std::string("micControl ") + (on ? "1" : "0")); }
    void onMicBan(bool on) override { log.add(std::string("micBan ") + (on ? "1" : "0")); }
    void onHeartNum(std::int32_t hearts) override { log.add("heartNum " + std::to_string(hearts)); }
};

// Member order matters. The config is built from dir.path(), so dir comes first, and room comes
// last, so it is destroyed while the loop, channel, voice host and screens it was given still
// exist. The callbacks made in the constructor capture this, so a rig must stay where it was
// built.
struct RoomRig {
    platform::ManualLoop loop;
    FakeChannel channel;
    FakeVoiceHost voice;
    platform::FakeReachability reachability{platform::NetworkStatus::WiFi};
    testsupport::TempDir dir;
    core::Config config{dir.path()};
    WwanAnswer wwan;
    // Result, cause and mode of each enter callback, in the order they came.
    std::vector<std::tuple<int, std::string, int>> enterResults;
    // Shared because the two addDelegate calls in setAllDelegates take a shared_ptr; the other
    // setters get the plain pointer.
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    std::unique_ptr<Room> room;

    // The prober, when one is made, runs on this rig's loop.
    explicit RoomRig(std::function<std::unique_ptr<PingManager>(platform::Loop&)> makePing = {}) {
        // Stays an empty function when the test passes no makePing, and the room receives it that
        // way.
        std::function<std::unique_ptr<PingManager>()> makeOnLoop;
        if (makePing) {
            // makePing is captured by value because the constructor's parameter is gone by the
            // time the room may call this. The loop is reached through this.
            makeOnLoop = [this, makePing] { return makePing(loop); };
        }
        room = std::make_unique<Room>(RoomEnvironment{loop,
                                                      channel,
                                                      kOwnUin,
                                                      voice,
                                                      reachability,
                                                      config,
                                                      wwan,
                                                      std::move(makeOnLoop),
                                                      [this](int result, const std::string& cause, int mode) {
                                                          enterResults.emplace_back(result, cause, mode);
                                                      },
                                                      {}},
                                      kMainRoom, kSubRoom);
        room->attach();
    }

    // Separate from the constructor, so a test can also run a room with no delegates, or set just
    // the ones it needs.
    void setAllDelegates() {
        room->setDelegate(screens.get());
        room->setVideoDelegate(screens.get());
        room->setPresentDelegate(screens.get());
        room->setFreeGiftDelegate(screens.get());
        room->setMicDelegate(screens.get());
        room->setRoomChangeDelegate(screens.get());
        room->setMemberDelegate(screens.get());
        room->setRoomSessionExDelegate(screens.get());
        // The aliasing constructor shares the ownership count of screens while pointing at its
        // RoomEventListener part. A new shared_ptr made from the raw pointer would count
        // separately and delete the object a second time.
        room->getDelegateProxy().addDelegate(std::shared_ptr<RoomEventListener>(screens, screens.get()));
        room->micService().delegates().addDelegate(std::shared_ptr<MicDelegateEx>(screens, screens.get()));
    }

    // Offers a frame as the proxy channel would; answers whether a service consumed it.
    bool feed(std::uint16_t command, std::uint8_t subcmd, const Bytes& payload) {
        // Fields of the message that are not set here keep their defaults.
        core::Message message;
        message.command = command;
        message.subcmd = subcmd;
        message.payload = payload;
        return channel.deliver(message);
    }
    // A 403/42 envelope as the proxy leaves it: the sub-command byte, the count, the items.
    bool feedEnvelope(const std::vector<std::pair<unsigned, Bytes>>& items, std::uint8_t subcmd = 42) {
        Payload envelope;
        // The count is the number of items, not of bytes.
        envelope.u8(subcmd).u16(static_cast<unsigned>(items.size()));
        for (const auto& [sub, body] : items) {
            // The item length covers the sub byte as well as the body, hence the + 1. One item {7,
            // {AA, BB}} with the default sub-command gives 2A 00 01, then 00 03 07 AA BB.
            envelope.u16(static_cast<unsigned>(body.size() + 1)).u8(sub).raw(body);
        }
        // The sub-command goes out twice with the same value, in the message field and as the
        // first payload byte.
        return feed(403, subcmd, envelope);
    }
};

// A request of the room session and the frame it sends.
struct RequestRow {
    // Printed with a failed check to tell which row it was.
    const char* name;
    std::function<bool(Room&)> call;
    std::uint16_t command;
    std::uint8_t subcmd;
};

// Each request sends its one frame and answers what the channel answered, on a channel that takes
// every frame and on one that refuses every frame.
inline void expectRequestsAnswerTheChannel(const std::vector<RequestRow>& rows) {
    for (const bool taken : {true, false}) {
        // A new rig for each channel answer, but shared by the rows of that pass, so state left by
        // one request is there for the next.
        RoomRig rig;
        rig.channel.sendResult = taken;
        for (const RequestRow& row : rows) {
            // Cleared before each call so that the size check counts this row's frames only.
            rig.channel.sent.clear();
            EXPECT_EQ(row.call(*rig.room), taken) << row.name << (taken ? " taken" : " refused");
            // ASSERT and not EXPECT, because the next lines read sent[0]. On failure it leaves the
            // function, so the remaining rows are not run.
            ASSERT_EQ(rig.channel.sent.size(), 1U) << row.name;
            EXPECT_EQ(rig.channel.sent[0].command, row.command) << row.name;
            EXPECT_EQ(rig.channel.sent[0].subcmd, row.subcmd) << row.name;
        }
    }
}

}  // namespace room::sessiontest
